// A blocking HTTPS client for the stand-in panel: one request per connection
// to 127.0.0.1, as api.localhost, checked against a CA file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fixture/plain_http.h"

namespace standin::test {

struct TlsExchange {
  bool trusted = false;     // the chain and the name verified against the CA file
  std::string peerSha256;   // of the server's leaf certificate
  PlainResponse response;   // only filled when trusted
};

TlsExchange httpsRequest(uint16_t port, const std::string& caFile, const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers = {},
                         const std::string& body = "");

}  // namespace standin::test
