// Which user of this computer holds the other end of a TCP connection over
// the loopback address: a local port is open to every user, not only to the
// one who opened it.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>

#include "util/error.h"

namespace platform {

// The owner of the peer's socket of the connection from `peer` to `local`
// (both IPv4), as the kernel tells it through sock_diag, else from
// /proc/net/tcp. nullopt: no such connection (the peer has gone); an error:
// the system could not be asked.
[[nodiscard]] util::Result<std::optional<uid_t>> loopbackPeerOwner(const sockaddr_in& local, const sockaddr_in& peer);

}  // namespace platform
