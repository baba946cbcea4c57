/*
 * Reads what a user types as the address of a local website and brings it to one canonical form.
 * parseTarget takes a bare number as a port on localhost; other text gets a scheme if it has none
 * and goes to parseURL, which cuts it into parts and answers nullopt for a malformed one.
 * parseTarget then applies the narrower rules on scheme, host and port and words the errors. The
 * parser lets through more than a share accepts, so the checks after it are needed. hostPattern
 * also serves checkHostHeader.
 */
#include "tunnel/local/target.h"

#include <arpa/inet.h>

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/pct_string_view.hpp>
#include <fmt/format.h>

#include "util/quote.h"
#include "util/strings.h"

namespace tunnel {
namespace urls = boost::urls;

namespace {

// People type addresses the way browsers accept them, so the URL is read
// as Go's lenient parser reads it (spaces and non-ASCII characters in the
// path are allowed and re-encoded); Boost.URL does the percent coding.

constexpr urls::grammar::lut_chars pathKeep(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.~$&+,/:;=@");
// A typed path is kept as it is when it holds only these.
constexpr urls::grammar::lut_chars pathValid(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.~$&+,/:;=@!'()*[]%");
// Wider than a host name: my_site.test passes here and is refused later by hostPattern, which
// gives the user the more exact message. Brackets and the colon are in for IPv6 addresses and
// ports.
constexpr urls::grammar::lut_chars hostKeep(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.~!$&'()*+,;=:[]<>\"");
// The percent sign is allowed because the escapes are checked separately by decoding; bytes
// outside ASCII are not in the set.
constexpr urls::grammar::lut_chars userinfoValid(
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._:~!$&'()*+,;=%@");

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Decodes %XX escapes; nullopt for a malformed one.
std::optional<std::string> unescape(std::string_view s) {
  auto pct = urls::make_pct_string_view(s);
  if (!pct) return std::nullopt;
  return pct->decode();
}

// In a host only non-ASCII bytes (and %25 in an IPv6 zone) may be escaped,
// and only the characters of hostKeep may stand bare.
std::optional<std::string> unescapeHost(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // An escape needs two more characters, so one cut off at the end of the text fails before
      // they are read.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return std::nullopt;
      // A first digit below 8 means an ASCII byte: %41 is refused, %C3 passes.
      if (s[i + 1] < '8' && s.substr(i, 3) != "%25") return std::nullopt;
      // Steps over the two digits; the loop's own step takes the percent sign.
      i += 2;
    } else if (c < 0x80 && !hostKeep(static_cast<char>(c))) {
      return std::nullopt;
    }
  }
  return unescape(s);
}

// ":" followed by digits, or nothing at all.
bool validOptionalPort(std::string_view p) {
  if (p.empty() || p == ":") return true;
  if (p[0] != ':') return false;
  for (char c : p.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Checks the port's form and returns the decoded host with port and brackets still on. In a
// bracketed host the port is looked for after the last "]", so the colons of [::1] are not taken
// for one.
std::optional<std::string> parseHost(std::string_view host) {
  if (host.starts_with("[")) {
    const auto close = host.rfind(']');
    if (close == std::string_view::npos || !validOptionalPort(host.substr(close + 1))) return std::nullopt;
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validOptionalPort(host.substr(colon))) return std::nullopt;
  }
  return unescapeHost(host);
}

bool allIn(std::string_view s, const urls::grammar::lut_chars& set) {
  for (char c : s) {
    if (!set(c)) return false;
  }
  return true;
}

// Go's EscapedPath: the typed form when it is a valid encoding, else the
// decoded path encoded anew.
std::string escapedPathOf(std::string_view typed, const std::string& decoded) {
  // Keeping the typed form preserves an escaped slash: /a%2Fb stays as it is, while encoding its
  // decoded form would give /a/b. A path such as "/a b" holds a character outside the set and
  // becomes /a%20b.
  if (allIn(typed, pathValid)) return std::string(typed);
  return urls::encode(decoded, pathKeep);
}

// The flags only record that a part was there, so that parseTarget can refuse it with a message of
// its own; the text of those parts is dropped.
struct ParsedURL {
  Target target;
  bool hasUser = false;
  bool hasQuery = false;
  bool hasFragment = false;
};

// Cuts from the outside in: fragment, scheme, query, then authority and path. The order matters,
// since a "?" or "/" after the "#" belongs to the fragment, and a "/" after the "?" to the query.
std::optional<ParsedURL> parseURL(std::string_view raw) {
  ParsedURL out;
  std::string_view rest = raw;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    const auto fragment = unescape(rest.substr(hash + 1));
    if (!fragment) return std::nullopt;
    // A lone "#" at the end counts as no fragment and is dropped.
    out.hasFragment = !fragment->empty();
    rest = rest.substr(0, hash);
  }
  for (char c : rest) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  // Scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = rest[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(other && i > 0)) return std::nullopt;
  }
  out.target.scheme = util::toLower(rest.substr(0, colon));
  rest = rest.substr(colon + 1);

  if (rest.ends_with("?") && std::count(rest.begin(), rest.end(), '?') == 1) {
    rest.remove_suffix(1);  // a bare "?" is no query
  } else if (const auto q = rest.find('?'); q != std::string_view::npos) {
    out.hasQuery = q + 1 < rest.size();
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with("//")) return std::nullopt;  // no authority, so no host
  rest.remove_prefix(2);
  std::string_view authority = rest;
  std::string_view path;
  // The path keeps its leading slash. Without a slash it stays empty, and parseTarget makes it
  // "/".
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
    authority = rest.substr(0, slash);
    path = rest.substr(slash);
  }
  std::string_view hostPart = authority;
  // The last "@" divides, because the user part may hold one itself: a@b@c has the user a@b and
  // the host c.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    if (!allIn(userinfo, userinfoValid) || !unescape(userinfo)) return std::nullopt;
    out.hasUser = true;
    hostPart = authority.substr(at + 1);
  }
  auto host = parseHost(hostPart);
  if (!host) return std::nullopt;
  out.target.host = std::move(*host);

  auto decoded = unescape(path);
  if (!decoded) return std::nullopt;
  out.target.escapedPath = escapedPathOf(path, *decoded);
  out.target.path = std::move(*decoded);
  return out;
}

// Expects an address without brackets or port, as hostname() returns it; the buffer has the 16
// bytes IPv6 needs.
bool isIP(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

// Compiled on first use and then shared. A label is one character, or two with up to 61 between
// them, so 63 at most, with no hyphen at either end. A trailing dot doesn't match, nor does
// bracketed IPv6. The port part limits only the number of digits: 99999 matches and needs a range
// check afterwards.
const re2::RE2& hostPattern() {
  static const re2::RE2 pattern(
      R"(^(?i)[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?(\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)*(:[0-9]{1,5})?$)");
  return pattern;
}

std::string Target::hostname() const {
  std::string h = host;
  // The port goes before the brackets: [::1]:8080 becomes [::1], then ::1. In a plain [::1] the
  // last colon is followed by "1]", which is no port, so nothing is cut.
  if (const auto colon = h.rfind(':'); colon != std::string::npos && validOptionalPort(std::string_view(h).substr(colon))) {
    h.resize(colon);
  }
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return h;
}

std::string Target::port() const {
  const auto colon = host.rfind(':');
  if (colon == std::string::npos) return "";
  const std::string_view p = std::string_view(host).substr(colon);
  // A host ending in a bare colon gives "" too, the same as no port at all.
  return validOptionalPort(p) ? std::string(p.substr(1)) : "";
}

util::Result<Target> parseTarget(std::string_view input) {
  const std::string_view text = util::trimSpace(input);
  if (text.empty()) {
    return util::fail("type the local address of your website, for example 80 or http://localhost:8080");
  }
  const std::string_view portText = text.starts_with(":") ? text.substr(1) : text;
  // The number is printed anew, so 08080 and +8080 both become localhost:8080. Digits too many for
  // the integer type are no number here and go on as a host name.
  if (const auto n = util::parseInt(portText)) {
    if (*n < 1 || *n > 65535) return util::fail(fmt::format("{} is not a port: use 1 to 65535", *n));
    return Target{"http", fmt::format("localhost:{}", *n), "/", "/"};
  }

  std::string tried(text);
  // Without a scheme in front, localhost:3000/app would be read as having the scheme "localhost".
  if (tried.find("://") == std::string::npos) tried = "http://" + tried;
  const auto parsed = parseURL(tried);
  if (!parsed || parsed->target.host.empty() ||
      (parsed->target.scheme != "http" && parsed->target.scheme != "https")) {
    return util::fail(fmt::format(
        "{} isn't a local address: use a port (80) or an address like http://localhost:8080", util::quote(tried)));
  }
  if (parsed->hasUser || parsed->hasQuery || parsed->hasFragment) {
    return util::fail("use the address without a user name, ? or #: for example http://localhost:8080/shop");
  }
  Target target = parsed->target;
  // The address check is there for bracketed IPv6, which the pattern can't match; IPv4 already
  // matches as dotted labels.
  if (!re2::RE2::FullMatch(target.host, hostPattern()) && !isIP(target.hostname())) {
    return util::fail(fmt::format("{} isn't a host name", util::quote(target.host)));
  }
  // Only digits after the last colon make a port.
  if (const std::string port = target.port(); !port.empty()) {
    const auto n = util::parseInt(port);
    // A port after an IPv6 address has not been through the pattern's five-digit limit, so it may
    // be too long to parse at all.
    if (!n || *n < 1 || *n > 65535) return util::fail(fmt::format("{} is not a port: use 1 to 65535", port));
  }
  // Both forms change together, so the decoded path and the one on the wire keep naming the same
  // place.
  if (target.path.empty()) {
    target.path = "/";
    target.escapedPath = "/";
  }
  return target;
}

std::string targetText(const Target& target) {
  std::string text = target.scheme + "://" + target.host + target.escapedPath;
  // Takes off one slash only: /shop/ is shown as /shop and the root as nothing, but a path of //
  // keeps a slash.
  if (text.ends_with("/")) text.pop_back();
  return text;
}

util::Status checkHostHeader(std::string_view text) {
  // Empty text is accepted and means no host name was given. Otherwise the pattern alone decides,
  // so an IPv6 address in brackets is refused.
  if (text.empty() || re2::RE2::FullMatch(text, hostPattern())) return {};
  return util::fail(fmt::format("{} isn't a host name: use a name like mysite.test", util::quote(text)));
}

}  // namespace tunnel
