// Whether a local address is on this computer or the local network.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tunnel/local/target.h"
#include "util/error.h"

namespace tunnel {

// Addresses in their usual text form ("127.0.0.1", "::1").
using LookupFn = std::function<util::Result<std::vector<std::string>>(
    std::chrono::steady_clock::time_point deadline, const std::string& host)>;

// The name lookup used by CheckLocal: the system resolver, both address
// families, given up at the deadline. Tests replace it.
extern LookupFn lookupIP;

// Loopback or private (IPv4 in IPv6 form included).
bool localAddress(const std::string& ip);

// Nothing when every address of the target's host is local, else the error
// shown to the user.
[[nodiscard]] util::Status CheckLocal(const Target& target);

}  // namespace tunnel
