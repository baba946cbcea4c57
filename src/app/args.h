// The command-line grammar.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tunnel/local/target.h"
#include "tunnel/relay/allow_list.h"
#include "util/error.h"

namespace app {

inline constexpr std::string_view appVersion = "1.0.0";

struct KnownOption {
  std::string_view name;
  std::string_view example;  // empty: the option takes no value
};

// Option names accepted on the command line, with the example value of the
// "needs a value" message.
inline constexpr KnownOption knownOptions[] = {
    {"host", "mysite.test"},        {"name", "shop"},     {"server", "myserver"},          {"account", "sarah"},
    {"password", ""},               {"password-file", "secret.txt"}, {"allow", "203.0.113.0/24"},
    {"for", "2h"},                  {"no-password", ""},   {"allow-anyone", ""},           {"until-stopped", ""},
    {"no-rewrite", ""},
};

struct cliArgs {
  std::optional<tunnel::Target> target;  // none for servers, help and version
  std::string host;
  std::string name;
  std::string server;
  // Present only for the servers command: the words after "servers".
  std::optional<std::vector<std::string>> rest;
  std::map<std::string, std::string> opts;
  // Who may open the link. The password itself is never on the command
  // line, where other users could read it: asked for, or read from a file or
  // LV_TUNNEL_PASSWORD.
  bool askPassword = false;
  std::string passwordFile;
  std::vector<tunnel::AddressRange> allow;
  std::optional<std::chrono::seconds> lifetime;  // --for: the share then ends by itself
  // What was set the last time the address was shared is used again unless
  // given anew, or dropped by these.
  bool noPassword = false;
  bool allowAnyone = false;
  bool untilStopped = false;
  // Pages pass as the site wrote them: its own addresses stay.
  bool noRewrite = false;
  bool help = false;
  bool version = false;
};

[[nodiscard]] util::Result<cliArgs> parseArgs(const std::vector<std::string>& args);

std::string helpText();

}  // namespace app
