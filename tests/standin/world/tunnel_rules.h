// What the tunnel service answers a client's login and proxy requests: the
// checks of frps and of the panel's login plugin, with their texts. Pure
// functions over the world's state, apart from the routes they add.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "world/world_state.h"

namespace standin::world {

struct LoginVerdict {
  std::string error;  // empty: accepted
  std::string link;   // the link whose key the client sent
};

LoginVerdict checkLogin(const nlohmann::json& login, WorldState& world);
// The panel's part of it, as its login plugin checks: the link's key, sent
// by the link's user.
LoginVerdict checkLinkKey(const std::string& key, const std::string& user, WorldState& world);

// Registers the proxy's route for the connection `control`; the error is the
// text frps sends back, empty on success.
std::string registerProxy(const nlohmann::json& request, const std::string& link, uint64_t control, WorldState& world);

}  // namespace standin::world
