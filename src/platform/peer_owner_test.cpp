#include "platform/peer_owner.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"

namespace platform {
namespace {

sockaddr_in nameOf(int fd, bool peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (peer) {
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len);
  } else {
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  }
  return a;
}

TEST(LoopbackPeerOwner, IsWhoOpenedTheOtherEnd) {
  const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays 0, so bind lets the kernel pick a free one; it has to be read back before the
  // client can connect.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  const sockaddr_in where = nameOf(listener.get(), false);
  const UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
  const UniqueFd served(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(served);

  const auto owner = loopbackPeerOwner(nameOf(served.get(), false), nameOf(served.get(), true));
  ASSERT_TRUE(owner) << owner.error().message;
  ASSERT_TRUE(owner->has_value());
  EXPECT_EQ(**owner, ::geteuid());

  // A port no connection comes from.
  sockaddr_in nobody = nameOf(served.get(), true);
  // Flipping the lowest bit gives a neighbouring port, 40000 turning into 40001 and back.
  nobody.sin_port = htons(static_cast<uint16_t>(ntohs(nobody.sin_port) ^ 1));
  const auto none = loopbackPeerOwner(nameOf(served.get(), false), nobody);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace platform
