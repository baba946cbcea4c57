/*
 * Decides whether a client may log in and which proxy it may open. checkLogin verifies the shared
 * token and hands the link's key to checkLinkKey, whose verdict names the link; registerProxy then
 * holds the client to that link and adds its route. Fields of an unexpected JSON type make value
 * throw, which callers must catch.
 */
#include "world/tunnel_rules.h"

#include <map>

#include <fmt/format.h>

#include "wire/login_key.h"

namespace standin::world {

LoginVerdict checkLogin(const nlohmann::json& login, WorldState& world) {
  const long long timestamp = login.value("timestamp", 0LL);
  if (login.value("privilege_key", "") != wire::privilegeKey(world.settings.authToken, timestamp)) {
    return {"token in login doesn't match token from configuration", ""};
  }
  // Without metas the key stays empty and is looked up like any other, ending as an unknown key.
  std::string key;
  if (login.contains("metas") && login["metas"].is_object()) key = login["metas"].value("token", "");
  return checkLinkKey(key, login.value("user", ""), world);
}

LoginVerdict checkLinkKey(const std::string& key, const std::string& user, WorldState& world) {
  Link* link = world.links.findByKey(key);
  if (link == nullptr) return {"unknown or removed tunnel key", ""};
  if (!world.faults.refuseLogin.empty()) return {world.faults.refuseLogin, ""};
  // A new link's key may reach the tunnel service a little after the panel
  // handed it out; the switch plays that out for the first login.
  const bool first = link->logins++ == 0;
  if (first && world.faults.refuseFirstLogin) return {"unknown or removed tunnel key", ""};
  if (user != link->user) return {fmt::format("tunnel key doesn't belong to user [{}]", user), ""};
  return {"", link->name};
}

std::string registerProxy(const nlohmann::json& request, const std::string& link, uint64_t control, WorldState& world) {
  const std::string name = request.value("proxy_name", "");
  const std::string subdomain = request.value("subdomain", "");
  // These two switches imitate the refusals of RouteTable::add without adding a route.
  if (world.faults.nameInUse == "exists") return fmt::format("proxy [{}] already exists", name);
  if (world.faults.nameInUse == "conflict") return "router config conflict";
  if (request.value("proxy_type", "") != "http") return "stand-in tunnel service serves http proxies only";
  if (subdomain.find_first_of(".*") != std::string::npos) return "'.' and '*' are not supported in subdomain";
  if (subdomain.empty()) return "subdomain and custom domains should not be both empty";
  // Keeps a client from serving a host that belongs to someone else's link.
  if (subdomain != link) return fmt::format("the tunnel key is for the link [{}], not [{}]", link, subdomain);
  std::map<std::string, std::string> headers;
  if (request.contains("headers") && request["headers"].is_object()) {
    for (const auto& [k, v] : request["headers"].items()) {
      if (v.is_string()) headers[k] = v.get<std::string>();
    }
  }
  // Link "blog" under the domain "t.test" gets the host "blog.t.test". The control id lets the
  // route be removed with its connection.
  Route route{subdomain + "." + world.settings.tunnelDomain, name, request.value("local_ip", "127.0.0.1"),
              request.value("local_port", 0), headers, control};
  auto added = world.routes.add(std::move(route));
  return added ? "" : added.error();
}

}  // namespace standin::world
