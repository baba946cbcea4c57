#include "world/admin_api.h"

#include <nlohmann/json.hpp>

namespace standin::world {
namespace {

HttpResponse json(int status, const nlohmann::json& body) { return HttpResponse{status, "application/json", body.dump(), {}}; }

HttpResponse problem(int status, const std::string& message) { return json(status, {{"error", message}}); }

}  // namespace

HttpResponse handleAdmin(const HttpRequest& request, WorldState& world, const AdminHooks& hooks) {
  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  if (request.path == "/faults" && get) return json(200, toJson(world.faults));
  if (request.path == "/faults" && post) {
    // With exceptions turned off, malformed JSON yields a discarded value instead of throwing, and
    // goes to patched like any other.
    const auto patch = nlohmann::json::parse(request.body, nullptr, false);
    // The patch is applied to a separate result, so a rejected one leaves world.faults as it was.
    auto next = patched(world.faults, patch);
    if (!next) return problem(400, next.error());
    world.faults = *next;
    // Called after the new faults are stored, so the hook can already see them in the world.
    hooks.faultsChanged();
    return json(200, toJson(world.faults));
  }
  if (request.path == "/reset" && post) {
    world.faults = Faults{};
    hooks.faultsChanged();
    return json(200, toJson(world.faults));
  }
  if (request.path == "/drop" && post) {
    // Without a name in the query the hook gets an empty string.
    const auto name = request.query.find("name");
    return json(200, {{"dropped", hooks.drop(name == request.query.end() ? "" : name->second)}});
  }
  if (request.path == "/links" && get) {
    nlohmann::json out = nlohmann::json::array();
    // online is not stored with the link but looked up by host name: link "shop" is online while
    // "shop." plus the tunnel domain has a route.
    for (const auto& link : world.links.all()) {
      out.push_back({{"name", link.name},
                     {"owner", link.owner},
                     {"user", link.user},
                     {"key", link.key},
                     {"port", link.port},
                     {"online", world.routes.has(link.name + "." + world.settings.tunnelDomain)}});
    }
    return json(200, out);
  }
  if (request.path == "/requests" && get) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& r : world.apiRequests) {
      out.push_back({{"method", r.method},
                     {"target", r.target},
                     {"headers", r.headers},
                     {"body", r.body},
                     {"connection", r.connection},
                     {"resumed", r.resumed}});
    }
    return json(200, out);
  }
  if (request.path.starts_with("/links/") && request.method == "DELETE") {
    // "/links/" is 7 characters long, so "/links/shop" leaves "shop".
    if (!world.links.remove(request.path.substr(7))) return problem(404, "no such link");
    return json(200, {{"removed", request.path.substr(7)}});
  }
  // A known path with the wrong method ends here too, as a 404.
  return problem(404, "no such admin call");
}

}  // namespace standin::world
