/*
 * Converts the fault switches to JSON and back through one table of names, eachField, so both
 * directions agree on the keys. patched() checks each entry of a patch against the JSON form of
 * the current switches before it merges anything, and reads the result into a new record, so a
 * refused patch leaves the current one as it was.
 */
#include "world/fault_switches.h"

#include <map>
#include <set>

namespace standin::world {
namespace {

// A field left out here can't be switched: patched() calls its name unknown, and resets it to its
// default in the record it returns.
template <typename Visit>
void eachField(Faults& f, Visit visit) {
  visit("tunnels_off", f.tunnelsOff);
  visit("limit", f.limit);
  visit("list_error", f.listError);
  visit("html_502", f.html502);
  visit("empty_error", f.emptyError);
  visit("empty_object", f.emptyObject);
  visit("json_status", f.jsonStatus);
  visit("redirect", f.redirect);
  visit("redirect_count", f.redirectCount);
  visit("self_signed", f.selfSigned);
  visit("me_refused", f.meRefused);
  visit("me_data", f.meData);
  visit("settings_error", f.settingsError);
  visit("omit_key", f.omitKey);
  visit("omit_auth_token", f.omitAuthToken);
  visit("wrong_auth_token", f.wrongAuthToken);
  visit("bad_link_url", f.badLinkUrl);
  visit("bad_tunnel_port", f.badTunnelPort);
  visit("omit_created_at", f.omitCreatedAt);
  visit("loopback_server_addr", f.loopbackServerAddr);
  visit("tls_ca", f.tlsCa);
  visit("endpoint", f.endpoint);
  visit("download", f.download);
  visit("download_ms", f.downloadMs);
  visit("checksum", f.checksum);
  visit("refuse_first_login", f.refuseFirstLogin);
  visit("refuse_login", f.refuseLogin);
  visit("service", f.service);
  visit("name_in_use", f.nameInUse);
}

// String switches with a closed set of values; those not listed, such as list_error, take any
// text. A key here must belong to a string field, since patched() reads its value as a string.
const std::map<std::string, std::set<std::string>> kChoices = {
    {"redirect", {"", "same", "other_host", "to_http"}},
    {"tls_ca", {"pem", "public", "none"}},
    {"endpoint", {"same", "other", "bad_host", "none"}},
    {"download", {"ok", "missing", "damaged", "no_frpc", "hold", "slow", "slow_unsized"}},
    {"checksum", {"right", "wrong", "none"}},
    {"service", {"up", "refuse", "silent", "hold"}},
    {"me_data", {"", "list", "text"}},
    {"name_in_use", {"", "conflict", "exists"}},
};

}  // namespace

nlohmann::json toJson(const Faults& faults) {
  nlohmann::json out = nlohmann::json::object();
  Faults copy = faults;
  eachField(copy, [&](const char* name, auto& value) { out[name] = value; });
  return out;
}

std::expected<Faults, std::string> patched(const Faults& current, const nlohmann::json& patch) {
  if (!patch.is_object()) return std::unexpected("the fault patch must be a JSON object");
  nlohmann::json merged = toJson(current);
  for (const auto& [key, value] : patch.items()) {
    if (!merged.contains(key)) return std::unexpected("unknown fault switch \"" + key + "\"");
    // Null would make the merge remove the key, and the at() below would then throw. Integers and
    // floats share the type name "number", so 3 and 3.0 both pass for limit.
    if (value.is_null() || value.type_name() != merged[key].type_name()) {
      return std::unexpected("fault switch \"" + key + "\" needs a " + std::string(merged[key].type_name()));
    }
    if (auto choice = kChoices.find(key); choice != kChoices.end() && !choice->second.contains(value.get<std::string>())) {
      return std::unexpected("fault switch \"" + key + "\" has no setting \"" + value.get<std::string>() + "\"");
    }
  }
  merged.merge_patch(patch);
  Faults next;
  eachField(next, [&](const char* name, auto& value) { merged.at(name).get_to(value); });
  return next;
}

}  // namespace standin::world
