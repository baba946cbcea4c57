/*
 * Finds which user owns the other end of a loopback TCP connection. Both ends are sockets of this
 * machine, so the kernel can be asked about the peer's own socket, with the two addresses swapped.
 * loopbackPeerOwner tries a netlink query first and reads /proc/net/tcp only if that query fails.
 * A result holding no uid means that no such socket was found, while an error means that the
 * question could not be answered.
 */
#include "platform/peer_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/unique_fd.h"

namespace platform {
namespace {

// Asks for the one socket whose own end is `peer` and whose far end is
// `local`. The kernel answers within the send, so the read never waits.
util::Result<std::optional<uid_t>> askSockDiag(const sockaddr_in& local, const sockaddr_in& peer) {
  const UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return util::fail(std::string("sock_diag: ") + std::strerror(errno));
  // Header and request must lie together, since they are sent as one message whose length is
  // nlmsg_len.
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST;
  ask.req.sdiag_family = AF_INET;
  ask.req.sdiag_protocol = IPPROTO_TCP;
  // Every bit set: the socket is wanted whatever its TCP state.
  ask.req.idiag_states = ~0u;
  // The peer's end is the source here. Ports and addresses are copied unchanged, as both
  // structures hold them in network order.
  ask.req.id.idiag_sport = peer.sin_port;
  ask.req.id.idiag_dport = local.sin_port;
  ask.req.id.idiag_src[0] = peer.sin_addr.s_addr;
  ask.req.id.idiag_dst[0] = local.sin_addr.s_addr;
  // The cookie would pin one socket instance; this value tells the kernel not to compare it.
  ask.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    return util::fail(std::string("sock_diag: ") + std::strerror(errno));
  }
  alignas(nlmsghdr) char answer[1024];
  const ssize_t n = ::recv(fd.get(), answer, sizeof answer, MSG_DONTWAIT);
  // The cast keeps the comparison signed, so a recv that failed with -1 lands here too.
  if (n < static_cast<ssize_t>(sizeof(nlmsghdr))) return util::fail("sock_diag: no answer");
  const auto* head = reinterpret_cast<const nlmsghdr*>(answer);
  if (!NLMSG_OK(head, static_cast<unsigned>(n))) return util::fail("sock_diag: a broken answer");
  if (head->nlmsg_type == NLMSG_ERROR) {
    if (head->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return util::fail("sock_diag: a broken answer");
    // The kernel sends the errno negated.
    const int err = -static_cast<const nlmsgerr*>(NLMSG_DATA(head))->error;
    // No such socket is an answer, not a failure, so the caller does not go on to the table.
    if (err == ENOENT) return std::optional<uid_t>{};
    return util::fail(std::string("sock_diag: ") + std::strerror(err));
  }
  if (head->nlmsg_type != SOCK_DIAG_BY_FAMILY || head->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return util::fail("sock_diag: a broken answer");
  }
  return std::optional<uid_t>(static_cast<const inet_diag_msg*>(NLMSG_DATA(head))->idiag_uid);
}

// The same from the table every user may read, for systems that refuse
// sock_diag. Addresses stand there as the kernel holds them, ports in the
// machine's order.
util::Result<std::optional<uid_t>> readProcNetTcp(const sockaddr_in& local, const sockaddr_in& peer) {
  std::FILE* f = std::fopen("/proc/net/tcp", "re");
  if (!f) return util::fail(std::string("/proc/net/tcp: ") + std::strerror(errno));
  char line[512];
  std::optional<uid_t> owner;
  // The heading first.
  bool heading = true;
  while (std::fgets(line, sizeof line, f)) {
    // True once, for the first line only.
    if (std::exchange(heading, false)) continue;
    unsigned ownAddr = 0, ownPort = 0, farAddr = 0, farPort = 0;
    unsigned long uid = 0;
    // Starred fields are skipped and not counted, so 5 means both addresses, both ports and the
    // uid were read.
    if (std::sscanf(line, " %*u: %8X:%4X %8X:%4X %*X %*X:%*X %*X:%*X %*X %lu", &ownAddr, &ownPort, &farAddr,
                    &farPort, &uid) != 5) {
      continue;
    }
    if (ownAddr == peer.sin_addr.s_addr && ownPort == ntohs(peer.sin_port) && farAddr == local.sin_addr.s_addr &&
        farPort == ntohs(local.sin_port)) {
      owner = static_cast<uid_t>(uid);
      break;
    }
  }
  std::fclose(f);
  return owner;
}

}  // namespace

util::Result<std::optional<uid_t>> loopbackPeerOwner(const sockaddr_in& local, const sockaddr_in& peer) {
  auto asked = askSockDiag(local, peer);
  // True for an empty optional as well, since that is still a successful result.
  if (asked) return asked;
  return readProcNetTcp(local, peer);
}

}  // namespace platform
