#include "frpc/config_template.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

extern char** environ;

namespace standin::frpc {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool isIdentifier(std::string_view s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s.front()))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

}  // namespace

Environment currentEnvironment() {
  Environment env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const auto eq = entry.find('=');
    // Splits at the first '=', so "A=b=c" gives A the value "b=c". An entry without '=' is
    // skipped.
    if (eq != std::string_view::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

std::expected<std::string, std::string> expandTemplate(std::string_view text, const Environment& env) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(open), '\n');
    const size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) return std::unexpected(fmt::format("template: frp:{}: unclosed action", line));
    std::string_view action = text.substr(open + 2, close - open - 2);
    pos = close + 2;
    bool trimAfter = false;
    if (action.starts_with("- ")) {
      while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
      // Drops just the hyphen; the space after it goes with trim below. A hyphen without that
      // space, as in "{{-x}}", is no trim mark.
      action.remove_prefix(1);
    }
    if (action.ends_with(" -")) {
      trimAfter = true;
      action.remove_suffix(1);
    }
    action = trim(action);
    if (action.starts_with("/*") && action.ends_with("*/")) {
    } else if (action.starts_with(".Envs.") && isIdentifier(action.substr(6))) {
      const auto found = env.find(std::string(action.substr(6)));
      // An unset variable isn't an error: Go's text for a missing map key goes out instead.
      out += found != env.end() ? found->second : "<no value>";
    } else if (action.empty()) {
      return std::unexpected(fmt::format("template: frp:{}: missing value for command", line));
    } else {
      // "printf x" gives the word "printf", reported as an undefined function; ".Foo" gives an
      // empty word and falls to the error below.
      const auto word = action.substr(0, action.find_first_of(" \t."));
      if (isIdentifier(word) && !word.empty()) {
        return std::unexpected(fmt::format("template: frp:{}: function \"{}\" not defined", line, word));
      }
      return std::unexpected(fmt::format("template: frp:{}: can't evaluate {{{{{}}}}}", line, action));
    }
    if (trimAfter) {
      while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    }
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace standin::frpc
