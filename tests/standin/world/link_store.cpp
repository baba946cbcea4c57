/*
 * Keeps the links in one vector, in the order they were made, and searches it linearly. The
 * lookups hand out pointers into that vector, so a later create or remove can leave them dangling.
 * create makes its checks before it appends, which is what keeps names unique across owners.
 */
#include "world/link_store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace standin::world {
namespace {

std::string randomKey() {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

}  // namespace

bool validLinkName(const std::string& name) {
  // "my-app" passes, while "-app", "app-", "My" and a name of 33 characters fail.
  if (name.empty() || name.size() > 32 || name.front() == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::vector<const Link*> LinkStore::ownedBy(const std::string& owner) const {
  std::vector<const Link*> out;
  for (const auto& link : links_) {
    if (link.owner == owner) out.push_back(&link);
  }
  return out;
}

Link* LinkStore::find(const std::string& name) {
  auto it = std::find_if(links_.begin(), links_.end(), [&](const Link& l) { return l.name == name; });
  return it == links_.end() ? nullptr : &*it;
}

Link* LinkStore::findByKey(const std::string& key) {
  auto it = std::find_if(links_.begin(), links_.end(), [&](const Link& l) { return l.key == key; });
  return it == links_.end() ? nullptr : &*it;
}

std::expected<Link, std::string> LinkStore::create(const std::string& owner, const std::string& user,
                                                   const std::string& name, int port, int limit) {
  if (!validLinkName(name)) return std::unexpected(fmt::format("Invalid link name \"{}\"", name));
  if (port < 1 || port > 65535) return std::unexpected("Invalid port");
  if (Link* existing = find(name)) {
    if (existing->owner == owner) return std::unexpected(fmt::format("You already have a link called {}", name));
    return std::unexpected(fmt::format("The link name {} is taken", name));
  }
  // The links are counted before the new one is added: with a limit of 3 the third is made and the
  // fourth refused, and a limit of 0 refuses them all.
  if (static_cast<int>(ownedBy(owner).size()) >= limit) {
    return std::unexpected(fmt::format("You have reached your limit of {} links", limit));
  }
  // Rounded down to whole seconds, since %S would otherwise print a fraction too.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  links_.push_back(Link{name, owner, user, randomKey(), port, fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", now), 0});
  return links_.back();
}

bool LinkStore::remove(const std::string& name) {
  return std::erase_if(links_, [&](const Link& l) { return l.name == name; }) > 0;
}

}  // namespace standin::world
