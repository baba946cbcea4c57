/*
 * Keeps the live shares of one data directory, and ends them on request, when their time is up or
 * when the manager goes. start() reserves the address, replaces a share already live there, lists
 * the new one and leaves a watcher thread to save its preference once it has connected. A single
 * timekeeper thread ends shares with a time limit. mu_ guards the live list, the reservations and
 * the watchers; each share's limits have a mutex of their own, taken second where both are held.
 * Shares are stopped with mu_ released.
 */
#include "app/shares.h"

#include <signal.h>

#include <thread>

#include "company/company.h"
#include "platform/clean_path.h"
#include "sources/sources.h"
#include "tunnel/client/process.h"
#include "tunnel/panel/names.h"
#include "tunnel/relay/rules.h"
#include "util/defer.h"

namespace app {
namespace {

std::string join(const std::string& dir, const std::string& name) { return platform::joinPath({dir, name}); }

}  // namespace

// A manifest that doesn't parse gives an empty string, not an error.
std::string frpcPin() {
  const auto manifest = sources::Parse(company::Expand(sources::builtInSources), "built in");
  if (!manifest) return "";
  return sources::PinnedChecksum({*manifest}, "frpc-linux_amd64");
}

shares::shares(std::string d) : dir(std::move(d)) {
  // Holds this, which stays valid because the manager can be neither copied nor moved.
  pick = [this](const std::string& server) { return servers().Pick(server, join(dir, "device.key")); };
}

shares::~shares() {
  stopAll();
  // Every share has settled now, so each watcher ends at once.
  std::lock_guard lock(mu_);
  // Destroying a jthread joins it. The watcher's body doesn't take mu_, so joining with it held
  // doesn't block on this lock.
  watchers_.clear();
}

std::unique_ptr<shares> newShares(const std::string& dir) { return std::make_unique<shares>(dir); }

std::string shares::tunnelsDir() const { return join(dir, "tunnels"); }
std::string shares::frpcPath() const { return join(join(dir, "tools"), "frpc"); }
tunnel::Servers shares::servers() const { return tunnel::Servers(join(dir, "servers.json")); }
tunnel::Prefs shares::prefs() const { return tunnel::Prefs(join(dir, "share.json")); }

void shares::say(const std::string& level, const std::string& message) const {
  if (notify) notify(level, message);
}

// Returns without waiting for the connection; the caller follows the share's state, and the
// watcher does the waiting. A bad name or an address already being started fails before a running
// share is touched.
util::Result<std::shared_ptr<tunnel::Share>> shares::start(const tunnel::Target& target, const std::string& host,
                                                           const std::string& server, const std::string& name,
                                                           LinkLimits limits, bool rewrite) {
  const std::string link = TRY(tunnel::CheckName(name));
  const std::string id = tunnel::targetText(target);
  std::shared_ptr<tunnel::Share> running;
  {
    std::lock_guard lock(mu_);
    const auto it = live_.find(id);
    // A second start of the same address while one is getting ready is refused.
    if (reserved_.contains(id) ||
        (it != live_.end() && it->second.share->State().Status == tunnel::ShareStatus::Starting)) {
      return util::fail(id + " is already being connected to its link: wait a moment");
    }
    if (it != live_.end()) running = it->second.share;
    // From here until start() returns, another start of this address fails, even while the old
    // share is off the live list and the new one isn't on it yet.
    reserved_.insert(id);
  }
  // Runs on each way out, a failed pick included; otherwise the address would be refused from then
  // on.
  const util::Defer release([&] {
    std::lock_guard lock(mu_);
    reserved_.erase(id);
  });
  // Called with mu_ free, since stop() locks it. The old share is gone before the server is
  // picked, so a failed pick leaves the address unshared.
  if (running) stop(id);

  const auto picked = pick(server);
  if (!picked) return std::unexpected(picked.error());

  auto share = std::make_shared<tunnel::Share>();
  // Shares and their watchers may outlive a call into the manager, so they
  // carry copies of what they need rather than the manager itself.
  const auto tell = [notify = notify](const std::string& level, const std::string& msg) {
    if (notify) notify(level, msg);
  };
  share->setup = tunnel::Setup{*picked, link, 0, tunnelsDir(), frpcPath(), frpcPin(), tell, {}, nullptr};
  share->Label = id;
  share->Target = target;
  share->Host = tunnel::HostHeader(target, host);
  share->timing = timing;
  share->access = limits.access;
  share->rewrite = rewrite;
  if (capture) share->observers.push_back(capture->observer(id));
  auto kept = std::make_shared<Limits>();
  // Copied out before limits is moved from, as access was above.
  const auto lifetime = limits.lifetime;
  kept->value = std::move(limits);
  {
    std::lock_guard lock(mu_);
    // Listed before Start(), so that stop(), get() and list() find the share while it is still
    // connecting.
    live_[id] = Live{share, kept};
  }
  share->Start();
  // The time counts from here, not from the moment the link works.
  watchTime(kept, lifetime);

  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread watcher([share, kept, id, server, link, host, tell, done, store = prefs(), serverName = picked->Name] {
    // Declared first, so it runs after the rest of the body on both ways out; start() then knows
    // the thread can be joined without a long wait.
    const util::Defer mark([&] { *done = true; });
    // A share that didn't come up is neither remembered nor announced.
    if (!share->Wait()) return;
    // The preference is a convenience: a failed write only loses it.
    tunnel::Pref pref{.Via = "larkvee", .Server = server, .Name = link, .Host = host};
    bool open = false;
    {
      // Reads the limits as they are now, since setLimits() may have changed them during the
      // connection. The lock is gone before the file is written.
      std::lock_guard lock(kept->mu);
      rememberLimits(pref, kept->value);
      open = !kept->value.access.password && kept->value.access.allow.empty();
    }
    std::ignore = store.Save(id, pref);
    tell("ok", "Sharing " + id + " at " + share->State().URL + " through " + serverName +
                  (open ? " (anyone with the link can open it)." : "."));
  });
  {
    std::lock_guard lock(mu_);
    // A window shares many addresses over a long run: finished watchers go.
    std::erase_if(watchers_, [](const Watcher& w) { return w.done->load(); });
    watchers_.push_back(Watcher{std::move(watcher), std::move(done)});
  }
  return share;
}

// Does nothing for an address that isn't live. Unlisting under the lock means that of two stops at
// once only one gets the share to end.
void shares::stop(const std::string& id) {
  std::shared_ptr<tunnel::Share> share;
  {
    std::lock_guard lock(mu_);
    share = unlist(id, nullptr);
  }
  if (share) end(id, *share);
}

// Called with mu_ free, so that a slow stop holds up no other call.
void shares::end(const std::string& id, tunnel::Share& share) {
  share.Stop();
  if (capture) capture->forget(id);
}

// The Limits pointer serves as the share's identity: start() makes a new one each time, so a later
// share at the same address doesn't match. Gives null when nothing was taken off.
std::shared_ptr<tunnel::Share> shares::unlist(const std::string& id, const Limits* only) {
  const auto it = live_.find(id);
  if (it == live_.end() || (only != nullptr && it->second.limits.get() != only)) return nullptr;
  auto share = std::move(it->second.share);
  live_.erase(it);
  return share;
}

void shares::forget(const std::string& id) {
  stop(id);
  std::ignore = prefs().Forget(id);
}

// Copies the ids first, because stop() takes mu_ itself and erases from the map being walked.
void shares::stopAll() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, share] : live_) ids.push_back(id);
  }
  for (const auto& id : ids) stop(id);
}

std::shared_ptr<tunnel::Share> shares::get(const std::string& id) const {
  std::lock_guard lock(mu_);
  const auto it = live_.find(id);
  return it == live_.end() ? nullptr : it->second.share;
}

std::optional<LinkLimits> shares::limits(const std::string& id) const {
  std::shared_ptr<Limits> kept;
  {
    std::lock_guard lock(mu_);
    const auto it = live_.find(id);
    if (it == live_.end()) return std::nullopt;
    // The shared pointer keeps the limits alive if the share is unlisted once mu_ is released.
    kept = it->second.limits;
  }
  std::lock_guard lock(kept->mu);
  return kept->value;
}

util::Status shares::setLimits(const std::string& id, LinkLimits limits) {
  // Two changes at once reach the relay and the list in the same order.
  std::lock_guard changing(changing_);
  std::shared_ptr<tunnel::Share> share;
  std::shared_ptr<Limits> kept;
  {
    std::lock_guard lock(mu_);
    const auto it = live_.find(id);
    if (it == live_.end()) return util::fail(id + " isn't shared right now");
    share = it->second.share;
    kept = it->second.limits;
  }
  share->SetAccess(limits.access);
  // Remembered only once the link has worked, as the rest of its
  // preference is; until then its watcher saves it.
  tunnel::Pref pref = prefs().Find(id);
  // An empty Via marks an address without a saved preference; the watcher in start() writes a
  // non-empty one.
  const bool saved = !pref.Via.empty();
  // Written whole now, what couldn't be read of it replaced.
  rememberLimits(pref, limits);
  pref.Damaged = false;
  const auto lifetime = limits.lifetime;
  {
    std::lock_guard lock(kept->mu);
    kept->value = std::move(limits);
  }
  watchTime(kept, lifetime);
  // The live limits have changed by now, so an error here means only that they weren't saved. With
  // no preference yet, nothing is written and the result is success.
  return saved ? prefs().Save(id, pref) : util::Status{};
}

// Sets or clears the end time, counted from now, and wakes the timekeeper, which may be sleeping
// towards an older time. Its thread starts only with the first limit.
void shares::watchTime(std::shared_ptr<Limits> limits, std::optional<std::chrono::seconds> lifetime) {
  {
    std::lock_guard lock(mu_);
    {
      // mu_ first, then the limits' mutex, as in keepTime() and list(); the opposite order could
      // deadlock with them.
      std::lock_guard kept(limits->mu);
      limits->ends.reset();
      if (lifetime) limits->ends = std::chrono::system_clock::now() + *lifetime;
    }
    // Changed under mu_, so the timekeeper can't miss it between its scan and its wait.
    ++timeChanges_;
    if (lifetime && !timekeeper_.joinable()) {
      timekeeper_ = std::jthread([this](std::stop_token token) { keepTime(token); });
    }
  }
  timeChanged_.notify_all();
}

// Ends at most one share per pass, then scans again, since live_ can change while mu_ is released.
// With ends at 10:00 and 10:05 and the time 10:01, the first is ended and the next pass sleeps
// until 10:05.
void shares::keepTime(std::stop_token token) {
  std::unique_lock lock(mu_);
  while (!token.stop_requested()) {
    const auto now = std::chrono::system_clock::now();
    auto next = std::chrono::system_clock::time_point::max();
    std::string due;
    const Limits* dueLimits = nullptr;
    for (const auto& [id, live] : live_) {
      std::lock_guard kept(live.limits->mu);
      if (!live.limits->ends) continue;
      if (*live.limits->ends <= now) {
        due = id;
        dueLimits = live.limits.get();
      }
      next = std::min(next, *live.limits->ends);
    }
    if (dueLimits != nullptr) {
      // That share, not one started again at the same address meanwhile.
      const auto share = unlist(due, dueLimits);
      // The share can't be null: mu_ was held from the scan until here. It is released now because
      // stopping can take a while and notify is the caller's own code.
      lock.unlock();
      end(due, *share);
      say("info", "Stopped sharing " + due + ": the time set for it is up. The link no longer works.");
      lock.lock();
      continue;
    }
    const auto seen = timeChanges_;
    const auto changed = [&] { return timeChanges_ != seen; };
    // max() means no live share has a time limit, so only a change or a stop request ends the
    // wait.
    if (next == std::chrono::system_clock::time_point::max()) {
      timeChanged_.wait(lock, token, changed);
    } else {
      timeChanged_.wait_until(lock, token, next, changed);
    }
  }
}

// Starts with a row for each remembered address, then overwrites or adds the live ones, so an
// address shows once, in id order. The preferences are read before mu_ is taken, which keeps file
// access outside the lock.
std::vector<shareView> shares::list() const {
  const auto remembered = prefs().All();
  std::lock_guard lock(mu_);
  std::map<std::string, shareView> rows;
  for (const auto& [id, p] : remembered) {
    rows[id] = shareView{.ID = id,
                         .Host = p.Host,
                         .Name = p.Name,
                         .Server = p.Server,
                         .State = tunnel::State{.Status = tunnel::ShareStatus::Idle},
                         .Password = !p.Password.empty(),
                         .Allow = p.Allow,
                         .For = p.For};
  }
  for (const auto& [id, live] : live_) {
    const auto& share = live.share;
    // Creates the row when the address isn't remembered yet, as during its first connection.
    shareView& row = rows[id];
    row.ID = id;
    row.Name = share->setup.Name;
    // The share holds the full Host header; one equal to the target's default is shown as empty,
    // meaning none was chosen.
    row.Host = share->Host == tunnel::HostHeader(share->Target, "") ? "" : share->Host;
    row.Server = share->setup.server.ID;
    row.State = share->State();
    row.Requests = share->Requests->Since(0).second;
    std::lock_guard kept(live.limits->mu);
    const LinkLimits& limits = live.limits->value;
    row.Password = limits.access.password.has_value();
    row.Allow = rangeTexts(limits.access.allow);
    row.For = limits.lifetime ? lifetimeText(*limits.lifetime) : "";
    row.Ends = live.limits->ends;
  }
  std::vector<shareView> out;
  for (auto& [id, row] : rows) out.push_back(std::move(row));
  return out;
}

void shares::stopStray() {
  const auto pids = tunnel::StrayClients(frpcPath(), tunnelsDir());
  // SIGKILL can't be caught or ignored, so a client that hangs ends too.
  for (const int pid : pids) ::kill(pid, SIGKILL);
  if (!pids.empty()) {
    say("info", "Stopped " + std::to_string(pids.size()) +
                    " tunnel client(s) left running from before, so no site stays shared by accident.");
  }
}

}  // namespace app
