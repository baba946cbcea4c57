/*
 * Runs a scripted HTTP server on a loopback port, with one thread accepting and one for each
 * connection. A connection's thread frames a request, records it, asks the script for a Reply,
 * sends its bytes as they are, and then reads on, closes or holds as the reply says. The counters
 * and lists are guarded by mu, and changed wakes the await calls when they move. The destructor
 * raises an event that readable() polls, shuts down the open connections and joins the threads.
 */
#include "support/raw_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The value of the first field `name` (lower case) in a header block.
std::optional<std::string> field(const std::string& head, const std::string& name) {
  // Lowering changes no lengths, so a position found in the copy fits the original, from which the
  // value is taken with its case kept.
  const std::string l = lower(head);
  // The leading line break ties the name to the start of a line, so it can't match the tail of a
  // longer name.
  const auto at = l.find("\r\n" + name + ":");
  if (at == std::string::npos) return std::nullopt;
  // The 3 covers the line break and the colon.
  const auto start = head.find_first_not_of(' ', at + name.size() + 3);
  return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace

// State shared by the acceptor, the connection threads and the test's own calls. The script,
// beforeBody, the descriptors and the port are set before the acceptor starts and stay as they
// are, so they are read without the lock.
struct RawSite::Impl {
  Script script;
  bool beforeBody = false;
  int listener = -1;
  int stopEvent = -1;
  uint16_t port = 0;
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::vector<std::string> seen;
  // Counts a reply once its sending is over, the later part included.
  std::size_t answered = 0;
  int accepted = 0;
  int closedByRelay = 0;
  // Connections whose thread hasn't finished with them; the destructor shuts these down.
  std::vector<int> open;
  std::vector<std::thread> threads;
  std::thread acceptor;

  // Waits until `fd` is readable; false once the site stops.
  bool readable(int fd, int timeoutMs = -1) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopEvent, POLLIN, 0}};
    // A timeout or a failed poll also gives false.
    if (::poll(fds, 2, timeoutMs) <= 0) return false;
    // The stop event wins over waiting data. Nobody reads it, so it stays raised for every thread.
    return (fds[1].revents & POLLIN) == 0;
  }

  // Reads into `buf` until it holds `want` bytes; false at the end.
  bool fill(int fd, std::string& buf, std::size_t want, bool& peerClosed) const {
    char chunk[65536];
    while (buf.size() < want) {
      if (!readable(fd)) return false;
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        // Set only by an orderly close; a receive error or the site's stop leaves it alone.
        peerClosed = n == 0;
        return false;
      }
      buf.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Receives until mark appears at or after from, and puts its position in at. Asking fill for one
  // byte more than buf holds forces at least one receive.
  bool fillUntil(int fd, std::string& buf, const std::string& mark, std::size_t from, std::size_t& at,
                 bool& peerClosed) const {
    while ((at = buf.find(mark, from)) == std::string::npos) {
      if (!fill(fd, buf, buf.size() + 1, peerClosed)) return false;
    }
    return true;
  }

  // One request off the front of `buf`: the relay frames its requests by
  // length or by chunks.
  std::optional<std::string> readRequest(int fd, std::string& buf, bool& peerClosed) const {
    std::size_t end = 0;
    if (!fillUntil(fd, buf, "\r\n\r\n", 0, end, peerClosed)) return std::nullopt;
    // Grows to the full length of the first request. Bytes beyond it belong to the next one and
    // stay in buf.
    std::size_t total = end + 4;
    const std::string head = buf.substr(0, total);
    // The head alone counts as the request here, so the script can answer while the body is still
    // on its way.
    if (beforeBody) {
      buf.erase(0, total);
      return head;
    }
    if (const auto length = field(head, "content-length")) {
      total += std::stoull(*length);
      if (!fill(fd, buf, total, peerClosed)) return std::nullopt;
    } else if (const auto coding = field(head, "transfer-encoding"); coding && lower(*coding) == "chunked") {
      // total moves from chunk to chunk. For "5\r\nhello\r\n0\r\n\r\n" it advances 3 past the size
      // line, 7 past the data and its line break, 3 past the zero line and 2 past the final break:
      // 15 bytes.
      for (;;) {
        std::size_t eol = 0;
        if (!fillUntil(fd, buf, "\r\n", total, eol, peerClosed)) return std::nullopt;
        // Chunk sizes are hexadecimal: "1a" is 26.
        const std::size_t size = std::stoull(buf.substr(total, eol - total), nullptr, 16);
        total = eol + 2;
        if (size == 0) {
          if (!fillUntil(fd, buf, "\r\n", total, eol, peerClosed)) return std::nullopt;
          total = eol + 2;  // no trailers from the relay
          break;
        }
        total += size + 2;
        if (!fill(fd, buf, total, peerClosed)) return std::nullopt;
      }
    }
    std::string request = buf.substr(0, total);
    buf.erase(0, total);
    return request;
  }

  // send may take only part of the bytes, hence the loop. A failure ends it quietly, and
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
  void sendAll(int fd, const std::string& bytes) const {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  void serve(int fd) {
    std::string buf;
    bool peerClosed = false;
    for (;;) {
      const auto request = readRequest(fd, buf, peerClosed);
      if (!request) break;
      std::size_t index;
      {
        std::lock_guard lock(mu);
        // Numbers requests across all connections; taking the number and appending under one lock
        // keeps it equal to the request's place in requests().
        index = seen.size();
        seen.push_back(*request);
      }
      changed.notify_all();
      // Called without the lock, on the connection's own thread, so scripts can run at the same
      // time for different connections.
      const Reply reply = script(*request, index);
      sendAll(fd, reply.bytes);
      if (!reply.later.empty()) {
        // Ends early if the peer sends or closes, or the site stops; the later part is sent
        // regardless.
        readable(fd, 50);  // a pause the relay can't see coming
        sendAll(fd, reply.later);
      }
      {
        std::lock_guard lock(mu);
        ++answered;
      }
      changed.notify_all();
      if (reply.then == Reply::Close) break;
      if (reply.then == Reply::Hold) {
        char sink[4096];
        // Discards what arrives until the peer closes or the site stops. Here a reset counts as
        // the peer's closing too.
        while (readable(fd)) {
          const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
          if (n <= 0) {
            peerClosed = n == 0 || errno == ECONNRESET;
            break;
          }
        }
        break;
      }
    }
    {
      std::lock_guard lock(mu);
      // Stays false when the reply asked for Close, so connections this side ends aren't counted.
      if (peerClosed) ++closedByRelay;
      // Removed before the descriptor is closed; otherwise the destructor could shut down a number
      // that already belongs to something else.
      std::erase(open, fd);
    }
    changed.notify_all();
    ::close(fd);
  }

  void acceptLoop() {
    while (readable(listener)) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Held until both the descriptor and its thread are listed; serve() needs the same lock to
      // record a request or take its descriptor off the list.
      std::lock_guard lock(mu);
      ++accepted;
      open.push_back(fd);
      threads.emplace_back([this, fd] { serve(fd); });
    }
  }

  template <class Ready>
  bool await(std::chrono::seconds limit, Ready ready) const {
    // The condition is checked under the lock, first at once and then after wake-ups, so a count
    // already reached returns without waiting. False means the limit passed first.
    std::unique_lock lock(mu);
    return changed.wait_for(lock, limit, ready);
  }
};

RawSite::RawSite(Script script, bool beforeBody) : impl_(new Impl) {
  impl_->script = std::move(script);
  impl_->beforeBody = beforeBody;
  impl_->stopEvent = ::eventfd(0, EFD_CLOEXEC);
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof where;
  // Port 0 lets the kernel choose a free one, which getsockname reads back.
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(impl_->listener, 1024) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&where), &len) != 0) {
    throw std::runtime_error("the raw site couldn't listen");
  }
  impl_->port = ntohs(where.sin_port);
  // Started last, once everything its threads read is in place.
  impl_->acceptor = std::thread([this] { impl_->acceptLoop(); });
}

RawSite::~RawSite() {
  const std::uint64_t one = 1;
  std::ignore = ::write(impl_->stopEvent, &one, sizeof one);
  // Joined before the shutdowns, so no connection can be added after the loop below has gone
  // through the list.
  impl_->acceptor.join();
  {
    std::lock_guard lock(impl_->mu);
    // Shutdown also frees a thread blocked in send, which doesn't watch the stop event. Closing is
    // left to serve().
    for (int fd : impl_->open) ::shutdown(fd, SHUT_RDWR);
  }
  // The acceptor is gone, so the list of threads no longer grows.
  for (auto& t : impl_->threads) t.join();
  ::close(impl_->listener);
  ::close(impl_->stopEvent);
}

uint16_t RawSite::port() const { return impl_->port; }

std::vector<std::string> RawSite::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}

int RawSite::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->accepted;
}

int RawSite::closedByRelay() const {
  std::lock_guard lock(impl_->mu);
  return impl_->closedByRelay;
}

bool RawSite::awaitRequests(std::size_t count, std::chrono::seconds limit) const {
  return impl_->await(limit, [&] { return impl_->seen.size() >= count; });
}

// Unlike awaitRequests, which can return before the script has even run, this waits until the
// replies have been sent.
bool RawSite::awaitAnswered(std::size_t count, std::chrono::seconds limit) const {
  return impl_->await(limit, [&] { return impl_->answered >= count; });
}

bool RawSite::awaitClosedByRelay(int count, std::chrono::seconds limit) const {
  return impl_->await(limit, [&] { return impl_->closedByRelay >= count; });
}

// Carries no Connection header, so under HTTP/1.1 the connection may serve further requests; the
// length tells where the body ends.
std::string okAnswer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace testing_support
