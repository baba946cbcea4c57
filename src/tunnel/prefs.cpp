/*
 * Keeps the choices for each shared address in one JSON object on disk, keyed by id. Nothing is
 * cached: each public call takes the file lock and reads the file afresh through read(), and Save
 * and Forget go through change(), which edits the map and writes all of it back. Damage is handled
 * at two levels: a file that can't be read as a whole blocks writing, while a single bad entry is
 * marked and its JSON carried along.
 */
#include "tunnel/prefs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/atomic_write.h"
#include "platform/file_lock.h"
#include "platform/read_file.h"
#include "util/json_decode.h"
#include "util/json_text.h"

namespace tunnel {
namespace {

// A null where the link's password, allowed addresses or time limit belong
// would read as none of them: taken for damage, not for an open link.
bool clearsWhoMayOpen(const nlohmann::json& entry) {
  if (!entry.is_object()) return false;
  for (const auto& [key, value] : entry.items()) {
    std::string name = key;
    // Keys are compared in lower case, so "Password": null counts as well.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (value.is_null() && (name == "password" || name == "allow" || name == "for")) return true;
  }
  return false;
}

}  // namespace

Prefs::Contents Prefs::read() const {
  Contents out;
  std::error_code ec;
  // Only a file known to be missing reads as empty. If the check itself fails, the read below goes
  // ahead and reports why.
  if (!std::filesystem::exists(File, ec) && !ec) return out;
  const auto text = platform::readFile(File);
  if (!text) {
    out.unreadable = text.error().message;
    return out;
  }
  // Nothing at all holds nothing to lose.
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) return out;
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    out.unreadable = doc.is_discarded() ? "it isn't JSON" : "it isn't a JSON object";
    return out;
  }
  for (const auto& [id, value] : doc.items()) {
    Pref p;
    // A new Pref starts with a default Via, which an entry without "via" must not seem to have
    // chosen.
    p.Via.clear();
    util::JSONReader r(value, "Pref");
    r.field("via", p.Via);
    r.field("server", p.Server);
    r.field("name", p.Name);
    r.field("host", p.Host);
    r.field("password", p.Password);
    r.field("allow", p.Allow);
    r.field("for", p.For);
    // Fields that could be read stay in p even when another makes the entry damaged.
    if (!value.is_object() || !r.result() || clearsWhoMayOpen(value)) {
      p.Damaged = true;
      out.damaged[id] = value.dump();
    }
    out.prefs[id] = p;
  }
  return out;
}

std::map<std::string, Pref> Prefs::All() const {
  const platform::FileLock lock = platform::lockFile(File);
  return read().prefs;
}

Pref Prefs::Find(const std::string& id) const {
  const platform::FileLock lock = platform::lockFile(File);
  const auto contents = read();
  if (const auto it = contents.prefs.find(id); it != contents.prefs.end()) return it->second;
  return Pref{.Via = "", .Damaged = contents.unreadable.has_value()};
}

bool Prefs::Damaged() const {
  const platform::FileLock lock = platform::lockFile(File);
  return read().unreadable.has_value();
}

util::Status Prefs::change(const std::function<void(std::map<std::string, Pref>&)>& edit) const {
  // Held from reading to writing, so that a change by another process in between isn't lost.
  const platform::FileLock lock = platform::lockFile(File);
  auto contents = read();
  if (contents.unreadable) {
    return util::fail(File + " can't be read (" + *contents.unreadable + "), so it was left as it is");
  }
  auto& all = contents.prefs;
  edit(all);
  // std::map keeps the ids in sorted order, as the file wants them.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [id, p] : all) {
    // An untouched damaged entry still has its mark and goes back from the kept JSON. Save with a
    // fresh Pref clears the mark, so the new values are written instead.
    if (const auto kept = contents.damaged.find(id); p.Damaged && kept != contents.damaged.end()) {
      doc[id] = nlohmann::ordered_json::parse(kept->second);
      continue;
    }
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
