// The stand-in frpc against the stand-in tunnel service: logins, routing by
// host name, lost connections and refusals, with real processes and TLS.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "fixture/plain_http.h"
#include "fixture/world_fixture.h"
#include "support/eventually.h"
#include "test/frpc_process.h"
#include "test/recording_server.h"
#include "test/world_helpers.h"

namespace standin::test {
namespace {

using namespace std::chrono_literals;

// Generous: the machine may be loaded, and every wait ends as soon as its
// condition holds.
constexpr auto kLimit = 30s;

// Matches the 23-character stamp that starts a log line. It has no capture group, so the first
// group in a pattern built on it is the pattern's own.
const std::string kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})";

// The time of a log line, in milliseconds since midnight.
long millisOfDay(const std::string& line) {
  // The date fills columns 0 to 9, so the hour starts at 11, the minute at 14, the second at 17
  // and the milliseconds at 20. For example, 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4
  // = 3723004.
  return ((std::stol(line.substr(11, 2)) * 60 + std::stol(line.substr(14, 2))) * 60 + std::stol(line.substr(17, 2))) * 1000 +
         std::stol(line.substr(20, 3));
}

// Shortens the client's waits to a fiftieth, so a back-off of 2 s takes 40 ms and the retry tests
// stay quick.
std::map<std::string, std::string> quickEnv(const WorldFixture& world) {
  auto env = world.frpcEnv();
  env["STANDIN_FRPC_TIME_SCALE"] = "0.02";
  return env;
}

// Follows one link through its whole life: the exact log of a clean start, a routed visit, an
// unknown host, and the end of the route when the client dies.
TEST(StandinWorld, HandWrittenConfigComesUpAndRoutesVisitorsWithTheTunnelHeader) {
  WorldFixture world;
  RecordingServer site;
  const auto client = makeLink(world, "shop", site.port());
  const auto config = writeConfig(world, "shop.toml", appConfig(configFor(world, client, site.port())));
  FrpcProcess frpc(world.frpcPath(), config.string(), world.frpcEnv());
  // This is the last of the five lines a clean start prints, so once it is there the count and the
  // indexes below are settled.
  ASSERT_TRUE(frpc.waitForLines("start proxy success", 1, kLimit)) << frpc.output();

  const auto lines = frpc.lines();
  ASSERT_EQ(lines.size(), 5u) << frpc.output();
  // The parentheses capture the id, so the login line can refer back to it.
  const std::string rid = R"(([0-9a-f]{16}))";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(kStamp + R"( \[I\] \[sub/root\.go:201\] start frpc service for config file \[)" +
                                                    config.string() + R"(\] with aggregated configuration)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(kStamp + R"( \[I\] \[client/service\.go:311\] try to connect to server\.\.\.)")))
      << lines[1];
  std::smatch m;
  // The \1 demands that the id in the line's prefix and the one after "get run id" are the same.
  ASSERT_TRUE(std::regex_match(lines[2], m, std::regex(kStamp + R"( \[I\] \[client/service\.go:331\] \[)" + rid +
                                                       R"(\] login to server success, get run id \[\1\])")))
      << lines[2];
  // The id is plain hexadecimal, so it can go into the next patterns without escaping.
  const std::string runId = m[1];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(kStamp + R"( \[I\] \[proxy/proxy_manager\.go:180\] \[)" + runId +
                                                    R"(\] proxy added: \[shop\])")))
      << lines[3];
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(kStamp + R"( \[I\] \[client/control\.go:165\] \[)" + runId +
                                                    R"(\] \[shop\] start proxy success)")))
      << lines[4];

  // Port and case of the Host do not matter to the routing.
  const auto visited = plainHttp(world.publicPort(), "GET", "/cart?x=1", "SHOP." + world.tunnelDomain() + ":8080");
  EXPECT_EQ(visited.status, 200);
  EXPECT_EQ(visited.body, "local site");
  const auto seen = site.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("GET /cart?x=1 HTTP/1.1\r\n"), std::string::npos) << seen[0];
  // The Host must reach the site as the visitor wrote it, upper case and port included, even
  // though routing ignores both.
  EXPECT_NE(seen[0].find("\r\nHost: SHOP." + world.tunnelDomain() + ":8080\r\n"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("\r\nX-Larkvee-Tunnel: 1"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("\r\nX-Forwarded-For: 127.0.0.1"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("\r\nX-Forwarded-Host: SHOP." + world.tunnelDomain() + ":8080"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("\r\nX-Forwarded-Proto: http"), std::string::npos) << seen[0];

  const auto unknown = plainHttp(world.publicPort(), "GET", "/", "other." + world.tunnelDomain());
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.body.find("The page you requested was not found."), std::string::npos);
  // Still one request: the 404 for the unknown host came from the tunnel service and never reached
  // the site.
  EXPECT_EQ(site.requests().size(), 1u);
  EXPECT_TRUE(world.links().at(0).at("online").get<bool>());

  // Like the real client it dies of SIGTERM without a word, and its
  // connection's end takes the route with it.
  frpc.signal(SIGTERM);
  // A death by signal is reported as the negative signal number, which tells it apart from an
  // ordinary exit code.
  EXPECT_EQ(frpc.waitExit(kLimit), -SIGTERM);
  EXPECT_EQ(frpc.lines().size(), 5u) << frpc.output();
  // The service notices the closed connection in its own time, so the visit is repeated until the
  // route is gone.
  testing_support::eventually(
      [&] { return plainHttp(world.publicPort(), "GET", "/", "shop." + world.tunnelDomain()).status == 404; }, kLimit);
  EXPECT_FALSE(world.links().at(0).at("online").get<bool>());
}

// Runs a table of causes that each make the first login fail. Whatever the cause, the client must
// print the same five-line shape, give the error in both the warning and the final line, and exit
// with 1.
TEST(StandinWorld, RefusedFirstLoginPrintsTheFailedLoginLineAndExits) {
  // faults is applied to the world, change edits the configuration before it is written, and env
  // adds to the client's environment. PORT in error stands for the tunnel port, which is known
  // only once the case's world exists.
  struct Case {
    std::string name;
    nlohmann::json faults;
    std::function<void(AppConfigValues&)> change;
    std::map<std::string, std::string> env;
    std::string error;
  };
  const Case cases[] = {
      {"wrong key", {}, [](AppConfigValues& v) { v.key = "0123456789abcdef0123456789abcdef"; }, {},
       "unknown or removed tunnel key"},
      {"wrong auth token", {}, [](AppConfigValues& v) { v.authToken += "x"; }, {},
       "token in login doesn't match token from configuration"},
      {"first login of a new link", {{"refuse_first_login", true}}, [](AppConfigValues&) {}, {},
       "unknown or removed tunnel key"},
      {"another server name", {}, [](AppConfigValues& v) { v.serverName = "other.test"; }, {},
       "tls: failed to verify certificate: x509: certificate is valid for tunnel.test, edge.tunnel.test, not other.test"},
      {"service refusing", {{"service", "refuse"}}, [](AppConfigValues&) {}, {},
       "dial tcp 127.0.0.1:PORT: connect: connection refused"},
      {"service silent", {{"service", "silent"}}, [](AppConfigValues&) {}, {{"STANDIN_FRPC_TIMEOUT_SCALE", "0.05"}},
       "connection write timeout"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh world, so neither faults nor links carry over to the next.
    WorldFixture world;
    const auto client = makeLink(world, "shop", 8080);
    // A case with {} for its faults holds a JSON null and leaves the world as it started.
    if (!c.faults.is_null()) world.setFaults(c.faults);
    AppConfigValues values = configFor(world, client, 8080);
    c.change(values);
    const auto config = writeConfig(world, "shop.toml", appConfig(values));
    auto env = world.frpcEnv();
    // insert keeps entries that are already there, so a case can add variables but not replace
    // those from frpcEnv.
    env.insert(c.env.begin(), c.env.end());
    FrpcProcess frpc(world.frpcPath(), config.string(), env);
    // A failed ASSERT leaves the whole test, so the cases after it do not run. The name in the
    // message tells which one stopped it.
    ASSERT_EQ(frpc.waitExit(kLimit), 1) << c.name << "\n" << frpc.output();

    const std::string error = std::regex_replace(c.error, std::regex("PORT"), std::to_string(world.tunnelPort()));
    const auto lines = frpc.lines();
    ASSERT_EQ(lines.size(), 5u) << c.name << "\n" << frpc.output();
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(kStamp + R"( \[W\] \[client/service\.go:322\] connect to server error: .*)")))
        << lines[2];
    // Compared as plain text, because the errors contain dots that a pattern would treat as
    // wildcards.
    EXPECT_EQ(lines[2].substr(lines[2].find("connect to server error: ")), "connect to server error: " + error) << c.name;
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(kStamp + R"( \[I\] \[sub/root\.go:218\] frpc service for config file \[.*\] stopped)")))
        << lines[3];
    // Unlike the log lines before it, this one has no stamp, level or source position.
    EXPECT_EQ(lines[4], "login to the server failed: " + error +
                            ". With loginFailExit enabled, no additional retries will be attempted")
        << c.name;
  }
}

// Cuts a working connection while the service refuses new ones, then lets it come back. Checks
// that the route follows the connection, that the retries back off, and that the run id survives.
TEST(StandinWorld, DroppedConnectionReconnectsWhileRoutingWaitsForTheClient) {
  WorldFixture world;
  RecordingServer site;
  const auto client = makeLink(world, "shop", site.port());
  const auto config = writeConfig(world, "shop.toml", appConfig(configFor(world, client, site.port())));
  FrpcProcess frpc(world.frpcPath(), config.string(), quickEnv(world));
  ASSERT_TRUE(frpc.waitForLines("start proxy success", 1, kLimit)) << frpc.output();
  const std::string host = "shop." + world.tunnelDomain();
  ASSERT_EQ(plainHttp(world.publicPort(), "GET", "/", host).status, 200);

  // Set before the drop, otherwise the client could reconnect at once and no refusal would be
  // seen.
  world.setFaults({{"service", "refuse"}});
  // One connection was dropped, the client's only one.
  ASSERT_EQ(world.drop("shop"), 1);
  // Routing ends with the connection, before the client even notices.
  EXPECT_EQ(plainHttp(world.publicPort(), "GET", "/", host).status, 404);
  // Four refusals mean three waits between attempts, which the back-off check below measures.
  ASSERT_TRUE(frpc.waitForLines("connect to server error: dial tcp 127.0.0.1:" + std::to_string(world.tunnelPort()) +
                                    ": connect: connection refused",
                                4, kLimit))
      << frpc.output();
  EXPECT_EQ(plainHttp(world.publicPort(), "GET", "/", host).status, 404);
  EXPECT_FALSE(world.links().at(0).at("online").get<bool>());

  world.setFaults({{"service", "up"}});
  // The count covers the whole output, so the success from the first start is one of the two.
  ASSERT_TRUE(frpc.waitForLines("start proxy success", 2, kLimit)) << frpc.output();
  EXPECT_EQ(plainHttp(world.publicPort(), "GET", "/", host).status, 200);

  // No line for the loss itself: the success is followed at once by a new
  // attempt that keeps the run id, and the same run id comes back.
  const auto lines = frpc.lines();
  // The login line ends in the id and a closing bracket: 17 characters from the end, of which the
  // first 16 are the id.
  const std::string runId = lines[2].substr(lines[2].size() - 17, 16);
  // The loop below reads up to index 7 + 2 * 2 = 11, so at least 12 lines are needed.
  ASSERT_GE(lines.size(), 12u) << frpc.output();
  EXPECT_NE(lines[5].find("[I] [client/service.go:311] [" + runId + "] try to connect to server..."), std::string::npos)
      << lines[5];
  EXPECT_NE(lines[6].find("[W] [client/service.go:322] [" + runId + "] connect to server error: "), std::string::npos)
      << lines[6];
  // frp's back-off, scaled by 0.02: the retries wait at least 2, 4 and 8 s.
  for (size_t i = 0; i < 3; ++i) {
    const auto gap = millisOfDay(lines[7 + 2 * i]) - millisOfDay(lines[6 + 2 * i]);
    // The bounds come to 40, 80 and 160 ms. There is no upper bound, since a loaded machine may
    // take longer.
    EXPECT_GE(gap, (2000 << i) * 2 / 100) << lines[6 + 2 * i] << "\n" << lines[7 + 2 * i];
    EXPECT_NE(lines[7 + 2 * i].find("try to connect to server..."), std::string::npos) << lines[7 + 2 * i];
  }
  // Counted from the end, because the number of retries before the service came back is not fixed.
  const size_t n = lines.size();
  EXPECT_NE(lines[n - 3].find("[" + runId + "] login to server success, get run id [" + runId + "]"), std::string::npos);
  EXPECT_NE(lines[n - 2].find("[" + runId + "] proxy added: [shop]"), std::string::npos);
  EXPECT_NE(lines[n - 1].find("[" + runId + "] [shop] start proxy success"), std::string::npos);
  // An empty result after no wait means the process is still running, so this was one client
  // throughout.
  EXPECT_FALSE(frpc.waitExit(0ms).has_value());
}

TEST(StandinWorld, LocalServiceDownGivesTheNotFoundPageAndTheClientsErrorLine) {
  WorldFixture world;
  // A port that was free a moment ago: nothing listens there now.
  const int closedPort = RecordingServer().port();
  const auto client = makeLink(world, "shop", closedPort);
  const auto config = writeConfig(world, "shop.toml", appConfig(configFor(world, client, closedPort)));
  FrpcProcess frpc(world.frpcPath(), config.string(), world.frpcEnv());
  ASSERT_TRUE(frpc.waitForLines("start proxy success", 1, kLimit)) << frpc.output();

  // The tunnel itself is up, so the visit is routed to the client and fails only there. The
  // visitor sees the same page as for an unknown host.
  const auto visited = plainHttp(world.publicPort(), "GET", "/", "shop." + world.tunnelDomain());
  EXPECT_EQ(visited.status, 404);
  EXPECT_NE(visited.body.find("The page you requested was not found."), std::string::npos);
  const std::string where = "127.0.0.1:" + std::to_string(closedPort);
  // Waited for only after the visit, since it is the visit that makes the client try the local
  // port.
  ASSERT_TRUE(frpc.waitForLines("connect to local service", 1, kLimit)) << frpc.output();
  EXPECT_TRUE(std::regex_match(frpc.lines().back(),
                               std::regex(kStamp + R"( \[E\] \[proxy/proxy\.go:219\] \[[0-9a-f]{16}\] \[shop\] connect to local service \[)" +
                                          where + R"(\] error: dial tcp )" + where + R"(: connect: connection refused)")))
      << frpc.lines().back();
}

// A refused proxy differs from a refused login: the client stays connected and asks again until it
// is accepted.
TEST(StandinWorld, RefusedProxyStartIsRepeatedWhileTheClientStays) {
  WorldFixture world;
  const auto client = makeLink(world, "shop", 8080);
  world.setFaults({{"name_in_use", "conflict"}});
  const auto config = writeConfig(world, "shop.toml", appConfig(configFor(world, client, 8080)));
  FrpcProcess frpc(world.frpcPath(), config.string(), quickEnv(world));
  // Two of these lines prove a repeat. The back-off is scaled down, so the second comes soon.
  ASSERT_TRUE(frpc.waitForLines("] [shop] start error: router config conflict", 2, kLimit)) << frpc.output();
  EXPECT_TRUE(std::regex_search(frpc.lines().back(), std::regex(R"(\[W\] \[client/control\.go:163\] \[[0-9a-f]{16}\] \[shop\] start error)")));

  world.setFaults({{"name_in_use", ""}});
  // The same process has to succeed now, with no restart and no new configuration.
  ASSERT_TRUE(frpc.waitForLines("[shop] start proxy success", 1, kLimit)) << frpc.output();
}

}  // namespace
}  // namespace standin::test
