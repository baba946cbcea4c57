// The stand-in panel API: the envelope, the two kinds of credentials, links,
// client settings, the public endpoint and the tunnel client download.
#pragma once

#include <string>

#include "world/http_types.h"
#include "world/world_state.h"

namespace standin::world {

struct Archives {
  std::string good;     // frp_<version>_linux_amd64/frpc and friends
  std::string damaged;  // not a gzip stream any more
  std::string noFrpc;   // a folder named frpc and a file frpcx, no file frpc
};

HttpResponse handlePanel(const HttpRequest& request, WorldState& world, const Archives& archives);

}  // namespace standin::world
