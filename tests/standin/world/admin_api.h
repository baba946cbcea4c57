// The admin endpoint (plain HTTP on 127.0.0.1) through which tests flip the
// fault switches and look at the world:
//   GET  /faults            the switches
//   POST /faults            JSON merge patch of the switches; answers them
//   POST /reset             every switch back to its default
//   POST /drop?name=LINK    drops the tunnel connection serving LINK (all without name)
//   GET  /links             every link with its owner, user, key and online state
//   GET  /requests          the newest panel API requests: method, target, headers, body,
//                           connection (its number, from 1) and resumed (its TLS session)
//   DELETE /links/NAME      forgets a link, so its key becomes unknown
#pragma once

#include <functional>
#include <string>

#include "world/http_types.h"
#include "world/world_state.h"

namespace standin::world {

struct AdminHooks {
  std::function<void()> faultsChanged;
  std::function<int(const std::string& name)> drop;  // returns how many connections it closed
};

HttpResponse handleAdmin(const HttpRequest& request, WorldState& world, const AdminHooks& hooks);

}  // namespace standin::world
