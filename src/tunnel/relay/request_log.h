// The numbered history of the public requests one share's relay handled,
// bounded to the newest entries.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "tunnel/relay/exchange_observer.h"

namespace tunnel {

struct Entry {
  std::int64_t Seq = 0;
  std::string Time;  // HH:MM:SS, local, when the request arrived
  std::string Method;
  std::string Path;
  int Status = 0;
  std::int64_t Ms = 0;

  bool operator==(const Entry&) const = default;
};

// All six keys, always: seq, time, method, path, status, ms.
void to_json(nlohmann::ordered_json& j, const Entry& e);
void to_json(nlohmann::json& j, const Entry& e);

class RequestLog {
 public:
  static constexpr std::size_t kKept = 200;

  RequestLog() = default;
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Keeps an entry numbered by the relay (ExchangeEnd::seq), above every
  // entry before it.
  void add(Entry entry);
  // Copies of the kept entries numbered above `after`, oldest first, and the
  // number of the newest entry (0 while empty).
  std::pair<std::vector<Entry>, std::int64_t> Since(std::int64_t after) const;

 private:
  mutable std::mutex mu_;
  std::int64_t seq_ = 0;
  std::deque<Entry> entries_;
};

// The relay's observer that writes one entry per exchange to `log`: its
// number, the time it began, its method, its target cut to 300 bytes, its
// shown status and how long it took.
std::shared_ptr<ExchangeObserver> logExchanges(std::shared_ptr<RequestLog> log);

}  // namespace tunnel
