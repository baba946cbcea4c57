// A share's whole life against the stand-in world: relay, link, frpc,
// losses and reconnections, stop.
#include "tunnel/share.h"

#include <signal.h>


#include <gtest/gtest.h>

#include "support/eventually.h"

#include "fixture/plain_http.h"
#include "fixture/world_fixture.h"
#include "support/scoped_process.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "tunnel/relay/rules.h"

namespace tunnel {
namespace {

using testing_support::eventually;

using namespace std::chrono_literals;

// Runs a share inside the test process against a world, data folder and local site made anew for
// each test. The share's log callback uses this fixture, so a share must not outlive it; the tests
// keep theirs in local variables.
class ShareLife : public testing::Test {
 protected:
  // Done before any share exists, since the environment and the frpc program must be in place when
  // one starts.
  ShareLife() {
    for (const auto& [k, v] : world.clientEnv()) env.set(k, v);
    world.installFrpc(data.path());
  }

  // Returns a share that isn't started, so a test can still change its server URL or timing before
  // Start().
  std::shared_ptr<Share> makeShare(const std::string& address) {
    auto s = std::make_shared<Share>();
    s->setup = tunnel::Setup{Server{"s1", "office", world.apiUrl(), world.clientToken(), "", "", "", ""},
                     "shop",
                     0,
                     (data / "tunnels").string(),
                     (data / "tools" / "frpc").string(),
                     "",
                     [this](const std::string& level, const std::string& msg) {
                       // The share may log from its own threads while the test reads the lines, so
                       // both sides take this lock.
                       std::lock_guard lock(logMutex);
                       logged.push_back(level + ": " + msg);
                     },
                     {},
                     nullptr};
    s->Target = tunnel::parseTarget(address).value();
    s->Label = tunnel::targetText(s->Target);
    s->Host = HostHeader(s->Target, "");
    // Shortens the real pauses, while the log still announces the full ones. The eight pauses
    // checked below add up to 183s, yet have to appear within 60s.
    s->timing.scale = 0.01;
    s->timing.readiness = 20s;
    return s;
  }

  // Returns a copy, so callers can search it without holding the lock.
  std::vector<std::string> log() {
    std::lock_guard lock(logMutex);
    return logged;
  }
  // Matches a whole line, level included, so the exact wording of a message is part of the test.
  bool logHas(const std::string& line) {
    const auto l = log();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  // Comes in as a visitor does, through the service's public port; the Host header is what leads
  // to this share.
  standin::PlainResponse visit(const std::string& path) {
    return standin::plainHttp(world.publicPort(), "GET", path, "shop." + world.tunnelDomain());
  }
  // Finds the relay's port in the configuration written for frpc. The text searched for is 12
  // characters long, and stoi stops at the first character after the digits.
  int relayPort() {
    const std::string config = testing_support::readFile(data / "tunnels" / "shop.toml");
    const auto at = config.find("localPort = ") + 12;
    return std::stoi(config.substr(at));
  }

  standin::WorldFixture world;
  testing_support::ScopedEnv env;
  testing_support::TempDir data;
  testing_support::TestSite site;
  std::mutex logMutex;
  std::vector<std::string> logged;
};

TEST_F(ShareLife, ComesOnlineServesVisitorsReconnectsAndStops) {
  auto share = makeShare("localhost:" + std::to_string(site.port()));
  EXPECT_EQ(share->State().Status, ShareStatus::None);
  share->Start();
  // Wait() returns once the share is online or has failed, so the state below needs no polling.
  ASSERT_TRUE(share->Wait());
  const std::string url = "https://shop." + world.tunnelDomain();
  auto st = share->State();
  EXPECT_EQ(st.Status, ShareStatus::Online);
  EXPECT_EQ(st.URL, url);
  EXPECT_FALSE(st.Since.empty());

  const auto page = visit("/hello?a=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "local site");
  const auto seen = site.requests().back();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/hello?a=1");
  EXPECT_EQ(seen.version, 11u);
  // The site sees its own local address as Host, while the public one moves to x-forwarded-host.
  // The protocol is https, as in the public URL, although visit() itself uses plain HTTP.
  EXPECT_EQ(seen.headers.at("host"), "localhost:" + std::to_string(site.port()));
  EXPECT_EQ(seen.headers.at("x-forwarded-host"), "shop." + world.tunnelDomain());
  EXPECT_EQ(seen.headers.at("x-forwarded-proto"), "https");
  EXPECT_EQ(seen.headers.at("x-larkvee-tunnel"), "1");
  const auto moved = visit("/redirect");
  EXPECT_EQ(moved.status, 302);
  // The redirect must lead to the public URL, since a visitor can't reach the site's local
  // address.
  EXPECT_EQ(moved.headers.at("location"), url + "/after?x=1");
  // The relay logs a request once its answer is out.
  ASSERT_TRUE(eventually([&] { return share->Requests->Since(0).second == 2; }));
  const auto [entries, count] = share->Requests->Since(0);
  EXPECT_EQ(entries[0].Method, "GET");
  EXPECT_EQ(entries[0].Path, "/hello?a=1");
  EXPECT_EQ(entries[0].Status, 200);
  EXPECT_EQ(entries[1].Status, 302);

  // The service drops the connection: frpc gets it back by itself.
  world.drop("shop");
  EXPECT_TRUE(eventually([&] { return logHas("warn: The link for " + share->Label + " lost its connection; reconnecting…"); }));
  EXPECT_TRUE(eventually([&] { return logHas("ok: The link for " + share->Label + " is connected again."); }));
  EXPECT_TRUE(eventually([&] { return share->State().Status == ShareStatus::Online; }));

  // The client dies: the share starts a new one after the first pause.
  const auto first = share->Client();
  ASSERT_TRUE(first);
  kill(first->pid(), SIGKILL);
  EXPECT_TRUE(eventually([&] { return logHas("warn: The tunnel client for " + share->Label + " stopped; trying again in 1s…"); }));
  EXPECT_TRUE(eventually([&] { return share->Client() && share->Client() != first && share->State().Status == ShareStatus::Online; }));
  st = share->State();
  EXPECT_EQ(st.URL, url);
  // A recovered share must not go on showing the failure it got over.
  EXPECT_TRUE(st.Retry.empty());
  EXPECT_TRUE(st.Error.empty());
  EXPECT_EQ(visit("/again").status, 200);

  // Port and process ID are read while the share runs, to check after Stop() that nothing is left
  // behind them.
  const int port = relayPort();
  const pid_t pid = share->Client()->pid();
  share->Stop();
  // Compares the whole state: apart from Idle every field is back at its default, so no URL, time
  // or error remains.
  EXPECT_EQ(share->State(), (tunnel::State{.Status = ShareStatus::Idle}));
  // Signal 0 is not delivered; it only asks whether the process exists. An ended child that nobody
  // had waited for would still be found, so this also shows it was reaped.
  EXPECT_NE(kill(pid, 0), 0);  // no frpc left
  EXPECT_FALSE(std::filesystem::exists(data / "tunnels" / "shop.pid"));
  EXPECT_THROW(standin::plainHttp(static_cast<uint16_t>(port), "GET", "/", "x"), std::runtime_error);
  share->Stop();  // harmless
}

TEST_F(ShareLife, AClientThatKeepsFailingGetsTheAnnouncedPauses) {
  auto share = makeShare("localhost:" + std::to_string(site.port()));
  share->Start();
  ASSERT_TRUE(share->Wait());
  // Set before the kill, so that every new client is turned away and the pauses grow.
  world.setFaults({{"service", "refuse"}});
  kill(share->Client()->pid(), SIGKILL);

  // Each pause doubles the one before until 1m0s, then stays there: 64s would come after 32s, but
  // the limit cuts it.
  const std::vector<std::string> pauses{"1s", "2s", "4s", "8s", "16s", "32s", "1m0s", "1m0s"};
  const auto announced = [&] {
    std::vector<std::string> out;
    for (const auto& line : log()) {
      const auto at = line.find("trying again in ");
      // The phrase has 16 bytes and the closing ellipsis 3 in UTF-8. For a line ending in trying
      // again in 1s… that leaves the two bytes 1s.
      if (at != std::string::npos) out.push_back(line.substr(at + 16, line.size() - at - 16 - 3));
    }
    return out;
  };
  ASSERT_TRUE(eventually([&] { return announced().size() >= pauses.size(); }, 60s));
  auto seen = announced();
  // More attempts may have been logged by now, so only the first eight are compared.
  seen.resize(pauses.size());
  EXPECT_EQ(seen, pauses);
  const auto st = share->State();
  EXPECT_EQ(st.Status, ShareStatus::Reconnecting);
  // While reconnecting the share keeps its URL and shows the error and the next try, but Since is
  // empty because it isn't online.
  EXPECT_EQ(st.URL, "https://shop." + world.tunnelDomain());
  EXPECT_NE(st.Error.find("connection refused"), std::string::npos) << st.Error;
  EXPECT_FALSE(st.Retry.empty());
  EXPECT_TRUE(st.Since.empty());

  world.resetFaults();
  ASSERT_TRUE(eventually([&] { return share->State().Status == ShareStatus::Online; }, 60s));
  // Counted before the kill, so this index is the first pause announced after it.
  const auto before = announced().size();
  kill(share->Client()->pid(), SIGKILL);
  ASSERT_TRUE(eventually([&] { return announced().size() > before; }));
  EXPECT_EQ(announced()[before], "1s");  // the schedule starts over after a success
  share->Stop();
}

TEST_F(ShareLife, FailuresBeforeOnlineAndEarlyStop) {
  auto outside = makeShare("8.8.8.8:80");
  outside->Start();
  const auto err = outside->Wait();
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message,
            "8.8.8.8 is on the internet (8.8.8.8): DO Devovu shares websites on this computer or your local network only");
  // A failed share keeps its error status until Stop() turns it to Idle.
  EXPECT_EQ(outside->State().Status, ShareStatus::Error);
  outside->Stop();
  EXPECT_EQ(outside->State().Status, ShareStatus::Idle);

  // The service takes the client but doesn't answer, so the share can't come online before it is
  // stopped.
  world.setFaults({{"service", "silent"}});
  auto early = makeShare("localhost:" + std::to_string(site.port()));
  early->timing.readiness = 500ms;
  early->Start();
  early->Stop();
  // Wait() after Stop() must still return, with an error of the kind Stopped, so callers can tell
  // a stop from a failure.
  const auto stopped = early->Wait();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is(util::ErrorKind::Stopped));
  EXPECT_EQ(early->State().Status, ShareStatus::Idle);
  EXPECT_FALSE(std::filesystem::exists(data / "tunnels" / "shop.pid"));
}

// The panel's first calls go out while the address is checked: an address
// that can't be shared still ends the share at once, the panel silent or not.
TEST_F(ShareLife, AnOutsideAddressEndsAtOnceThoughThePanelIsSilent) {
  testing_support::SilentServer silent;
  auto outside = makeShare("8.8.8.8:80");
  outside->setup.server.URL = "https://127.0.0.1:" + std::to_string(silent.port()) + "/v1";
  const auto asked = std::chrono::steady_clock::now();
  outside->Start();
  const auto err = outside->Wait();
  // Inside the measured time on purpose: stopping mustn't wait for the unanswered panel call
  // either.
  outside->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message,
            "8.8.8.8 is on the internet (8.8.8.8): DO Devovu shares websites on this computer or your local network only");
}

// A stop while the panel takes a connection and says nothing ends the
// share at once, not when the call's time limit runs out.
TEST_F(ShareLife, AStopDoesNotWaitForASilentPanel) {
  testing_support::SilentServer silent;
  auto share = makeShare("localhost:" + std::to_string(site.port()));
  share->setup.server.URL = "https://127.0.0.1:" + std::to_string(silent.port()) + "/v1";
  share->Start();
  // Without this wait Stop() could come before the call was made, and the test would pass without
  // trying the case.
  ASSERT_TRUE(silent.called());  // in the first call to the panel
  const auto asked = std::chrono::steady_clock::now();
  share->Stop();
  const auto stopped = share->Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is(util::ErrorKind::Stopped));
}

// A second Ctrl+C ends the app without waiting for the stop: the client,
// even one still connecting, must be gone first.
TEST_F(ShareLife, AKillTakesAClientStillConnecting) {
  world.setFaults({{"service", "silent"}});
  auto share = makeShare("localhost:" + std::to_string(site.port()));
  share->Start();
  const auto pidFile = data / "tunnels" / "shop.pid";
  // The file can exist before its number is written, and stoi throws on empty text, so wait for
  // contents.
  ASSERT_TRUE(eventually([&] { return !testing_support::readFile(pidFile).empty(); }));
  const int pid = std::stoi(testing_support::readFile(pidFile));
  // Confirms that the client hasn't connected yet, which is the case this test is about.
  EXPECT_EQ(share->State().Status, ShareStatus::Starting);
  share->Kill();
  // Reaped by the share's own watch over it, so gone for good.
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }, 10s));
  // Stop() must still work after Kill(), and it ends the share before the fixture goes.
  share->Stop();
}

}  // namespace
}  // namespace tunnel
