// The relay between a visitor and a local site, both scripted by the input:
//
//   visitor bytes \0 answer to the 1st request \0 answer to the 2nd ...
//
// The visitor sends its bytes to a real relay on 127.0.0.1, half-closes and
// reads until the relay closes. The site answers its n-th request with the
// n-th answer, the last one again once they run out, and with none hangs up
// in silence. After an answer that isn't whole (cut, ending by a close, or
// followed by more bytes) it hangs up too, so that no run waits on a timer.
//
// Aborts when:
//   - the site got more requests than the visitor sent whole, beyond the
//     repeats the relay may make when a reused connection dies unanswered;
//   - the site got a refused path, or something that isn't a request;
//   - what the visitor got isn't a sequence of framed answers, one per
//     request (HEAD and 1xx, 204 and 304 without a body), the last one
//     possibly cut short; an answer saying it closes is the last;
//   - nothing moves on either connection for a few seconds.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_site.h"
#include "tunnel/local/target.h"
#include "tunnel/relay/relay.h"
#include "tunnel/relay/rules.h"

namespace {

namespace http = boost::beast::http;
using fuzzing::feed;

constexpr std::size_t kMostRead = 4 << 20;
constexpr int kStillLimitMs = 3000;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "relay fuzz: %s\n", what);
  std::abort();
}

// One relay and one site for the whole process: starting them per input
// would cost more than the input itself.
struct Setup {
  fuzzing::ScriptedSite site;
  std::unique_ptr<tunnel::Relay> relay;
  int port = 0;

  Setup() {
    const auto target = tunnel::parseTarget("http://127.0.0.1:" + std::to_string(site.port()));
    if (!target) fail("the site's address doesn't parse");
    relay = tunnel::newRelay(*target, "", std::make_shared<tunnel::RequestLog>(),
                             [] { return std::string("https://shop.larkvee-tunnel.example"); });
    const auto started = relay->start();
    if (!started) fail("the relay didn't start");
    port = *started;
  }
};

// What the visitor sent, read apart as the relay should read it: how many
// requests came whole, and for each request the relay may answer, a broken
// last one included, whether it was HEAD.
struct Sent {
  std::size_t whole = 0;
  std::vector<bool> head;
};

Sent readRequests(std::string_view bytes) {
  Sent sent;
  while (!bytes.empty()) {
    fuzzing::Parser<true> p;
    p.header_limit(64 * 1024);
    p.body_limit(boost::none);
    boost::beast::error_code ec;
    bytes.remove_prefix(feed(p, bytes, ec));
    sent.head.push_back(p.get().method() == http::verb::head);
    if (ec) break;
    ++sent.whole;
  }
  return sent;
}

// Reads what the visitor got as the answers to `sent`, in order. `toClose`:
// it was read up to the relay's close, so the last answer may be cut short.
void checkAnswers(std::string_view got, const Sent& sent, bool toClose) {
  std::size_t finals = 0;
  while (!got.empty()) {
    fuzzing::Parser<false> p;
    p.header_limit(1 << 20);
    p.body_limit(boost::none);
    if (finals < sent.head.size() && sent.head[finals]) p.skip(true);
    boost::beast::error_code ec;
    got.remove_prefix(feed(p, got, ec));
    if (ec == http::error::need_more) {
      if (!toClose) return;
      if (!p.is_header_done() || !p.need_eof()) return;  // cut short, and seen to be
      if (p.get().version() >= 11) fail("an HTTP/1.1 answer ends by closing");
      p.put_eof(ec);
    }
    if (ec) fail("the visitor got bytes that aren't a framed answer");
    const unsigned status = p.get().result_int();
    if (status == 101) return;  // raw bytes from here on
    if (status / 100 == 1) continue;
    if (++finals > sent.head.size()) fail("the visitor got an answer to no request");
    if (!p.keep_alive() && !got.empty()) fail("the visitor got bytes after an answer that closes");
  }
}

// Every run leaves a connection in TIME_WAIT for a minute: from one address
// the ports would soon run short, and each connect would search them all.
int connectTo(int port, std::uint32_t run) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + run % 250);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    fail(("can't reach the relay: " + std::string(std::strerror(errno))).c_str());
  }
  pollfd ready{fd, POLLOUT, 0};
  int polled;
  do polled = ::poll(&ready, 1, kStillLimitMs);
  while (polled < 0 && errno == EINTR);
  int err = 0;
  socklen_t len = sizeof err;
  if (polled != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
    fail("the relay didn't take the connection");
  }
  return fd;
}

// The visitor's side of one run: sends, half-closes, reads to the end.
struct Visitor {
  int fd = -1;
  std::string_view out;
  bool shut = false;
  std::string got;
  bool closed = false;  // the relay closed the connection
  bool full = false;    // read as much as a run reads

  void step() {
    while (!out.empty()) {
      const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      out.remove_prefix(static_cast<std::size_t>(n));
    }
    if (out.empty() && !shut) {
      ::shutdown(fd, SHUT_WR);
      shut = true;
    }
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        got.append(chunk, static_cast<std::size_t>(n));
        full = got.size() >= kMostRead;
        if (full) return;
        continue;
      }
      closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      return;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup& setup = *new Setup;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  std::vector<std::string_view> answers;
  if (cut != std::string_view::npos) {
    for (std::size_t start = cut + 1;;) {
      const std::size_t end = input.find('\0', start);
      answers.push_back(input.substr(start, end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  const std::string_view asked = input.substr(0, cut);
  const Sent sent = readRequests(asked);

  fuzzing::ScriptedSite& site = setup.site;
  site.begin(std::move(answers));
  static std::uint32_t runs = 0;
  Visitor visitor{.fd = connectTo(setup.port, runs++), .out = asked};
  std::vector<pollfd> fds;
  while (!visitor.closed && !visitor.full) {
    fds.clear();
    fds.push_back({visitor.fd, static_cast<short>(POLLIN | (visitor.shut ? 0 : POLLOUT)), 0});
    site.addPolls(fds);
    const int ready = ::poll(fds.data(), fds.size(), kStillLimitMs);
    if (ready == 0) fail("the relay stalled with both ends waiting on it");
    if (ready < 0) continue;
    if (fds[0].revents != 0) visitor.step();
    site.serve(fds.data() + 1);
  }
  site.settle();

  if (site.garbled()) fail("the site got bytes that aren't a request");
  if (site.requests() > sent.whole + site.silentOnReuse()) fail("the site got more requests than the visitor sent");
  for (const std::string& target : site.targets()) {
    if (tunnel::refusedTarget(target)) fail("a refused path reached the site");
  }
  checkAnswers(visitor.got, sent, visitor.closed);

  ::close(visitor.fd);
  site.end();
  return 0;
}
