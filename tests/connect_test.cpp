// Link preparation and the first start, against the stand-in world with the
// stand-in frpc.
#include <future>
#include <set>
#include <stop_token>
#include <thread>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "company/company.h"
#include "fixture/world_fixture.h"
#include "support/scoped_process.h"
#include "support/temp_dir.h"
#include "test/frpc_process.h"
#include "tunnel/client/frpc_config.h"
#include "tunnel/client/public_roots.h"
#include "tunnel/connect.h"

namespace tunnel {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing_support::readFile;

class ConnectLink : public testing::Test {
 protected:
  ConnectLink() {
    // The world has its own certificate authority, which OpenSSL finds through this variable.
    env.set("SSL_CERT_FILE", world.caFile());
    env.set("LARKVEE_TUNNEL_VERIFY", std::nullopt);
    // A ready-made frpc, so most tests skip the download.
    world.installFrpc(data.path());
  }

  // The log function holds this, so a Setup mustn't be used after its fixture is gone.
  tunnel::Setup setup(const Server& s, const std::string& name = "shop") {
    return tunnel::Setup{s, name, 8080, (data / "tunnels").string(), (data / "tools" / "frpc").string(), "",
                 [this](const std::string& level, const std::string& msg) { logged.push_back(level + ": " + msg); },
                 {}, nullptr};
  }

  // Starts the stand-in frpc and waits until its proxy is up or it ends.
  Readiness start(const std::string& bin, const std::string& config) {
    ++starts;
    frpc = std::make_unique<standin::test::FrpcProcess>(bin, config, world.clientEnv());
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Each round waits up to 100 ms for the success line and then up to 100 ms for an exit, so
      // an early end is noticed long before the 40 s run out. On success the process stays in frpc
      // and keeps running.
      if (frpc->waitForLines("start proxy success", 1, 100ms)) return {.ready = true};
      if (frpc->waitExit(100ms)) break;
    }
    // The last line printed is taken as the reason. It is read before the reset, which destroys
    // the process object.
    const auto lines = frpc->lines();
    frpc.reset();
    return {.failure = lines.empty() ? "" : lines.back()};
  }

  util::Result<Prepared> connect(const tunnel::Setup& s, bool stoppedFlag = false) {
    return Connect(s, [this](const std::string& b, const std::string& c) { return start(b, c); },
                   [stoppedFlag] { return stoppedFlag; });
  }

  // Members are destroyed in reverse order: the client goes before its files, those before the
  // environment, and the world it talks to last.
  standin::WorldFixture world;
  testing_support::ScopedEnv env;
  testing_support::TempDir data;
  Server panel{"s1", "office", world.apiUrl(), world.clientToken(), "", "", "", ""};
  Server pub{"larkvee", std::string(company::CompanyDomain()), world.apiUrl(), "", "", "", "", std::string(64, 'd')};
  std::vector<std::string> logged;
  std::unique_ptr<standin::test::FrpcProcess> frpc;
  int starts = 0;
};

TEST_F(ConnectLink, NewLinkComesUpAndAnExistingOneIsReused) {
  auto p = connect(setup(panel));
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_TRUE(p->Created);
  EXPECT_EQ(p->LinkHost, "shop." + world.tunnelDomain());
  EXPECT_EQ(p->client.URL, "https://shop." + world.tunnelDomain());
  EXPECT_EQ(logged.front(), "info: Making the link shop." + world.tunnelDomain() + " on office…");
  EXPECT_EQ(p->ConfigPath, (data / "tunnels" / "shop.toml").string());
  // The configuration holds the login token, so only the owner may read it or list its directory.
  EXPECT_EQ(testing_support::modeOf(p->ConfigPath), 0600u);
  EXPECT_EQ(testing_support::modeOf(data / "tunnels"), 0700u);
  // The service's own certificate authority, written for frpc to verify with.
  EXPECT_NE(readFile(p->ConfigPath).find("trustedCaFile = \"" + (data / "tunnels" / "shop-ca.pem").string() + "\""),
            std::string::npos);
  // Ends the first client here, because start() builds the new process before its assignment
  // destroys the old one, and two clients would briefly run for the same link.
  frpc.reset();

  logged.clear();
  p = connect(setup(panel));
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_FALSE(p->Created);
  EXPECT_TRUE(logged.empty()) << testing::PrintToString(logged);
}

// The list, the settings and the endpoint are asked for together; making a
// link and fetching its settings then ride on the connections they opened.
TEST_F(ConnectLink, APreparationAsksTogetherAndKeepsItsConnections) {
  const std::string list = "GET /v1/tunnels", settings = "GET /v1/tunnels/shop/client", make = "POST /v1/tunnels";
  const std::string pubList = "GET /v1/desktop/tunnels", pubSettings = "GET /v1/desktop/tunnels/blog/client",
                    pubMake = "POST /v1/desktop/tunnels", endpoint = "GET /v1/desktop/endpoint";
  // The rows run in order against one world: the first of each pair makes the link and the second
  // finds it. A new link's settings are asked for twice, before and after it is made.
  const struct {
    const Server* server;
    std::string name;
    // Requests made together arrive in no fixed order, so they are compared as a multiset, which
    // still counts repeats.
    std::multiset<std::string> asked;
    std::size_t connections;  // at most
  } cases[] = {
      {&panel, "shop", {list, settings, make, settings}, 2},
      {&panel, "shop", {list, settings}, 2},
      {&pub, "blog", {pubList, pubSettings, endpoint, pubMake, pubSettings}, 3},
      {&pub, "blog", {pubList, pubSettings, endpoint}, 3},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    const auto p = Prepare(setup(*c.server, c.name));
    ASSERT_TRUE(p) << p.error().message;
    const auto requests = world.requests();
    std::multiset<std::string> asked;
    std::set<int> connections;
    for (std::size_t i = seen; i < requests.size(); ++i) {
      asked.insert(requests[i]["method"].get<std::string>() + " " + requests[i]["target"].get<std::string>());
      connections.insert(requests[i]["connection"].get<int>());
    }
    seen = requests.size();
    EXPECT_EQ(asked, c.asked);
    // A limit, not an exact count, because a request that ends early may let another reuse its
    // connection. In the first row four requests fit on two connections, so at least two of them
    // reused one.
    EXPECT_LE(connections.size(), c.connections) << testing::PrintToString(asked);
  }
}

TEST_F(ConnectLink, FrpcReallyVerifiesTheService) {
  auto p = Prepare(setup(panel));
  ASSERT_TRUE(p) << p.error().message;
  // Other authorities in the link's CA file: the login must fail.
  testing_support::writeFile(data / "tunnels" / "shop-ca.pem", std::string(publicRoots));
  // start() is called directly, so the client's own words are checked rather than the message
  // Connect makes of them.
  const auto r = start(p->Bin, p->ConfigPath);
  EXPECT_FALSE(r.ready);
  EXPECT_THAT(r.failure, HasSubstr("certificate"));
}

TEST_F(ConnectLink, PreparationFailures) {
  const std::string domain = world.tunnelDomain();
  // pub chooses which server is asked, since the same fault reads differently for a private panel
  // and the public one. Where a key is missing and the link address is bad too, the missing
  // settings are reported first.
  const struct {
    nlohmann::json faults;
    bool pub;
    std::string want;
  } cases[] = {
      {{{"me_refused", true}}, false,
       "office doesn't accept this computer's API token any more: make a new one in its panel (Password & security › "
       "API tokens) and add the server again"},
      {{{"tunnels_off", true}}, false,
       "DO Devovu isn't switched on on office. An administrator switches it on in the server panel: HQ › Tunnels"},
      {{{"tunnels_off", true}}, true,
       "free DO Devovu links are switched off on " + std::string(company::CompanyDomain()) +
           " right now. Try again later"},
      {{{"limit", 0}}, false, "office couldn't make the link shop." + domain + ": "},
      {{{"settings_error", "Tunnel settings are unavailable"}}, false,
       "office didn't send the settings for shop." + domain + ": Tunnel settings are unavailable"},
      {{{"omit_key", true}, {"bad_link_url", true}}, false,
       "office didn't send the tunnel settings (is DO Devovu switched on there?)"},
      {{{"omit_auth_token", true}}, false, "office didn't send the tunnel settings (is DO Devovu switched on there?)"},
      {{{"bad_link_url", true}}, false,
       "office sent a link that isn't a valid https:// address: \"http://shop." + domain + "\""},
      {{{"bad_tunnel_port", true}}, false, "office sent an invalid tunnel port"},
      {{{"loopback_server_addr", true}}, false,
       "office sent a tunnel address that can't be used: 127.0.0.1 is not a tunnel server address"},
  };
  for (const auto& c : cases) {
    world.resetFaults();
    world.setFaults(c.faults);
    const auto p = Prepare(setup(c.pub ? pub : panel));
    ASSERT_FALSE(p) << c.faults;
    EXPECT_TRUE(p.error().message.starts_with(c.want)) << c.faults << "\n" << p.error().message;
    // A want ending in ": " is only a prefix: the server's own reason follows it.
    if (!c.want.ends_with(": ")) {
      EXPECT_EQ(p.error().message, c.want);
    }
  }
}

TEST_F(ConnectLink, DownloadFailureComesThroughUnchanged) {
  std::filesystem::remove(data / "tools" / "frpc");
  world.setFaults({{"download", "missing"}});
  const auto p = Prepare(setup(panel));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "couldn't download the tunnel client: no tunnel client for linux_amd64 on this server");
  world.resetFaults();
  // The failed download leaves nothing behind that blocks the next attempt.
  ASSERT_TRUE(Prepare(setup(panel)));
  EXPECT_TRUE(std::filesystem::exists(data / "tools" / "frpc"));
}

TEST_F(ConnectLink, PublicTunnelEndpointAndUncheckedCertificate) {
  world.setFaults({{"endpoint", "other"}, {"tls_ca", "none"}});
  auto p = Prepare(setup(pub));
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->client.ServerAddr, "edge.tunnel.test");
  // Searched for rather than taken by position, as other lines may be logged too.
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "info: Tunnel endpoint from " + pub.Name + ": edge.tunnel.test:" +
                          std::to_string(world.tunnelPort())),
            logged.end());
  EXPECT_EQ(logged.back(), "warn: The tunnel on " + pub.Name +
                               " doesn't say which certificate it uses, so its identity can't be checked (the "
                               "connection is still encrypted). Updating the server panel fixes this.");
  // With no authority named by the server, the configuration has no CA file to verify against.
  EXPECT_EQ(readFile(p->ConfigPath).find("trustedCaFile"), std::string::npos);

  logged.clear();
  world.setFaults({{"endpoint", "none"}, {"tls_ca", "pem"}});
  p = Prepare(setup(pub));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->client.ServerAddr, "tunnel.test");
  EXPECT_TRUE(logged.empty()) << testing::PrintToString(logged);
}

TEST_F(ConnectLink, ClientFailuresInPlainWords) {
  world.setFaults({{"service", "refuse"}});
  auto p = connect(setup(panel));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "the tunnel server tunnel.test:" + std::to_string(world.tunnelPort()) +
                                   " isn't answering (connection refused): the tunnel service on office is stopped. "
                                   "Its administrator checks HQ › Tunnels");
  world.resetFaults();
  world.setFaults({{"service", "refuse"}});
  // Same refusal, but sharing counts as stopped: that outranks the client's failure and gives the
  // Stopped kind.
  p = connect(setup(panel), true);
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().is(util::ErrorKind::Stopped));
  EXPECT_EQ(p.error().message, "sharing was stopped");
}

TEST_F(ConnectLink, NewLinkRetriesOnceForAnUnknownKey) {
  world.setFaults({{"refuse_first_login", true}});
  const auto p = connect(setup(panel));
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(starts, 2);

  // For a link that already existed the same answer is final at once.
  starts = 0;
  // The link was made above, so this attempt finds it existing. The launcher runs no process; it
  // counts the call and answers with the refusal.
  const auto again = Connect(setup(panel), [&](const std::string&, const std::string&) {
    ++starts;
    return Readiness{.failure = "unknown or removed tunnel key"};
  }, [] { return false; });
  ASSERT_FALSE(again);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(again.error().message,
            "the server doesn't know this link's key any more (it may have been deleted in the panel): share again to "
            "make it fresh");
}

TEST_F(ConnectLink, AStopDuringTheWaitForANewKeyStartsNoClient) {
  world.setFaults({{"refuse_first_login", true}});
  std::stop_source stop;
  auto s = setup(panel);
  s.stop = stop.get_token();
  // The stop comes once the first refusal has been looked at, while the
  // link waits for the service to learn its key.
  std::promise<void> waiting;
  // The thread owns the future. When the test leaves early, jthread's destructor requests a stop
  // and joins, and the loop sees that within about 50 ms instead of waiting for ever.
  std::jthread stopper([&, now = waiting.get_future()](std::stop_token over) mutable {
    // Gives up with the test, should it end before the refusal.
    while (now.wait_for(50ms) != std::future_status::ready) {
      if (over.stop_requested()) return;
    }
    stop.request_stop();
  });
  bool told = false;
  // The answer is false each time, so the stop can reach Connect only through the token in s.stop.
  const auto p = Connect(s, [this](const std::string& b, const std::string& c) { return start(b, c); }, [&] {
    // A promise can be set only once; a second set_value would throw, so exchange lets just the
    // first call through.
    if (!std::exchange(told, true)) waiting.set_value();
    return false;
  });
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().is(util::ErrorKind::Stopped));
  EXPECT_EQ(starts, 1);
}

TEST_F(ConnectLink, ServerValuesCannotReachFrpcsTemplates) {
  auto p = Prepare(setup(panel));
  ASSERT_TRUE(p);
  // Were the token expanded, it would become the right one and log in.
  env.set("LEAK", world.authToken());
  Client c = p->client;
  c.AuthToken = "{{ .Envs.LEAK }}";
  testing_support::writeFile(p->ConfigPath, Config(8080, "", "", c));
  EXPECT_NE(readFile(p->ConfigPath).find(R"(auth.token = "\u007b\u007b .Envs.LEAK \u007d\u007d")"), std::string::npos);
  const auto r = start(p->Bin, p->ConfigPath);
  EXPECT_FALSE(r.ready);
  EXPECT_THAT(r.failure, HasSubstr("token in login doesn't match token from configuration"));
}

}  // namespace
}  // namespace tunnel
