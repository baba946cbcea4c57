#include "tunnel/relay/request_log.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "tunnel/relay/rules.h"
#include "util/time_text.h"

namespace tunnel {

void to_json(nlohmann::ordered_json& j, const Entry& e) {
  j = nlohmann::ordered_json{{"seq", e.Seq},       {"time", e.Time},     {"method", e.Method},
                             {"path", e.Path},     {"status", e.Status}, {"ms", e.Ms}};
}

void to_json(nlohmann::json& j, const Entry& e) {
  j = nlohmann::json{{"seq", e.Seq},   {"time", e.Time},     {"method", e.Method},
                     {"path", e.Path}, {"status", e.Status}, {"ms", e.Ms}};
}

void RequestLog::add(Entry entry) {
  std::lock_guard lock(mu_);
  seq_ = std::max(seq_, entry.Seq);
  entries_.push_back(std::move(entry));
  // A deque drops the oldest in constant time and releases its storage
  // block by block, so a busy link never copies the whole log.
  if (entries_.size() > kKept) entries_.pop_front();
}

std::pair<std::vector<Entry>, std::int64_t> RequestLog::Since(std::int64_t after) const {
  std::lock_guard lock(mu_);
  std::vector<Entry> out;
  for (const Entry& e : entries_) {
    if (e.Seq > after) out.push_back(e);
  }
  return {std::move(out), seq_};
}

namespace {

class LogExchanges : public ExchangeObserver {
 public:
  explicit LogExchanges(std::shared_ptr<RequestLog> log) : log_(std::move(log)) {}
  void ended(const Exchange& x, const ExchangeEnd& end) override {
    log_->add(Entry{end.seq, util::timeOfDay(x.started), loggedPath(x.method), loggedPath(x.target),
                    end.shownStatus(), end.duration.count()});
  }

 private:
  std::shared_ptr<RequestLog> log_;
};

}  // namespace

std::shared_ptr<ExchangeObserver> logExchanges(std::shared_ptr<RequestLog> log) {
  return std::make_shared<LogExchanges>(std::move(log));
}

}  // namespace tunnel
