// Everything the stand-in servers share. The world runs on one I/O thread,
// so this state needs no lock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "world/fault_switches.h"
#include "world/http_types.h"
#include "world/link_store.h"
#include "world/route_table.h"

namespace standin::world {

struct Settings {
  std::string serverAddr = "tunnel.test";          // a name that resolves nowhere, as the app needs
  std::string tunnelDomain = "tunnel.localhost";   // links are <name>.<tunnel domain>
  std::string clientToken;                         // panel token of the account-level user
  std::string clientUser = "alice";
  std::string adminToken;                          // panel token with the administrator role
  std::string authToken;                           // the tunnel service's client token
  std::string caPem;
  std::string frpcSha256;
  uint16_t tunnelPort = 0;
  uint16_t publicPort = 0;
};

struct WorldState {
  Settings settings;
  Faults faults;
  LinkStore links;
  RouteTable routes;
  // The newest panel API requests, oldest first, so tests can see what the app sent.
  std::deque<HttpRequest> apiRequests;
  // Tells the client holding a route that its local service couldn't be
  // reached, so it logs the error line the real client logs.
  std::function<void(uint64_t control, const std::string& proxyName, const std::string& error)> localServiceFailed;
};

}  // namespace standin::world
