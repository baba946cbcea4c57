// The shares manager: every live share by id, the server choice, the
// remembered link preferences, and messages for the user.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/link_limits.h"
#include "tunnel/local/target.h"
#include "tunnel/panel/servers.h"
#include "tunnel/prefs.h"
#include "tunnel/relay/exchange_capture.h"
#include "tunnel/share.h"
#include "util/error.h"

namespace app {

// One row of the shares list.
struct shareView {
  std::string ID;
  std::string Host;
  std::string Name;
  std::string Server;
  tunnel::State State;
  std::int64_t Requests = 0;
  // Who may open the link, as set now (as set the last time, for an
  // address not shared now).
  bool Password = false;
  std::vector<std::string> Allow{};
  std::string For{};  // the time limit as set ("2h"); empty: until stopped
  std::optional<std::chrono::system_clock::time_point> Ends{};  // while shared with a time limit
};

class shares {
 public:
  // Over the data directory dir; pick chooses through its saved servers.
  explicit shares(std::string dir);
  // Stops every live share.
  ~shares();
  shares(const shares&) = delete;
  shares& operator=(const shares&) = delete;

  std::string dir;
  std::function<util::Result<tunnel::Server>(const std::string& server)> pick;
  std::function<void(const std::string& level, const std::string& message)> notify;
  // Applied to every new share; tests shorten it.
  tunnel::ShareTiming timing;
  // Where every share's exchanges are kept for the window's inspector; none
  // in terminal mode. A share's go when it stops.
  std::shared_ptr<tunnel::CaptureStore> capture;

  // limits: who may open the link and for how long (anyone, until stopped,
  // unless given); the share stops by itself when its time is up. rewrite:
  // whether the site's own addresses in its answers become the link's.
  [[nodiscard]] util::Result<std::shared_ptr<tunnel::Share>> start(const tunnel::Target& target, const std::string& host,
                                                                   const std::string& server, const std::string& name,
                                                                   LinkLimits limits = {}, bool rewrite = true);
  // Changes who may open a live share's link, at once for new requests; a
  // time limit counts from now. Remembered for the next time.
  [[nodiscard]] util::Status setLimits(const std::string& id, LinkLimits limits);
  // A live share's limits as set now; none when it isn't shared.
  std::optional<LinkLimits> limits(const std::string& id) const;
  void stop(const std::string& id);
  void forget(const std::string& id);
  void stopAll();
  std::shared_ptr<tunnel::Share> get(const std::string& id) const;
  std::vector<shareView> list() const;
  void stopStray();
  tunnel::Servers servers() const;
  tunnel::Prefs prefs() const;
  void say(const std::string& level, const std::string& message) const;

  std::string tunnelsDir() const;
  std::string frpcPath() const;

 private:
  // A live share's limits, read again by its watcher when it saves them.
  struct Limits {
    mutable std::mutex mu;
    LinkLimits value;
    std::optional<std::chrono::system_clock::time_point> ends;
  };
  struct Live {
    std::shared_ptr<tunnel::Share> share;
    std::shared_ptr<Limits> limits;
  };
  // Takes id's share off the live list, only the one with these limits
  // when given; with mu_ held.
  std::shared_ptr<tunnel::Share> unlist(const std::string& id, const Limits* only);
  // Stops a share taken off the live list and forgets what it kept.
  void end(const std::string& id, tunnel::Share& share);
  // Stops each share whose time is up, until the manager ends.
  void keepTime(std::stop_token token);
  void watchTime(std::shared_ptr<Limits> limits, std::optional<std::chrono::seconds> lifetime);

  mutable std::mutex mu_;
  std::mutex changing_;  // held by setLimits
  std::map<std::string, Live> live_;
  std::set<std::string> reserved_;  // ids between their checks and going live
  struct Watcher {
    std::jthread thread;  // waits for its share to settle
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Watcher> watchers_;
  std::condition_variable_any timeChanged_;
  std::uint64_t timeChanges_ = 0;  // under mu_
  // Started with the first time limit; last, so that it ends first.
  std::jthread timekeeper_;
};

std::unique_ptr<shares> newShares(const std::string& dir);

// The frpc checksum the built-in sources file pins, or empty.
std::string frpcPin();

}  // namespace app
