// The API operations on links: list, create, client settings, endpoint.
#pragma once

#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tunnel/panel/server.h"
#include "util/error.h"

namespace tunnel {

struct Link {
  std::string Name;
  std::string URL;
  int Port = 0;
  bool Online = false;
  std::string Created;
};

struct Info {
  bool Enabled = false;
  std::string Domain;
  int Limit = 0;
  bool ServerOnline = false;
  std::string ServerAddr;
  int ServerPort = 0;
  std::vector<Link> Tunnels;
};

struct Client {
  std::string Name;
  std::string URL;
  std::string ServerAddr;
  int ServerPort = 0;
  std::string AuthToken;
  std::string User;
  std::string Key;
  std::vector<std::string> Arches;
  std::string TLSCA;
  std::string TLSServerName;
  std::map<std::string, std::string> SHA256;
};

struct Endpoint {
  bool Enabled = false;
  std::string Domain;
  std::string ServerAddr;
  int ServerPort = 0;
  int Limit = 0;
};

// Failures pass through APIError; info holds whatever was decoded.
// Each ends at once, with an error, when `stop` is asked for.
[[nodiscard]] util::Status Tunnels(const Server& server, Info& info, std::stop_token stop = {});
[[nodiscard]] util::Status Create(const Server& server, const std::string& name, int localPort,
                                  std::stop_token stop = {});
[[nodiscard]] util::Result<Client> ClientSettings(const Server& server, const std::string& name,
                                                  std::stop_token stop = {});
[[nodiscard]] util::Result<Endpoint> GetEndpoint(const Server& server, std::stop_token stop = {});

// The records as decoded from an answer's data, the way the calls above
// read them; info holds whatever was decoded.
[[nodiscard]] util::Status decodeInfo(const nlohmann::json& data, Info& info);
[[nodiscard]] util::Result<Client> decodeClient(const nlohmann::json& data);
[[nodiscard]] util::Result<Endpoint> decodeEndpoint(const nlohmann::json& data);

// The panel's known refusals in words that tell the user what to do.
util::Error APIError(const util::Error& err, const Server& server);

}  // namespace tunnel
