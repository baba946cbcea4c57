/*
 * Decides on plugin calls by their op: Login goes to checkLinkKey, NewProxy is compared here with
 * the link that its key belongs to, and other ops are accepted. A refusal travels inside the JSON
 * verdict; status 400 is for bodies that aren't plugin calls.
 */
#include "world/frps_plugin.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "world/tunnel_rules.h"

namespace standin::world {
namespace {

// An empty reason means acceptance. "unchange" tells frps to go on with the content as it sent it.
HttpResponse verdict(const std::string& rejectReason) {
  nlohmann::json body = {{"reject", !rejectReason.empty()}, {"unchange", true}};
  if (!rejectReason.empty()) body["reject_reason"] = rejectReason;
  HttpResponse response;
  response.body = body.dump();
  return response;
}

// A missing or non-string token becomes an empty key instead of an exception.
std::string keyOf(const nlohmann::json& metas) {
  return metas.is_object() && metas.contains("token") && metas["token"].is_string() ? metas["token"].get<std::string>()
                                                                                     : std::string();
}

}  // namespace

HttpResponse handleFrpsPlugin(const HttpRequest& request, WorldState& world) {
  // With false as the last argument bad JSON gives a discarded value, which isn't an object and so
  // ends in the 400 below.
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (request.method != "POST" || !body.is_object() || !body.contains("content") || !body["content"].is_object()) {
    HttpResponse response;
    response.status = 400;
    response.contentType = "text/plain";
    response.body = "not a plugin call\n";
    return response;
  }
  const auto& content = body["content"];
  const std::string op = body.value("op", "");
  if (op == "Login") {
    return verdict(checkLinkKey(keyOf(content.value("metas", nlohmann::json())), content.value("user", ""), world).error);
  }
  if (op == "NewProxy") {
    // Here user is an object with its own user and metas, while in Login both sit directly in
    // content.
    const auto user = content.value("user", nlohmann::json::object());
    const auto link = world.links.findByKey(keyOf(user.value("metas", nlohmann::json())));
    if (link == nullptr) return verdict("unknown or removed tunnel key");
    if (user.value("user", "") != link->user) return verdict(fmt::format("tunnel key doesn't belong to user [{}]", user.value("user", "")));
    if (content.value("proxy_type", "") != "http") return verdict("this tunnel service serves http proxies only");
    const std::string subdomain = content.value("subdomain", "");
    if (subdomain != link->name) return verdict(fmt::format("the tunnel key is for the link [{}], not [{}]", link->name, subdomain));
    return verdict("");
  }
  return verdict("");
}

}  // namespace standin::world
