/*
 * Decides whether a target's host is on this computer or the local network. CheckLocal takes an
 * address literal as it is and sends a name through lookupIP, then requires every address found to
 * pass localAddress; one public address refuses the whole target. The default lookup runs the
 * system resolver on a detached thread, so a slow resolver holds the caller no longer than the
 * deadline.
 */
#include "tunnel/local/check_local.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

namespace tunnel {
namespace {

// Takes IPv4 and IPv6 only: a family other than AF_INET is read as an IPv6 structure, so the
// caller filters the list first.
std::optional<std::string> addressText(const sockaddr* sa) {
  char buf[INET6_ADDRSTRLEN] = {};
  const void* raw = sa->sa_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr)
                                             : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
  if (inet_ntop(sa->sa_family, raw, buf, sizeof buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

util::Result<std::vector<std::string>> systemLookup(std::chrono::steady_clock::time_point deadline,
                                                    const std::string& host) {
  // getaddrinfo cannot be cancelled: it runs on a thread of its own that is
  // left to finish alone when the deadline passes first.
  struct Shared {
    // Guards result. The caller and the thread both own this struct, so a thread that outlives the
    // deadline still has somewhere to write.
    std::mutex mu;
    std::condition_variable done;
    std::optional<util::Result<std::vector<std::string>>> result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    util::Result<std::vector<std::string>> r = std::vector<std::string>{};
    if (const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list); rc != 0) {
      r = util::fail(gai_strerror(rc));
    } else {
      for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        if (auto text = addressText(a->ai_addr)) r->push_back(*text);
      }
      freeaddrinfo(list);
    }
    // Taken only after the slow call. Held during it, the lock would keep the waiting side from
    // waking at its deadline.
    std::lock_guard lock(shared->mu);
    shared->result = std::move(r);
    shared->done.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  // The predicate also covers a result stored before the wait began, whose notification nobody
  // heard.
  if (!shared->done.wait_until(lock, deadline, [&] { return shared->result.has_value(); })) {
    return util::fail("lookup timed out");
  }
  return *shared->result;
}

}  // namespace

LookupFn lookupIP = systemLookup;

bool localAddress(const std::string& ip) {
  in_addr v4{};
  in6_addr v6{};
  auto localV4 = [](const unsigned char* b) {
    // The mask keeps the high four bits of the second byte, so 172.16 to 172.31 match: 31 & 0xf0
    // is 16, while 32 & 0xf0 is 32.
    return b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168);
  };
  if (inet_pton(AF_INET, ip.c_str(), &v4) == 1) return localV4(reinterpret_cast<const unsigned char*>(&v4));
  if (inet_pton(AF_INET6, ip.c_str(), &v6) != 1) return false;
  const unsigned char* b = v6.s6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) return localV4(b + 12);
  // Dropping the lowest bit makes both fc and fd match, the unique local range; fe80::1 keeps 0xfe
  // and is refused.
  return IN6_IS_ADDR_LOOPBACK(&v6) || (b[0] & 0xfe) == 0xfc;
}

namespace {

// The address as Go prints it: IPv4 in IPv6 form shown as IPv4.
std::string usualText(const std::string& ip) {
  in6_addr v6{};
  // Plain IPv4 text doesn't parse as IPv6 and goes back unchanged.
  if (inet_pton(AF_INET6, ip.c_str(), &v6) != 1) return ip;
  char buf[INET6_ADDRSTRLEN] = {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    inet_ntop(AF_INET, v6.s6_addr + 12, buf, sizeof buf);
  } else {
    inet_ntop(AF_INET6, &v6, buf, sizeof buf);
  }
  return buf;
}

}  // namespace

util::Status CheckLocal(const Target& target) {
  const std::string host = target.hostname();
  std::vector<std::string> addresses;
  // Big enough for either family; only whether the text parses matters, not the bytes.
  in6_addr probe{};
  if (inet_pton(AF_INET, host.c_str(), &probe) == 1 || inet_pton(AF_INET6, host.c_str(), &probe) == 1) {
    addresses.push_back(host);
  } else {
    auto found = lookupIP(std::chrono::steady_clock::now() + std::chrono::seconds(5), host);
    // An empty list has to fail here, or the loop below would find nothing to object to and accept
    // the name.
    if (!found || found->empty()) {
      return util::fail(
          fmt::format("{} can't be found on this computer: check the name (and your hosts file)", host));
    }
    addresses = std::move(*found);
  }
  for (const std::string& ip : addresses) {
    if (!localAddress(ip)) {
      return util::fail(fmt::format(
          "{} is on the internet ({}): DO Devovu shares websites on this computer or your local network only", host,
          usualText(ip)));
    }
  }
  return {};
}

}  // namespace tunnel
