// The shares manager: every live share by id, the server choice, the
// remembered link preferences, and messages for the user.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

  // access: who may open the link (anyone unless given).
  [[nodiscard]] util::Result<std::shared_ptr<tunnel::Share>> start(const tunnel::Target& target, const std::string& host,
                                                                   const std::string& server, const std::string& name,
                                                                   tunnel::Access access = {});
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
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<tunnel::Share>> live_;
  std::set<std::string> reserved_;  // ids between their checks and going live
  struct Watcher {
    std::jthread thread;  // waits for its share to settle
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Watcher> watchers_;
};

std::unique_ptr<shares> newShares(const std::string& dir);

// The frpc checksum the built-in sources file pins, or empty.
std::string frpcPin();

}  // namespace app
