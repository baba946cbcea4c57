// A local site whose answers the test writes out byte for byte, for
// answers the ordinary test site can't give: any fields, any coding, any
// framing. Requests without bodies only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class ScriptedSite {
 public:
  // `answer` gets each request's head and gives the bytes to send back.
  explicit ScriptedSite(std::function<std::string(const std::string& head)> answer);
  ~ScriptedSite();
  ScriptedSite(const ScriptedSite&) = delete;
  ScriptedSite& operator=(const ScriptedSite&) = delete;

  uint16_t port() const;
  // The heads of the requests seen so far.
  std::vector<std::string> heads() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// An answer with these fields and body, framed by its length or, with
// `chunked`, in chunks of `chunk` bytes.
std::string rawAnswer(const std::string& status, const std::vector<std::string>& fields, const std::string& body,
                      bool chunked = false, std::size_t chunk = 1000);

}  // namespace testing_support
