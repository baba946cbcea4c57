// The frpc configuration exactly as the app writes it, for tests that play
// the app's part by hand.
#pragma once

#include <string>

namespace standin::test {

struct AppConfigValues {
  std::string url;
  std::string serverAddr;
  int serverPort = 0;
  std::string authToken;
  std::string user;
  std::string key;
  std::string caFile;      // empty: no trustedCaFile/serverName lines
  std::string serverName;
  std::string name;
  int localPort = 0;
};

std::string appConfig(const AppConfigValues& v);

}  // namespace standin::test
