/*
 * Records what a relay tells of each exchange and hands out copies of the finished ones. A Watch
 * turns each call into a change of one entry: openEntry finds or makes it, keep adds body bytes,
 * and ended moves it from the share's open list to its done list, which is the only one the
 * readers look at. Feeds and readers share the store under one mutex. A run number tells a share's
 * present feed from older ones, and a body must be released, which takes it out of the shared
 * budget, before its entry is reused or destroyed.
 */
#include "tunnel/relay/exchange_capture.h"

#include <algorithm>

namespace tunnel {

namespace {

// A head as kept: whole lines up to kHeadKept, then the blank line, so that
// a visitor's (or a site's) huge header can't make the store grow past
// what its bodies are allowed. Written over `out`, reusing its room; true
// when the head was cut.
bool keepCapped(std::string& out, std::string_view head, std::size_t limit = CaptureStore::kHeadKept) {
  if (head.size() <= limit) {
    out.assign(head);
    return false;
  }
  // A line end found at limit - 4 or before leaves room for its own two bytes and the blank line's
  // two: with 1024 it starts at 1020 at most, so 1022 bytes are kept and 1024 written. When the
  // first line alone is too long nothing but the blank line is left. The limit must be at least 4,
  // or the subtraction wraps.
  const auto cut = head.rfind("\r\n", limit - 4);
  out.assign(head.substr(0, cut == std::string_view::npos ? 0 : cut + 2));
  out += "\r\n";
  return true;
}

}  // namespace

// One share's feed: the relay's calls for one run of the share.
class CaptureStore::Watch : public ExchangeObserver {
 public:
  Watch(std::shared_ptr<CaptureStore> store, std::shared_ptr<Share> share, std::uint64_t run)
      : store_(std::move(store)), share_(std::move(share)), run_(run) {}

  Wants wants() const override { return {.heads = true, .bodies = true, .bodyBytes = kBodyKept}; }

  void requestHead(const Exchange& x, std::string_view received, std::string_view sent) override {
    std::lock_guard lock(store_->mu_);
    if (Entry* e = store_->openEntry(*share_, run_, x, true)) {
      // Both results are taken before they are joined: inside the || below, a cut first head would
      // skip the call that writes the second. The old flag is kept too, as openEntry may have set
      // it for a head that came late.
      const bool receivedCut = keepCapped(e->x.requestReceived, received);
      const bool sentCut = keepCapped(e->x.requestSent, sent);
      e->x.requestCut = e->x.requestCut || receivedCut || sentCut;
    }
  }
  void requestBody(const Exchange& x, std::string_view piece) override {
    std::lock_guard lock(store_->mu_);
    if (Entry* e = store_->openEntry(*share_, run_, x, false)) store_->keep(*e, true, piece);
  }
  void responseHead(const Exchange& x, std::string_view fromSite, std::string_view toVisitor) override {
    std::lock_guard lock(store_->mu_);
    if (Entry* e = store_->openEntry(*share_, run_, x, false)) {
      // The results are not needed: only a cut request head stops a request from being sent again.
      keepCapped(e->x.responseFromSite, fromSite);
      keepCapped(e->x.responseToVisitor, toVisitor);
    }
  }
  void responseBody(const Exchange& x, std::string_view piece) override {
    std::lock_guard lock(store_->mu_);
    if (Entry* e = store_->openEntry(*share_, run_, x, false)) store_->keep(*e, false, piece);
  }
  void ended(const Exchange& x, const ExchangeEnd& end) override {
    std::lock_guard lock(store_->mu_);
    Share& share = *share_;
    // Done before the entry is looked up, so that the end of a forgotten exchange is counted as
    // well. A feed of an older run must not move the number.
    if (share.run == run_) share.newest = std::max(share.newest, end.seq);
    Entry* e = store_->openEntry(share, run_, x, false);
    if (e == nullptr) {
      std::erase(share.forgotten, x.id);
      return;
    }
    // The slim count covers open entries only, and this one is about to leave them.
    if (e->slim) --share.slim;
    e->x.seq = end.seq;
    e->x.status = end.shownStatus();
    e->x.ms = end.duration.count();
    // Past what is kept the relay only counts.
    e->request.total = std::max(e->request.total, end.requestBytes);
    e->response.total = std::max(e->response.total, end.responseBytes);
    // Looked up after openEntry, which may have shifted places in the list. The entry is there,
    // since openEntry has just returned it.
    const std::size_t at = findOpen(share, x.id);
    share.done.push_back(std::move(share.open[at]));
    closeOpen(share, at);
    while (share.done.size() > RequestLog::kKept) {
      // Release comes first: recycle zeroes the sizes or destroys the entry, and the budget would
      // then keep counting its bytes and the order keep a link to it.
      store_->release(*share.done.front());
      store_->recycle(std::move(share.done.front()));
      share.done.pop_front();
    }
  }

 private:
  std::shared_ptr<CaptureStore> store_;
  const std::shared_ptr<Share> share_;
  const std::uint64_t run_;
};

std::shared_ptr<ExchangeObserver> CaptureStore::observer(const std::string& id) {
  std::uint64_t run = 0;
  std::shared_ptr<Share> share;
  {
    std::lock_guard lock(mu_);
    // The Share object is reused for the same id, so an older feed still points at it; its calls
    // are turned away because its run no longer matches.
    auto& slot = shares_[id];
    if (!slot) slot = std::make_shared<Share>();
    share = slot;
    for (auto& e : share->open) release(*e);
    for (auto& e : share->done) release(*e);
    // Counts from 1 across the whole store, so 0 can mark a forgotten share and no two feeds have
    // the same run.
    run = ++runs_;
    share->open.clear();
    share->slim = 0;
    share->forgotten.clear();
    share->done.clear();
    share->run = run;
  }
  // The feed owns the store as well, so the store lives as long as any feed. It must itself be
  // held by a shared_ptr, or shared_from_this throws.
  return std::make_shared<Watch>(shared_from_this(), std::move(share), run);
}

void CaptureStore::forget(const std::string& id) {
  std::lock_guard lock(mu_);
  const auto it = shares_.find(id);
  if (it == shares_.end()) return;
  Share& share = *it->second;
  for (auto& e : share.open) release(*e);
  for (auto& e : share.done) release(*e);
  // Its feed may still hold it: it takes nothing more.
  share.run = 0;
  share.open.clear();
  share.slim = 0;
  share.forgotten.clear();
  share.done.clear();
  // Last, because `share` refers to an object this map entry may be the only owner of.
  shares_.erase(it);
}

std::optional<CapturedExchange> CaptureStore::find(const std::string& id, std::int64_t seq) const {
  std::lock_guard lock(mu_);
  const auto it = shares_.find(id);
  if (it == shares_.end()) return std::nullopt;
  // Exchanges still open are not found: they get their number only when they end.
  for (const auto& e : it->second->done) {
    if (e->x.seq == seq) return copyOf(*e);
  }
  return std::nullopt;
}

std::vector<CapturedExchange> CaptureStore::all(const std::string& id) const {
  std::lock_guard lock(mu_);
  std::vector<CapturedExchange> out;
  if (const auto it = shares_.find(id); it != shares_.end()) {
    for (const auto& e : it->second->done) out.push_back(copyOf(*e));
  }
  return out;
}

CaptureStore::Marks CaptureStore::marks(const std::string& id) const {
  std::lock_guard lock(mu_);
  Marks out;
  if (const auto it = shares_.find(id); it != shares_.end()) {
    out.newest = it->second->newest;
    for (const auto& e : it->second->done) {
      // Whole needs all three: a 100,000 byte body is not dropped, but its kept size of 65,536
      // differs from its total.
      out.kept.push_back({e->x.seq, e->x.replay,
                          !e->x.requestCut && !e->request.dropped && e->request.size == e->request.total});
    }
  }
  return out;
}

std::size_t CaptureStore::keptBytes() const {
  std::lock_guard lock(mu_);
  return kept_;
}

CaptureStore::Entry* CaptureStore::openEntry(Share& share, std::uint64_t run, const Exchange& x, bool begins) {
  // Forgotten, or fed by a newer run of the share.
  if (share.run != run) return nullptr;
  auto& open = share.open;
  if (const std::size_t at = findOpen(share, x.id); at < open.size()) return open[at].get();
  if (std::ranges::find(share.forgotten, x.id) != share.forgotten.end()) return nullptr;
  // Called before the new entry is added, so the limits hold once it is in.
  limitOpen(share);
  std::unique_ptr<Entry> e;
  if (spare_.empty()) {
    e = std::make_unique<Entry>();
  } else {
    e = std::move(spare_.back());
    spare_.pop_back();
  }
  e->exchange = x.id;
  e->x.started = x.started;
  e->x.method.assign(x.method.substr(0, kTextKept));
  e->x.target.assign(x.target.substr(0, kTextKept));
  e->x.methodBytes = x.method.size();
  e->x.targetBytes = x.target.size();
  e->x.visitor.assign(x.visitor);
  e->x.replay = x.replay;
  // Its head went by unseen: what is kept can't be sent again as it was.
  e->x.requestCut = !begins;
  // Entries are moved only by pointer: the order list links the bodies inside them by address, and
  // callers hold the Entry pointer while this vector grows.
  open.push_back(std::move(e));
  return open.back().get();
}

void CaptureStore::limitOpen(Share& share) {
  auto& open = share.open;
  // Goes by the smallest id, not by place, since closeOpen shuffles the list. Returns open.size()
  // when nothing fits.
  const auto oldest = [&](bool slimToo) {
    std::size_t found = open.size();
    for (std::size_t at = 0; at < open.size(); ++at) {
      if ((slimToo || !open[at]->slim) && (found == open.size() || open[at]->exchange < open[found]->exchange)) {
        found = at;
      }
    }
    return found;
  };
  // At 256 full entries the oldest full one is slimmed, so the next makes 256 again.
  if (open.size() - share.slim >= kOpenLimit) {
    slim(*open[oldest(false)]);
    ++share.slim;
  }
  // That is 256 * 16 = 4096 open exchanges, slim or not; at that number the oldest is given up
  // altogether.
  if (open.size() < kOpenLimit * kSlimPerOpen) return;
  const std::size_t at = oldest(true);
  if (open[at]->slim) --share.slim;
  share.forgotten.push_back(open[at]->exchange);
  if (share.forgotten.size() > kOpenLimit) share.forgotten.pop_front();
  release(*open[at]);
  recycle(std::move(open[at]));
  closeOpen(share, at);
}

void CaptureStore::slim(Entry& e) {
  release(e);
  for (Kept* body : {&e.request, &e.response}) {
    // Frees the strings rather than keeping their room. The total stays, and `dropped` makes keep
    // only count from now on.
    body->pieces = {};
    body->used = 0;
    body->size = 0;
    body->dropped = true;
  }
  CapturedExchange& x = e.x;
  for (std::string* head : {&x.requestReceived, &x.requestSent, &x.responseFromSite, &x.responseToVisitor}) {
    if (head->size() <= kSlimHead) continue;
    // Cut into a new string, because the view passed in is of *head itself and writing over it
    // would keep its large room. The caller counts the entry as slim.
    std::string kept;
    const bool cut = keepCapped(kept, *head, kSlimHead);
    *head = std::move(kept);
    if (cut && (head == &x.requestReceived || head == &x.requestSent)) x.requestCut = true;
  }
  e.slim = true;
}

// Where exchange `id` stands in the open list; its size when not there.
// Searched from the newest, as calls mostly are about recent exchanges.
std::size_t CaptureStore::findOpen(const Share& share, std::uint64_t id) {
  for (std::size_t at = share.open.size(); at-- > 0;) {
    if (share.open[at]->exchange == id) return at;
  }
  return share.open.size();
}

// Takes the emptied place `at` out of the open list; the order of the rest
// doesn't matter.
void CaptureStore::closeOpen(Share& share, std::size_t at) {
  share.open[at] = std::move(share.open.back());
  share.open.pop_back();
}

void CaptureStore::recycle(std::unique_ptr<Entry> e) {
  if (spare_.size() >= kSpares) return;
  CapturedExchange& x = e->x;
  for (std::string* text : {&x.method, &x.target, &x.visitor, &x.requestReceived, &x.requestSent,
                            &x.responseFromSite, &x.responseToVisitor}) {
    // Clearing keeps each string's room, which is what a spare entry is for. `started` is left
    // alone, as openEntry sets it each time.
    text->clear();
  }
  x.seq = 0;
  x.methodBytes = x.targetBytes = 0;
  x.status = 0;
  x.ms = 0;
  x.replay = false;
  x.requestCut = false;
  e->exchange = 0;
  e->slim = false;
  for (Kept* body : {&e->request, &e->response}) {
    // The first piece's room is kept for the next body, when small.
    if (body->pieces.size() > 1) body->pieces.resize(1);
    if (!body->pieces.empty() && body->pieces[0].capacity() > kSmallPiece) body->pieces.clear();
    body->used = 0;
    body->size = 0;
    body->total = 0;
    body->dropped = false;
  }
  spare_.push_back(std::move(e));
}

CapturedExchange CaptureStore::copyOf(const Entry& e) {
  CapturedExchange out = e.x;
  for (auto [from, to] : {std::pair{&e.request, &out.requestBody}, std::pair{&e.response, &out.responseBody}}) {
    to->kept.reserve(from->size);
    // Only the first `used` pieces belong to this body; one past them may hold bytes of an earlier
    // exchange.
    for (std::size_t i = 0; i < from->used; ++i) to->kept += from->pieces[i];
    to->total = from->total;
    to->dropped = from->dropped;
  }
  return out;
}

void CaptureStore::keep(Entry& e, bool request, std::string_view piece) {
  Kept& body = request ? e.request : e.response;
  // Counted before the checks, so a dropped or full body still learns its true length.
  body.total += piece.size();
  if (body.dropped || body.size >= kBodyKept) return;
  // A body coming as 40,000, 40,000 and 20,000 bytes is kept as 40,000 and 25,536, which makes
  // 65,536; the third piece is only counted.
  const std::size_t take = std::min(piece.size(), kBodyKept - body.size);
  // Small pieces (a body trickled in bytes) join the last one, so that a
  // kept body holds a few strings, not one per byte.
  if (body.used > 0 && body.pieces[body.used - 1].size() < kSmallPiece) {
    body.pieces[body.used - 1].append(piece.substr(0, take));
  } else if (body.used < body.pieces.size()) {
    body.pieces[body.used++].assign(piece.substr(0, take));
  } else {
    body.pieces.emplace_back(piece.substr(0, take));
    ++body.used;
  }
  body.size += take;
  kept_ += take;
  // Linked at its first piece and not moved later, so a body's age is that of its beginning.
  if (!body.is_linked()) order_.push_back(body);
  // The body just added to can itself be the oldest and lose its pieces, so nothing may use them
  // after this call.
  makeRoom();
}

void CaptureStore::release(Entry& e) {
  for (Kept* body : {&e.request, &e.response}) {
    // Only linked bodies are counted in kept_, so releasing an entry twice takes its bytes off
    // once.
    if (!body->is_linked()) continue;
    kept_ -= body->size;
    order_.erase(order_.iterator_to(*body));
  }
}

void CaptureStore::makeRoom() {
  // With a limit of 150,000, three bodies of 65,536 make 196,608; letting the oldest go leaves
  // 131,072 and the loop ends. Reaching the limit exactly is allowed.
  while (kept_ > keptLimit_ && !order_.empty()) {
    Kept& body = order_.front();
    order_.pop_front();
    kept_ -= body.size;
    body.pieces = {};
    body.used = 0;
    body.size = 0;
    body.dropped = true;
  }
}

}  // namespace tunnel
