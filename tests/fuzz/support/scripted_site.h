// A local site on 127.0.0.1 for the relay's fuzz target. It answers each
// request with scripted bytes, however broken, and keeps count of what it
// got. It never waits itself: the caller polls its descriptors with its own,
// so that one thread drives both ends of the relay and every run goes the
// same way.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

namespace fuzzing {

namespace http = boost::beast::http;

// A message body that is read and dropped: a string body would reserve
// whatever a Content-Length claims.
struct DroppedBody {
  struct value_type {};
  struct reader {
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, boost::beast::error_code& ec) {
      ec = {};
      return boost::asio::buffer_size(buffers);
    }
    void finish(boost::beast::error_code& ec) { ec = {}; }
  };
};
template <bool isRequest>
using Parser = http::parser<isRequest, DroppedBody>;

// Feeds `bytes` to `p` until it holds a whole message and returns how many
// it took; `ec` is need_more when they ran out first.
template <bool isRequest>
std::size_t feed(http::basic_parser<isRequest>& p, std::string_view bytes, boost::beast::error_code& ec) {
  p.eager(true);
  std::size_t used = 0;
  ec = {};
  while (!p.is_done()) {
    if (used == bytes.size()) {
      ec = http::error::need_more;
      break;
    }
    try {
      used += p.put(boost::asio::buffer(bytes.substr(used)), ec);
    } catch (const std::length_error&) {  // Beast's answer to a field of 64 KiB
      ec = http::error::header_limit;
    }
    if (ec) break;
  }
  return used;
}

// Whether `answer` is one whole final answer, after any interim ones, with
// nothing past it and not ending by a close: then the relay may send the
// next request on the same connection.
inline bool wholeAnswer(std::string_view answer, bool head) {
  for (;;) {
    Parser<false> p;
    p.header_limit(1 << 20);  // as much as the relay takes
    p.body_limit(boost::none);
    if (head) p.skip(true);
    boost::beast::error_code ec;
    answer.remove_prefix(feed(p, answer, ec));
    if (ec) return false;
    const unsigned status = p.get().result_int();
    if (status == 101) return false;  // raw bytes from here on
    if (status / 100 != 1) return answer.empty();
  }
}

class ScriptedSite {
 public:
  ScriptedSite() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof where;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &len) != 0) {
      std::abort();
    }
    port_ = ntohs(where.sin_port);
  }
  ~ScriptedSite() {
    end();
    ::close(listener_);
  }
  ScriptedSite(const ScriptedSite&) = delete;
  ScriptedSite& operator=(const ScriptedSite&) = delete;

  int port() const { return port_; }

  // Starts over: the n-th request gets answers[n], the last answer once they
  // run out, nothing when there are none.
  void begin(std::vector<std::string_view> answers) {
    answers_ = std::move(answers);
    requests_ = silentOnReuse_ = 0;
    targets_.clear();
    garbled_ = false;
  }

  // Closes every connection the site has.
  void end() {
    for (const Conn& c : conns_) ::close(c.fd);
    conns_.clear();
  }

  void addPolls(std::vector<pollfd>& fds) const {
    fds.push_back({listener_, POLLIN, 0});
    for (const Conn& c : conns_) fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
  }

  // Serves what poll found on the descriptors addPolls gave, in that order.
  void serve(const pollfd* fds) {
    for (std::size_t i = 0; i < conns_.size(); ++i) {
      if (fds[i + 1].revents != 0) step(conns_[i]);
    }
    std::erase_if(conns_, [](const Conn& c) { return c.fd < 0; });
    if (fds[0].revents != 0) acceptAll();
  }

  // Takes in what the relay has sent by now, without waiting: with the
  // visitor's connection closed, that is all it will send.
  void settle() {
    acceptAll();
    for (Conn& c : conns_) step(c);
    std::erase_if(conns_, [](const Conn& c) { return c.fd < 0; });
  }

  // Whole requests received.
  std::size_t requests() const { return requests_; }
  // Requests that got no byte of an answer on a connection that had served
  // one before: the relay may send such a request again on a new one.
  std::size_t silentOnReuse() const { return silentOnReuse_; }
  // The target of every request whose header came.
  const std::vector<std::string>& targets() const { return targets_; }
  // Whether the relay sent something that isn't a request.
  bool garbled() const { return garbled_; }

 private:
  struct Conn {
    int fd = -1;
    std::string in, out;
    std::unique_ptr<Parser<true>> request;  // Beast's parsers can't be assigned
    std::size_t served = 0;
    bool reading = true;  // else the last answer ends by hanging up: the rest is only drained
    bool shut = false;
  };

  void acceptAll() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      conns_.push_back(Conn{.fd = fd});
      step(conns_.back());
    }
  }

  void step(Conn& c) {
    char chunk[16 * 1024];
    bool ended = false;
    for (;;) {
      const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n > 0 && c.reading) c.in.append(chunk, static_cast<std::size_t>(n));
      if (n > 0) continue;
      ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
    if (c.reading) parse(c);
    while (!c.out.empty()) {
      const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      c.out.erase(0, static_cast<std::size_t>(n));
    }
    if (!c.reading && c.out.empty() && !c.shut) {
      ::shutdown(c.fd, SHUT_WR);
      c.shut = true;
    }
    if (ended) {
      ::close(c.fd);
      c.fd = -1;
    }
  }

  void parse(Conn& c) {
    while (c.reading && !c.in.empty()) {
      if (!c.request) {
        c.request = std::make_unique<Parser<true>>();
        c.request->header_limit(1 << 20);
        c.request->body_limit(boost::none);
      }
      const bool headerBefore = c.request->is_header_done();
      boost::beast::error_code ec;
      c.in.erase(0, feed(*c.request, c.in, ec));
      if (!headerBefore && c.request->is_header_done()) targets_.emplace_back(c.request->get().target());
      if (ec == http::error::need_more) return;
      if (ec) {
        garbled_ = true;
        c.reading = false;
        return;
      }
      answer(c);
    }
  }

  void answer(Conn& c) {
    const std::size_t n = requests_++;
    const std::string_view bytes = answers_.empty() ? std::string_view() : answers_[std::min(n, answers_.size() - 1)];
    const bool head = c.request->get().method() == http::verb::head;
    c.request.reset();
    if (bytes.empty() && c.served > 0) ++silentOnReuse_;
    ++c.served;
    c.out.append(bytes);
    if (!wholeAnswer(bytes, head)) c.reading = false;
  }

  int listener_ = -1;
  int port_ = 0;
  std::vector<Conn> conns_;
  std::vector<std::string_view> answers_;
  std::size_t requests_ = 0, silentOnReuse_ = 0;
  std::vector<std::string> targets_;
  bool garbled_ = false;
};

}  // namespace fuzzing
