// do-devovu without arguments, started as a person would: fake browsers on
// the PATH record how they were started; the window is played by plain HTTP
// requests to the launch link and /api/state.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "company/company.h"
#include "fixture/world_fixture.h"
#include "platform/proc_list.h"
#include "support/child.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/proc_stats.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Answer;
using testing_support::eventually;
using testing_support::roundTrip;
using testing_support::RunningChild;

const std::regex kLaunchURL(R"(http://127\.0\.0\.1:(\d+)/\?c=([0-9a-f]{32}))");

class WindowLaunch : public testing::Test {
 protected:
  void SetUp() override {
    if (!DODEVOVU_WINDOW_BUILT) GTEST_SKIP() << "built without the window's front end";
    fs::create_directories(bin);
    fs::create_directories(runs);
  }

  // A program on the PATH that writes down its session, standard streams
  // and arguments, then ends, as a browser handing the page on would.
  void fake(const std::string& name) {
    const fs::path script = bin / name;
    std::ofstream(script) << fmt::format(
        "#!/bin/sh\n"
        "PATH=/usr/bin:/bin\n"
        "s=$(cut -d' ' -f6 /proc/$$/stat)\n"
        "f0=$(readlink /proc/$$/fd/0) f1=$(readlink /proc/$$/fd/1) f2=$(readlink /proc/$$/fd/2)\n"
        "{{ echo \"session $s pid $$\"; echo \"streams $f0 $f1 $f2\"; for a in \"$@\"; do echo \"arg $a\"; done; }}"
        " > '{0}/{1}.tmp' && mv '{0}/{1}.tmp' '{0}/{1}.run'\n",
        runs.string(), name);
    fs::permissions(script, fs::perms::owner_all);
  }

  // The launch link inside the page a browser was given as a file:// URL,
  // after checking that only the user can read the page.
  std::string linkInPage(const std::string& fileURL) {
    EXPECT_TRUE(fileURL.starts_with("file:///")) << fileURL;
    EXPECT_FALSE(std::regex_search(fileURL, std::regex("[0-9a-f]{32}"))) << "a launch code in " << fileURL;
    std::string path;
    for (std::size_t i = 7; i < fileURL.size(); ++i) {
      if (fileURL[i] == '%' && i + 2 < fileURL.size()) {
        path += static_cast<char>(std::stoi(fileURL.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        path += fileURL[i];
      }
    }
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    pagePath = path;
    std::ifstream in(path);
    const std::string page(std::istreambuf_iterator<char>(in), {});
    std::smatch m;
    EXPECT_TRUE(std::regex_search(page, m, std::regex(R"(url=(http://127\.0\.0\.1:\d+/\?c=[0-9a-f]{32})\")"))) << page;
    return m.size() > 1 ? m[1].str() : "";
  }

  std::optional<std::string> run(const std::string& name) const {
    std::ifstream in(runs / (name + ".run"));
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<std::string> argsOf(const std::string& record) const {
    std::vector<std::string> args;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("arg ")) args.push_back(line.substr(4));
    }
    return args;
  }

  void start() {
    app = std::make_unique<RunningChild>(DODEVOVU_BINARY, std::vector<std::string>{}, env, tmp.path());
  }

  // The launch link from the one printed line.
  std::string printedLink() {
    EXPECT_TRUE(eventually([&] { return app->out().find('\n') != std::string::npos; }));
    const std::string out = app->out();
    const std::string lead = "DO Devovu window (this link works once, within 2 minutes): ";
    EXPECT_TRUE(out.starts_with(lead)) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    return out.substr(lead.size(), out.find('\n') - lead.size());
  }

  // Opens the launch link as the window would; keeps the session cookie.
  void openWindow(const std::string& link) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(link, m, kLaunchURL)) << link;
    port = std::stoi(m[1]);
    const Answer first = roundTrip(port, fmt::format("GET /?c={} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n",
                                                     m[2].str(), port));
    ASSERT_EQ(first.status, 200);
    cookie = first.header("Set-Cookie").substr(0, first.header("Set-Cookie").find(';'));
  }

  Answer request(const std::string& method, const std::string& path, const std::string& body = "") {
    return roundTrip(port, fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: {}\r\n"
                                       "Content-Type: application/json\r\nContent-Length: {}\r\n"
                                       "Connection: close\r\n\r\n{}",
                                       method, path, port, cookie, body.size(), body));
  }

  nlohmann::json state() {
    const Answer a = request("GET", "/api/state");
    EXPECT_EQ(a.status, 200) << a.body;
    return a.status == 200 ? nlohmann::json::parse(a.body) : nlohmann::json::object();
  }

  testing_support::TempDir tmp;
  fs::path home = tmp.path() / "home", bin = tmp.path() / "bin", runs = tmp.path() / "runs";
  std::map<std::string, std::optional<std::string>> env{
      {"LV_TUNNEL_HOME", home.string()},
      {"PATH", bin.string()},
      {"LV_TUNNEL_NO_WINDOW", std::nullopt},
      {"XDG_RUNTIME_DIR", std::nullopt}};
  std::unique_ptr<RunningChild> app;
  int port = 0;
  std::string cookie;
  fs::path pagePath;
};

TEST_F(WindowLaunch, TheFirstListedBrowserOpensTheAppWindowInASessionOfItsOwn) {
  fake("chromium");
  fake("google-chrome");
  fake("xdg-open");
  env["LV_TUNNEL_NO_WINDOW"] = "";  // set but empty: a window all the same
  start();
  ASSERT_TRUE(eventually([&] { return run("google-chrome").has_value(); }));
  const std::string record = *run("google-chrome");
  const auto args = argsOf(record);
  ASSERT_EQ(args.size(), 4u) << record;
  EXPECT_TRUE(args[0].starts_with("--app=")) << args[0];
  EXPECT_EQ(args[1], "--window-size=460,760");
  EXPECT_EQ(args[2], "--new-window");
  EXPECT_EQ(args[3], "--class=" DODEVOVU_APP_ID);  // the desktop entry's StartupWMClass
  std::smatch ids;
  ASSERT_TRUE(std::regex_search(record, ids, std::regex(R"(session (\d+) pid (\d+)\n)"))) << record;
  EXPECT_EQ(ids[1], ids[2]) << "the browser leads a session of its own";
  EXPECT_THAT(record, testing::HasSubstr("streams /dev/null /dev/null /dev/null\n"));
  EXPECT_FALSE(run("chromium").has_value());
  EXPECT_FALSE(run("xdg-open").has_value());
  EXPECT_EQ(app->out(), "");

  // The launch code is in a page only the user can read, never in the
  // browser's command line; once spent, the page goes.
  openWindow(linkInPage(args[0].substr(6)));
  EXPECT_TRUE(pagePath.string().starts_with((home / "window").string())) << pagePath;
  EXPECT_EQ(state().at("shares"), nlohmann::json::array());
  EXPECT_TRUE(eventually([&] { return !fs::exists(pagePath); }));
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(30s), 0);
}

TEST_F(WindowLaunch, WithoutABrowserTheDesktopOpensTheLink) {
  fake("xdg-open");
  const fs::path runtime = tmp.path() / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  env["XDG_RUNTIME_DIR"] = runtime.string();
  start();
  ASSERT_TRUE(eventually([&] { return run("xdg-open").has_value(); }));
  const auto args = argsOf(*run("xdg-open"));
  ASSERT_EQ(args.size(), 1u);
  openWindow(linkInPage(args[0]));
  EXPECT_TRUE(pagePath.string().starts_with(runtime.string())) << pagePath;
  app->signal(SIGINT);
  EXPECT_EQ(app->wait(30s), 0);
}

TEST_F(WindowLaunch, NoWindowPrintsOnlyTheLinkAndAHangUpEnds) {
  fake("google-chrome");
  fake("xdg-open");
  env["LV_TUNNEL_NO_WINDOW"] = "1";
  start();
  openWindow(printedLink());
  EXPECT_EQ(state().at("version"), "1.0.0");
  app->signal(SIGHUP);
  EXPECT_EQ(app->wait(30s), 0);
  EXPECT_FALSE(run("google-chrome").has_value());
  EXPECT_FALSE(run("xdg-open").has_value());
  EXPECT_EQ(app->err(), "");
}

// Takes over 20 s: the window's silence is measured with the real pauses.
TEST_F(WindowLaunch, TheAppEndsAboutTwentySecondsAfterTheWindowsLastPoll) {
  env["LV_TUNNEL_NO_WINDOW"] = "1";
  start();
  openWindow(printedLink());
  for (int i = 0; i < 3; ++i) {
    state();
    std::this_thread::sleep_for(300ms);  // the window's rhythm, not a wait for anything
  }
  state();
  const auto lastPoll = std::chrono::steady_clock::now();
  const auto status = app->wait(60s);
  const auto quiet = std::chrono::duration<double>(std::chrono::steady_clock::now() - lastPoll).count();
  EXPECT_EQ(status, 0);
  EXPECT_GE(quiet, 20.0);
  EXPECT_LE(quiet, 23.0);  // the watcher looks every 2 s; a little slack for a loaded machine
  RecordProperty("seconds_after_last_poll", fmt::format("{:.2f}", quiet));
}

// A share started through the window against the stand-in world, reached
// as the public tunnel through a proxy, ends with the app.
TEST_F(WindowLaunch, SigtermStopsEveryShareAndEnds) {
  standin::WorldOptions options;
  options.apiName = "api." + std::string(company::CompanyDomain());
  standin::WorldFixture world(options);
  testing_support::TestSite site;
  world.installFrpc(home);
  for (const auto& [k, v] : world.clientEnv()) env[k] = v;
  for (const auto& [k, v] : world.proxyEnv()) env[k] = v.empty() ? std::nullopt : std::optional<std::string>(v);
  env["LV_TUNNEL_NO_WINDOW"] = "1";
  start();
  openWindow(printedLink());
  ASSERT_EQ(request("POST", "/api/accept", "{}").status, 200);
  const Answer started = request(
      "POST", "/api/share", fmt::format(R"({{"Action":"start","Target":"{}","Host":"","Tunnel":"shop"}})", site.port()));
  ASSERT_EQ(started.status, 200) << started.body;
  nlohmann::json row;
  ASSERT_TRUE(eventually(
      [&] {
        const auto shares = state().at("shares");
        if (shares.empty()) return false;
        row = shares.at(0);
        return row.at("status") == "online" || row.at("status") == "error";
      },
      60s))
      << row.dump();
  ASSERT_EQ(row.at("status"), "online") << row.dump();
  EXPECT_EQ(row.at("url"), "https://shop." + world.tunnelDomain());
  const auto frpcs = [&] {
    int n = 0;
    for (const auto& p : platform::ListProcs()) n += p.Path == (home / "tools" / "frpc").string();
    return n;
  };
  EXPECT_EQ(frpcs(), 1);

  app->signal(SIGTERM);
  app->signal(SIGINT);  // a second signal while the shares stop changes nothing
  EXPECT_EQ(app->wait(30s), 0);
  EXPECT_EQ(frpcs(), 0);
  for (const auto& e : fs::recursive_directory_iterator(home)) EXPECT_NE(e.path().extension(), ".pid") << e.path();
}

// One answer off a connection kept open: the header, then a body of the
// length it gives. Returns the status, 0 when the connection failed.
int readAnswer(int fd) {
  std::string got;
  char buf[4096];
  std::size_t end;
  while ((end = got.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    got.append(buf, static_cast<std::size_t>(n));
  }
  const auto at = got.find("Content-Length: ");
  const std::size_t length = at < end ? std::stoul(got.substr(at + 16)) : 0;
  while (got.size() < end + 4 + length) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return std::stoi(got.substr(9, 3));
}

// Other programs on the machine can open connections that send a header
// and never their body: they must neither take every descriptor nor make
// the app spin, and the window's own connection goes on being answered.
TEST_F(WindowLaunch, ConnectionsThatNeverSendTheirBodyNeitherSpinNorStarveTheWindow) {
  env["LV_TUNNEL_NO_WINDOW"] = "1";
  start();
  openWindow(printedLink());
  testing_support::limitDescriptors(app->pid(), 256);
  const int window = testing_support::connectLoopback(port, 10s);
  ASSERT_GE(window, 0);
  const std::string poll =
      fmt::format("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: {}\r\n\r\n", port, cookie);
  const auto pollOnce = [&] { return ::send(window, poll.data(), poll.size(), MSG_NOSIGNAL) > 0 ? readAnswer(window) : 0; };
  ASSERT_EQ(pollOnce(), 200);

  const std::string stuck = fmt::format(
      "POST /api/share HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n",
      port);
  std::vector<int> others;
  for (int i = 0; i < 300; ++i) {
    const int fd = testing_support::connectLoopback(port, 10s);
    ASSERT_GE(fd, 0);
    std::ignore = ::send(fd, stuck.data(), stuck.size(), MSG_NOSIGNAL);
    others.push_back(fd);
  }
  const double cpuBefore = testing_support::cpuSeconds(app->pid());
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pollOnce(), 200) << "poll " << i;
    std::this_thread::sleep_for(500ms);  // the window's rhythm, and the span measured
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cores = (testing_support::cpuSeconds(app->pid()) - cpuBefore) / elapsed;
  RecordProperty("cores_under_stuck_connections", fmt::format("{:.3f}", cores));
  EXPECT_LT(cores, 0.1);
  EXPECT_FALSE(app->wait(0ms).has_value()) << "the app ended";
  for (int fd : others) ::close(fd);
  ::close(window);
}

// Without zenity the message box is one line on standard error.
TEST(WindowLaunchUnbuilt, SaysTheWindowIsNotBuiltAndEndsWithStatusOne) {
  testing_support::TempDir tmp;
  const auto result = testing_support::runChild(
      DODEVOVU_UNBUILT_BINARY, {}, {{"LV_TUNNEL_HOME", tmp.str()}, {"PATH", (tmp.path() / "bin").string()}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "DO Devovu: DO Devovu couldn't start its window: the window isn't built into this program "
            "(npm ci && npm run build in frontend)\n");
  EXPECT_EQ(result.out, "");
}

}  // namespace
