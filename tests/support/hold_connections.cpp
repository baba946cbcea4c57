// Another user's program that tries to take every connection of a local
// port and keep it: COUNT connections, each sending a request every
// fifth of a second and opened again as soon as it is closed.
//
//   hold_connections PORT COUNT
// Prints "holding" once every connection has been opened and used twice.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads what came; false once the server has closed the connection.
bool drain(int fd) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hold_connections PORT COUNT\n");
    return 2;
  }
  const int port = std::stoi(argv[1]);
  std::vector<int> fds(static_cast<std::size_t>(std::stoi(argv[2])), -1);
  const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  for (int round = 0;; ++round) {
    for (int& fd : fds) {
      if (fd >= 0 && !drain(fd)) {
        ::close(fd);
        fd = -1;
      }
      if (fd < 0) fd = connectTo(port);
      if (fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        ::close(fd);
        fd = -1;
      }
    }
    if (round == 1) {
      std::puts("holding");
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}
