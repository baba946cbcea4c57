// A bare HTTP/1.1 client for tests: one request, written as raw text, on a
// fresh connection to 127.0.0.1, read until the server closes it.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct Answer {
  int status = 0;  // 0: no answer
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (any case), or "".
  std::string header(const std::string& name) const;
  bool has(const std::string& name) const;
};

// A connected socket to 127.0.0.1:port whose reads give up after
// readLimit of silence; -1 when it cannot connect.
int connectLoopback(int port, std::chrono::seconds readLimit);

// Everything `fd` receives until the peer closes or the read limit runs
// out; `timedOut` tells the two apart.
std::string readUntilClosed(int fd, bool* timedOut = nullptr);

// Gives up reading after 10 s of silence.
Answer roundTrip(int port, const std::string& raw);

}  // namespace testing_support
