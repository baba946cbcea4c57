/*
 * Turns a share's setup into a running tunnel client. Prepare asks the panel for its links, makes
 * the wanted one when it is absent, checks the settings, then gets the frpc binary and writes the
 * configuration file. Connect runs Prepare once and hands the two resulting paths to the start
 * callback, which it may call a second time for a link just made. The checks of address, port and
 * link come before the write, so a setting added later needs its check there too. Errors come back
 * as results, with the message worded for the user.
 */
#include "tunnel/connect.h"

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "company/company.h"
#include "platform/atomic_write.h"
#include "platform/clean_path.h"
#include "platform/make_dirs.h"
#include "tunnel/client/friendly_errors.h"
#include "tunnel/client/frpc_config.h"
#include "tunnel/client/frpc_install.h"
#include "util/quote.h"

namespace tunnel {
namespace {

// Waits for d unless the stop comes first; false when it did.
bool pause(std::stop_token stop, std::chrono::milliseconds d) {
  // Nothing notifies this condition variable and the predicate stays false, so a spurious wakeup
  // goes back to waiting and only the timeout or the stop token ends the wait.
  std::mutex mu;
  std::condition_variable_any never;
  std::unique_lock lock(mu);
  never.wait_for(lock, stop, d, [] { return false; });
  // wait_for would return the predicate's false in both cases, so the token itself is asked which
  // one happened.
  return !stop.stop_requested();
}

}  // namespace

util::Result<Prepared> Prepare(const Setup& setup, std::unique_ptr<PanelAnswers> answers) {
  const std::string& name = setup.Name;
  if (!answers) answers = std::make_unique<PanelAnswers>(setup.server, name, setup.stop);
  const Server& s = answers->server();
  Prepared out;

  const Info info = TRY(answers->links());
  if (!info.Enabled) {
    if (s.isPublic()) {
      return util::fail(fmt::format("free DO Devovu links are switched off on {} right now. Try again later",
                                    company::CompanyDomain()));
    }
    return util::fail(fmt::format(
        "DO Devovu isn't switched on on {}. An administrator switches it on in the server panel: HQ \u203a Tunnels",
        s.Name));
  }
  const auto& links = info.Tunnels;
  // The comparison is exact, and an empty list counts as "not there", so the first link of a
  // server is made here as well.
  if (std::none_of(links.begin(), links.end(), [&](const Link& l) { return l.Name == name; })) {
    setup.Log("info", fmt::format("Making the link {}.{} on {}\u2026", name, info.Domain, s.Name));
    if (const auto made = Create(s, name, setup.LocalPort, setup.stop); !made) {
      return util::fail(
          fmt::format("{} couldn't make the link {}.{}: {}", s.Name, name, info.Domain, made.error().message));
    }
    // Read twice later: it makes the settings be asked for anew, and it lets Connect retry the
    // start.
    out.Created = true;
  }
  // The settings asked for early were for a link that existed then.
  auto client = out.Created ? ClientSettings(s, name, setup.stop) : answers->settings();
  if (!client) {
    return util::fail(
        fmt::format("{} didn't send the settings for {}.{}: {}", s.Name, name, info.Domain, client.error().message));
  }
  // A reference into the result: the endpoint put in below ends up in the client that is moved out
  // at the end.
  Client& c = *client;
  if (s.isPublic()) {
    // Without an endpoint the settings' own address stands.
    if (const auto e = answers->endpoint(); e && !e->ServerAddr.empty()) {
      c.ServerAddr = e->ServerAddr;
      c.ServerPort = e->ServerPort;
      setup.Log("info", fmt::format("Tunnel endpoint from {}: {}:{}", s.Name, c.ServerAddr, c.ServerPort));
    }
  }
  // Comes after the endpoint step, because that step may fill an address the settings left empty.
  if (c.ServerAddr.empty() || c.Key.empty() || c.AuthToken.empty()) {
    return util::fail(fmt::format("{} didn't send the tunnel settings (is DO Devovu switched on there?)", s.Name));
  }
  const auto host = HostFrom(c.URL);
  if (!host) {
    return util::fail(fmt::format("{} sent a link that isn't a valid https:// address: {}", s.Name, util::quote(c.URL)));
  }
  // Also covers a port that came with the endpoint, as it has replaced the settings' one by now.
  if (c.ServerPort < 1 || c.ServerPort > 65535) return util::fail(s.Name + " sent an invalid tunnel port");
  if (const auto ok = CheckServerAddr(c.ServerAddr); !ok) {
    return util::fail(fmt::format("{} sent a tunnel address that can't be used: {}", s.Name, ok.error().message));
  }
  const TLSChoice tls = TRY(TLSFiles(setup.Dir, name, c));
  // Only a warning: the preparation goes on and Config gets the empty path.
  if (tls.caPath.empty()) {
    setup.Log("warn", "The tunnel on " + s.Name +
                          " doesn't say which certificate it uses, so its identity can't be checked (the connection "
                          "is still encrypted). Updating the server panel fixes this.");
  }
  out.Bin = TRY(EnsureFrpc(setup.Bin, setup.Pin, setup.Log, s, c, setup.stop, setup.meter));
  // A failure here shows in the write below.
  std::ignore = platform::makeDirs(setup.Dir, 0700);
  out.ConfigPath = platform::joinPath({setup.Dir, name + ".toml"});
  // Config is given the settings that hold the key and the token, hence a file only its owner can
  // read.
  TRY(platform::WriteFileAtomic(out.ConfigPath, Config(setup.LocalPort, tls.caPath, tls.serverName, c), 0600));
  // Moved last, since the download and the configuration above still read c.
  out.client = std::move(c);
  out.LinkHost = *host;
  return out;
}

util::Result<Prepared> Connect(const Setup& setup, const StartFn& start, const std::function<bool()>& stopped,
                               std::unique_ptr<PanelAnswers> answers) {
  // The preparation's connections to the server close as it returns.
  Prepared p = TRY(Prepare(setup, std::move(answers)));
  bool retried = false;
  for (;;) {
    const Readiness started = start(p.Bin, p.ConfigPath);
    // Readiness is looked at before the stop, so a client that did start is returned even when a
    // stop came meanwhile.
    if (started.ready) return p;
    if (stopped()) return std::unexpected(ErrStopped());
    // A new link's key may take the tunnel service a moment to learn.
    if (p.Created && !retried && started.failure.contains("unknown or removed tunnel key")) {
      // Set before the wait, so the same failure on the second start falls through to the error
      // below: at most two starts, three seconds apart.
      retried = true;
      if (!pause(setup.stop, std::chrono::seconds(3)) || stopped()) return std::unexpected(ErrStopped());
      continue;
    }
    return util::fail(FriendlyError(started.failure, setup.server.Name, p.client.ServerAddr, p.client.ServerPort));
  }
}

}  // namespace tunnel
