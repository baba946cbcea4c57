/*
 * Answers one connection at a time on a background thread that the constructor starts. The loop
 * polls the listening socket and a pipe; for each connection it reads up to the blank line, stores
 * the head under the mutex, sends a fixed reply and closes. The destructor writes to the pipe to
 * end the loop and joins the thread before it closes the descriptors.
 */
#include "support/local_site.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

LocalSite::LocalSite() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // sin_port is still 0, so the kernel picks a free port and getsockname reads back which one.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(wakeFd_, O_CLOEXEC) != 0) {
    throw std::runtime_error("local site: can't listen");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because serve() uses the sockets, the pipe and port_.
  thread_ = std::thread([this] { serve(); });
}

LocalSite::~LocalSite() {
  (void)!::write(wakeFd_[1], "x", 1);
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_[0]);
  ::close(wakeFd_[1]);
}

std::vector<std::string> LocalSite::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LocalSite::serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      // After ten silent seconds the loop gives up waiting; whatever came is still recorded and
      // answered.
      if (::poll(&p, 1, 10000) <= 0) break;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    {
      // Recorded before the reply goes out, so a client that has its answer finds its request in
      // requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(head.substr(0, head.find("\r\n\r\n")));
    }
    std::string reply;
    // The space after the path makes the match exact: "/redirect?x=1" gets the 200.
    if (head.starts_with("GET /redirect ")) {
      reply = "HTTP/1.1 302 Found\r\nLocation: http://localhost:" + std::to_string(port_) +
              "/after?x=1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nConnection: close\r\n\r\nlocal site";
    }
    (void)!::write(fd, reply.data(), reply.size());
    ::shutdown(fd, SHUT_WR);
    // Waits for the client to close: closing with unread bytes could reset the connection and lose
    // the reply.
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  }
}

// Starts after the first line break, so the request line is never taken for a header. The last
// line has no break after it, and substr then takes all that is left.
std::string headerOf(const std::string& head, const std::string& name) {
  const std::string want = lower(name) + ":";
  std::size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    const std::string line = head.substr(pos, head.find("\r\n", pos) - pos);
    if (lower(line).starts_with(want)) {
      std::string value = line.substr(want.size());
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
  }
  return "";
}

}  // namespace testing_support
