// The command-line grammar.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tunnel/local/target.h"
#include "util/error.h"

namespace app {

inline constexpr std::string_view appVersion = "1.0.0";

struct KnownOption {
  std::string_view name;
  std::string_view example;
};

// Option names accepted on the command line, with the example value of the
// "needs a value" message.
inline constexpr KnownOption knownOptions[] = {
    {"host", "mysite.test"},
    {"name", "shop"},
    {"server", "myserver"},
    {"account", "sarah"},
};

struct cliArgs {
  std::optional<tunnel::Target> target;  // none for servers, help and version
  std::string host;
  std::string name;
  std::string server;
  // Present only for the servers command: the words after "servers".
  std::optional<std::vector<std::string>> rest;
  std::map<std::string, std::string> opts;
  bool help = false;
  bool version = false;
};

[[nodiscard]] util::Result<cliArgs> parseArgs(const std::vector<std::string>& args);

std::string helpText();

}  // namespace app
