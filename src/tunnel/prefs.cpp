#include "tunnel/prefs.h"

#include <nlohmann/json.hpp>

#include "platform/atomic_write.h"
#include "platform/file_lock.h"
#include "platform/read_file.h"
#include "util/json_decode.h"
#include "util/json_text.h"

namespace tunnel {

std::map<std::string, Pref> Prefs::read() const {
  std::map<std::string, Pref> out;
  const auto text = platform::readFile(File);
  if (!text) return out;
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  for (const auto& [id, value] : doc.items()) {
    Pref p;
    p.Via.clear();
    util::JSONReader r(value, "Pref");
    r.field("via", p.Via);
    r.field("server", p.Server);
    r.field("name", p.Name);
    r.field("host", p.Host);
    r.field("password", p.Password);
    r.field("allow", p.Allow);
    r.field("for", p.For);
    if (value.is_object() && r.result()) out[id] = p;
  }
  return out;
}

std::map<std::string, Pref> Prefs::All() const {
  const platform::FileLock lock = platform::lockFile(File);
  return read();
}

util::Status Prefs::change(const std::function<void(std::map<std::string, Pref>&)>& edit) const {
  const platform::FileLock lock = platform::lockFile(File);
  auto all = read();
  edit(all);
  // std::map keeps the ids in sorted order, as the file wants them.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [id, p] : all) {
    nlohmann::ordered_json entry;
    entry["via"] = p.Via;
    if (!p.Server.empty()) entry["server"] = p.Server;
    if (!p.Name.empty()) entry["name"] = p.Name;
    if (!p.Host.empty()) entry["host"] = p.Host;
    if (!p.Password.empty()) entry["password"] = p.Password;
    if (!p.Allow.empty()) entry["allow"] = p.Allow;
    if (!p.For.empty()) entry["for"] = p.For;
    doc[id] = entry;
  }
  return platform::WriteFileAtomic(File, util::jsonText(doc, 2), 0600);
}

util::Status Prefs::Save(const std::string& id, const Pref& pref) const {
  return change([&](auto& all) { all[id] = pref; });
}

util::Status Prefs::Forget(const std::string& id) const {
  return change([&](auto& all) { all.erase(id); });
}

}  // namespace tunnel
