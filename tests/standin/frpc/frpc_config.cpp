/*
 * Reads the client's TOML configuration and turns it into an FrpcConfig or an error text.
 * loadConfig reads the file, expands its template, parses the result, and has checkKeys compare it
 * with the field tables below, starting at kClient. Only then does it pull out values through
 * Reader, which notes the first key it misses. Later steps use nodes as tables and arrays without
 * asking, so the check must stay ahead of them. Field names match without regard to case, but
 * names inside metadatas and header sets are kept as written.
 */
#include "frpc/frpc_config.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include <fmt/format.h>
#include <toml++/toml.h>

namespace standin::frpc {
namespace {

// The value shapes a key can have. fits checks a node against one, and goTypeOf names it as Go
// would in an error.
enum class Kind { String, Int, Bool, StringList, Table, StringMap, TableList };

struct Field {
  std::string_view name;
  Kind kind;
  // Set for Table and TableList, where checkKeys follows it without a null check; null for the
  // other kinds.
  const std::vector<Field>* fields = nullptr;
};

const std::vector<Field> kTls = {{"enable", Kind::Bool},
                                 {"trustedCaFile", Kind::String},
                                 {"serverName", Kind::String},
                                 {"certFile", Kind::String},
                                 {"keyFile", Kind::String},
                                 {"disableCustomTLSFirstByte", Kind::Bool}};
// Holds the address of kTls, so a nested table has to be declared before the one that points to
// it.
const std::vector<Field> kTransport = {{"tls", Kind::Table, &kTls},       {"protocol", Kind::String},
                                       {"tcpMux", Kind::Bool},             {"poolCount", Kind::Int},
                                       {"dialServerTimeout", Kind::Int},   {"heartbeatInterval", Kind::Int},
                                       {"heartbeatTimeout", Kind::Int}};
const std::vector<Field> kAuth = {{"method", Kind::String}, {"token", Kind::String}};
const std::vector<Field> kLog = {
    {"to", Kind::String}, {"level", Kind::String}, {"maxDays", Kind::Int}, {"disablePrintColor", Kind::Bool}};
const std::vector<Field> kHeaders = {{"set", Kind::StringMap}};
const std::vector<Field> kProxy = {{"name", Kind::String},
                                   {"type", Kind::String},
                                   {"localIP", Kind::String},
                                   {"localPort", Kind::Int},
                                   {"subdomain", Kind::String},
                                   {"customDomains", Kind::StringList},
                                   {"locations", Kind::StringList},
                                   {"hostHeaderRewrite", Kind::String},
                                   {"requestHeaders", Kind::Table, &kHeaders},
                                   {"responseHeaders", Kind::Table, &kHeaders}};
// The root of the tables. To be accepted, a key has to be listed here or in a nested table, even
// if loadConfig makes no use of it: "start" and "poolCount" are just checked.
const std::vector<Field> kClient = {{"serverAddr", Kind::String},
                                    {"serverPort", Kind::Int},
                                    {"loginFailExit", Kind::Bool},
                                    {"user", Kind::String},
                                    {"auth", Kind::Table, &kAuth},
                                    {"metadatas", Kind::StringMap},
                                    {"transport", Kind::Table, &kTransport},
                                    {"log", Kind::Table, &kLog},
                                    {"start", Kind::StringList},
                                    {"proxies", Kind::TableList, &kProxy}};

bool sameKey(std::string_view a, std::string_view b) {
  // Sizes are compared first because string_view data needn't end in a null, and strncasecmp then
  // stays within both.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string jsonTypeOf(const toml::node& node) {
  if (node.is_string()) return "string";
  if (node.is_boolean()) return "bool";
  if (node.is_number()) return "number";
  if (node.is_array()) return "array";
  if (node.is_table()) return "object";
  return "string";
}

std::string goTypeOf(Kind kind) {
  switch (kind) {
    case Kind::String: return "string";
    case Kind::Int: return "int";
    case Kind::Bool: return "bool";
    case Kind::StringList: return "[]string";
    case Kind::Table: return "struct";
    case Kind::StringMap: return "map[string]string";
    case Kind::TableList: return "[]v1.TypedProxyConfig";
  }
  return "";
}

bool fits(const toml::node& node, Kind kind) {
  switch (kind) {
    case Kind::String: return node.is_string();
    case Kind::Int: return node.is_integer();
    case Kind::Bool: return node.is_boolean();
    case Kind::StringList: return node.is_array() && node.as_array()->is_homogeneous(toml::node_type::string);
    case Kind::Table: return node.is_table();
    case Kind::StringMap: {
      if (!node.is_table()) return false;
      // A table can mix value types, so a single number among the strings, such as token = 5 in
      // metadatas, refuses the whole map.
      for (const auto& [k, v] : *node.as_table()) {
        if (!v.is_string()) return false;
      }
      return true;
    }
    case Kind::TableList: return node.is_array() && node.as_array()->is_homogeneous(toml::node_type::table);
  }
  return false;
}

// frp converts TOML to JSON and decodes it with unknown fields refused; Go's
// JSON matches keys without regard to case.
std::optional<std::string> checkKeys(const toml::table& table, const std::vector<Field>& fields, const std::string& path) {
  for (const auto& [key, node] : table) {
    const Field* field = nullptr;
    for (const auto& f : fields) {
      if (sameKey(f.name, key.str())) field = &f;
    }
    if (field == nullptr) return fmt::format("json: unknown field \"{}\"", key.str());
    // Uses the spelling from the field list, so "TLS" under transport is reported as
    // "transport.tls".
    const std::string here = path.empty() ? std::string(field->name) : path + "." + std::string(field->name);
    if (!fits(node, field->kind)) {
      // serverPort = "7000" gives: json: cannot unmarshal string into Go struct field
      // ClientConfig.serverPort of type int.
      return fmt::format("json: cannot unmarshal {} into Go struct field ClientConfig.{} of type {}", jsonTypeOf(node),
                         here, goTypeOf(field->kind));
    }
    if (field->kind == Kind::Table) {
      if (auto error = checkKeys(*node.as_table(), *field->fields, here)) return error;
    } else if (field->kind == Kind::TableList) {
      // Elements share the path of their list, without an index, so a wrong localPort in the
      // second proxy reads "proxies.localPort".
      for (const auto& element : *node.as_array()) {
        if (auto error = checkKeys(*element.as_table(), *field->fields, here)) return error;
      }
    }
  }
  return std::nullopt;
}

// Walks one table per dotted part: "transport.tls.enable" looks up transport, then tls, then
// enable. Returns null if a part is missing or an inner one isn't a table. Of keys that differ
// only in case, the last one visited wins.
const toml::node* find(const toml::table& table, std::string_view dotted) {
  const toml::table* current = &table;
  while (true) {
    const auto dot = dotted.find('.');
    const std::string_view part = dotted.substr(0, dot);
    const toml::node* found = nullptr;
    for (const auto& [key, node] : *current) {
      if (sameKey(key.str(), part)) found = &node;
    }
    if (found == nullptr || dot == std::string_view::npos) return found;
    if (!found->is_table()) return nullptr;
    current = found->as_table();
    dotted.remove_prefix(dot + 1);
  }
}

// The stand-in refuses what the app must never leave out, so that a missing
// line in the app's file fails loudly instead of taking frp's default.
std::string missing(std::string_view key) {
  return fmt::format("stand-in frpc: the configuration has no \"{}\", which the app always writes", key);
}

// Lets loadConfig ask for a row of required keys and test for failure once, afterwards.
class Reader {
 public:
  explicit Reader(const toml::table& table) : table_(table) {}

  template <typename T>
  bool get(std::string_view key, T& out) {
    const toml::node* node = find(table_, key);
    if (node == nullptr) {
      if (error.empty()) error = missing(key);
      return false;
    }
    // checkKeys has already matched the type, so T{} is a fallback for a case that doesn't arise
    // here.
    out = node->value<T>().value_or(T{});
    return true;
  }

  // Unlike get, a missing table isn't an error and gives an empty map.
  std::map<std::string, std::string> map(std::string_view key) {
    std::map<std::string, std::string> out;
    if (const toml::node* node = find(table_, key); node != nullptr && node->is_table()) {
      for (const auto& [k, v] : *node->as_table()) out.emplace(std::string(k.str()), v.value_or(std::string()));
    }
    return out;
  }

  // Keeps the first missing key; later ones don't overwrite it.
  std::string error;

 private:
  // Not a copy: the table must outlive the Reader.
  const toml::table& table_;
};

}  // namespace

std::expected<FrpcConfig, std::string> loadConfig(const std::string& path, const Environment& env) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Go prints reasons in lower case, so the capital goes: "open frpc.toml: no such file or
    // directory".
    std::string reason = std::strerror(errno);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return std::unexpected(fmt::format("open {}: {}", path, reason));
  }
  std::stringstream raw;
  raw << in.rdbuf();
  // Expansion comes before parsing, so a variable's value lands in the TOML as raw text and must
  // fit the quotes around it. Positions in parse errors count in the expanded text.
  auto text = expandTemplate(raw.str(), env);
  if (!text) return std::unexpected(text.error());

  toml::table root;
  try {
    root = toml::parse(*text, path);
  } catch (const toml::parse_error& failure) {
    return std::unexpected(fmt::format("toml: line {}, column {}: {}", failure.source().begin.line,
                                       failure.source().begin.column, failure.description()));
  }
  if (auto error = checkKeys(root, kClient, "")) return std::unexpected(*error);

  FrpcConfig config;
  Reader r(root);
  long long port = 0;
  std::string logTo, logLevel;
  r.get("serverAddr", config.serverAddr);
  r.get("serverPort", port);
  r.get("loginFailExit", config.loginFailExit);
  r.get("auth.token", config.authToken);
  r.get("user", config.user);
  r.get("transport.tls.enable", config.tlsEnable);
  r.get("log.to", logTo);
  r.get("log.level", logLevel);
  r.get("log.disablePrintColor", config.disablePrintColor);
  // If both user and log.to are missing, user is reported, being read first.
  if (!r.error.empty()) return std::unexpected(r.error);
  config.serverPort = static_cast<int>(port);
  config.metadatas = r.map("metadatas");
  // The key must be spelled "token" exactly, and an empty value passes.
  if (!config.metadatas.contains("token")) return std::unexpected(missing("metadatas.token"));
  // These two are optional; when absent, the FrpcConfig defaults stay.
  if (const toml::node* ca = find(root, "transport.tls.trustedCaFile")) config.trustedCaFile = ca->value_or(std::string());
  if (const toml::node* name = find(root, "transport.tls.serverName")) config.tlsServerName = name->value_or(std::string());

  if (logLevel != "trace" && logLevel != "debug" && logLevel != "info" && logLevel != "warn" && logLevel != "error") {
    return std::unexpected(fmt::format("invalid log level [{}], optional values are [trace debug info warn error]", logLevel));
  }
  if (logTo != "console") return std::unexpected("stand-in frpc: only log.to = \"console\" is supported");

  const toml::node* proxies = find(root, "proxies");
  if (proxies == nullptr || proxies->as_array()->empty()) return std::unexpected(missing("[[proxies]]"));
  for (const auto& element : *proxies->as_array()) {
    // A fresh Reader for each proxy, so a missing key is looked for in that proxy alone. The first
    // bad proxy ends the load, and no partial configuration is returned.
    Reader p(*element.as_table());
    ProxyConfig proxy;
    long long localPort = 0;
    p.get("name", proxy.name);
    p.get("type", proxy.type);
    p.get("localIP", proxy.localIP);
    p.get("localPort", localPort);
    p.get("subdomain", proxy.subdomain);
    if (!p.error.empty()) return std::unexpected(p.error);
    proxy.localPort = static_cast<int>(localPort);
    proxy.requestHeaders = p.map("requestHeaders.set");
    if (proxy.type != "http") return std::unexpected("stand-in frpc: only proxies of type \"http\" are supported");
    if (proxy.localPort < 1 || proxy.localPort > 65535) {
      return std::unexpected(fmt::format("proxy [{}]: localPort: invalid port", proxy.name));
    }
    config.proxies.push_back(std::move(proxy));
  }
  return config;
}

}  // namespace standin::frpc
