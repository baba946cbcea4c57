// What the window's inspector keeps of each share's exchanges: the newest
// RequestLog::kKept of each share, with both request heads, both answer
// heads and the first 64 KiB of each body; bytes past that are counted, not
// kept. Kept bodies share one budget for the whole app: past it the oldest
// bodies go first, their exchanges staying.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/intrusive/list.hpp>

#include "tunnel/relay/exchange_observer.h"
#include "tunnel/relay/request_log.h"

namespace tunnel {

struct CapturedBody {
  std::string kept;         // its first bytes
  std::uint64_t total = 0;  // every byte that passed
  bool dropped = false;     // its kept bytes went to make room for newer ones
};

struct CapturedExchange {
  std::int64_t seq = 0;  // its number in the share's request log
  std::chrono::system_clock::time_point started;
  std::string method, target, visitor;  // method and target cut at kTextKept
  std::size_t methodBytes = 0, targetBytes = 0;  // their whole lengths
  std::string requestReceived, requestSent;       // heads; sent is empty when it didn't go to the site
  std::string responseFromSite, responseToVisitor;  // heads; from the site is empty for the relay's own
  CapturedBody requestBody, responseBody;
  int status = 0;  // as logged
  std::int64_t ms = 0;
  bool replay = false;
  // A request head lost its last fields to kHeadKept: what was kept is not
  // the request, so it can't be sent again as it was.
  bool requestCut = false;
};

class CaptureStore : public std::enable_shared_from_this<CaptureStore> {
 public:
  static constexpr std::size_t kBodyKept = 64 * 1024;
  // Of each head; more of it is cut at a line.
  static constexpr std::size_t kHeadKept = 16 * 1024;
  // Of a method or target: a visitor can send tens of kilobytes of either,
  // which no budget would count.
  static constexpr std::size_t kTextKept = 4 * 1024;
  static constexpr std::size_t kKeptLimit = 32u << 20;
  // Exchanges begun and not yet ended, per share, that keep bodies and whole
  // heads (a visitor can hold many connections open): past it the oldest
  // give up their bodies and keep kSlimHead of each head, and past
  // kOpenLimit * kSlimPerOpen open exchanges the oldest are forgotten.
  static constexpr std::size_t kOpenLimit = 256;
  static constexpr std::size_t kSlimHead = 1024;
  static constexpr std::size_t kSlimPerOpen = 16;

  explicit CaptureStore(std::size_t keptLimit = kKeptLimit) : keptLimit_(keptLimit) {}
  CaptureStore(const CaptureStore&) = delete;
  CaptureStore& operator=(const CaptureStore&) = delete;

  // The observer that captures share `id`'s exchanges from now on, by the
  // numbers its relay gives them. What was kept of an earlier run of that
  // share is forgotten: its log starts again.
  std::shared_ptr<ExchangeObserver> observer(const std::string& id);
  void forget(const std::string& id);

  std::optional<CapturedExchange> find(const std::string& id, std::int64_t seq) const;
  // Oldest first.
  std::vector<CapturedExchange> all(const std::string& id) const;
  // What the window marks on each kept request, oldest first, without
  // copying any of them.
  struct Mark {
    std::int64_t seq = 0;
    bool replay = false;
    bool whole = false;  // its head and body were kept whole, so it can be sent again as it was
  };
  struct Marks {
    std::vector<Mark> kept;
    // The number of the newest exchange to end: any up to it that isn't in
    // kept isn't kept. The log shows none newer than this.
    std::int64_t newest = 0;
  };
  Marks marks(const std::string& id) const;
  // The bytes of every kept body together.
  std::size_t keptBytes() const;

 private:
  class Watch;
  // A body as it is kept: the pieces as they came, each copied once; they
  // are joined only when read. Linked into the order while it holds kept
  // bytes.
  struct Kept : boost::intrusive::list_base_hook<> {
    std::vector<std::string> pieces;  // the first `used` hold its bytes; the rest is room
    std::size_t used = 0;
    std::size_t size = 0;
    std::uint64_t total = 0;
    bool dropped = false;
  };
  using Order = boost::intrusive::list<Kept>;  // bodies holding kept bytes, oldest first
  struct Entry {
    std::uint64_t exchange = 0;  // the relay's id, while open
    bool slim = false;           // gave up its bodies and most of its heads
    CapturedExchange x;  // its bodies empty: they are in request and response
    Kept request, response;
  };
  static constexpr std::size_t kSmallPiece = 4096;

  static CapturedExchange copyOf(const Entry& e);
  struct Share {
    std::uint64_t run = 0;  // which observer feeds it; 0 once forgotten
    // Exchanges under way: a few per visitor connection, so a short list
    // searched from the newest beats a tree that allocates for each.
    std::vector<std::unique_ptr<Entry>> open;
    std::size_t slim = 0;  // how many of the open ones are slim
    // Exchanges forgotten while open, newest last: what the relay tells of
    // them later is not taken for a new exchange without its heads.
    std::deque<std::uint64_t> forgotten;
    std::deque<std::unique_ptr<Entry>> done;  // oldest first, at most RequestLog::kKept
    std::int64_t newest = 0;                  // the number of the newest to end
  };

  // With mu_ held. `begins`: told with the exchange's request head.
  Entry* openEntry(Share& share, std::uint64_t run, const Exchange& x, bool begins);
  static std::size_t findOpen(const Share& share, std::uint64_t id);
  static void closeOpen(Share& share, std::size_t at);
  // Makes room for one more open exchange.
  void limitOpen(Share& share);
  void slim(Entry& e);
  void keep(Entry& e, bool request, std::string_view piece);
  void release(Entry& e);
  // Keeps a released entry's room for the next exchange: a busy share
  // otherwise frees and allocates a dozen strings for each request.
  void recycle(std::unique_ptr<Entry> e);
  void makeRoom();

  const std::size_t keptLimit_;
  mutable std::mutex mu_;
  // Each share's feed holds its Share, so that it need not look it up.
  std::map<std::string, std::shared_ptr<Share>> shares_;
  static constexpr std::size_t kSpares = 16;
  std::vector<std::unique_ptr<Entry>> spare_;
  Order order_;
  std::size_t kept_ = 0;
  std::uint64_t runs_ = 0;
};

}  // namespace tunnel
