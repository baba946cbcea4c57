// What frpc's console lines say about its state, read one line at a time.
#pragma once

#include <string>

namespace tunnel {

class ClientLog {
 public:
  // What one line changed.
  struct News {
    bool up = false;           // the proxy is up
    bool error = false;        // it was an error line
    bool reconnected = false;  // the proxy is up again after the first time
    bool lost = false;         // the first sign of a lost connection since the proxy was up
  };

  News take(const std::string& line);

  bool ready() const { return ready_; }
  // The proxy was refused before it was ever up.
  bool startError() const { return startError_; }
  // The newest error line without its log prefix.
  const std::string& last() const { return last_; }

 private:
  bool ready_ = false;
  bool lost_ = false;  // the loss since the proxy was last up was told
  bool startError_ = false;
  std::string last_;
};

}  // namespace tunnel
