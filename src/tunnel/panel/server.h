// A tunnel server as the app knows it: a saved panel, or the public tunnel.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace tunnel {

class ConnectionPool;

struct Server {
  std::string ID;
  std::string Name;
  std::string URL;  // API base, "https://api.<host>[:port]/v1"
  std::string Token;
  std::string Account;
  std::string Fingerprint;  // pinned leaf certificate, SHA-256 hex; empty: system roots
  std::string Added;
  std::string Device;  // never stored; set only for the public tunnel
  // Never stored: calls made with this record or its copies keep their
  // connections here for the next call; null: each call has its own.
  std::shared_ptr<ConnectionPool> Connections = nullptr;

  bool isPublic() const { return !Device.empty(); }
};

// The entry of servers.json, keys in their fixed order.
nlohmann::ordered_json toJSON(const Server& s);
// Reads one entry; a value of the wrong type leaves its field empty.
Server serverFromJSON(const nlohmann::json& j);

// API base of the public tunnel service.
const std::string& PublicAPI();

// The error that carries the fingerprint of a certificate the system does not trust.
util::Error ErrUntrustedCert(const std::string& fp);

}  // namespace tunnel
