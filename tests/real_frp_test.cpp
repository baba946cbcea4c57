// Shares through the real frps and each real frpc version we support: the
// world's panel stays a stand-in, the tunnel is frp itself. Run under
// standin/with_tunnel_hosts.sh, which makes the world's server name resolve.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture/plain_http.h"
#include "fixture/world_fixture.h"
#include "support/child.h"
#include "support/eventually.h"
#include "support/proc_stats.h"
#include "support/scoped_process.h"
#include "support/temp_dir.h"
#include "support/terminal.h"
#include "support/test_site.h"
#include "tunnel/client/frpc_config.h"
#include "tunnel/panel/identity.h"
#include "tunnel/relay/rules.h"
#include "tunnel/share.h"

namespace tunnel {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;

const std::string kNewest = "v0.70.1";

std::filesystem::path frpProgram(const std::string& version, const std::string& name) {
  return std::filesystem::path(DODEVOVU_FRP_DIR) / version / name;
}

standin::WorldOptions realWorld(const std::string& version) {
  standin::WorldOptions options;
  options.frpc = frpProgram(version, "frpc").string();
  options.frps = frpProgram(kNewest, "frps").string();
  for (const auto& program : {options.frpc, options.frps}) {
    if (!std::filesystem::exists(program)) {
      throw std::runtime_error(program + " isn't built: scripts/setup builds frp (it needs Go and the module proxy)");
    }
  }
  return options;
}

// A world with the real frp, a site, and shares of it driven as the window
// and the terminal drive theirs.
class Sharing {
 public:
  explicit Sharing(const standin::WorldOptions& options) : world(options) {
    for (const auto& [k, v] : world.clientEnv()) env.set(k, v);
    world.installFrpc(data.path());
  }

  std::shared_ptr<Share> makeShare() {
    auto s = std::make_shared<Share>();
    s->setup = tunnel::Setup{Server{"s1", "office", world.apiUrl(), world.clientToken(), "", "", "", ""},
                             "shop",
                             0,
                             (data / "tunnels").string(),
                             (data / "tools" / "frpc").string(),
                             "",
                             [this](const std::string& level, const std::string& msg) {
                               std::lock_guard lock(logMutex);
                               logged.push_back(level + ": " + msg);
                             },
                             {},
                             nullptr};
    s->Target = tunnel::parseTarget("localhost:" + std::to_string(site.port())).value();
    s->Label = tunnel::targetText(s->Target);
    s->Host = HostHeader(s->Target, "");
    s->timing.readiness = 30s;
    return s;
  }
  bool logHas(const std::string& line) {
    std::lock_guard lock(logMutex);
    return std::find(logged.begin(), logged.end(), line) != logged.end();
  }
  std::string logText() {
    std::lock_guard lock(logMutex);
    std::string out;
    for (const auto& l : logged) out += l + "\n";
    return out;
  }
  std::string host() const { return "shop." + world.tunnelDomain(); }
  standin::PlainResponse visit(const std::string& path) {
    return standin::plainHttp(world.publicPort(), "GET", path, host());
  }
  // Visits until the link answers from the site: frps routes it only once
  // frpc's proxy has started.
  bool answers(std::chrono::milliseconds limit = 30s) {
    return eventually(
        [&] {
          try {
            return visit("/").body == "local site";
          } catch (const std::exception&) {
            return false;
          }
        },
        limit);
  }

  standin::WorldFixture world;
  testing_support::ScopedEnv env;
  testing_support::TempDir data;
  testing_support::TestSite site;
  std::mutex logMutex;
  std::vector<std::string> logged;
};

class RealFrp : public testing::TestWithParam<std::string>, public Sharing {
 protected:
  RealFrp() : Sharing(realWorld(GetParam())) {}
};

int connectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Reads an answer off a raw connection until `want` has come or the limit passes.
bool readsUntil(int fd, std::string& got, const std::string& want, std::chrono::seconds limit) {
  return eventually(
      [&] {
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        return got.find(want) != std::string::npos;
      },
      limit);
}

TEST_P(RealFrp, ASharePassesPagesUploadsEventsAndWebSockets) {
  auto share = makeShare();
  share->Start();
  ASSERT_TRUE(share->Wait()) << logText() << world.frpsLog();
  EXPECT_EQ(share->State().Status, ShareStatus::Online);
  EXPECT_EQ(share->State().URL, "https://" + host());
  ASSERT_TRUE(answers()) << world.frpsLog();

  const auto seen = site.requests().back();
  EXPECT_EQ(seen.headers.at("host"), "localhost:" + std::to_string(site.port()));
  EXPECT_EQ(seen.headers.at("x-forwarded-host"), host());
  EXPECT_EQ(seen.headers.at("x-forwarded-proto"), "https");
  EXPECT_EQ(seen.headers.at("x-forwarded-for"), "127.0.0.1");
  EXPECT_EQ(seen.headers.at("x-larkvee-tunnel"), "1");
  const auto moved = visit("/redirect");
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.headers.at("location"), "https://" + host() + "/after?x=1");

  const auto uploaded = testing_support::upload(world.publicPort(), "/upload", 5u << 20, false, host());
  EXPECT_EQ(uploaded.status, 200);
  EXPECT_EQ(uploaded.body, std::to_string(5u << 20));

  // Server-sent events come as the site sends them, not when it ends.
  const int events = connectTo(world.publicPort());
  ASSERT_GE(events, 0);
  const std::string ask = "GET /events HTTP/1.1\r\nHost: " + host() + "\r\nAccept: text/event-stream\r\n\r\n";
  ASSERT_EQ(::send(events, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
  std::string stream;
  EXPECT_TRUE(readsUntil(events, stream, "data: first", 20s)) << stream;
  EXPECT_EQ(stream.find("data: second"), std::string::npos);
  site.releaseEvents();
  EXPECT_TRUE(readsUntil(events, stream, "data: second", 20s)) << stream;
  ::close(events);

  const std::string big(200'000, 'w');
  const auto echoes = testing_support::websocketEcho(world.publicPort(), "/ws", {"hello", big}, host());
  EXPECT_EQ(echoes, (std::vector<std::string>{"hello", big}));

  // A long download streams: the relay (in this process) keeps no more of it than a few buffers.
  const long before = testing_support::peakKiB(::getpid());
  const auto [status, bytes] = testing_support::download(world.publicPort(), "/bytes/104857600", host());
  EXPECT_EQ(status, 200);
  EXPECT_EQ(bytes, 104857600u);
#ifndef DODEVOVU_SANITIZED  // the sanitizers keep what is freed for a while
  EXPECT_LT(testing_support::peakKiB(::getpid()) - before, 16 * 1024) << "KiB more at the peak";
#else
  std::ignore = before;
#endif
  share->Stop();
}

// frps stopped for a while and started again: the same link comes back by
// itself, and the share says so both ways.
TEST_P(RealFrp, AServerAwayForAWhileGetsTheSameLinkBack) {
  auto share = makeShare();
  share->Start();
  ASSERT_TRUE(share->Wait()) << logText();
  ASSERT_TRUE(answers());
  world.setFaults({{"service", "refuse"}});
  EXPECT_TRUE(eventually([&] { return logHas("warn: The link for " + share->Label + " lost its connection; reconnecting…"); }))
      << logText();
  EXPECT_EQ(share->State().Status, ShareStatus::Reconnecting);
  std::this_thread::sleep_for(5s);  // the time away is what this test is about
  world.resetFaults();
  EXPECT_TRUE(eventually([&] { return logHas("ok: The link for " + share->Label + " is connected again."); }, 60s))
      << logText();
  EXPECT_EQ(share->State().Status, ShareStatus::Online);
  EXPECT_EQ(share->State().URL, "https://" + host());
  EXPECT_TRUE(answers());
  share->Stop();
}

// frps away for `away`, longer than frpc's longest pause between tries
// (20 s): frpc keeps trying by itself, and the share neither gives up nor
// starts another.
void awayAndBack(std::chrono::seconds away) {
  Sharing sharing(realWorld(kNewest));
  auto& world = sharing.world;
  auto share = sharing.makeShare();
  share->Start();
  ASSERT_TRUE(share->Wait());
  const auto first = share->Client();
  world.setFaults({{"service", "refuse"}});
  ASSERT_TRUE(eventually([&] { return share->State().Status == ShareStatus::Reconnecting; }));
  std::this_thread::sleep_for(away);  // the time away is what this test is about
  EXPECT_EQ(share->State().Status, ShareStatus::Reconnecting);
  world.resetFaults();
  EXPECT_TRUE(eventually([&] { return share->State().Status == ShareStatus::Online; }, 40s));
  EXPECT_EQ(share->State().URL, "https://shop." + world.tunnelDomain());
  EXPECT_EQ(share->Client(), first) << "the same frpc got the link back";
  EXPECT_TRUE(sharing.answers());
  const std::string said = sharing.logText();
  EXPECT_NE(said.find("warn:"), std::string::npos) << said;
  EXPECT_EQ(said.find("warn:"), said.rfind("warn:")) << "one loss told, no client restarts:\n" << said;
  share->Stop();
}

TEST(RealFrpAway, FortySecondsAwayAndTheSameLinkComesBack) { awayAndBack(40s); }

// Three minutes cost every run three minutes: run with DODEVOVU_LONG_TESTS=1.
TEST(RealFrpAway, ThreeMinutesAwayAndTheSameLinkComesBack) {
  if (std::getenv("DODEVOVU_LONG_TESTS") == nullptr) GTEST_SKIP() << "set DODEVOVU_LONG_TESTS=1 to run it";
  awayAndBack(180s);
}

// frpc killed by someone else: the share starts a new one.
TEST_P(RealFrp, AClientKilledFromOutsideIsStartedAgain) {
  auto share = makeShare();
  share->timing.scale = 0.01;
  share->Start();
  ASSERT_TRUE(share->Wait()) << logText();
  const auto first = share->Client();
  ASSERT_TRUE(first);
  ::kill(first->pid(), SIGKILL);
  EXPECT_TRUE(eventually([&] { return logHas("warn: The tunnel client for " + share->Label + " stopped; trying again in 1s…"); }))
      << logText();
  EXPECT_TRUE(eventually([&] { return share->Client() && share->Client() != first && share->State().Status == ShareStatus::Online; }, 60s))
      << logText();
  EXPECT_TRUE(answers());
  share->Stop();
}

// Refusals by the real server come to the user in plain words, never as a
// raw frp line.
TEST_P(RealFrp, RefusedLoginsAreSaidInPlainWords) {
  const std::string port = std::to_string(world.tunnelPort());
  const std::vector<std::pair<nlohmann::json, std::string>> cases{
      {{{"wrong_auth_token", true}},
       "the tunnel server refused the server key office sent (it was changed): share again to get the current one"},
      {{{"refuse_login", "this account is suspended"}}, "the tunnel on office said: this account is suspended"},
  };
  for (const auto& [faults, said] : cases) {
    world.resetFaults();
    world.setFaults(faults);
    auto share = makeShare();
    share->Start();
    const auto result = share->Wait();
    ASSERT_FALSE(result) << faults;
    EXPECT_EQ(result.error().message, said) << faults << "\n" << logText();
    share->Stop();
  }
  // A new link whose key the server doesn't know yet gets one more try.
  world.resetFaults();
  world.setFaults({{"refuse_first_login", true}});
  auto share = makeShare();
  share->setup.Name = "fresh";
  share->Start();
  EXPECT_TRUE(share->Wait()) << logText();
  share->Stop();
}

INSTANTIATE_TEST_SUITE_P(Versions, RealFrp, testing::Values("v0.52.3", "v0.61.0", "v0.70.1"),
                         [](const auto& version) {
                           std::string name = version.param;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// The terminal's share, as a user runs it: the link, visitors in its log,
// the server lost and back, Ctrl+C.
TEST(RealFrpTerminal, ShowsTheLinkVisitorsAndAReconnection) {
  standin::WorldFixture world(realWorld(kNewest));
  testing_support::TempDir home;
  testing_support::TestSite site;
  nlohmann::ordered_json servers = nlohmann::ordered_json::array();
  servers.push_back({{"id", "s1"}, {"name", "office"}, {"url", world.apiUrl()}, {"token", world.clientToken()},
                     {"added", "2026-12-17"}});
  testing_support::writeFile(home / "servers.json", servers.dump(2));
  auto env = world.clientEnv();
  env["LV_TUNNEL_HOME"] = home.str();
  const std::string address = "http://localhost:" + std::to_string(site.port());
  testing_support::Terminal term(std::string(DODEVOVU_BINARY) + " " + std::to_string(site.port()) +
                                     " --server office --name shop; echo \"exit status $?\"; sleep 600",
                                 env);
  ASSERT_TRUE(term.waitFor("Press Ctrl+C to stop.")) << term.text() << world.frpsLog();
  const std::string url = "https://shop." + world.tunnelDomain();
  EXPECT_NE(term.text().find("  " + url + "\n"), std::string::npos) << term.text();
  const auto visit = [&](const std::string& path) {
    return standin::plainHttp(world.publicPort(), "GET", path, "shop." + world.tunnelDomain());
  };
  EXPECT_EQ(visit("/shop?item=1").status, 200);
  EXPECT_TRUE(term.waitFor("ms  /shop?item=1")) << term.text();

  world.setFaults({{"service", "refuse"}});
  EXPECT_TRUE(term.waitFor("  ! The link for " + address + " lost its connection; reconnecting…")) << term.text();
  world.resetFaults();
  EXPECT_TRUE(term.waitFor("  The link for " + address + " is connected again.")) << term.text();
  EXPECT_TRUE(eventually([&] { return visit("/after").status == 200; }, 30s));
  EXPECT_TRUE(term.waitFor("ms  /after")) << term.text();

  term.keys("C-c");
  EXPECT_TRUE(term.waitFor("exit status 0")) << term.text();
  EXPECT_NE(term.text().find("Stopped. The link no longer works."), std::string::npos) << term.text();
}

// A tunnel server whose certificate isn't the one its panel announced is
// refused, and said so; without an announced authority the certificate is
// checked against the public ones only when asked.
TEST(RealFrpTLS, AForeignCertificateIsRefusedInPlainWords) {
  auto options = realWorld(kNewest);
  options.foreignServiceCert = true;
  Sharing sharing(options);
  auto& world = sharing.world;
  sharing.env.set("LARKVEE_TUNNEL_VERIFY", std::nullopt);
  const auto share = [&] {
    auto s = sharing.makeShare();
    s->Start();
    auto result = s->Wait();
    s->Stop();
    return result;
  };
  // frpc reports the failed handshake itself or, about half of the time,
  // only its multiplexer's "session shutdown".
  const std::string server = "the tunnel server tunnel.test:" + std::to_string(world.tunnelPort()) + " ";
  const auto refused = [&](const std::string& message) {
    const std::string app(AppName);
    return message.starts_with(server + "didn't show the certificate office announced, so " + app + " didn't connect: ") ||
           message == server + "ended the connection before " + app + " could log in (session shutdown): it may not "
                               "have shown the certificate office announced, or it may not be a tunnel server";
  };
  auto result = share();
  ASSERT_FALSE(result);
  EXPECT_PRED1(refused, result.error().message);

  world.setFaults({{"tls_ca", "none"}});
  EXPECT_TRUE(share()) << "nothing announced, nothing checked";
  sharing.env.set("LARKVEE_TUNNEL_VERIFY", "1");
  result = share();
  ASSERT_FALSE(result);
  EXPECT_PRED1(refused, result.error().message);
}

// The configuration we write, in every shape the panel's values can give
// it, is read by each real frpc without an error or a warning.
TEST(RealFrpConfig, EveryShapeIsReadWithoutAWarning) {
  testing_support::TempDir dir;
  Client plain{.Name = "shop", .URL = "https://shop.tunnel.example", .ServerAddr = "tunnel.example",
               .ServerPort = 7000, .AuthToken = "t0ken", .User = "alice", .Key = "k3y"};
  Client odd = plain;
  odd.AuthToken = "a&b<c>\"d\"'e'\x7f{{ .Envs.HOME }}\\";
  odd.User = "ünïcødé-用户";
  odd.Key = "k\"<&>\x7f€";
  const std::vector<std::pair<std::string, std::string>> shapes{
      {"plain", Config(8080, "", "", plain)},
      {"with the CA", Config(8080, (dir / "ca.pem").string(), "tunnel.example", plain)},
      {"odd values", Config(65535, (dir / "c a&<\"'.pem").string(), "tunnel.example", odd)},
  };
  for (const std::string version : {"v0.52.3", "v0.61.0", "v0.70.1"}) {
    const auto frpc = frpProgram(version, "frpc");
    ASSERT_TRUE(std::filesystem::exists(frpc)) << frpc << " isn't built: scripts/setup builds frp";
    for (const auto& [shape, text] : shapes) {
      const auto file = dir / "frpc.toml";
      testing_support::writeFile(file, text);
      const auto result = testing_support::runChild(frpc.string(), {"verify", "-c", file.string()});
      EXPECT_EQ(result.status, 0) << version << ", " << shape << ":\n" << result.out << result.err << "\n" << text;
      EXPECT_EQ(result.out.find("WARNING"), std::string::npos) << version << ", " << shape << ": " << result.out;
      EXPECT_NE(result.out.find("syntax is ok"), std::string::npos) << version << ", " << shape << ": " << result.out;
    }
  }
}

}  // namespace
}  // namespace tunnel
