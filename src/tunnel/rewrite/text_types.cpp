#include "tunnel/rewrite/text_types.h"

#include <array>

#include "util/strings.h"

namespace tunnel {
bool rewritableType(std::string_view contentType) {
  const std::string type = util::toLower(util::trimSpace(contentType.substr(0, contentType.find(';'))));
  static constexpr std::array<std::string_view, 10> kTypes = {
      "text/html",       "text/css",        "application/javascript", "text/javascript", "application/json",
      "application/xml", "image/svg+xml",   "text/plain",             "text/xml",        "application/x-javascript",
  };
  for (const auto t : kTypes) {
    if (type == t) return true;
  }
  const auto slash = type.find('/');
  if (slash == std::string::npos || slash == 0) return false;
  return type.ends_with("+json") || type.ends_with("+xml");
}

Coding codingOf(std::string_view contentEncoding) {
  const std::string c = util::toLower(util::trimSpace(contentEncoding));
  if (c.empty() || c == "identity") return Coding::Identity;
  if (c == "gzip" || c == "x-gzip") return Coding::Gzip;
  if (c == "deflate") return Coding::Deflate;
  if (c == "br") return Coding::Brotli;
  return Coding::Unknown;
}

}  // namespace tunnel
