// Requests and answers as the stand-in handlers see them: plain values, so
// handlers are functions without I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace standin::world {

struct HttpRequest {
  std::string method;
  std::string target;  // as received, path and query
  std::string path;    // percent-decoded
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  uint64_t connection = 0;  // which connection of its server it came on, from 1
  bool resumed = false;     // that connection resumed an earlier TLS session

  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sends only this much of the body, then holds the connection until the
  // client leaves: a download that stalls.
  std::size_t holdAfter = std::string::npos;
  // Sends the body in pieces spread over this long: a download on a slow line.
  std::chrono::milliseconds spread{0};
  // With spread: in chunks, without telling the body's size.
  bool unsized = false;
};

}  // namespace standin::world
