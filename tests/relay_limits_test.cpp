// The standalone relay at the edge of its resources: many visitors giving
// up on a stuck site, too few descriptors, a flood of interim answers,
// visitors idling after a huge header, visitors that never read, a header
// shaped to cost the most processor time.
#include <poll.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/http_client.h"
#include "support/proc_stats.h"
#include "support/raw_site.h"
#include "support/relay_process.h"
#include "support/test_site.h"
#include "tunnel/relay/shared.h"

namespace {

using testing_support::eventually;
using testing_support::RelayProcess;
using namespace std::chrono_literals;

void sendText(int fd, const std::string& text) {
  ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Reads one answer of the test site's "local site" page.
bool readPage(int fd) {
  std::string got;
  char buf[4096];
  while (!got.ends_with("local site")) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Lets this process hold `want` descriptors; false when it may not.
bool raiseOwnDescriptorLimit(rlim_t want) {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
  if (r.rlim_cur >= want) return true;
  r.rlim_cur = want;
  r.rlim_max = std::max(r.rlim_max, want);  // allowed to root only
  return ::setrlimit(RLIMIT_NOFILE, &r) == 0;
}

TEST(RelayLimits, VisitorsGivingUpOnAStuckSiteLeaveNoDescriptors) {
  constexpr int kVisitors = 1000;
  if (!raiseOwnDescriptorLimit(4 * kVisitors + 100)) GTEST_SKIP() << "this process may not hold enough descriptors";
  testing_support::TestSite site;
  RelayProcess relay("http://127.0.0.1:" + std::to_string(site.port()));
  testing_support::limitDescriptors(relay.pid(), 4 * kVisitors);
  const int before = testing_support::descriptors(relay.pid());

  std::vector<int> visitors;
  for (int i = 0; i < kVisitors; ++i) {
    visitors.push_back(testing_support::connectLoopback(relay.port(), std::chrono::seconds(30)));
    ASSERT_GE(visitors.back(), 0);
  }
  const std::string page = "GET / HTTP/1.1\r\nHost: v\r\n\r\n";
  for (int fd : visitors) sendText(fd, page);
  for (int fd : visitors) ASSERT_TRUE(readPage(fd));
  const std::string stall = "GET /stall HTTP/1.1\r\nHost: v\r\n\r\n";
  for (int fd : visitors) sendText(fd, stall);
  ASSERT_TRUE(eventually([&] { return site.requests().size() >= 2 * kVisitors; }));
  const int busy = testing_support::descriptors(relay.pid());
  for (int fd : visitors) ::close(fd);

  EXPECT_TRUE(eventually([&] { return site.stallsEnded() == kVisitors; }));
  EXPECT_TRUE(eventually([&] { return testing_support::descriptors(relay.pid()) <= before; }))
      << "before " << before << ", with the visitors " << busy << ", now " << testing_support::descriptors(relay.pid());
}

TEST(RelayLimits, RunningOutOfDescriptorsNeitherSpinsNorStopsServing) {
#ifdef DODEVOVU_SANITIZED
  // UndefinedBehaviorSanitizer opens a pipe to check an object's type: with
  // every descriptor taken, it reports a fault that isn't there.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  testing_support::TestSite site;
  RelayProcess relay("http://127.0.0.1:" + std::to_string(site.port()));
  testing_support::limitDescriptors(relay.pid(), 64);
  std::vector<int> silent;
  for (int i = 0; i < 80; ++i) {
    silent.push_back(testing_support::connectLoopback(relay.port(), std::chrono::seconds(10)));
    ASSERT_GE(silent.back(), 0);
  }
  ASSERT_TRUE(eventually([&] { return testing_support::descriptors(relay.pid()) >= 63; }));

  const double cpuBefore = testing_support::cpuSeconds(relay.pid());
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the span measured
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cores = (testing_support::cpuSeconds(relay.pid()) - cpuBefore) / elapsed;
  std::printf("relay at its descriptor limit: %.3f of a core\n", cores);
  EXPECT_LT(cores, 0.1);

  // A visitor it accepted is still served (a refusal needs no site).
  sendText(silent.front(), "GET /phpmyadmin HTTP/1.1\r\nHost: v\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(testing_support::readUntilClosed(silent.front()).starts_with("HTTP/1.1 403 "));
  // As descriptors come free, waiting visitors are taken again.
  for (int i = 0; i < 40; ++i) ::close(silent[static_cast<std::size_t>(i)]);
  const auto answer = testing_support::roundTrip(relay.port(), "GET / HTTP/1.1\r\nHost: v\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.status, 200);
  for (std::size_t i = 40; i < silent.size(); ++i) ::close(silent[i]);
}

// A site that gives `answer` at `path` and a small "warm" page elsewhere.
auto answersAt(std::string path, const std::string& answer) {
  return [needle = " " + path + " ", &answer](const std::string& request, std::size_t) {
    using Reply = testing_support::RawSite::Reply;
    return Reply{request.find(needle) != std::string::npos ? answer : testing_support::okAnswer("warm"), Reply::Next, ""};
  };
}

// A site that answers "local site" to every request, whatever the size of
// its header: the test site takes a few kilobytes.
auto answersLocalSite() {
  return [](const std::string&, std::size_t) {
    using Reply = testing_support::RawSite::Reply;
    return Reply{testing_support::okAnswer("local site"), Reply::Next, ""};
  };
}

TEST(RelayLimits, FloodOfInterimAnswersKeepsMemoryFlat) {
  const std::string hint = "HTTP/1.1 103 Early Hints\r\nLink: </" + std::string(2000, 'a') + ">\r\n\r\n";
  std::string flood;
  for (int i = 0; i < 50000; ++i) flood += hint;  // about 100 MB
  flood += testing_support::okAnswer("final");
  testing_support::RawSite site(answersAt("/flood", flood));
  RelayProcess relay("http://127.0.0.1:" + std::to_string(site.port()));
  ASSERT_EQ(testing_support::roundTrip(relay.port(), "GET / HTTP/1.0\r\n\r\n").body, "warm");
  const long before = testing_support::peakKiB(relay.pid());
  const auto answer = testing_support::roundTrip(relay.port(), "GET /flood HTTP/1.0\r\n\r\n");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "final");
  std::printf("relay peak memory: %ld KiB before the flood, %ld after\n", before, testing_support::peakKiB(relay.pid()));
  EXPECT_LT(testing_support::peakKiB(relay.pid()) - before, 32 * 1024);
}

// Between requests a visitor's connection keeps nothing of the answer
// before: a header of many tiny fields, parsed, takes twenty times its size.
TEST(RelayLimits, IdleVisitorsHoldNoneOfAHugeAnswerHeader) {
#ifdef DODEVOVU_SANITIZED
  // The sanitizers hold freed memory back for a while: the peak would grow anyway.
  GTEST_SKIP() << "the sanitizers keep what the relay frees";
#endif
  std::string huge = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 200'000; ++i) huge += "a:\r\n";
  huge += "Content-Length: 0\r\n\r\n";
  testing_support::RawSite site(answersAt("/huge", huge));
  RelayProcess relay("http://127.0.0.1:" + std::to_string(site.port()));
  ASSERT_EQ(testing_support::roundTrip(relay.port(), "GET / HTTP/1.0\r\n\r\n").body, "warm");
  const long before = testing_support::peakKiB(relay.pid());
  constexpr int kVisitors = 16;
  std::vector<int> visitors;
  for (int i = 0; i < kVisitors; ++i) {
    const int fd = testing_support::connectLoopback(relay.port(), std::chrono::seconds(30));
    ASSERT_GE(fd, 0);
    visitors.push_back(fd);
    sendText(fd, "GET /huge HTTP/1.1\r\nHost: v\r\n\r\n");
    std::string got;
    char buf[65536];
    while (!got.ends_with("\r\n\r\n")) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      ASSERT_GT(n, 0);
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  const long grown = testing_support::peakKiB(relay.pid()) - before;
  std::printf("relay peak memory after %d idle visitors: %ld KiB more\n", kVisitors, grown);
  // The relay writes each header out in full, and may keep that much room.
  EXPECT_LT(grown, kVisitors * static_cast<long>(huge.size() * 4 / 1024) + 32 * 1024);
  for (int fd : visitors) ::close(fd);
}

// Each field of a request is checked against the names its Connection
// field lists: thousands of each must not cost the thread that serves
// every visitor more than a moment.
TEST(RelayLimits, AHeaderOfManyConnectionNamesCostsLittleProcessorTime) {
  std::string request = "GET / HTTP/1.1\r\nHost: v\r\nConnection: ";
  for (int i = 0; i < 14'000; ++i) request += {static_cast<char>('a' + i % 26), ','};
  request += "z\r\n";
  // Named by none of the Connection names: each is looked up in vain.
  for (int i = 0; i < 6'500; ++i) request += {static_cast<char>('0' + i % 10), ':', '\r', '\n'};
  request += "\r\n";
  ASSERT_LT(request.size(), 64u * 1024);

  testing_support::RawSite site(answersLocalSite());
  RelayProcess relay("http://127.0.0.1:" + std::to_string(site.port()));
  const int fd = testing_support::connectLoopback(relay.port(), std::chrono::seconds(60));
  ASSERT_GE(fd, 0);
  sendText(fd, "GET / HTTP/1.1\r\nHost: v\r\n\r\n");
  ASSERT_TRUE(readPage(fd));
  // The kernel counts processor time in ticks of 10 ms: enough requests
  // that a tick more or less moves the figure by little.
  constexpr int kRequests = 50;
  const double before = testing_support::cpuSeconds(relay.pid());
  for (int i = 0; i < kRequests; ++i) {
    sendText(fd, request);
    ASSERT_TRUE(readPage(fd));
  }
  const double perRequest = (testing_support::cpuSeconds(relay.pid()) - before) / kRequests;
  std::printf("relay processor time for a request of 14,000 Connection names and 6,500 fields: %.2f ms\n",
              perRequest * 1000);
  // Here 2.6 to 5 ms from one build to the next; looking every name up for
  // every field took most of a second.
#ifdef DODEVOVU_SANITIZED
  constexpr double kBound = 0.05;  // the sanitizers slow every instruction
#else
  constexpr double kBound = 0.02;
#endif
  EXPECT_LT(perRequest, kBound);
  ::close(fd);
}

// A visitor that asks for a long answer and never reads holds a visitor
// socket, a site socket and a pipe: enough of them would take every
// descriptor. Each is let go once nothing has moved for the stall limit.
// A visitor connected with a small window, so that an answer it doesn't
// read stalls after a few kilobytes rather than megabytes of the kernel's
// memory; -1 when it can't connect.
int smallWindowVisitor(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return fd;
  ::close(fd);
  return -1;
}

TEST(RelayLimits, VisitorsThatNeverReadAreLetGoAndOthersServed) {
#ifdef DODEVOVU_SANITIZED
  // The relay runs out of descriptors on the way, which the sanitizers need.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  constexpr int kVisitors = 600;
  if (!raiseOwnDescriptorLimit(3 * kVisitors + 200)) GTEST_SKIP() << "this process may not hold enough descriptors";
  testing_support::TestSite site;
  RelayProcess relay("http://127.0.0.1:" + std::to_string(site.port()), {"STALL_SECONDS=2"});
  testing_support::limitDescriptors(relay.pid(), 1024);
  const int before = testing_support::descriptors(relay.pid());

  std::vector<int> visitors;
  for (int i = 0; i < kVisitors; ++i) {
    const int fd = smallWindowVisitor(relay.port());
    ASSERT_GE(fd, 0);
    visitors.push_back(fd);
    sendText(fd, "GET /bytes/1073741824 HTTP/1.1\r\nHost: v\r\n\r\n");
  }
  // Each is cut off: reset, since what it left unread can go nowhere.
  std::vector<pollfd> polls;
  for (int fd : visitors) polls.push_back(pollfd{fd, POLLRDHUP, 0});
  const auto allLetGo = [&] {
    ::poll(polls.data(), polls.size(), 0);
    return std::ranges::all_of(polls,
                               [](const pollfd& p) { return (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0; });
  };
  EXPECT_TRUE(eventually(allLetGo, 120s));
  const auto answer =
      testing_support::roundTrip(relay.port(), "GET / HTTP/1.1\r\nHost: v\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.status, 200);
  for (int fd : visitors) ::close(fd);
  EXPECT_TRUE(eventually([&] { return testing_support::descriptors(relay.pid()) <= before + 4; }))
      << "before " << before << ", now " << testing_support::descriptors(relay.pid());
}

// Answers without a body are written to the visitor as watched as bodies:
// pipelined HEAD requests from a visitor that never reads end in a stall too.
TEST(RelayLimits, AVisitorThatNeverReadsBodilessAnswersIsLetGo) {
  testing_support::TestSite site;
  RelayProcess relay("http://127.0.0.1:" + std::to_string(site.port()), {"STALL_SECONDS=2"});
  const int fd = smallWindowVisitor(relay.port());
  ASSERT_GE(fd, 0);
  // Sends until the relay stops taking requests, its answers piled up.
  const std::string head = "HEAD / HTTP/1.1\r\nHost: v\r\n\r\n";
  std::string many;
  for (int i = 0; i < 1000; ++i) many += head;
  std::size_t sent = 0;
  for (pollfd room{fd, POLLOUT, 0}; sent < (256u << 20) && ::poll(&room, 1, 2000) == 1;) {
    const ssize_t n = ::send(fd, many.data(), many.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0 && errno != EAGAIN) break;
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  pollfd gone{fd, POLLRDHUP, 0};
  EXPECT_TRUE(eventually([&] { return ::poll(&gone, 1, 0) == 1 && (gone.revents & (POLLHUP | POLLERR | POLLRDHUP)); }, 60s))
      << sent << " bytes of requests sent";
  ::close(fd);
}

// After an upgrade each direction is watched on its own: a visitor that
// never reads can't keep its connection by trickling bytes the other way.
TEST(RelayLimits, AnUpgradedVisitorThatNeverReadsIsLetGoThoughItSends) {
  testing_support::RawSite site([](const std::string&, std::size_t) {
    return testing_support::RawSite::Reply{
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n" +
            std::string(64u << 20, 'x'),
        testing_support::RawSite::Reply::Hold};
  });
  RelayProcess relay("http://127.0.0.1:" + std::to_string(site.port()), {"STALL_SECONDS=2"});
  const int fd = smallWindowVisitor(relay.port());
  ASSERT_GE(fd, 0);
  sendText(fd, "GET /ws HTTP/1.1\r\nHost: v\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
  auto last = std::chrono::steady_clock::now();
  pollfd gone{fd, POLLRDHUP, 0};
  EXPECT_TRUE(eventually(
      [&] {
        if (std::chrono::steady_clock::now() - last >= 500ms) {
          ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          last = std::chrono::steady_clock::now();
        }
        return ::poll(&gone, 1, 0) == 1 && (gone.revents & (POLLHUP | POLLERR | POLLRDHUP));
      },
      30s));
  ::close(fd);
}

// One visitor can't hold every exchange: past its share of exchanges under
// way it gets 429, and other visitors are still served.
TEST(RelayLimits, OneVisitorHoldsAtMostItsShareOfExchanges) {
  if (!raiseOwnDescriptorLimit(3 * tunnel::kExchangesPerVisitor + 100)) {
    GTEST_SKIP() << "this process may not hold enough descriptors";
  }
  testing_support::TestSite site;
  RelayProcess relay("http://127.0.0.1:" + std::to_string(site.port()));
  const auto from = [](const std::string& visitor) {
    return "GET / HTTP/1.1\r\nHost: v\r\nX-Forwarded-For: " + visitor + "\r\nConnection: close\r\n\r\n";
  };
  std::vector<int> uploads;
  for (int i = 0; i < tunnel::kExchangesPerVisitor; ++i) {
    const int fd = testing_support::connectLoopback(relay.port(), std::chrono::seconds(30));
    ASSERT_GE(fd, 0);
    sendText(fd, "POST /upload HTTP/1.1\r\nHost: v\r\nX-Forwarded-For: 203.0.113.9\r\nContent-Length: 1000\r\n\r\nab");
    uploads.push_back(fd);
  }
  ASSERT_TRUE(eventually([&] { return site.connections() >= tunnel::kExchangesPerVisitor; }, 60s)) << site.connections();
  EXPECT_EQ(testing_support::roundTrip(relay.port(), from("203.0.113.9")).status, 429);
  EXPECT_EQ(testing_support::roundTrip(relay.port(), from("203.0.113.10")).status, 200);
  for (int fd : uploads) ::close(fd);
  EXPECT_TRUE(eventually([&] { return testing_support::roundTrip(relay.port(), from("203.0.113.9")).status == 200; }));
}

// Connects and sends `request`; reads until `until` has come.
int visitWith(uint16_t port, const std::string& request, std::string_view until) {
  const int fd = testing_support::connectLoopback(port, std::chrono::seconds(30));
  if (fd < 0) return fd;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return -1;
  std::string got;
  char buf[4096];
  while (got.find(until) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return -1;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return fd;
}

// One WebSocket text message, masked as a client sends it.
std::string maskedMessage(const std::string& text) {
  std::string frame = {static_cast<char>(0x81), static_cast<char>(0x80 | text.size()), 1, 2, 3, 4};
  for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ (1 + i % 4));
  return frame;
}

// A visitor that keeps its connection after one huge header, or keeps a
// WebSocket open and quiet, holds a few kilobytes, not the relay's
// buffers; closed, it gives them all back.
TEST(RelayLimits, IdleConnectionsHoldLittleAndGiveItBack) {
#ifdef DODEVOVU_SANITIZED
  GTEST_SKIP() << "the sanitizers keep what the relay frees";
#endif
  constexpr int kVisitors = 300;
  // KiB. A connection's own state with its parser's arena is about 18;
  // before, one held up to 210 after a huge header and 280 upgraded.
  constexpr long kMostPerConnection = 32;
  constexpr long kMostLeftPerConnection = 10;
  if (!raiseOwnDescriptorLimit(3 * kVisitors + 200)) GTEST_SKIP() << "this process may not hold enough descriptors";

  const std::string huge = "GET / HTTP/1.1\r\nHost: v\r\nX-Big: " + std::string(60'000, 'b') + "\r\n\r\n";
  const std::string upgrade =
      "GET /ws HTTP/1.1\r\nHost: v\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  for (const bool ws : {false, true}) {
    // The test site echoes WebSocket messages; a raw one takes any header.
    testing_support::TestSite echoing;
    testing_support::RawSite raw(answersLocalSite());
    RelayProcess relay("http://127.0.0.1:" + std::to_string(ws ? echoing.port() : raw.port()));
    const int warm = visitWith(relay.port(), "GET / HTTP/1.1\r\nHost: v\r\nConnection: close\r\n\r\n", "local site");
    ASSERT_GE(warm, 0);
    ::close(warm);
    const long base = testing_support::residentKiB(relay.pid());
    const auto perConnection = [&] {
      return (testing_support::residentKiB(relay.pid()) - base) / static_cast<double>(kVisitors);
    };
    std::vector<int> visitors;
    for (int i = 0; i < kVisitors; ++i) {
      const int fd = ws ? visitWith(relay.port(), upgrade, "\r\n\r\n") : visitWith(relay.port(), huge, "local site");
      ASSERT_GE(fd, 0) << i;
      if (ws) {
        sendText(fd, maskedMessage("hello"));
        char echo[7];
        ASSERT_EQ(::recv(fd, echo, sizeof echo, MSG_WAITALL), 7);
      }
      visitors.push_back(fd);
    }
    const double busy = perConnection();
    const bool settled = eventually([&] { return perConnection() < kMostPerConnection; });
    std::printf("%s: %.1f KiB a connection at first, %.1f once idle\n",
                ws ? "quiet WebSockets" : "idle after a 60 KB header",
                busy, perConnection());
    EXPECT_TRUE(settled) << (ws ? "WebSockets" : "idle visitors");
    for (int fd : visitors) ::close(fd);
    const bool returned = eventually([&] { return perConnection() < kMostLeftPerConnection; });
    std::printf("closed: %.1f KiB a connection remain\n", perConnection());
    EXPECT_TRUE(returned) << "memory kept after " << (ws ? "WebSockets" : "visitors") << " closed";
  }
}

}  // namespace
