// The stand-in frpc's reading of `frpc -c FILE`: template expansion, a real TOML
// parser, frp's strict key check, then the keys the app always writes.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "frpc/config_template.h"

namespace standin::frpc {

struct ProxyConfig {
  std::string name;
  std::string type;
  std::string localIP;
  int localPort = 0;
  std::string subdomain;
  std::map<std::string, std::string> requestHeaders;
};

struct FrpcConfig {
  std::string serverAddr;
  int serverPort = 0;
  bool loginFailExit = true;
  std::string authToken;
  std::string user;
  std::map<std::string, std::string> metadatas;
  bool tlsEnable = true;
  std::string trustedCaFile;
  std::string tlsServerName;
  bool disablePrintColor = false;
  std::vector<ProxyConfig> proxies;
};

// The error is the one plain line the real client prints before exiting 1.
[[nodiscard]] std::expected<FrpcConfig, std::string> loadConfig(const std::string& path, const Environment& env);

}  // namespace standin::frpc
