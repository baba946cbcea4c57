/*
 * Asks a tunnel server about its links over the JSON API and turns the answers into records. An
 * operation builds its path, sends the request through CallJSON, and hands the data to a decode
 * function that needs no network. The public tunnel and saved panels differ in their base path,
 * chosen by whether the server record has a device key. Listing keeps what it could decode even
 * when it reports an error, while client settings and endpoint come back whole or not at all.
 * APIError rewords refusals by matching pieces of the panel's message.
 */
#include "tunnel/panel/links.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <re2/re2.h>

#include "tunnel/panel/api.h"
#include "util/json_decode.h"
#include "util/quote.h"

namespace tunnel {
namespace {

std::string base(const Server& s) { return s.isPublic() ? "/desktop/tunnels" : "/tunnels"; }

// Go's url.PathEscape: one path segment, "/" and the like escaped.
std::string pathSegment(const std::string& name) {
  // Everything outside this set is percent-encoded, "%" included: "a/b" becomes "a%2Fb" and can't
  // add a path segment.
  static constexpr boost::urls::grammar::lut_chars keep(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.~$&+:=@");
  return boost::urls::encode(name, keep);
}

// Reads one link with its own reader, then passes a mistake up to the parent's. The link keeps its
// place in the list with the fields that were read, and the links after it are still decoded.
void decodeLink(const nlohmann::json& j, Link& l, util::JSONReader& parent) {
  util::JSONReader r(j, "Link");
  r.field("name", l.Name);
  r.field("url", l.URL);
  r.field("port", l.Port);
  r.field("online", l.Online);
  r.field("created_at", l.Created);
  if (const auto st = r.result(); !st) parent.note(st.error().message);
}

}  // namespace

util::Status decodeInfo(const nlohmann::json& data, Info& info) {
  util::JSONReader r(data, "Info");
  r.field("enabled", info.Enabled);
  r.field("domain", info.Domain);
  r.field("limit", info.Limit);
  r.field("server_online", info.ServerOnline);
  r.field("server_addr", info.ServerAddr);
  r.field("server_port", info.ServerPort);
  // A null list is accepted and leaves info.Tunnels as it was. An array replaces the old content,
  // and any other kind is noted as an error without touching it.
  const auto& links = r.raw("tunnels");
  if (links.is_array()) {
    info.Tunnels.clear();
    for (const auto& item : links) decodeLink(item, info.Tunnels.emplace_back(), r);
  } else if (!links.is_null()) {
    r.note("json: cannot unmarshal " + util::jsonKind(links) + " into Go struct field Info.tunnels of type []tunnel.Link");
  }
  return r.result();
}

util::Status Tunnels(const Server& server, Info& info, std::stop_token stop) {
  const auto data = CallJSON(server, "GET", base(server), {}, std::nullopt, std::move(stop));
  // A failed call returns before decoding, so info is unchanged here; after a decoding error it
  // may be partly filled.
  if (!data) return std::unexpected(APIError(data.error(), server));
  const auto st = decodeInfo(*data, info);
  if (!st) return std::unexpected(APIError(st.error(), server));
  return {};
}

util::Status Create(const Server& server, const std::string& name, int localPort, std::stop_token stop) {
  nlohmann::ordered_json body;
  body["name"] = name;
  body["port"] = localPort;
  // Only success or failure matters here: the answer's data is dropped.
  TRY(CallJSON(server, "POST", base(server), {}, body, std::move(stop)));
  return {};
}

util::Result<Client> decodeClient(const nlohmann::json& data) {
  Client c;
  util::JSONReader r(data, "Client");
  r.field("name", c.Name);
  r.field("url", c.URL);
  r.field("server_addr", c.ServerAddr);
  r.field("server_port", c.ServerPort);
  r.field("auth_token", c.AuthToken);
  r.field("user", c.User);
  r.field("key", c.Key);
  r.field("arches", c.Arches);
  r.field("tls_ca", c.TLSCA);
  r.field("tls_server_name", c.TLSServerName);
  r.field("sha256", c.SHA256);
  // The error is returned before the record, so a caller never gets half-read settings, unlike
  // with decodeInfo.
  TRY(r.result());
  return c;
}

util::Result<Client> ClientSettings(const Server& server, const std::string& name, std::stop_token stop) {
  const auto data =
      TRY(CallJSON(server, "GET", base(server) + "/" + pathSegment(name) + "/client", {}, std::nullopt, std::move(stop)));
  return decodeClient(data);
}

util::Result<Endpoint> decodeEndpoint(const nlohmann::json& data) {
  Endpoint e;
  util::JSONReader r(data, "Endpoint");
  r.field("enabled", e.Enabled);
  r.field("domain", e.Domain);
  r.field("server_addr", e.ServerAddr);
  r.field("server_port", e.ServerPort);
  r.field("limit", e.Limit);
  TRY(r.result());
  // A port outside 1 to 65535 falls back to 7000, so 0, which is also the record's starting value,
  // and 70000 both give 7000.
  if (e.ServerPort < 1 || e.ServerPort > 65535) e.ServerPort = 7000;
  static const re2::RE2 hostName("^[A-Za-z0-9.-]{1,253}$");
  // An empty address passes. Otherwise only letters, digits, dots and hyphens are let through, so
  // "host:7000" or "a/b" is refused.
  if (!e.ServerAddr.empty() && !re2::RE2::FullMatch(e.ServerAddr, hostName)) {
    return util::fail("the server panel sent an endpoint that isn't a host name: " + util::quote(e.ServerAddr));
  }
  return e;
}

util::Result<Endpoint> GetEndpoint(const Server& server, std::stop_token stop) {
  return decodeEndpoint(TRY(CallJSON(server, "GET", "/desktop/endpoint", {}, std::nullopt, std::move(stop))));
}

// The first matching branch wins and matching is case-sensitive. A reworded error becomes Plain
// and keeps none of the original's other fields; an unmatched one is returned whole, with its
// kind, so callers can still test for it.
util::Error APIError(const util::Error& err, const Server& server) {
  const std::string& m = err.message;
  const std::string& name = server.Name;
  std::string text;
  if (m.contains("No such endpoint") || m.contains("Unknown endpoint")) {
    text = name + " doesn't have DO Devovu yet: its administrator updates the server panel (re-dorev update)";
  } else if (m.contains("isn't in your plan")) {
    // The same refusal needs two texts: on the public tunnel it may pass, on a saved panel it
    // names a feature that isn't offered there.
    text = server.isPublic() ? "free DO Devovu links aren't offered by " + name + " right now. Try again later"
                             : name + " doesn't offer DO Devovu: it runs only on the publisher's own server";
  } else if (m.contains("Unknown or deleted token") || m.contains("Send an API token")) {
    text = name +
           " doesn't accept this computer's API token any more: make a new one in its panel (Password & security "
           "\u203a API tokens) and add the server again";
  } else if (m.contains("read-only") || m.contains("Read & change")) {
    text = "the API token for " + name +
           " is read-only: make a \"Read & change\" token in its panel (Password & security \u203a API tokens) "
           "and add the server again";
  } else {
    return err;
  }
  return util::Error{text, {}, util::ErrorKind::Plain, {}};
}

}  // namespace tunnel
