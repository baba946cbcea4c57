/*
 * Keeps the list of saved servers in a JSON file and picks the server a share will use. Changes go
 * through Update, which holds a lock within the process and one across processes while it reads,
 * changes and writes. Entries that aren't servers travel beside the list and are written back with
 * it. Add checks its input locally first, then tries the token against the panel, and saves only
 * when both succeed. Pick builds the public tunnel's record on the spot instead of reading it from
 * the file.
 */
#include "tunnel/panel/servers.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <re2/re2.h>

#include "company/company.h"
#include "platform/atomic_write.h"
#include "platform/file_lock.h"
#include "platform/process_lock.h"
#include "platform/read_file.h"
#include "tunnel/panel/api.h"
#include "tunnel/panel/device_key.h"
#include "util/json_decode.h"
#include "util/json_text.h"
#include "util/quote.h"
#include "util/strings.h"
#include "util/terminal_text.h"

namespace tunnel {
namespace {

const char* const badAddress =
    "that doesn't look like your ZE Vuzed's address (example: example.com or https://api.example.com/v1)";

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The date takes ten characters and a closing zero, which fits.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

bool equalFold(std::string_view a, std::string_view b) { return util::toLower(a) == util::toLower(b); }

// An object naming neither an id nor a name could be neither used nor
// removed: it is no server either.
bool isServer(const nlohmann::ordered_json& entry) {
  // Only non-empty strings count: {"id": 5} is no server, while {"id": "", "name": "x"} is one.
  if (!entry.is_object()) return false;
  const auto named = [&](const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() && !it->get<std::string>().empty();
  };
  return named("id") || named("name");
}

// The entry as the warning shows it: short, and safe for a terminal.
std::string shown(const nlohmann::ordered_json& entry) {
  constexpr std::size_t kMost = 60;
  // Bytes that aren't valid UTF-8 are replaced, because dump would otherwise throw on them. The
  // indent of -1 keeps the entry on one line.
  std::string text = entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (text.size() > kMost) text = text.substr(0, kMost) + "\u2026";
  return util::terminalText(text);
}

}  // namespace

// The message is passed as an argument, so a "%" in it isn't taken for a format.
void warnOnStderr(const std::string& message) { std::fprintf(stderr, "do-devovu: warning: %s\n", message.c_str()); }

util::Result<Servers::Saved> Servers::read() const {
  Saved saved;
  const auto text = platform::readFile(File);
  if (!text) {
    // A file that isn't there is an empty list, but one that exists and can't be read is an error;
    // otherwise the next change would write over it. The link itself is looked at, so a symbolic
    // link with a missing target also counts as existing.
    if (std::filesystem::exists(std::filesystem::symlink_status(File))) {
      return util::fail(fmt::format("couldn't read {}: {}", File, text.error().message));
    }
    return saved;
  }
  // With exceptions turned off, bad JSON gives a discarded value, which is tested below.
  const auto doc = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (doc.is_null()) return saved;  // what saving an empty list writes
  if (doc.is_discarded() || !doc.is_array()) {
    return util::fail(fmt::format(
        "{} isn't a list of servers (damaged or edited by hand): fix it, or move it away and add your servers again",
        File));
  }
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto& entry = doc[i];
    // Warnings count entries from 1, and are given on every read, while the caller holds the
    // file's lock.
    if (isServer(entry)) {
      // A value of the wrong type leaves its field empty, as Go's decoder does.
      saved.servers.push_back(serverFromJSON(nlohmann::json(entry)));
      continue;
    }
    saved.others.push_back(entry);
    if (Warn) {
      Warn(fmt::format("entry {} of {} isn't a server ({}): it is left out, and kept in the file as it is", i + 1,
                       util::terminalText(File), shown(entry)));
    }
  }
  return saved;
}

util::Status Servers::write(const Saved& saved) const {
  // Stays null when there is nothing to save, which read() takes as an empty list. Otherwise
  // servers come first and the other entries after them, so an entry that stood between two
  // servers moves to the end.
  nlohmann::ordered_json doc = nullptr;
  if (!saved.servers.empty() || !saved.others.empty()) {
    doc = nlohmann::ordered_json::array();
    for (const auto& s : saved.servers) doc.push_back(toJSON(s));
    for (const auto& other : saved.others) doc.push_back(other);
  }
  // Mode 0600 keeps the file to its owner, as it holds API tokens.
  return platform::WriteFileAtomic(File, util::jsonText(doc, 2), 0600);
}

std::vector<Server> Servers::List() const {
  const platform::FileLock lock = platform::lockFile(File);
  auto saved = read();
  // The error is dropped here. Update calls read() itself, so it still stops on a damaged file.
  return saved ? std::move(saved->servers) : std::vector<Server>{};
}

util::Status Servers::Update(
    const std::function<util::Result<std::vector<Server>>(std::vector<Server>)>& change) const {
  // Both locks are held until the write is done. Reading before taking them could lose a server
  // that another run had just saved.
  const platform::FileLock lock = platform::lockFile(File);
  // Other runs of the app may change the file at the same time: each
  // reads, changes and writes it under a lock the system holds for them.
  const auto shared = TRY(platform::lockAcrossProcesses(File + ".lock"));
  auto saved = TRY(read());
  // Only the servers are handed to the change; the other entries stay in saved for the write. An
  // error from the change returns here, before the file is touched.
  saved.servers = TRY(change(std::move(saved.servers)));
  return write(saved);
}

util::Result<Server> Servers::Find(const std::string& name) const {
  for (const auto& s : List()) {
    // Ids must match exactly, names in any letter case, and the first match in file order wins.
    if (s.ID == name || equalFold(s.Name, name)) return s;
  }
  return util::fail("no saved server called " + util::quote(name));
}

util::Result<Server> Servers::Pick(const std::string& name, const std::string& keyPath) const {
  // This comparison is exact: "Larkvee" is looked up among the saved servers.
  if (name.empty() || name == "larkvee") {
    const auto key = DeviceKey(keyPath);
    if (!key) return util::fail("couldn't make this computer's tunnel key: " + key.error().message);
    Server s;
    s.ID = "larkvee";
    s.Name = std::string(company::CompanyDomain());
    s.URL = PublicAPI();
    // The device key is what makes isPublic() true, and with it the choice of API paths. The token
    // stays empty.
    s.Device = *key;
    return s;
  }
  return Find(name);
}

// Nothing is saved until the panel has answered, so a refused token or an unreachable server
// leaves the file alone.
util::Result<Added> Servers::Add(const std::string& address, const std::string& token, const std::string& name,
                                 const std::string& account, const std::string& fingerprint) const {
  Server s;
  s.URL = TRY(NormalizeURL(address));
  s.Token = std::string(util::trimSpace(token));
  // The whole token is 51 characters: "lv_" and 48 lowercase hex digits. Spaces around a pasted
  // token are trimmed first.
  static const re2::RE2 tokenPattern("^lv_[a-f0-9]{48}$");
  if (!re2::RE2::FullMatch(s.Token, tokenPattern)) {
    return util::fieldError("token", "paste the whole API token (it starts with lv_)");
  }
  s.Account = util::toLower(util::trimSpace(account));
  static const re2::RE2 accountPattern("^[a-z][a-z0-9]{0,31}$");
  if (!s.Account.empty() && !re2::RE2::FullMatch(s.Account, accountPattern)) {
    return util::fail("invalid account name");
  }
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  // The time in nanoseconds gives the id, and the leading "s" keeps it apart from the public
  // tunnel's.
  s.ID = "s" + std::to_string(nanos.count());
  s.Name = std::string(util::trimSpace(name));
  s.Fingerprint = util::toLower(util::trimSpace(fingerprint));
  s.Added = today();
  // Without a name the host from the normalized address is used, so "example.com" is saved as
  // "api.example.com".
  if (s.Name.empty()) {
    const auto parsed = boost::urls::parse_uri(s.URL);
    if (parsed) s.Name = std::string(parsed->encoded_host());
  }

  const auto me = CallJSON(s, "GET", "/me");
  if (!me) {
    // Returned as it is, so the caller can see its kind and fingerprint and ask whether to trust
    // the certificate. Wrapping it like other failures would lose both.
    if (me.error().is(util::ErrorKind::UntrustedCert)) return std::unexpected(me.error());
    return util::fail("couldn't connect: " + me.error().message);
  }
  // The answer is read as a map of names to values: anything but an object
  // (or nothing) doesn't read as one.
  if (!me->is_object() && !me->is_null()) {
    return util::fail("couldn't connect: json: cannot unmarshal " + util::jsonKind(*me) +
                      " into Go value of type map[string]interface {}");
  }
  const auto role = me->is_object() ? me->value("role", nlohmann::json()) : nlohmann::json();
  // A missing role, or one that isn't a string, counts as not being a client, so the account is
  // required then too.
  if (!(role.is_string() && role.get<std::string>() == "client") && s.Account.empty()) {
    return util::fail("this is an administrator or reseller token: also enter which hosting account to use");
  }
  std::string username;
  if (me->is_object() && me->contains("username")) {
    const auto& u = (*me)["username"];
    // A string is taken as it is, null becomes "<nil>", and other values are shown as JSON, so 7
    // gives "7".
    username = u.is_string() ? u.get<std::string>() : u.is_null() ? "<nil>" : u.dump();
  } else {
    username = "<nil>";
  }

  // The duplicate check runs inside the change, on the list just read under the locks, so two runs
  // adding the same name can't both pass it. "Office" and "office" count as the same name.
  TRY(Update([&](std::vector<Server> list) -> util::Result<std::vector<Server>> {
    for (const auto& other : list) {
      if (equalFold(other.Name, s.Name)) return util::fail("you already have a server called " + s.Name);
    }
    list.push_back(s);
    return list;
  }));
  return Added{s, username};
}

util::Status Servers::Remove(const std::string& id) const {
  return Update([&](std::vector<Server> list) -> util::Result<std::vector<Server>> {
    // An unknown id removes nothing and is no error; the file is still written.
    std::erase_if(list, [&](const Server& s) { return s.ID == id; });
    return list;
  });
}

util::Result<std::string> NormalizeURL(const std::string& input) {
  std::string text(util::trimSpace(input));
  if (text.find("://") == std::string::npos) text = "https://" + text;
  // Tested before parsing so that this mistake gets its own explanation rather than the general
  // one.
  if (text.starts_with("http://")) {
    return util::fieldError("url", "use the https:// address (tokens must never travel unencrypted)");
  }
  const auto u = boost::urls::parse_uri(text);
  if (!u || u->scheme() != "https" || u->has_query() || u->has_fragment()) {
    return util::fieldError("url", badAddress);
  }
  std::string host(u->encoded_host());
  static const re2::RE2 hostNamePattern("^[A-Za-z0-9.-]{1,253}$");
  // This also turns away IPv6 addresses, whose brackets and colons aren't in the set.
  if (!re2::RE2::FullMatch(host, hostNamePattern)) return util::fieldError("url", badAddress);
  host = util::toLower(host);
  if (!host.starts_with("api.")) host = "api." + host;
  // The name as it will be used must still be one, and the port a port.
  if (host.size() > 253) return util::fieldError("url", badAddress);
  // No port, or a bare colon, is accepted and leaves the port out of the result; 0 and 65536 are
  // refused.
  if (const auto port = util::parseInt(u->port()); !u->port().empty() && (!port || *port < 1 || *port > 65535)) {
    return util::fieldError("url", badAddress);
  }
  // Slashes at the end don't count: "/v1/" is accepted like "/v1", and "/v2" is not.
  std::string path(u->encoded_path());
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty() && path != "/v1") return util::fieldError("url", badAddress);
  if (!u->port().empty()) host += ":" + std::string(u->port());
  return "https://" + host + "/v1";
}

std::string UntrustedNotice(const std::string& fingerprint) {
  std::string pairs;
  // Two digits are taken at a time, so "ab12cd" shows as "AB:12:CD". Comparing i + 1 with the size
  // leaves out an odd last digit and also holds for an empty fingerprint.
  for (std::size_t i = 0; i + 1 < fingerprint.size(); i += 2) {
    if (!pairs.empty()) pairs += ':';
    pairs += util::toUpper(fingerprint.substr(i, 2));
  }
  return "This server's certificate isn't from a known authority (a self-signed certificate).\n"
         "SHA-256 fingerprint: " +
         pairs +
         "\n"
         "Check it on the server first: openssl s_client -connect localhost:" +
         company::APIPortString() +
         " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256\n";
}

}  // namespace tunnel
