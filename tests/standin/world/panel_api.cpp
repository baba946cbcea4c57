/*
 * Answers the panel's HTTP requests from the world's state, with fault switches that bend single
 * answers. handlePanel records a request and passes it to answer, which tries the redirect, the
 * download and the broken-server switches before it identifies the caller and serves the account,
 * endpoint and link routes. The caller's owner string decides which links a request can list,
 * create or read. Most answers share one JSON envelope, while the download, the redirect and the
 * raw fault answers bypass it.
 */
#include "world/panel_api.h"

#include <optional>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace standin::world {
namespace {

using nlohmann::ordered_json;

HttpResponse envelope(int status, const ordered_json& data) {
  ordered_json body = {{"ok", true}, {"data", data}, {"error", ""}};
  return HttpResponse{status, "application/json", body.dump(), {}};
}

// Keeps the same three fields as a success, with data null, so a client can read ok and error
// without looking at the status first.
HttpResponse refusal(int status, const std::string& error) {
  ordered_json body = {{"ok", false}, {"data", nullptr}, {"error", error}};
  return HttpResponse{status, "application/json", body.dump(), {}};
}

HttpResponse text(int status, const std::string& body) { return HttpResponse{status, "text/plain; charset=utf-8", body, {}}; }

// The owner is the key under which LinkStore files links; its "panel:" or "device:" prefix keeps
// an account and a device key with the same text apart. An empty owner means an administrator
// token that named no account.
struct Caller {
  std::string owner;
  std::string user;
  std::string role;
  std::string username;
  bool device = false;
};

// Returns the caller, or the refusal to send instead.
std::variant<Caller, HttpResponse> identify(const HttpRequest& request, const WorldState& world, bool desktop) {
  const Settings& s = world.settings;
  if (desktop) {
    const std::string key = request.header("x-lv-device");
    if (key.empty()) return refusal(401, "Send this computer's device key (X-LV-Device)");
    // The frp user takes only the first eight characters of the key: "0123456789abcdef" gives
    // "dev-01234567". substr stops at the end of a shorter key, so that one is used whole.
    return Caller{"device:" + key, "dev-" + key.substr(0, 8), "device", "", true};
  }
  const std::string auth = request.header("authorization");
  if (auth.empty() || !auth.starts_with("Bearer ")) return refusal(401, "Send an API token (Authorization: Bearer lv_…)");
  const std::string token = auth.substr(7);
  const bool client = token == s.clientToken;
  // The switch refuses good tokens as well. Device callers have already returned above, so it
  // doesn't touch them.
  if (world.faults.meRefused || (!client && token != s.adminToken)) return refusal(401, "Unknown or deleted token");
  const auto account = request.query.find("account");
  if (client) {
    // A client token may leave the account out or name its own; naming another is refused with
    // 403.
    if (account != request.query.end() && account->second != s.clientUser) {
      return refusal(403, fmt::format("This token can't act for the account {}", account->second));
    }
    return Caller{"panel:" + s.clientUser, s.clientUser, "client", s.clientUser, false};
  }
  // Enough for /me, but answer refuses the link routes with 400 until an account is named.
  if (account == request.query.end() || account->second.empty()) return Caller{"", "", "admin", "root", false};
  return Caller{"panel:" + account->second, account->second, "admin", "root", false};
}

std::string linkUrl(const WorldState& world, const std::string& name) {
  return fmt::format("{}://{}.{}", world.faults.badLinkUrl ? "http" : "https", name, world.settings.tunnelDomain);
}

// Whether a link is online is read from the route table at this moment, not stored on the link, so
// it changes as soon as the route is added or removed.
ordered_json linkJson(const WorldState& world, const Link& link) {
  ordered_json out = {{"name", link.name},
                      {"url", linkUrl(world, link.name)},
                      {"port", link.port},
                      {"online", world.routes.has(link.name + "." + world.settings.tunnelDomain)}};
  if (!world.faults.omitCreatedAt) out["created_at"] = link.createdAt;
  return out;
}

ordered_json infoJson(const WorldState& world, const Caller& caller) {
  ordered_json tunnels = ordered_json::array();
  for (const Link* link : world.links.ownedBy(caller.owner)) tunnels.push_back(linkJson(world, *link));
  return {{"enabled", !world.faults.tunnelsOff},
          {"domain", world.settings.tunnelDomain},
          {"limit", world.faults.limit},
          {"server_online", world.faults.service == "up"},
          {"server_addr", world.settings.serverAddr},
          {"server_port", world.settings.tunnelPort},
          {"tunnels", tunnels}};
}

ordered_json clientJson(const WorldState& world, const Link& link) {
  const Faults& f = world.faults;
  // The bad port is 2^32 + 7000, so a client that narrows it to 32 or 16 bits would see a
  // plausible 7000 instead of an error. Both branches are 64-bit to carry it intact.
  ordered_json out = {{"name", link.name},
                      {"url", linkUrl(world, link.name)},
                      {"server_addr", f.loopbackServerAddr ? "127.0.0.1" : world.settings.serverAddr},
                      {"server_port", f.badTunnelPort ? std::int64_t{4294974296} : std::int64_t{world.settings.tunnelPort}}};
  if (!f.omitAuthToken) out["auth_token"] = f.wrongAuthToken ? "not-" + world.settings.authToken : world.settings.authToken;
  out["user"] = link.user;
  if (!f.omitKey) out["key"] = link.key;
  out["arches"] = {"linux_amd64"};
  // With other values of the switch the field is left out altogether, as is the checksum below.
  if (f.tlsCa == "pem") out["tls_ca"] = world.settings.caPem;
  if (f.tlsCa == "public") out["tls_ca"] = "public";
  if (f.checksum == "right") out["sha256"] = {{"linux_amd64", world.settings.frpcSha256}};
  // Has the length and alphabet of a SHA-256 in hex, so it passes a format check and fails only
  // when compared with the file.
  if (f.checksum == "wrong") out["sha256"] = {{"linux_amd64", std::string(64, 'e')}};
  return out;
}

ordered_json endpointJson(const WorldState& world) {
  const Faults& f = world.faults;
  ordered_json out = {{"enabled", !f.tunnelsOff}, {"domain", world.settings.tunnelDomain}};
  if (f.endpoint == "same") out["server_addr"] = world.settings.serverAddr;
  if (f.endpoint == "other") out["server_addr"] = "edge." + world.settings.serverAddr;
  // The underscore makes this an invalid host name.
  if (f.endpoint == "bad_host") out["server_addr"] = "tunnel_1.test";
  out["server_port"] = world.settings.tunnelPort;
  out["limit"] = f.limit;
  return out;
}

// Authorised by a link's own key in the query rather than by a token or device key, which is why
// answer calls it before identify. The architecture is checked first, so an unknown one gets 404
// even without a key.
HttpResponse download(const HttpRequest& request, WorldState& world, const Archives& archives) {
  const auto arch = request.query.find("arch");
  const auto key = request.query.find("t");
  if (arch == request.query.end() || arch->second != "linux_amd64" || world.faults.download == "missing") {
    return text(404, fmt::format("no tunnel client for {} on this server\n",
                                 arch == request.query.end() ? "" : arch->second));
  }
  if (key == request.query.end() || world.links.findByKey(key->second) == nullptr) {
    return text(403, "unknown or removed tunnel key\n");
  }
  // Values not named here, such as "hold" and the slow ones, send the good archive and change only
  // how it is delivered.
  const std::string& body = world.faults.download == "damaged" ? archives.damaged
                            : world.faults.download == "no_frpc" ? archives.noFrpc
                                                                 : archives.good;
  HttpResponse out{200, "application/gzip", body, {}};
  if (world.faults.download == "hold") out.holdAfter = body.size() / 2;
  if (world.faults.download.starts_with("slow")) {
    out.spread = std::chrono::milliseconds(world.faults.downloadMs);
    out.unsized = world.faults.download == "slow_unsized";
  }
  return out;
}

// Redirects the request to where the switch says, or nothing when it should
// be answered. The hop count travels in the query, so the answer after the
// last hop is the real one.
std::optional<HttpResponse> redirect(const HttpRequest& request, const Faults& faults) {
  if (faults.redirect.empty()) return std::nullopt;
  int hop = 0;
  std::string target = request.target;
  // Takes off the counter added by the previous hop, along with the ? or & before it:
  // "/v1/me?_hop=1" gives hop 1 and "/v1/me". Without this the counters would pile up in the
  // target.
  if (const auto mark = target.find("_hop="); mark != std::string::npos) {
    hop = std::atoi(target.c_str() + mark + 5);
    target.erase(mark - 1);
  }
  std::string host = request.header("host");
  std::string scheme = "https";
  // With a redirectCount of 2, hops 0 and 1 are redirected and hop 2 is answered. The other kinds
  // redirect once.
  if (faults.redirect == "same" && hop >= faults.redirectCount) return std::nullopt;
  if (faults.redirect != "same" && hop >= 1) return std::nullopt;
  if (faults.redirect == "other_host") {
    // Only the name changes; the port is kept, so "localhost:8443" becomes
    // "elsewhere.localhost:8443".
    const auto colon = host.rfind(':');
    host = "elsewhere.localhost" + (colon == std::string::npos ? "" : host.substr(colon));
  }
  if (faults.redirect == "to_http") scheme = "http";
  const std::string location =
      fmt::format("{}://{}{}{}_hop={}", scheme, host, target, target.find('?') == std::string::npos ? "?" : "&", hop + 1);
  // A 307 makes the client repeat the same method and body, so a POST stays a POST.
  HttpResponse moved = text(307, "moved\n");
  moved.headers.emplace_back("Location", location);
  return moved;
}

HttpResponse answer(const HttpRequest& request, WorldState& world, const Archives& archives) {
  if (!request.path.starts_with("/v1/")) return refusal(404, "No such endpoint");
  if (auto moved = redirect(request, world.faults)) return *moved;
  const std::string path = request.path.substr(3);
  const bool get = request.method == "GET";
  const bool post = request.method == "POST";
  // Placed before the switches below, so they spoil the other routes but leave the download alone.
  if (path == "/tunnel-get" && get) return download(request, world, archives);
  if (world.faults.html502) {
    return HttpResponse{502, "text/html",
                        "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
                        "Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n",
                        {}};
  }
  if (world.faults.emptyError) return refusal(500, "");
  if (world.faults.emptyObject) return HttpResponse{200, "application/json", "{}", {}};

  const bool desktop = path.starts_with("/desktop/");
  // Drops "/desktop" but keeps the slash after it, so "/desktop/tunnels" and "/tunnels" share the
  // routes below.
  const std::string rest = desktop ? path.substr(8) : path;
  auto who = identify(request, world, desktop);
  if (auto* refused = std::get_if<HttpResponse>(&who)) return *refused;
  const Caller& caller = std::get<Caller>(who);

  if (!desktop && rest == "/me" && get) {
    if (world.faults.meData == "list") return envelope(200, ordered_json::array({caller.username}));
    if (world.faults.meData == "text") return envelope(200, caller.username);
    return envelope(200, {{"role", caller.role}, {"username", caller.username}});
  }
  if (desktop && rest == "/endpoint" && get) return envelope(200, endpointJson(world));
  if (!rest.starts_with("/tunnels")) return refusal(404, "No such endpoint");
  if (caller.owner.empty()) return refusal(400, "Choose the hosting account for this administrator token (account=…)");

  if (rest == "/tunnels" && get) {
    if (const std::string& error = world.faults.listError; !error.empty()) {
      // The status follows the wording of the switch's text: 404 if it mentions "endpoint",
      // otherwise 403.
      return refusal(error.find("endpoint") != std::string::npos ? 404 : 403, error);
    }
    return envelope(200, infoJson(world, caller));
  }
  if (rest == "/tunnels" && post) {
    // Parsing without exceptions turns malformed JSON into a discarded value, which fails the
    // is_object test. A port sent as "80" or 80.0 is refused too; its range is left to
    // LinkStore::create.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("port") ||
        !body["port"].is_number_integer()) {
      return refusal(400, "Send a JSON body with the link's name and port");
    }
    if (world.faults.tunnelsOff) return refusal(403, "Tunnels are switched off on this server");
    auto made = world.links.create(caller.owner, caller.user, body["name"].get<std::string>(), body["port"].get<int>(),
                                   world.faults.limit);
    if (!made) return refusal(409, made.error());
    return envelope(201, linkJson(world, *made));
  }
  const std::string suffix = "/client";
  // The length test demands a name between the two parts. "/tunnels/client" matches both prefix
  // and suffix by sharing a slash, but its 15 characters don't exceed 9 + 7;
  // "/tunnels/blog/client" has 20 and yields "blog".
  if (get && rest.starts_with("/tunnels/") && rest.ends_with(suffix) && rest.size() > 9 + suffix.size()) {
    const std::string name = rest.substr(9, rest.size() - 9 - suffix.size());
    const Link* link = world.links.find(name);
    // Another owner's link gets the same answer as one that doesn't exist, so the reply doesn't
    // reveal that the name is in use.
    if (link == nullptr || link->owner != caller.owner) return refusal(404, fmt::format("No link called {}", name));
    if (!world.faults.settingsError.empty()) return refusal(500, world.faults.settingsError);
    return envelope(200, clientJson(world, *link));
  }
  return refusal(404, "No such endpoint");
}

}  // namespace

HttpResponse handlePanel(const HttpRequest& request, WorldState& world, const Archives& archives) {
  // Recorded before it is answered, so refused requests are kept too; past 100 the oldest goes.
  world.apiRequests.push_back(request);
  if (world.apiRequests.size() > 100) world.apiRequests.pop_front();
  HttpResponse response = answer(request, world, archives);
  // Replaces the status of successes and refusals alike and leaves the body as it was; text, HTML
  // and archive answers keep theirs.
  if (world.faults.jsonStatus != 0 && response.contentType == "application/json") response.status = world.faults.jsonStatus;
  return response;
}

}  // namespace standin::world
