#include "tunnel/share.h"

#include <thread>

#include "platform/free_memory.h"
#include "tunnel/client/frpc_install.h"
#include "tunnel/local/check_local.h"
#include "tunnel/relay/relay.h"
#include "tunnel/relay/rules.h"
#include "util/time_text.h"

namespace tunnel {
namespace {

std::string now() { return util::rfc3339(std::chrono::system_clock::now()); }

// Runs the registered clean-ups in reverse order on every way out.
class Cleanups {
 public:
  ~Cleanups() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
  }
  void add(std::function<void()> step) { steps_.push_back(std::move(step)); }

 private:
  std::vector<std::function<void()>> steps_;
};

}  // namespace

std::string_view statusText(ShareStatus status) {
  switch (status) {
    case ShareStatus::None: return "";
    case ShareStatus::Starting: return "starting";
    case ShareStatus::Online: return "online";
    case ShareStatus::Reconnecting: return "reconnecting";
    case ShareStatus::Error: return "error";
    case ShareStatus::Idle: return "idle";
  }
  return "";
}

void Share::SetAccess(Access next) {
  std::lock_guard applying(accessMu_);
  std::shared_ptr<Relay> relay;
  {
    std::lock_guard lock(mu_);
    access = next;
    relay = relay_;
  }
  // Not under mu_: the relay's I/O thread may be asking the share for its link.
  if (relay) relay->setAccess(std::move(next));
}

util::Status Share::Replay(std::string head, std::string body) {
  std::shared_ptr<Relay> relay;
  {
    std::lock_guard lock(mu_);
    relay = relay_;
  }
  if (!relay) return util::fail("the share is not running");
  return relay->replay(std::move(head), std::move(body));
}

std::string connectedAgainMessage(const std::string& label) { return "The link for " + label + " is connected again."; }

std::string pauseText(std::chrono::milliseconds pause) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(pause).count();
  if (secs < 60) return std::to_string(secs) + "s";
  return std::to_string(secs / 60) + "m" + std::to_string(secs % 60) + "s";
}

Share::~Share() {
  // The last owner may be the share's own thread, on its way out.
  if (task_.joinable()) {
    if (task_.get_id() == std::this_thread::get_id()) {
      task_.detach();
    } else {
      task_.join();
    }
  }
}

void Share::Start() {
  {
    std::lock_guard lock(mu_);
    cancel_.emplace();
    done_ = false;
    st_ = tunnel::State{.Status = ShareStatus::Starting};
  }
  std::lock_guard taskLock(taskMu_);
  task_ = std::thread([self = shared_from_this(), token = cancel_->get_token()] {
    self->run(token);
    {
      std::lock_guard lock(self->mu_);
      self->done_ = true;
    }
    self->changed_.notify_all();
  });
}

util::Status Share::Wait() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return settled_; });
  if (firstErr_) return std::unexpected(*firstErr_);
  return {};
}

void Share::Stop() {
  {
    std::unique_lock lock(mu_);
    if (!cancel_) return;
    cancel_->request_stop();
    changed_.wait(lock, [&] { return done_; });
    st_ = tunnel::State{.Status = ShareStatus::Idle};
  }
  std::lock_guard lock(taskMu_);
  if (task_.joinable() && task_.get_id() != std::this_thread::get_id()) task_.join();
}

void Share::Kill() {
  std::lock_guard lock(mu_);
  killed_ = true;  // a client started from now on goes at once too
  for (const auto& p : {proc_, connecting_}) {
    if (p) p->Kill();
  }
}

tunnel::State Share::State() const {
  tunnel::State st;
  {
    std::lock_guard lock(mu_);
    st = st_;
  }
  st.Download = meter_.read();
  return st;
}

std::shared_ptr<Process> Share::Client() const {
  std::lock_guard lock(mu_);
  return proc_;
}

void Share::set(const std::function<void(tunnel::State&)>& change) {
  std::lock_guard lock(mu_);
  change(st_);
}

void Share::settle(std::optional<util::Error> err) {
  {
    std::lock_guard lock(mu_);
    if (settled_) return;
    settled_ = true;
    firstErr_ = std::move(err);
  }
  changed_.notify_all();
}

void Share::fail(const util::Error& err) {
  set([&](tunnel::State& s) { s = tunnel::State{.Status = ShareStatus::Error, .Error = err.message}; });
  settle(err);
}

void Share::online(const std::string& url) {
  set([&](tunnel::State& s) { s = tunnel::State{.Status = ShareStatus::Online, .URL = url, .Since = now()}; });
  settle(std::nullopt);
  // Online, a share only waits: what its start used is free now.
  platform::returnFreeMemory();
}

void Share::say(const std::string& level, const std::string& message) const {
  if (setup.Log) setup.Log(level, message);
}

bool Share::pause(std::stop_token stop, std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !changed_.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
}

Readiness Share::startClient(std::stop_token stop, const std::string& bin, const std::string& config) {
  std::weak_ptr<Share> weak = weak_from_this();
  Events events;
  events.Lost = [weak] {
    const auto self = weak.lock();
    if (!self) return;
    self->set([](tunnel::State& s) {
      s.Status = ShareStatus::Reconnecting;
      s.Since.clear();
    });
    self->say("warn", "The link for " + self->Label + " lost its connection; reconnecting\u2026");
  };
  events.Reconnected = [weak] {
    const auto self = weak.lock();
    if (!self) return;
    self->online(self->State().URL);
    self->say("ok", connectedAgainMessage(self->Label));
  };
  auto started = Process::Start(bin, config, std::move(events));
  if (!started) return {.failure = started.error().message};
  const auto& p = *started;
  {
    std::lock_guard lock(mu_);
    connecting_ = p;
    if (killed_) p->Kill();
  }
  // A stop ends the wait at once: Ctrl+C must not wait out the client.
  Readiness readiness = p->WaitReady(timing.readiness, stop);
  if (!readiness.ready || stop.stop_requested()) {
    p->Stop();
    std::lock_guard lock(mu_);
    connecting_.reset();
    return {.failure = readiness.ready ? "" : std::move(readiness.failure)};
  }
  std::lock_guard lock(mu_);
  connecting_.reset();
  proc_ = p;
  return readiness;
}

void Share::run(std::stop_token stop) {
  std::shared_ptr<Relay> relay;  // outlives the clean-ups that close it
  Cleanups cleanups;
  cleanups.add([this] { settle(ErrStopped()); });

  // The panel's first answers are on their way while the target is checked
  // and the relay starts.
  auto answers = std::make_unique<PanelAnswers>(setup.server, setup.Name, stop);
  if (const auto local = CheckLocal(Target); !local) return fail(local.error());
  relay = newRelay(Target, Host, Requests, [this] { return State().URL; });
  for (const auto& o : observers) relay->observe(o);
  relay->rewriteAddresses(rewrite);
  std::unique_lock applying(accessMu_);
  relay->setAccess([&] {
    std::lock_guard lock(mu_);
    return access;
  }());
  const auto port = relay->start();
  if (!port) return fail(util::fail("couldn't start the local relay: " + port.error().message).error());
  {
    std::lock_guard lock(mu_);
    relay_ = relay;
  }
  applying.unlock();
  cleanups.add([this, &relay] {
    {
      std::lock_guard lock(mu_);
      relay_.reset();
    }
    relay->close();
  });
  cleanups.add([this] {
    if (const auto p = Client()) p->Stop();
  });

  Setup s = setup;
  s.LocalPort = *port;
  s.stop = stop;
  s.meter = &meter_;
  const auto start = [&](const std::string& bin, const std::string& config) { return startClient(stop, bin, config); };
  const auto stopped = [&] { return stop.stop_requested(); };

  const auto first = Connect(s, start, stopped, std::move(answers));
  if (stop.stop_requested()) return;
  if (!first) return fail(first.error());
  const std::string url = first->client.URL;
  online(url);

  for (std::size_t k = 0; !stop.stop_requested();) {
    if (const auto p = Client()) {
      if (!p->WaitDone(stop, std::chrono::hours(24 * 365))) return;
      std::lock_guard lock(mu_);
      proc_.reset();
    }
    const auto d = timing.pauses[std::min(k, timing.pauses.size() - 1)];
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(d * timing.scale);
    set([&](tunnel::State& st) {
      st.Status = ShareStatus::Reconnecting;
      st.Since.clear();
      st.Retry = util::rfc3339(std::chrono::system_clock::now() +
                               std::chrono::duration_cast<std::chrono::system_clock::duration>(wait));
    });
    say("warn", "The tunnel client for " + Label + " stopped; trying again in " + pauseText(d) + "\u2026");
    if (!pause(stop, wait)) return;
    const auto again = Connect(s, start, stopped);
    if (again) {
      online(url);
      say("ok", connectedAgainMessage(Label));
      k = 0;
      continue;
    }
    if (stop.stop_requested() || again.error().is(util::ErrorKind::Stopped)) return;
    set([&](tunnel::State& st) { st.Error = again.error().message; });
    say("warn", again.error().message);
    ++k;
  }
}

}  // namespace tunnel
