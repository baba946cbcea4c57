// One running frpc, followed through its console log.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"
#include "tunnel/client/client_log.h"
#include "util/error.h"

namespace tunnel {

struct Events {
  std::function<void()> Reconnected;  // the proxy is up again after the first time
  std::function<void()> Lost;         // after the first start, the connection to the server is gone
};

// How a wait for the tunnel client's proxy ended.
struct Readiness {
  bool ready = false;
  std::string failure{};  // why it can't come up; empty when it may yet
};

class Process {
 public:
  // Starts bin -c config in a process group of its own, its output in one pipe.
  [[nodiscard]] static util::Result<std::shared_ptr<Process>> Start(const std::string& bin, const std::string& config,
                                                                    Events events);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Ready once the proxy is up; not ready, with no failure, when limit
  // passed or stop was asked for; not ready, with the last error or "the
  // tunnel client stopped", when the client exited first or refused to
  // start its proxy.
  Readiness WaitReady(std::chrono::milliseconds limit, std::stop_token stop = {});
  // Whether the client has exited (its output read and pid file removed).
  bool Done() const;
  // Waits until Done, the time passes or stop is requested; returns Done().
  bool WaitDone(std::stop_token stop, std::chrono::milliseconds limit);
  // The newest error line without its log prefix.
  std::string Err() const;
  // Kills the client and waits at most 5 s for it to be gone.
  void Stop();
  // Kills the client and whatever it started, without waiting.
  void Kill();

  pid_t pid() const { return pid_; }

 private:
  Process(pid_t pid, platform::UniqueFd fd, std::string pidFile, Events events);
  void read();
  void wait();
  void handle(const std::string& line);

  const pid_t pid_;
  const platform::UniqueFd fd_;  // the read end of the client's output
  const std::string pidFile_;
  const Events events_;
  mutable std::mutex mu_;
  std::condition_variable_any changed_;
  ClientLog log_;
  bool done_ = false;
  bool readerDone_ = false;
  // Each ends by itself once the client is gone: neither takes a stop token.
  std::jthread reader_;
  std::jthread waiter_;
};

// Process ids of frpc clients that an earlier run left behind; removes every
// pid file in dir. Clients of running instances of the app are left alone.
std::vector<int> StrayClients(const std::string& bin, const std::string& dir);

}  // namespace tunnel
