// Local addresses: the website a share points at, and its canonical text.
#pragma once

#include <string>
#include <string_view>

#include <re2/re2.h>

#include "util/error.h"

namespace tunnel {

// A parsed local address: scheme http or https, a host (with its port as
// written), and a path that is at least "/". No user, query or fragment.
struct Target {
  std::string scheme;
  std::string host;         // with ":port" when one was given
  std::string path;         // decoded
  std::string escapedPath;  // the path as it goes on the wire

  std::string hostname() const;  // host without port and brackets
  std::string port() const;      // "" when none was given
};

// Host names of dot-separated labels with an optional port.
const re2::RE2& hostPattern();

[[nodiscard]] util::Result<Target> parseTarget(std::string_view text);
std::string targetText(const Target& target);
[[nodiscard]] util::Status checkHostHeader(std::string_view text);

}  // namespace tunnel
