// What a relay tells about each exchange it handles (one request and its
// answer), as it happens: the request log is told of each exchange's end;
// an inspector can follow all of it.
//
// Calls come on the I/O thread, in the exchange's order, and must not
// block. The views they pass last only for the call.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace tunnel {

struct Exchange {
  std::uint64_t id = 0;  // increasing per relay, from 1
  std::chrono::system_clock::time_point started;
  std::string_view method{};
  std::string_view target{};  // as received
  // The address the tunnel server saw the visitor come from (the last
  // X-Forwarded-For entry it appended); empty when not known, or when no
  // observer wants heads.
  std::string_view visitor{};
  bool replay = false;  // sent again from the window, not by a visitor
};

struct ExchangeEnd {
  // The exchange's number in its share's request log, the one the capture,
  // the inspector and the window know it by: given by the relay as the
  // exchange ends, counting from 1, so the log's numbers follow its order.
  std::int64_t seq = 0;
  int status = 0;  // of the answer the visitor got; 0 when none was written
  std::uint64_t requestBytes = 0;   // of the request's body, passed to the site
  std::uint64_t responseBytes = 0;  // of the answer's body, passed to the visitor
  std::chrono::milliseconds duration{0};

  // The status shown for the exchange: one that got no answer is shown as 200.
  int shownStatus() const { return status == 0 ? 200 : status; }
};

class ExchangeObserver {
 public:
  // What an observer is told besides each exchange's end. Fixed for its
  // life: nothing more is done for an exchange than some observer wants.
  struct Wants {
    bool heads = false;
    bool bodies = false;
    // Of each body, the leading bytes wanted; the rest is only counted
    // (ExchangeEnd), which lets the relay pass it without reading it.
    std::uint64_t bodyBytes = std::numeric_limits<std::uint64_t>::max();
  };

  virtual ~ExchangeObserver() = default;
  virtual Wants wants() const { return {}; }

  // The request's header as the visitor sent it and as the site got it
  // (empty when it didn't go to the site: refused, or unsound).
  virtual void requestHead(const Exchange&, std::string_view /*received*/, std::string_view /*sent*/) {}
  // Pieces of the body's first Wants::bodyBytes bytes, or a little more.
  virtual void requestBody(const Exchange&, std::string_view /*piece*/) {}
  // The answer's header as the site sent it (empty for the relay's own
  // answers) and as the visitor got it.
  virtual void responseHead(const Exchange&, std::string_view /*fromSite*/, std::string_view /*toVisitor*/) {}
  virtual void responseBody(const Exchange&, std::string_view /*piece*/) {}
  virtual void ended(const Exchange&, const ExchangeEnd&) = 0;
};

// The observers of one relay at one moment, with what they want together.
struct ExchangeObservers {
  std::vector<std::shared_ptr<ExchangeObserver>> all;  // the relay's request log first
  ExchangeObserver::Wants wants;

  explicit ExchangeObservers(std::vector<std::shared_ptr<ExchangeObserver>> observers) : all(std::move(observers)) {
    for (const auto& o : all) {
      const auto w = o->wants();
      wants.heads = wants.heads || w.heads;
      if (w.bodies) wants.bodyBytes = wants.bodies ? std::max(wants.bodyBytes, w.bodyBytes) : w.bodyBytes;
      wants.bodies = wants.bodies || w.bodies;
    }
  }
  // Tells each observer of an exchange's end, the request log last: what the
  // log shows, every other observer has by then.
  void ended(const Exchange& x, const ExchangeEnd& end) const {
    for (auto o = all.rbegin(); o != all.rend(); ++o) (*o)->ended(x, end);
  }
};

}  // namespace tunnel
