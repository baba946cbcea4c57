// The panel's answer to the real frps's server plugin calls (Login and
// NewProxy): only a link's own key, sent by its user, logs in, and only that
// link's subdomain opens. The same rules and texts as the stand-in service.
#pragma once

#include "world/http_types.h"
#include "world/world_state.h"

namespace standin::world {

HttpResponse handleFrpsPlugin(const HttpRequest& request, WorldState& world);

}  // namespace standin::world
