// What the relay's listener and connections share. Included only by the
// relay's own sources and tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tunnel/local/target.h"
#include "tunnel/relay/access.h"
#include "tunnel/relay/body.h"
#include "tunnel/relay/exchange_observer.h"
#include "tunnel/relay/pipe_pool.h"
#include "tunnel/relay/upstream_pool.h"
#include "tunnel/rewrite/site_addresses.h"

namespace tunnel {

// The relay's sockets and coroutines name the I/O context's executor type
// rather than a type-erased one: erasure cost more than a tenth of the
// relay's time on small requests. Everything of one relay runs on the single
// I/O thread (platform/io_context.h), so connections need no strands.
using Executor = boost::asio::io_context::executor_type;
using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, Executor>;
using Acceptor = boost::asio::basic_socket_acceptor<boost::asio::ip::tcp, Executor>;
template <class T>
using Task = boost::asio::awaitable<T, Executor>;
inline constexpr auto tok = boost::asio::as_tuple(boost::asio::use_awaitable_t<Executor>{});
using Timer = boost::asio::basic_waitable_timer<std::chrono::steady_clock,
                                                boost::asio::wait_traits<std::chrono::steady_clock>, Executor>;

// The size of every read buffer and body chunk of the relay. A 64 KiB
// answer with its header then fits one read and one write: with 64 KiB
// buffers it took three of each, and its p99 latency was a quarter worse
// than nginx's; smaller ones cost half the throughput of large bodies.
inline constexpr std::size_t kRelayBuffer = 128 * 1024;

// One open visitor connection, as `close` and the relay's sweep see it.
// Touched on the I/O thread only.
struct ConnHandle {
  // Closes the connection's sockets.
  std::function<void()> closeAll;
  // When the wait for a request's header began; unset between.
  std::optional<std::chrono::steady_clock::time_point> headerSince;
  // When a connection that is only being drained before closing must go.
  std::optional<std::chrono::steady_clock::time_point> closeAt;
  // Set while the visitor's request, read whole, is with the site: tells
  // whether the visitor has hung up since.
  std::function<bool()> hungUp;
  // Set by the sweep before it closes a stalled connection: it is reset,
  // so that neither side keeps what can't go anywhere.
  bool abortive = false;
  // Gives back the pages of the connection's buffers; called by the sweep
  // once the wait for a request has lasted a while.
  std::function<void()> rest;
  bool rested = false;
  // What the sweep last saw of one direction's progress.
  struct Seen {
    std::uint64_t moved = 0;
    std::optional<std::chrono::steady_clock::time_point> stillSince;
  };
  // The copying's progress. After an upgrade each direction has its own, so
  // that bytes trickling one way can't hide the other way stuck.
  Progress progress, back;
  Seen seen, seenBack;
};

// Past this many exchanges under way a visitor gets 429 Too Many Requests.
inline constexpr int kExchangesPerVisitor = 256;

struct RelayShared {
  Target target;
  std::string host;
  std::function<std::string()> publicURL;
  std::optional<boost::asio::ssl::context> tls;  // https targets only
  UpstreamPool pool;

  std::atomic<bool> closed{false};
  std::optional<Acceptor> acceptor;

  // Touched on the I/O thread only.
  std::set<std::shared_ptr<ConnHandle>> conns;
  std::set<Upstream*> replays;  // site connections of replays under way
  PipePool pipes;
  // Replaced whole, never changed: each exchange keeps the set it began with.
  std::shared_ptr<const ExchangeObservers> observers;
  std::uint64_t exchanges = 0;  // the number of the newest to begin
  std::int64_t ended = 0;       // the log's number of the newest to end
  // Exchanges under way per visitor (visitorGroup; requests that didn't come
  // through the tunnel aren't counted): each holds its request's head and
  // buffers, so one visitor with thousands of slow uploads would hold
  // gigabytes.
  std::unordered_map<std::string, int> busyVisitors;
  // Visitor and idle site connections ended since free memory was last
  // given back.
  std::size_t freedSinceTrim = 0;
  // How long a visitor or site may keep an exchange waiting for it to take
  // or give a byte, as nginx's send_timeout: each one holds up to four
  // descriptors, and enough of them would lock every other visitor out.
  std::chrono::seconds stallLimit{60};
  // Who may come in; replaced whole, so a check under way keeps the one it
  // began with. Null: anyone.
  std::shared_ptr<const Access> access;
  AccessMemory accessMemory;
  int passwordChecks = 0;   // under way on passwordThreads()
  int passwordWaiters = 0;  // waiting for a check of the same credentials
  // The text of the address connections last came from: frpc's are all
  // from the same one, and each would otherwise be written out again.
  boost::asio::ip::address lastPeer;
  std::string lastPeerText;
  // Whether the site's own addresses in its answers become the link's.
  bool rewrite = true;
  std::vector<std::string> lan;  // this computer's addresses, read at the start
  // The site's addresses for the link they were made for: a link seldom
  // changes, and each exchange would otherwise make them again.
  std::string addressesFor;
  std::shared_ptr<const SiteAddresses> addresses;
};

// The site's addresses and the link they become, while rewriting is on and
// the share has a link.
std::shared_ptr<const SiteAddresses> rewriting(RelayShared& shared);

// Serves one visitor connection until it ends or the relay closes.
void spawnConnection(std::shared_ptr<RelayShared> shared, Socket socket, const boost::asio::ip::address& peer);

}  // namespace tunnel
