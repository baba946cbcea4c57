#include "app/share_command.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include <fmt/format.h>

#include "app/link_password.h"
#include "app/settings.h"
#include "app/terminal_lines.h"
#include "qrterm/encode.h"
#include "tunnel/client/frpc_install.h"
#include "tunnel/local/target.h"
#include "tunnel/panel/names.h"
#include "tunnel/share.h"
#include "util/defer.h"
#include "util/terminal_text.h"

namespace app {
namespace {

sigset_t shareSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // A closed terminal stops the share like Ctrl+C; by default it would end
  // the app and leave the tunnel client running.
  sigaddset(&set, SIGHUP);
  return set;
}

// The terminal's width in columns; 0 when unknown.
int terminalColumns() {
  winsize size{};
  return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// What the options ask of who may open the link and for how long.
util::Result<LimitsAsked> limitsAsked(const cliArgs& args) {
  LimitsAsked asked;
  if (args.noPassword) {
    asked.password.emplace();
  } else if (auto typed = TRY(linkPassword(args))) {
    asked.password.emplace(std::move(typed));
  }
  if (args.allowAnyone || !args.allow.empty()) asked.allow = args.allow;
  if (args.untilStopped) {
    asked.lifetime.emplace();
  } else if (args.lifetime) {
    asked.lifetime.emplace(args.lifetime);
  }
  return asked;
}

std::string allowedText(const std::vector<tunnel::AddressRange>& ranges) {
  std::string out;
  for (const auto& r : ranges) out += (out.empty() ? "" : ", ") + util::terminalText(r.text);
  return out;
}

}  // namespace

SignalQueue::SignalQueue() {
  // Blocked before any thread starts, so every thread inherits it and the
  // signals wait here for wait() to take them.
  const sigset_t set = shareSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalQueue::~SignalQueue() {
  const sigset_t set = shareSignals();
  timespec none{0, 0};
  while (sigtimedwait(&set, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool SignalQueue::wait(std::chrono::milliseconds limit) {
  const sigset_t set = shareSignals();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit);
  timespec ts{static_cast<time_t>(secs.count()), static_cast<long>((limit - secs).count() * 1'000'000)};
  return sigtimedwait(&set, nullptr, &ts) > 0;
}

bool stopPatiently(SignalQueue& signals, const std::function<void(const std::string&)>& say,
                   std::function<void()> stop, const std::function<void()>& kill) {
  struct Progress {
    std::mutex mu;
    std::condition_variable changed;
    bool done = false;
  };
  // Shared with the task, which outlives this call when it is cut short.
  // Not a jthread: a kill leaves the task to the process's end, detached.
  const auto progress = std::make_shared<Progress>();
  std::thread task([progress, stop = std::move(stop)] {
    stop();
    {
      std::lock_guard lock(progress->mu);
      progress->done = true;
    }
    progress->changed.notify_all();
  });
  const auto asked = std::chrono::steady_clock::now();
  bool told = false;
  for (;;) {
    {
      std::unique_lock lock(progress->mu);
      if (progress->changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return progress->done; })) break;
    }
    if (signals.wait(std::chrono::milliseconds(0))) {
      kill();
      task.detach();
      return false;
    }
    if (!told && std::chrono::steady_clock::now() - asked >= std::chrono::milliseconds(500)) {
      say("Stopping\u2026");
      told = true;
    }
  }
  task.join();
  return true;
}

util::Result<Choices> choices(shares& manager, const tunnel::Target& target, const std::string& host,
                              const std::string& name, const std::string& server, LimitsAsked asked) {
  const tunnel::Pref remembered = manager.prefs().Find(tunnel::targetText(target));
  Choices c;
  c.host = host.empty() ? remembered.Host : host;
  if (!server.empty()) {
    const auto found = manager.servers().Find(server);
    if (!found) return util::fail("no saved server called " + server + " (see: do-devovu servers)");
    c.server = found->ID;
  } else {
    c.server = remembered.Server;
  }
  c.name = !name.empty() ? name : !remembered.Name.empty() ? remembered.Name : tunnel::suggestName(c.host);
  c.limits = TRY(chooseLimits(std::move(asked), remembered));
  return c;
}

int share(shares& manager, std::ostream& out, SignalQueue& signals, const cliArgs& args, bool& stopRunning,
          bool terminal) {
  // Shared with the manager's callbacks, which may outlive this call.
  const auto writer = std::make_shared<TerminalLines>(out, terminal, terminal ? terminalColumns : nullptr);
  TerminalLines& w = *writer;
  // Whatever reaches the terminal from outside (a server's words, a
  // visitor's path, the data folder's files) goes through terminalText.
  const std::string label = util::terminalText(tunnel::targetText(*args.target));
  w.line(fmt::format("DO Devovu {}", appVersion));
  w.line("Note: anyone with the link can open your local website while this runs.");
  auto asked = limitsAsked(args);
  if (!asked) {
    w.line("Couldn't share " + label + ": " + util::terminalText(asked.error().message));
    return 1;
  }
  const auto chosen = choices(manager, *args.target, args.host, args.name, args.server, std::move(*asked));
  if (!chosen) {
    w.line("Couldn't share " + label + ": " + util::terminalText(chosen.error().message));
    return 1;
  }
  const LinkLimits& limits = chosen->limits;
  const std::string connectedAgain = tunnel::connectedAgainMessage(tunnel::targetText(*args.target));
  manager.notify = [writer, connectedAgain](const std::string& level, const std::string& message) {
    if (level == "warn") writer->line("  ! " + util::terminalText(message));
    // A loss was told: so is its end, or the terminal would say it forever.
    if (level == "ok" && message == connectedAgain) writer->line("  " + util::terminalText(message));
    // Only a download that showed its progress says that it is over.
    if (level == "ok" && message == tunnel::frpcInstalledMessage) writer->downloaded(message);
  };
  manager.stopStray();
  w.line("Sharing " + label + (chosen->host.empty() ? "" : " (Host: " + util::terminalText(chosen->host) + ")"));
  if (limits.access.password) w.line("Visitors need the password.");
  if (!limits.access.allow.empty()) w.line("Only visitors from " + allowedText(limits.access.allow) + " may open it.");
  if (limits.lifetime) w.line("Sharing stops by itself after " + lifetimeText(*limits.lifetime) + ".");
  if (limits.fromBefore) {
    w.line("As set the last time this address was shared (--no-password, --allow-anyone, --until-stopped drop it).");
  }
  const auto deadline = limits.lifetime ? std::chrono::steady_clock::now() + *limits.lifetime
                                        : std::chrono::steady_clock::time_point::max();
  w.line("Connecting to DO Devovu (this takes a few seconds)\u2026");
  const auto started = manager.start(*args.target, chosen->host, chosen->server, chosen->name, limits, !args.noRewrite);
  if (!started) {
    w.line("Couldn't share " + label + ": " + util::terminalText(started.error().message));
    return 1;
  }
  const auto& s = *started;
  util::Defer stopAll([&] { manager.stopAll(); });

  std::string shownURL;
  std::int64_t shownSeq = 0;
  for (;;) {
    // Until the link shows, look often: it is printed the moment it works.
    if (signals.wait(std::chrono::milliseconds(shownURL.empty() ? 10 : 200))) {
      stopAll.cancel();
      const bool whole = stopPatiently(
          signals, [&w](const std::string& text) { w.line(text); }, [&manager] { manager.stopAll(); },
          [s] { s->Kill(); });
      stopRunning = !whole;
      w.line("\nStopped. The link no longer works.");
      return 0;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      w.line("\nStopped: the time you set is up. The link no longer works.");
      return 0;
    }
    const tunnel::State st = s->State();
    if (st.Status == tunnel::ShareStatus::Error) {
      w.line("Couldn't share " + label + ": " + util::terminalText(st.Error));
      return 1;
    }
    if (st.Download) w.download(*st.Download);
    if (st.Status == tunnel::ShareStatus::Online && st.URL != shownURL) {
      shownURL = st.URL;
      std::string block = "\n  " + util::terminalText(st.URL) + "\n\n";
      if (const auto code = qrterm::Encode(st.URL)) block += code->Terminal("  ");
      block += "\n  Press Ctrl+C to stop.\n";
      w.line(block);
    }
    const auto [entries, count] = s->Requests->Since(shownSeq);
    for (const auto& e : entries) {
      w.line(fmt::format("  {}  {:<7} {:>3}  {:>5} ms  {}", e.Time, util::terminalText(e.Method), e.Status, e.Ms,
                         util::terminalPath(e.Path)));
      shownSeq = e.Seq;
    }
  }
}

int shareCommand(const cliArgs& args, std::ostream& out) {
  SignalQueue signals;
  const auto dir = usableDataDir();
  if (!dir) {
    out << "Couldn't share " << util::terminalText(tunnel::targetText(*args.target)) << ": "
        << util::terminalText(dir.error().message) << "\n" << std::flush;
    return 1;
  }
  const auto manager = newShares(*dir);
  bool stopRunning = false;
  // Only a terminal takes a line that changes in place.
  const bool terminal = &out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
  const int status = share(*manager, out, signals, args, stopRunning, terminal);
  if (stopRunning) {
    // The client is dead; the stop still under way would hold the exit.
    out.flush();
    std::_Exit(status);
  }
  return status;
}

}  // namespace app
