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

std::string frpcPin() {
  const auto manifest = sources::Parse(company::Expand(sources::builtInSources), "built in");
  if (!manifest) return "";
  return sources::PinnedChecksum({*manifest}, "frpc-linux_amd64");
}

shares::shares(std::string d) : dir(std::move(d)) {
  pick = [this](const std::string& server) { return servers().Pick(server, join(dir, "device.key")); };
}

shares::~shares() {
  stopAll();
  // Every share has settled now, so each watcher ends at once.
  std::lock_guard lock(mu_);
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

util::Result<std::shared_ptr<tunnel::Share>> shares::start(const tunnel::Target& target, const std::string& host,
                                                           const std::string& server, const std::string& name,
                                                           tunnel::Access access) {
  const std::string link = TRY(tunnel::CheckName(name));
  const std::string id = tunnel::targetText(target);
  std::shared_ptr<tunnel::Share> running;
  {
    std::lock_guard lock(mu_);
    const auto it = live_.find(id);
    // A second start of the same address while one is getting ready is refused.
    if (reserved_.contains(id) || (it != live_.end() && it->second->State().Status == tunnel::ShareStatus::Starting)) {
      return util::fail(id + " is already being connected to its link: wait a moment");
    }
    if (it != live_.end()) running = it->second;
    reserved_.insert(id);
  }
  const util::Defer release([&] {
    std::lock_guard lock(mu_);
    reserved_.erase(id);
  });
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
  share->access = std::move(access);
  if (capture) share->observers.push_back(capture->observer(id));
  {
    std::lock_guard lock(mu_);
    live_[id] = share;
  }
  share->Start();

  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread watcher([share, id, server, link, host, tell, done, store = prefs(), serverName = picked->Name] {
    const util::Defer mark([&] { *done = true; });
    if (!share->Wait()) return;
    // The preference is a convenience: a failed write only loses it.
    std::ignore = store.Save(id, tunnel::Pref{"larkvee", server, link, host});
    tell("ok", "Sharing " + id + " at " + share->State().URL + " through " + serverName +
                  " (anyone with the link can open it).");
  });
  {
    std::lock_guard lock(mu_);
    // A window shares many addresses over a long run: finished watchers go.
    std::erase_if(watchers_, [](const Watcher& w) { return w.done->load(); });
    watchers_.push_back(Watcher{std::move(watcher), std::move(done)});
  }
  return share;
}

void shares::stop(const std::string& id) {
  std::shared_ptr<tunnel::Share> share;
  {
    std::lock_guard lock(mu_);
    const auto it = live_.find(id);
    if (it == live_.end()) return;
    share = it->second;
    live_.erase(it);
  }
  share->Stop();
  if (capture) capture->forget(id);
}

void shares::forget(const std::string& id) {
  stop(id);
  std::ignore = prefs().Forget(id);
}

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
  return it == live_.end() ? nullptr : it->second;
}

std::vector<shareView> shares::list() const {
  const auto remembered = prefs().All();
  std::lock_guard lock(mu_);
  std::map<std::string, shareView> rows;
  for (const auto& [id, p] : remembered) {
    rows[id] = shareView{id, p.Host, p.Name, p.Server, tunnel::State{.Status = tunnel::ShareStatus::Idle}, 0};
  }
  for (const auto& [id, share] : live_) {
    shareView& row = rows[id];
    row.ID = id;
    row.Name = share->setup.Name;
    row.Host = share->Host == tunnel::HostHeader(share->Target, "") ? "" : share->Host;
    row.Server = share->setup.server.ID;
    row.State = share->State();
    row.Requests = share->Requests->Since(0).second;
  }
  std::vector<shareView> out;
  for (auto& [id, row] : rows) out.push_back(std::move(row));
  return out;
}

void shares::stopStray() {
  const auto pids = tunnel::StrayClients(frpcPath(), tunnelsDir());
  for (const int pid : pids) ::kill(pid, SIGKILL);
  if (!pids.empty()) {
    say("info", "Stopped " + std::to_string(pids.size()) +
                    " tunnel client(s) left running from before, so no site stays shared by accident.");
  }
}

}  // namespace app
