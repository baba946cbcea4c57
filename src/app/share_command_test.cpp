/*
 * Checks how choices() merges command-line values with the saved files of a temporary data
 * directory, and how stopPatiently() reports a slow stop or cuts it short. The first test keeps
 * one manager and rewrites its files as it goes, so its steps depend on their order. The second
 * runs a table of cases in real time, with a helper thread that sends a real SIGINT to the waiting
 * one.
 */
#include "app/share_command.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/temp_dir.h"

namespace app {
namespace {

TEST(ShareChoices, CommandLineThenRememberedThenSuggested) {
  testing_support::TempDir dir;
  shares manager(dir.str());
  const tunnel::Target target = tunnel::parseTarget("8080").value();
  ASSERT_TRUE(manager.prefs().Save("http://localhost:8080", tunnel::Pref{.Via = "larkvee", .Server = "s1", .Name = "remembered", .Host = "old.test"}));
  testing_support::writeFile(dir / "servers.json", R"([{"id": "s2", "name": "Office"}])");

  // Empty host, name and server count as not given, so all three come from the saved preference.
  auto c = choices(manager, target, "", "", "");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "remembered");
  EXPECT_EQ(c->host, "old.test");
  EXPECT_EQ(c->server, "s1");

  // "office" finds the server named "Office": case doesn't matter, and the result holds its id,
  // s2.
  c = choices(manager, target, "mysite.test", "shop", "office");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "shop");
  EXPECT_EQ(c->host, "mysite.test");
  EXPECT_EQ(c->server, "s2");

  // Nothing is remembered for port 9090, so the server stays empty, which means the public tunnel.
  c = choices(manager, tunnel::parseTarget("9090").value(), "mysite.test", "", "");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "mysite");  // suggested from the Host header
  EXPECT_EQ(c->server, "");

  // An unknown server is an error; neither the remembered s1 nor the public tunnel takes its
  // place.
  const auto missing = choices(manager, target, "", "", "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no saved server called nowhere (see: do-devovu servers)");

  // A share.json that can't be read may have held a password for this address.
  testing_support::writeFile(dir / "share.json", R"({"http://localhost:8080": {"password": "scrypt$x$y"},})");
  const auto unknown = choices(manager, target, "", "", "");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("can't all be read"), std::string::npos) << unknown.error().message;
  // An engaged optional counts as asked even with an empty value. With all three limits asked for,
  // none has to come from the damaged file.
  LimitsAsked all;
  all.password.emplace();
  all.allow.emplace();
  all.lifetime.emplace();
  EXPECT_TRUE(choices(manager, target, "", "", "", all));
}

// Ctrl+C answers at once: a stop that takes a while says so, and a second
// Ctrl+C kills the client and returns without waiting for the stop.
TEST(StopPatiently, SaysWhenItTakesAWhileAndASecondSignalCutsItShort) {
  using namespace std::chrono_literals;
  struct Case {
    std::chrono::milliseconds takes;  // how long the stop runs; negative: until released
    bool secondSignal;
    bool whole;
    bool toldStopping;
  };
  // 1 ms ends before the half second, so nothing is said; 1200 ms passes it; -1 runs until
  // released, so only the signal can end that wait.
  for (const Case& c : {Case{1ms, false, true, false}, Case{1200ms, false, true, true},
                        Case{-1ms, true, false, true}}) {
    // Must exist before the helper sends SIGINT, whose default effect would end the test process.
    SignalQueue signals;
    std::vector<std::string> said;
    std::atomic<bool> told{false}, killed{false};
    // The stop may outlive the call, so what it reads is shared.
    const auto released = std::make_shared<std::atomic<bool>>(false);
    // Taken here because inside the lambda it would name the helper thread.
    const pthread_t self = pthread_self();
    std::jthread other([&] {
      if (!c.secondSignal) return;
      testing_support::eventually([&] { return told.load(); }, 10s);
      pthread_kill(self, SIGINT);
    });
    const auto started = std::chrono::steady_clock::now();
    const bool whole = stopPatiently(
        signals, [&](const std::string& text) {
          said.push_back(text);
          told = true;
        },
        [takes = c.takes, released] {
          if (takes.count() >= 0) {
            std::this_thread::sleep_for(takes);
          } else {
            while (!*released) std::this_thread::sleep_for(10ms);
          }
        },
        [&] { killed = true; });
    const auto took = std::chrono::steady_clock::now() - started;
    other.join();
    // Lets the stop left running in the last case end. Released any earlier, it could finish by
    // itself and hide a call that waited for it.
    released->store(true);
    EXPECT_EQ(whole, c.whole) << c.takes.count();
    EXPECT_EQ(killed.load(), !c.whole);
    EXPECT_EQ(said, c.toldStopping ? std::vector<std::string>{"Stopping\u2026"} : std::vector<std::string>{});
    if (!c.whole) {
      EXPECT_LT(took, 5s);
    }
  }
}

}  // namespace
}  // namespace app
