/*
 * Sends one raw request to a loopback port and parses what comes back into an Answer. roundTrip
 * writes from a second thread while it reads to the end, then splits the head from the body. A
 * failed connection or an unfinished head leaves status at 0, and the body is kept as received,
 * without undoing chunks or compression.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

namespace testing_support {

std::string Answer::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

// Tells a header that is present but empty from a missing one; header() returns "" for both.
bool Answer::has(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

int connectLoopback(int port, std::chrono::seconds readLimit) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval limit{static_cast<time_t>(readLimit.count()), 0};
  // A recv that waits this long fails with EAGAIN, which readUntilClosed reports as a timeout.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string readUntilClosed(int fd, bool* timedOut) {
  std::string got;
  char buf[65536];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
  // n is 0 after an orderly close and negative on an error; a reset is therefore not reported as a
  // timeout.
  if (timedOut) *timedOut = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  return got;
}

Answer roundTrip(int port, const std::string& raw) {
  Answer a;
  const int fd = connectLoopback(port, std::chrono::seconds(10));
  if (fd < 0) return a;
  // Sent beside the reading: a server may answer and close before it has
  // read everything.
  std::thread sender([&] {
    for (std::size_t sent = 0; sent < raw.size();) {
      const auto n = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  });
  const std::string got = readUntilClosed(fd);
  // Makes a send that is still blocked fail, so the join can't hang. The descriptor is closed only
  // after the join, while no thread can use its number any more.
  shutdown(fd, SHUT_RDWR);
  sender.join();
  close(fd);
  const auto end = got.find("\r\n\r\n");
  // Twelve bytes reach the end of the status code: "HTTP/1.1 " takes 9 and the code 3.
  if (end == std::string::npos || got.size() < 12) return a;
  a.body = got.substr(end + 4);
  std::string_view head(got.data(), end);
  const auto firstLine = head.find("\r\n");
  a.status = std::stoi(std::string(head.substr(9, 3)));
  head = firstLine == std::string_view::npos ? std::string_view{} : head.substr(firstLine + 2);
  while (!head.empty()) {
    const auto eol = head.find("\r\n");
    const auto line = head.substr(0, eol);
    head = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 2);
    const auto colon = line.find(':');
    auto value = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    a.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return a;
}

}  // namespace testing_support
