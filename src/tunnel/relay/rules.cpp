/*
 * Works on strings and the parsed Target alone, and keeps no state between calls. Incoming request
 * targets are first cut down by pathOf; the refusal check decodes the path it gets, while
 * upstreamTarget forwards the escapes as they came. upstreamTarget puts the site's base path in
 * front and publicLocation takes it off again, so the two have to stay in step. localOrigin and
 * localReferer recognise the public link through one shared helper. Session::run asks
 * malformedTarget first and refusedTarget only later, yet refusedTarget copes with broken escapes
 * and fragments by itself.
 */
#include "tunnel/relay/rules.h"

#include <time.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <boost/url/grammar/hexdig_chars.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "platform/clean_path.h"
#include "util/strings.h"

namespace tunnel {
namespace urls = boost::urls;

namespace {

std::string_view pathOf(std::string_view requestTarget) {
  // An absolute-form target carries the scheme and host first.
  if (const auto scheme = requestTarget.find("://"); scheme != std::string_view::npos && !requestTarget.starts_with("/")) {
    const auto slash = requestTarget.find('/', scheme + 3);
    requestTarget = slash == std::string_view::npos ? std::string_view("/") : requestTarget.substr(slash);
  }
  return requestTarget;
}

int hexValue(char c) { return urls::grammar::hexdig_value(c); }

// Both digits must lie inside `s`: in "/%7" the "%" is at 1 and 1 + 2 is not below 3, so nothing
// past the end is read.
bool validEscape(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0;
}

// The path alone: it ends at the query or at a fragment.
std::string_view rawPath(std::string_view requestTarget) {
  const std::string_view path = pathOf(requestTarget);
  return path.substr(0, path.find_first_of("?#"));
}

// Every valid escape decoded; a "%" that starts none stays as it is, as
// lenient servers leave it. A backslash counts as a slash, as Apache on
// Windows (XAMPP) takes it.
std::string decodedPath(std::string_view requestTarget) {
  // The query is cut off before decoding, so an escaped "?" stays in the path: "/a%3Fb?c" gives
  // "/a?b".
  const std::string_view path = rawPath(requestTarget);
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && validEscape(path, i)) {
      out += static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
      // Steps over the two digits, and the loop over the "%". Decoding happens once: "%2541"
      // becomes "%41", not "A".
      i += 2;
    } else {
      out += path[i];
    }
  }
  // Done after decoding, so that "%5C" counts as a slash too.
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool sameHost(std::string_view a, std::string_view b) { return util::toLower(a) == util::toLower(b); }

// What follows the base path in an encoded path, as it was encoded, without
// the "/" between; none when the path is not under the base. An escaped
// "/" within a segment stays one: it is no separator to match the base's.
std::optional<std::string_view> underBase(std::string_view encoded, std::string_view base) {
  if (base.empty()) return std::nullopt;
  std::size_t at = 0;
  // `base` is plain text and `encoded` is not, so each step decodes one character and moves `at`
  // by 3 or 1. What is left after the loop is still encoded.
  for (const char want : base) {
    if (at >= encoded.size()) return std::nullopt;
    char got = encoded[at];
    bool escaped = false;
    if (got == '%' && validEscape(encoded, at)) {
      got = static_cast<char>(hexValue(encoded[at + 1]) * 16 + hexValue(encoded[at + 2]));
      escaped = true;
      at += 3;
    } else {
      ++at;
    }
    if (got != want || (escaped && got == '/')) return std::nullopt;
  }
  std::string_view rest = encoded.substr(at);
  // The base has to end at a segment: "/apple" under "/app" leaves "le", which is no match.
  if (!rest.empty() && !rest.starts_with('/')) return std::nullopt;
  if (!rest.empty()) rest.remove_prefix(1);
  return rest;
}

}  // namespace

// Compares in lower case against entries that must be lower case themselves; the caller decodes
// the path first.
bool Blocked(std::string_view path) {
  const std::string p = util::toLower(path);
  for (std::string_view entry : blockedPaths) {
    if (p == entry) return true;
    if (p.starts_with(entry) && p.size() > entry.size() && p[entry.size()] == '/') return true;
    if (entry.ends_with(".php")) {
      // Apache's MultiViews serves "phpinfo.php" for "phpinfo" and for
      // "phpinfo.anything"; PATH_INFO follows a "/".
      const std::string_view stem = entry.substr(0, entry.size() - 4);
      // The equality test comes first: past it, a path that starts with the stem is longer than
      // it, so p[stem.size()] exists.
      if (p == stem || (p.starts_with(stem) && (p[stem.size()] == '.' || p[stem.size()] == '/'))) return true;
    }
  }
  return false;
}

bool malformedTarget(std::string_view requestTarget) {
  // Looked for in the whole target, query included, while a "%" is checked in the path only.
  if (requestTarget.contains('#')) return true;
  const std::string_view path = rawPath(requestTarget);
  for (std::size_t i = path.find('%'); i != std::string_view::npos; i = path.find('%', i + 1)) {
    if (!validEscape(path, i)) return true;
  }
  return false;
}

bool refusedTarget(std::string_view requestTarget) {
  const std::string path = decodedPath(requestTarget);
  // Rooted first: a target without its leading "/" names the same page.
  return Blocked(path) || Blocked(platform::cleanPath("/" + path));
}

std::string HostHeader(const Target& target, const std::string& host) {
  if (!host.empty()) return host;
  const std::string port = target.port();
  if ((target.scheme == "http" && port == "80") || (target.scheme == "https" && port == "443")) {
    return target.hostname();
  }
  return target.host;
}

std::string publicLocation(const Target& target, const std::string& host, const std::string& publicURL,
                           const std::string& location) {
  if (publicURL.empty()) return location;
  auto parsed = urls::parse_uri_reference(location);
  // A relative redirect names no host, so the visitor's browser resolves it against the public
  // link anyway.
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return location;
  const auto pub = urls::parse_uri(publicURL);
  if (!pub) return location;

  const std::string_view locHost = parsed->encoded_host_and_port();
  // Host and port are compared together: the target as written, the target without a default port,
  // the configured Host, and the public host itself, whose links may carry another scheme.
  const bool local = sameHost(locHost, target.host) || sameHost(locHost, HostHeader(target, "")) ||
                     (!host.empty() && sameHost(locHost, host)) || sameHost(locHost, pub->encoded_host_and_port());
  if (!local) return location;

  std::string encodedPath(parsed->encoded_path());
  std::string base = target.path;
  if (base.ends_with("/")) base.pop_back();
  // upstreamTarget adds the base again when the visitor follows the link: with base "/app",
  // "/app/login" goes out as "/login" and comes back as "/app/login". Left in, it would be
  // doubled.
  if (const auto rest = underBase(encodedPath, base)) encodedPath = "/" + std::string(*rest);
  std::string out = std::string(pub->scheme()) + "://";
  if (parsed->has_userinfo()) out += std::string(parsed->encoded_userinfo()) + "@";
  out += pub->encoded_host_and_port();
  out += encodedPath;
  if (parsed->has_query()) out += "?" + std::string(parsed->encoded_query());
  if (parsed->has_fragment()) out += "#" + std::string(parsed->encoded_fragment());
  return out;
}

std::string upstreamTarget(const Target& target, std::string_view requestTarget) {
  const std::string_view pathAndQuery = pathOf(requestTarget);
  const auto q = pathAndQuery.find('?');
  const std::string_view path = pathAndQuery.substr(0, q);
  const std::string_view base = target.escapedPath;
  std::string out;
  const bool baseSlash = base.ends_with("/"), pathSlash = path.starts_with("/");
  if (baseSlash && pathSlash) {
    out = std::string(base) + std::string(path.substr(1));
  } else if (!baseSlash && !pathSlash) {
    out = std::string(base) + "/" + std::string(path);
  } else {
    out = std::string(base) + std::string(path);
  }
  // A "?" with nothing after it is dropped: "/x?" is forwarded as "/x".
  if (q != std::string_view::npos && q + 1 < pathAndQuery.size()) out += pathAndQuery.substr(q);
  return out;
}

namespace {

// The length of the public link's origin at the start of `text`, when the
// rest begins a path, a query or nothing; 0 when it isn't there.
std::size_t publicOriginAt(std::string_view text, const SiteAddresses& a) {
  const std::string origin = a.publicScheme + "://" + a.publicHost;
  if (text.size() < origin.size() || !sameHost(text.substr(0, origin.size()), origin)) return 0;
  // Without this, a longer host that merely begins with the public one, such as
  // "abc.tunnel.test.evil.test", would pass for it.
  if (text.size() > origin.size() && text[origin.size()] != '/' && text[origin.size()] != '?') return 0;
  return origin.size();
}

}  // namespace

std::optional<std::string> localOrigin(std::string_view origin, const SiteAddresses& a, const Target& target,
                                       std::string_view siteHost) {
  const std::size_t at = publicOriginAt(origin, a);
  // An Origin has no path, so the match must cover all of it. The test for 0 matters for an empty
  // value, whose size is 0 too.
  if (at == 0 || at != origin.size()) return std::nullopt;
  return target.scheme + "://" + std::string(siteHost);
}

std::optional<std::string> localReferer(std::string_view referer, const SiteAddresses& a, const Target& target,
                                        std::string_view siteHost) {
  const std::size_t origin = publicOriginAt(referer, a);
  if (origin == 0) return std::nullopt;
  const std::string_view rest = referer.substr(origin);
  // The path goes through upstreamTarget so that the Referer carries the same base path as the
  // forwarded requests.
  return target.scheme + "://" + std::string(siteHost) + upstreamTarget(target, rest.empty() ? "/" : rest);
}

std::string notReachablePage(const Target& target) {
  return fmt::format(
      "<!doctype html><meta charset=utf-8><title>Not reachable</title><p>DO Devovu couldn't reach the website at "
      "{}. Is the local web server running?</p>",
      util::htmlEscape(targetText(target)));
}

std::string loggedPath(std::string_view requestTarget) {
  constexpr std::size_t kMax = 300;
  if (requestTarget.size() <= kMax) return std::string(requestTarget);
  return std::string(requestTarget.substr(0, kMax)) + "\u2026";
}

}  // namespace tunnel
