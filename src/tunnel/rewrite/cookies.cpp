#include "tunnel/rewrite/cookies.h"

#include <algorithm>

#include "util/strings.h"

namespace tunnel {
namespace {

bool namesLocalHost(std::string_view attribute, const std::vector<std::string>& hosts) {
  const auto eq = attribute.find('=');
  if (eq == std::string_view::npos || util::toLower(util::trimSpace(attribute.substr(0, eq))) != "domain") return false;
  std::string domain = util::toLower(util::trimSpace(attribute.substr(eq + 1)));
  if (domain.starts_with('.')) domain.erase(0, 1);
  if (domain.starts_with('[') && domain.ends_with(']')) domain = domain.substr(1, domain.size() - 2);
  return std::ranges::find(hosts, domain) != hosts.end();
}

}  // namespace

std::optional<std::string> withoutLocalDomain(std::string_view setCookie, const std::vector<std::string>& hosts) {
  // The first part is the cookie itself; attributes follow, each after ";".
  const auto first = setCookie.find(';');
  if (first == std::string_view::npos) return std::nullopt;
  std::string out(setCookie.substr(0, first));
  bool dropped = false;
  std::size_t at = first;
  while (at < setCookie.size()) {
    const auto next = std::min(setCookie.find(';', at + 1), setCookie.size());
    const std::string_view attribute = setCookie.substr(at + 1, next - at - 1);
    if (namesLocalHost(attribute, hosts)) {
      dropped = true;
    } else {
      out.append(setCookie.substr(at, next - at));
    }
    at = next;
  }
  if (!dropped) return std::nullopt;
  return out;
}

}  // namespace tunnel
