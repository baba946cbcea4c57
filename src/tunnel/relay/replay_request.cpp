#include "tunnel/relay/replay_request.h"

#include <algorithm>
#include <cctype>

namespace tunnel {
namespace {

// RFC 9110's tchar.
bool tokenChar(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return tokenChar(static_cast<unsigned char>(c)); });
}

// Field values may hold tabs and any byte but controls (RFC 9110's field-vchar).
bool fieldValue(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7f);
  });
}

constexpr std::size_t kMostFields = 100, kLongestLine = 8192;

}  // namespace

util::Result<std::string> replayHead(std::string_view method, std::string_view target,
                                     const std::vector<std::string>& fields) {
  if (!token(method) || method.size() > 32) return util::fieldError("method", "not a method");
  const bool path = target.starts_with('/') && target.size() <= kLongestLine &&
                    std::all_of(target.begin(), target.end(), [](char c) {
                      const auto b = static_cast<unsigned char>(c);
                      return b > 0x20 && b != 0x7f;
                    });
  if (!path) return util::fieldError("target", "not a path on the site: it must start with \"/\" and hold no spaces");
  if (fields.size() > kMostFields) return util::fieldError("headers", "too many headers");
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  for (const std::string& line : fields) {
    const auto colon = line.find(':');
    const std::string_view name = std::string_view(line).substr(0, colon);
    if (colon == std::string::npos || !token(name) || line.size() > kLongestLine) {
      return util::fieldError("headers", "not a header: " + line.substr(0, 100));
    }
    std::string_view value = std::string_view(line).substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (!fieldValue(value)) return util::fieldError("headers", "a header's value holds a line break or a control");
    out.append(name).append(": ").append(value).append("\r\n");
  }
  return out.append("\r\n");
}

}  // namespace tunnel
