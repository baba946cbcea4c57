/*
 * Plays a blocking HTTP server with one thread that accepts and one thread per connection. Each
 * connection thread cuts request heads out of the byte stream, stores them for heads(), asks the
 * test's callback for an answer and sends it. The mutex guards the heads, the connection list and
 * the thread list. The destructor stops the acceptor first, then wakes and joins the connection
 * threads.
 */
#include "support/scripted_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace testing_support {

struct ScriptedSite::Impl {
  std::function<std::string(const std::string&)> answer;
  int listener = -1;
  uint16_t port = 0;
  mutable std::mutex mu;
  std::vector<std::string> heads;
  std::vector<int> conns;
  std::vector<std::thread> threads;
  std::thread acceptor;

  void serve(int fd) {
    std::string in;
    char buf[16384];
    for (;;) {
      std::size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<std::size_t>(n));
      }
      const std::string head = in.substr(0, end + 4);
      // Bytes past the head stay in the buffer and start the next request, so pipelined requests
      // are answered in order.
      in.erase(0, end + 4);
      {
        std::lock_guard lock(mu);
        heads.push_back(head);
      }
      // Runs without the lock, so the callback may call heads(); with several connections it can
      // run on several threads at once.
      const std::string out = answer(head);
      for (std::size_t sent = 0; sent < out.size();) {
        const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
      }
    }
  }
};

ScriptedSite::ScriptedSite(std::function<std::string(const std::string&)> answer) : impl_(new Impl) {
  impl_->answer = std::move(answer);
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(impl_->listener, 64) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    throw std::runtime_error("the scripted site can't listen");
  }
  impl_->port = ntohs(a.sin_port);
  impl_->acceptor = std::thread([impl = impl_.get()] {
    for (;;) {
      const int fd = ::accept4(impl->listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(impl->mu);
      impl->conns.push_back(fd);
      impl->threads.emplace_back([impl, fd] { impl->serve(fd); });
    }
  });
}

ScriptedSite::~ScriptedSite() {
  ::shutdown(impl_->listener, SHUT_RDWR);
  impl_->acceptor.join();
  ::close(impl_->listener);
  // The threads are joined outside the lock, since serve() may still need it to store a head.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mu);
    for (const int fd : impl_->conns) ::shutdown(fd, SHUT_RDWR);
    threads = std::move(impl_->threads);
  }
  for (auto& t : threads) t.join();
  // Closed only after the threads have ended, so no descriptor number is reused while serve()
  // still reads from it.
  for (const int fd : impl_->conns) ::close(fd);
}

uint16_t ScriptedSite::port() const { return impl_->port; }

std::vector<std::string> ScriptedSite::heads() const {
  std::lock_guard lock(impl_->mu);
  return impl_->heads;
}

// Each chunk is its size in hex, then its bytes: 2500 bytes at 1000 a chunk give sizes 3e8, 3e8
// and 1f4. An empty body gives only the closing zero chunk; chunk must be above 0 for the loop to
// advance.
std::string rawAnswer(const std::string& status, const std::vector<std::string>& fields, const std::string& body,
                      bool chunked, std::size_t chunk) {
  std::string out = "HTTP/1.1 " + status + "\r\n";
  for (const auto& f : fields) out += f + "\r\n";
  if (!chunked) return out + fmt::format("Content-Length: {}\r\n\r\n", body.size()) + body;
  out += "Transfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    const std::string piece = body.substr(at, chunk);
    out += fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

}  // namespace testing_support
