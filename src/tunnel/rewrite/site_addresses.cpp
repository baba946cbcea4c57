#include "tunnel/rewrite/site_addresses.h"

#include <algorithm>
#include <array>

#include <boost/url/parse.hpp>

#include "util/strings.h"

namespace tunnel {
namespace {

// What this computer calls itself, whatever its network.
constexpr std::array<std::string_view, 3> kOwnNames = {"localhost", "127.0.0.1", "::1"};

std::string bracketed(const std::string& host) { return host.contains(':') ? "[" + host + "]" : host; }

void add(std::vector<std::string>& to, std::string text) {
  text = util::toLower(text);
  if (!text.empty() && std::ranges::find(to, text) == to.end()) to.push_back(std::move(text));
}

}  // namespace

std::optional<SiteAddresses> siteAddresses(const Target& target, std::string_view host,
                                           const std::vector<std::string>& lan, std::string_view publicURL) {
  const auto pub = boost::urls::parse_uri(publicURL);
  if (!pub || pub->encoded_host().empty()) return std::nullopt;
  SiteAddresses a;
  a.scheme = util::toLower(target.scheme);
  a.publicScheme = util::toLower(pub->scheme());
  a.publicHost = std::string(pub->encoded_host_and_port());
  a.base = target.escapedPath;
  if (a.base.ends_with('/')) a.base.pop_back();

  const std::string port = target.port();
  const std::string defaultPort = a.scheme == "https" ? "443" : "80";
  std::vector<std::string> names{util::toLower(target.hostname())};
  if (std::ranges::find(kOwnNames, names.front()) != kOwnNames.end() ||
      std::ranges::find(lan, names.front()) != lan.end()) {
    for (const auto own : kOwnNames) add(names, std::string(own));
    for (const auto& address : lan) add(names, address);
  }
  for (const auto& name : names) {
    add(a.hosts, name);
    const std::string written = bracketed(name);
    if (port.empty() || port == defaultPort) {
      add(a.authorities, written);
      add(a.authorities, written + ":" + defaultPort);
    } else {
      add(a.authorities, written + ":" + port);
    }
  }
  // The Host setting is the name the site believes it has, port and all.
  if (!host.empty()) {
    add(a.authorities, std::string(host));
    const auto colon = host.rfind(':');
    const bool hasPort = colon != std::string_view::npos && !host.ends_with(']');
    const std::string_view bare = hasPort ? host.substr(0, colon) : host;
    add(a.hosts, std::string(bare.starts_with('[') ? bare.substr(1, bare.size() - 2) : bare));
    if (hasPort && host.substr(colon + 1) == defaultPort) add(a.authorities, std::string(bare));
    if (!hasPort) add(a.authorities, std::string(bare) + ":" + defaultPort);
  }
  // Longest: "https:\/\/" and an authority and the base with each "/" escaped.
  std::size_t authority = 0;
  for (const auto& text : a.authorities) authority = std::max(authority, text.size());
  a.longest = 10 + authority + 2 * a.base.size();
  return a;
}

}  // namespace tunnel
