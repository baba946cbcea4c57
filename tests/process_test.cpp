// frpc as a child process, played by small scripts that print its lines.
#include "tunnel/client/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/proc_stats.h"

#include "support/temp_dir.h"

namespace tunnel {
namespace {

using testing_support::eventually;

using namespace std::chrono_literals;

constexpr const char* prefix = "2026-12-15 10:00:00.000 [I] [client/service.go:295] [a1b2c3] ";

class FrpcProcess : public testing::Test {
 protected:
  // A stand-in for frpc that prints lines, then does what tail says.
  std::string script(const std::vector<std::string>& lines, const std::string& tail = "exit 0") {
    std::string body = "#!/bin/sh\n";
    for (const auto& l : lines) body += "printf '%s\\n' '" + l + "'\n";
    body += tail + "\n";
    const auto path = dir / ("frpc" + std::to_string(++scripts));
    testing_support::writeFile(path, body);
    chmod(path.c_str(), 0755);
    return path.string();
  }

  std::shared_ptr<Process> start(const std::string& bin, Events events = {}) {
    auto p = Process::Start(bin, config, std::move(events));
    EXPECT_TRUE(p) << p.error().message;
    return p ? *p : nullptr;
  }


  testing_support::TempDir dir;
  std::string config = (dir / "shop.toml").string();
  int scripts = 0;
};

TEST_F(FrpcProcess, ReadyAndReconnected) {
  std::atomic<int> reconnected{0}, lost{0};
  std::vector<std::string> lines = {prefix + std::string("[shop] start proxy success"),
                                    "2026-12-15 10:00:01.000 [W] [client/service.go:1] [a1b2c3] will reconnect later"};
  // Offline a while: frpc tries again and again; that is one loss.
  for (int i = 0; i < 10; ++i) {
    lines.push_back("2026-12-15 10:00:02.000 [I] [client/service.go:1] [a1b2c3] try to connect to server...");
    lines.push_back("2026-12-15 10:00:02.000 [E] [client/service.go:1] [a1b2c3] connect to server error: refused");
  }
  lines.push_back(prefix + std::string("[shop] start proxy success"));
  // A new loss after coming back is told again.
  lines.push_back("2026-12-15 10:00:03.000 [I] [client/service.go:1] [a1b2c3] try to connect to server...");
  lines.push_back("2026-12-15 10:00:04.000 [I] [client/service.go:1] [a1b2c3] try to connect to server...");
  auto p = start(script(lines, "exec sleep 60"),
                 {[&] { ++reconnected; }, [&] { ++lost; }});
  const auto r = p->WaitReady(30s);
  EXPECT_TRUE(r.ready);
  EXPECT_EQ(r.failure, "");
  EXPECT_TRUE(eventually([&] { return lost == 2; }));
  // A [W] line that speaks of reconnecting is no error line; frpc's retry
  // line, at whatever level, announces the loss.
  EXPECT_EQ(reconnected, 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "shop.pid"));
  EXPECT_EQ(testing_support::readFile(dir / "shop.pid"), std::to_string(p->pid()));
  p->Stop();
  EXPECT_TRUE(p->Done());
  EXPECT_FALSE(std::filesystem::exists(dir / "shop.pid"));
}

TEST_F(FrpcProcess, FailureMessages) {
  const struct {
    std::vector<std::string> lines;
    std::string want;
  } cases[] = {
      {{"2026-12-15 10:00:00.000 [E] [client/service.go:1] [a1b2c3] login to the server failed: dial tcp "
        "1.2.3.4:7000: i/o timeout"},
       "login to the server failed: dial tcp 1.2.3.4:7000: i/o timeout"},
      {{"2026-12-15 10:00:00.000 [E] [client/service.go:1] connect error"}, "connect error"},
      {{"login to the server failed: token mismatch. With loginFailExit enabled"},
       "login to the server failed: token mismatch. With loginFailExit enabled"},
      {{"just talking"}, "the tunnel client stopped"},
      {{}, "the tunnel client stopped"},
  };
  for (const auto& c : cases) {
    auto p = start(script(c.lines, "exit 1"));
    const auto r = p->WaitReady(30s);
    EXPECT_FALSE(r.ready);
    EXPECT_EQ(r.failure, c.want);
    EXPECT_TRUE(p->Done());
  }
}

TEST_F(FrpcProcess, ARefusedProxyEndsTheWaitAtOnce) {
  auto p = start(script({"2026-12-15 10:00:00.000 [W] [client/proxy.go:1] [a1b2c3] [shop] start error: router config "
                         "conflict"},
                        "exec sleep 60"));
  const auto r = p->WaitReady(30s);
  EXPECT_FALSE(r.ready);
  EXPECT_EQ(r.failure, "[shop] start error: router config conflict");
  EXPECT_FALSE(p->Done());  // the caller stops it
}

// Stopping a share while its client connects must not wait out the client.
TEST_F(FrpcProcess, AStopEndsTheWaitForReadiness) {
  auto p = start(script({}, "exec sleep 60"));
  std::stop_source stop;
  const pid_t waiter = ::gettid();
  std::atomic<bool> asking{false};
  std::thread stopper([&] {
    // Once this thread sleeps in the wait.
    EXPECT_TRUE(eventually([&] { return asking && testing_support::sleeping(waiter); }));
    stop.request_stop();
  });
  const auto asked = std::chrono::steady_clock::now();
  asking = true;
  const auto r = p->WaitReady(30s, stop.get_token());
  stopper.join();
  EXPECT_FALSE(r.ready);
  EXPECT_EQ(r.failure, "");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  p->Stop();
}

TEST_F(FrpcProcess, ErrorsBeforeReadyAreNotLosses) {
  std::atomic<int> lost{0};
  auto p = start(script({"2026-12-15 10:00:00.000 [E] [client/service.go:1] [a1b2c3] reconnect failed"},
                        "exec sleep 60"),
                 {nullptr, [&] { ++lost; }});
  EXPECT_TRUE(eventually([&] { return p->Err() == "reconnect failed"; }));
  EXPECT_EQ(lost, 0);
  // Silence: the wait ends empty-handed and leaves the client running.
  const auto r = p->WaitReady(200ms);
  EXPECT_FALSE(r.ready);
  EXPECT_EQ(r.failure, "");
  EXPECT_FALSE(p->Done());
}

TEST_F(FrpcProcess, StopAndStartErrors) {
  auto p = start(script({}, "exit 0"));
  EXPECT_TRUE(eventually([&] { return p->Done(); }));
  const auto t0 = std::chrono::steady_clock::now();
  p->Stop();
  p->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);

  const auto missing = Process::Start((dir / "nothing").string(), config, {});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("no such file or directory"), std::string::npos) << missing.error().message;
}

TEST_F(FrpcProcess, ChildHasItsOwnProcessGroup) {
  auto p = start(script({}, "exec sleep 60"));
  EXPECT_EQ(getpgid(p->pid()), p->pid());
  EXPECT_NE(getpgid(p->pid()), getpgrp());
}

// A helper the client started in the background keeps the client's output
// open: a stop takes it too, rather than wait for it (or forever in the end).
TEST_F(FrpcProcess, AStopTakesTheClientsHelpersToo) {
  const auto helperPid = dir / "helper.pid";
  auto p = start(script({prefix + std::string("[shop] start proxy success")},
                        "sleep 300 &\necho $! > '" + helperPid.string() + "'\nexec sleep 300"));
  ASSERT_TRUE(p->WaitReady(30s).ready);
  ASSERT_TRUE(eventually([&] { return testing_support::readFile(helperPid).ends_with("\n"); }));
  const pid_t helper = std::stoi(testing_support::readFile(helperPid));
  const auto asked = std::chrono::steady_clock::now();
  p->Stop();
  EXPECT_TRUE(p->Done());
  p.reset();  // joins the reader: never returned while the helper lived
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 4s);
  // Gone, or a zombie waiting for whoever adopted it.
  EXPECT_TRUE(eventually([&] {
    const std::string stat = testing_support::readFile("/proc/" + std::to_string(helper) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  }));
}

// Runs program 60 as a grandchild whose parent has exited.
pid_t orphan(const std::string& program) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t middle = fork();
  if (middle == 0) {
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      execl(program.c_str(), program.c_str(), "60", nullptr);
      _exit(127);
    }
    (void)!write(fds[1], &grandchild, sizeof grandchild);
    _exit(0);
  }
  pid_t pid = -1;
  if (read(fds[0], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) pid = -1;
  waitpid(middle, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  return pid;
}

TEST(StrayClients, PicksLeftOversAndClearsPidFiles) {
  testing_support::TempDir dir;
  const std::string tunnels = (dir / "tunnels").string(), bin = (dir / "tools" / "frpc").string();
  std::filesystem::create_directories(tunnels);
  EXPECT_TRUE(StrayClients(bin, tunnels).empty());

  // A left-over client: a copy of sleep installed as the app's frpc, and a
  // recorded id that belongs to something else; both orphaned, as clients
  // are when the app that started them is gone.
  std::filesystem::create_directories(dir / "tools");
  std::filesystem::copy_file("/bin/sleep", bin);
  const pid_t stray = orphan(bin);
  const pid_t other = orphan("/bin/sleep");
  testing_support::writeFile(dir / "tunnels" / "a.pid", std::to_string(other));
  testing_support::writeFile(dir / "tunnels" / "b.pid", "junk");
  // Wait until the first child runs the copied executable.
  eventually(
      [&] {
        return std::filesystem::read_symlink("/proc/" + std::to_string(stray) + "/exe") == std::filesystem::path(bin);
      },
      5s);
  const auto picked = StrayClients(bin, tunnels);
  EXPECT_EQ(picked, std::vector<int>{stray});
  EXPECT_FALSE(std::filesystem::exists(dir / "tunnels" / "a.pid"));
  EXPECT_FALSE(std::filesystem::exists(dir / "tunnels" / "b.pid"));
  kill(stray, SIGKILL);
  kill(other, SIGKILL);
}

}  // namespace
}  // namespace tunnel
