// A local site on 127.0.0.1 that answers each request with whatever bytes a
// test scripts, however broken, and records every request as it came.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class RawSite {
 public:
  // What the site does with one request: send `bytes`, then `later` after
  // a short pause, then go on reading, close, or hold the connection
  // without another word until the relay closes it.
  struct Reply {
    std::string bytes;
    enum Then { Next, Close, Hold } then = Next;
    std::string later;
  };
  // Gets the request as received (header and body) and how many requests
  // came before it on any connection.
  using Script = std::function<Reply(const std::string& request, std::size_t index)>;

  // With `beforeBody`, the site answers each request once its header is
  // in, reading none of the body.
  explicit RawSite(Script script, bool beforeBody = false);
  ~RawSite();
  RawSite(const RawSite&) = delete;
  RawSite& operator=(const RawSite&) = delete;

  uint16_t port() const;
  std::vector<std::string> requests() const;
  int connections() const;
  // Connections whose other end (the relay) closed them.
  int closedByRelay() const;
  // Waits up to `limit` for that many requests, requests answered in full
  // (`later` included), or closed connections.
  bool awaitRequests(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) const;
  bool awaitAnswered(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) const;
  bool awaitClosedByRelay(int count, std::chrono::seconds limit = std::chrono::seconds(20)) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// "HTTP/1.1 200 OK" with a length and the body.
std::string okAnswer(const std::string& body);

}  // namespace testing_support
