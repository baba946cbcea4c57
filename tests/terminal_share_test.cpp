// do-devovu PORT in a real terminal against the stand-in world.
#include <signal.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture/plain_http.h"
#include "fixture/world_fixture.h"
#include "platform/proc_list.h"
#include "support/child.h"
#include "support/http_client.h"
#include "support/eventually.h"
#include "support/qr_image.h"
#include "support/temp_dir.h"
#include "support/terminal.h"
#include "support/test_site.h"
#include "util/base64.h"

namespace {

using namespace std::chrono_literals;
using testing_support::runChild;

class TerminalShare : public testing::Test {
 protected:
  // The members are already built when this body runs, so the world can be asked for its URL,
  // token and environment here.
  TerminalShare() {
    // A saved server that is the stand-in panel.
    nlohmann::ordered_json servers = nlohmann::ordered_json::array();
    // The name is what --server office selects; a run that asks for a name not in this list fails
    // before it connects.
    servers.push_back({{"id", "s1"},
                       {"name", "office"},
                       {"url", world.apiUrl()},
                       {"token", world.clientToken()},
                       {"added", "2026-12-15"}});
    testing_support::writeFile(home / "servers.json", servers.dump(2));
    env = world.clientEnv();
    // Set after the assignment above, which replaces the whole map; set earlier, it would be lost
    // and the program would not use the temporary home.
    env["LV_TUNNEL_HOME"] = home.str();
  }

  std::string port() const { return std::to_string(site.port()); }
  std::string address() const { return "http://localhost:" + port(); }
  // The share, its output going to a pipe rather than a terminal.
  testing_support::RunningChild startWithoutTerminal() const {
    // The child takes optional values, so the plain string map is converted pair by pair through
    // the range constructor.
    const std::map<std::string, std::optional<std::string>> childEnv(env.begin(), env.end());
    return testing_support::RunningChild(DODEVOVU_BINARY, {port(), "--server", "office", "--name", "shop"}, childEnv,
                                         home.path());
  }
  bool frpcRunning() const {
    for (const auto& p : platform::ListProcs()) {
      // Matching on the temporary home keeps clients of other tests, or of a real installation,
      // out of the answer. A program run from anywhere under that home counts.
      if (p.Path.starts_with(home.str())) return true;
    }
    return false;
  }

  // Members are destroyed in reverse order, so the world goes last. Terminals and children are
  // locals of the test bodies and are gone before any of these.
  standin::WorldFixture world;
  testing_support::TempDir home;
  testing_support::TestSite site;
  std::map<std::string, std::string> env;
};

TEST_F(TerminalShare, ShowsTheLinkAQRCodeAndRequestsUntilCtrlC) {
  // The echo must directly follow the program, since $? holds the status of the last command. The
  // sleep keeps the pane open so that the screen can still be read.
  testing_support::Terminal term(std::string(DODEVOVU_BINARY) + " " + port() +
                                     " --server office --name shop; echo \"exit status $?\"; sleep 600",
                                 env);
  const std::string url = "https://shop." + world.tunnelDomain();
  ASSERT_TRUE(term.waitFor("Press Ctrl+C to stop.")) << term.text();
  auto lines = term.lines();
  // An assertion rather than an expectation, because the four lines below are read by index.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "DO Devovu 1.0.0");
  EXPECT_EQ(lines[1], "Note: anyone with the link can open your local website while this runs.");
  EXPECT_EQ(lines[2], "Sharing " + address());
  EXPECT_EQ(lines[3], "Connecting to DO Devovu (this takes a few seconds)…");
  const auto link = std::find(lines.begin(), lines.end(), "  " + url);
  ASSERT_NE(link, lines.end()) << term.text();
  EXPECT_EQ(*(link - 1), "");
  EXPECT_EQ(*(link + 1), "");
  const auto press = std::find(link, lines.end(), "  Press Ctrl+C to stop.");
  ASSERT_NE(press, lines.end());
  // Takes the rows between the blank line under the link and the line just above the prompt. With
  // the link at index 5 and the prompt at 25, the range runs from 7 up to but not including 24, so
  // rows 7 to 23 are decoded.
  const std::vector<std::string> qr(link + 2, press - 1);
  EXPECT_EQ(testing_support::decodeTerminalQR(qr, home.str()), url);

  for (const char* path : {"/", "/shop?item=1"}) {
    EXPECT_EQ(standin::plainHttp(world.publicPort(), "GET", path, "shop." + world.tunnelDomain()).status, 200);
  }
  // Waiting for the row of the second visit lets the request list catch up, as the visitor's
  // answer and the terminal's output are not synchronised.
  ASSERT_TRUE(term.waitFor("ms  /shop?item=1")) << term.text();
  // A visitor's controls reach the terminal as escapes, not as commands to it.
  EXPECT_EQ(standin::plainHttp(world.publicPort(), "GET", "/x\u009b2J\u009d0;title\u009c\u202e", "shop." + world.tunnelDomain())
                .status,
            200);
  // The escapes are the UTF-8 bytes of each character, percent-encoded: U+009B is C2 9B and
  // becomes %C2%9B, while U+202E is E2 80 AE and becomes %E2%80%AE. The ordinary characters
  // between them stay as they are.
  ASSERT_TRUE(term.waitFor("ms  /x%C2%9B2J%C2%9D0;title%C2%9C%E2%80%AE")) << term.text();
  lines = term.lines();
  // Ending in a bare slash singles out the visit to the root, since the other rows go on after the
  // slash.
  const auto request = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(" ms  /"); });
  ASSERT_NE(request, lines.end());
  // The eight characters after the two-space indent are left unchecked. From index 10 come two
  // spaces, GET padded to eight columns and 200 padded to eight, 18 characters in all, so the
  // method starts at 12 and the status at 20.
  EXPECT_TRUE(request->starts_with("  ") && request->substr(10, 18) == "  GET     200     ") << *request;

  world.drop("shop");
  ASSERT_TRUE(term.waitFor("  ! The link for " + address() + " lost its connection; reconnecting…")) << term.text();
  ASSERT_TRUE(term.waitFor("  The link for " + address() + " is connected again.")) << term.text();
  // Until frpc is back the service has no route for the link.
  testing_support::eventually(
      [&] {
        // Asks again until a visit succeeds, so earlier tries may fail while the route is being
        // restored.
        return standin::plainHttp(world.publicPort(), "GET", "/after", "shop." + world.tunnelDomain()).status == 200;
      },
      30s);
  ASSERT_TRUE(term.waitFor("ms  /after")) << term.text();
  lines = term.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  " + url), 1);  // printed once across the reconnection

  term.keys("C-c");
  ASSERT_TRUE(term.waitFor("exit status 0")) << term.text();
  lines = term.lines();
  const auto stopped = std::find(lines.begin(), lines.end(), "Stopped. The link no longer works.");
  ASSERT_NE(stopped, lines.end());
  // A blank line first; the terminal itself may have echoed "^C" on it.
  EXPECT_TRUE(*(stopped - 1) == "" || *(stopped - 1) == "^C") << *(stopped - 1);
  // Checked after the exit status has appeared, so the program has ended and had its chance to
  // stop the client.
  EXPECT_FALSE(frpcRunning());
}

// The password is typed without echo and kept nowhere; the link asks for
// it; the share ends by itself when its time is up.
TEST_F(TerminalShare, APasswordTypedUnseenGuardsTheLinkUntilTheTimeIsUp) {
  testing_support::Terminal term(std::string(DODEVOVU_BINARY) + " " + port() +
                                     " --server office --name shop --password --for 12s; echo \"exit status $?\"; "
                                     "sleep 600",
                                 env);
  ASSERT_TRUE(term.waitFor("Password for the link: ")) << term.text();
  // The colon inside the password is deliberate: it shows further down that the password is not
  // cut at a colon of its own.
  term.keys("s3cret:word");
  term.keys("Enter");
  ASSERT_TRUE(term.waitFor("Press Ctrl+C to stop.")) << term.text();
  EXPECT_NE(term.text().find("Visitors need the password."), std::string::npos) << term.text();
  // The ready line is already on screen, so an echo of the typed keys would be there to find.
  EXPECT_EQ(term.text().find("s3cret"), std::string::npos) << "echoed";
  const std::string host = "shop." + world.tunnelDomain();
  const auto refused = standin::plainHttp(world.publicPort(), "GET", "/", host);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.headers.at("www-authenticate"), R"(Basic realm="DO Devovu", charset="UTF-8")");
  // A hand-written request carries the credentials. In Basic authentication the user name ends at
  // the first colon, so any:s3cret:word gives the user any and the password s3cret:word.
  const auto in = testing_support::roundTrip(world.publicPort(), "GET / HTTP/1.1\r\nHost: " + host +
                                                                    "\r\nAuthorization: Basic " +
                                                                    util::base64("any:s3cret:word") +
                                                                    "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(in.status, 200);
  // Two visits were made and one arrived: the refused one was answered before it reached the local
  // site.
  EXPECT_EQ(site.requests().size(), 1u);
  // Nowhere but in the program's memory, as a hash.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(testing_support::readFile(entry.path()).find("s3cret"), std::string::npos) << entry.path();
    }
  }

  // The wait is much longer than the 12 seconds given to --for, leaving room for a slow machine.
  ASSERT_TRUE(term.waitFor("Stopped: the time you set is up. The link no longer works.", 60s)) << term.text();
  ASSERT_TRUE(term.waitFor("exit status 0")) << term.text();
  // Asks just that the site is no longer served, without fixing which error a visitor gets.
  EXPECT_NE(standin::plainHttp(world.publicPort(), "GET", "/", host).status, 200);
  EXPECT_FALSE(frpcRunning());

  // Shared again: the link keeps its password unless told otherwise.
  testing_support::Terminal again(std::string(DODEVOVU_BINARY) + " " + port() + " --server office --until-stopped; sleep 600",
                                  env);
  // This run passes neither --name nor --password, so the 401 from the shop host below shows that
  // both were remembered. The time limit was remembered too, but --until-stopped drops it.
  ASSERT_TRUE(again.waitFor("Press Ctrl+C to stop.")) << again.text();
  EXPECT_NE(again.text().find("Visitors need the password.\nAs set the last time this address was shared "
                              "(--no-password, --allow-anyone, --until-stopped drop it)."),
            std::string::npos)
      << again.text();
  EXPECT_EQ(again.text().find("Sharing stops by itself"), std::string::npos) << again.text();
  EXPECT_EQ(standin::plainHttp(world.publicPort(), "GET", "/", host).status, 401);
  again.keys("C-c");
  ASSERT_TRUE(again.waitFor("Stopped. The link no longer works.")) << again.text();

  testing_support::Terminal unguarded(std::string(DODEVOVU_BINARY) + " " + port() + " --server office --no-password; sleep 600",
                                 env);
  ASSERT_TRUE(unguarded.waitFor("Press Ctrl+C to stop.")) << unguarded.text();
  EXPECT_EQ(unguarded.text().find("Visitors need the password."), std::string::npos) << unguarded.text();
  // The previous run dropped the time limit and this one drops the password, so no remembered
  // setting is left for this notice to report.
  EXPECT_EQ(unguarded.text().find("As set the last time"), std::string::npos) << unguarded.text();
  EXPECT_EQ(standin::plainHttp(world.publicPort(), "GET", "/", host).status, 200);
  unguarded.keys("C-c");
  ASSERT_TRUE(unguarded.waitFor("Stopped. The link no longer works.")) << unguarded.text();
}

// Sets up a live client and an orphaned one under the same home, then starts a second share, which
// must end the orphan and leave the live one alone.
TEST_F(TerminalShare, ANewRunStopsLeftOversButNotALiveInstancesClient) {
  // Each pane stays open after the program ends, so its last words can be read.
  testing_support::Terminal first(std::string(DODEVOVU_BINARY) + " " + port() + " --server office --name shop; sleep 600",
                                  env);
  ASSERT_TRUE(first.waitFor("Press Ctrl+C to stop.")) << first.text();
  pid_t live = 0;
  for (const auto& p : platform::ListProcs()) {
    if (p.Path == (home / "tools" / "frpc").string()) live = p.PID;
  }
  // Needed for the probe further down: kill with process 0 addresses the caller's own group and
  // would succeed, so a missing client would look alive.
  ASSERT_NE(live, 0);

  // A client left by a run that is gone: an orphan whose command line names
  // the app's frpc and its tunnels folder.
  const std::string bin = (home / "tools" / "frpc").string(), tunnels = (home / "tunnels").string();
  // The inner shell runs in a session of its own and loses its parent when the outer one exits.
  // The trailing colon command keeps the shell from replacing itself with sleep, so its command
  // line goes on showing the two paths, passed as $0 and $1. The redirection stops it from holding
  // on to the output of the finished shell.
  runChild("/bin/sh", {"-c", "setsid /bin/sh -c 'sleep 600; :' '" + bin + "' '" + tunnels + "' >/dev/null 2>&1 &"});
  const auto leftOver = [&] {
    for (const auto& p : platform::ListProcs()) {
      // The prefix fits the inner shell alone; the outer shell's command starts with setsid. Zero
      // stands for no match.
      if (p.Args.starts_with("/bin/sh -c sleep 600; : " + bin)) return p.PID;
    }
    return 0;
  };
  // The orphan starts in the background. Without this wait, the later check that it is gone could
  // pass because it had not yet appeared.
  ASSERT_TRUE(testing_support::eventually([&] { return leftOver() != 0; }, 5s));
  // Clears the orphan away when the test ends early, as a failed assertion returns from the body
  // and runs this destructor.
  struct Reap {
    std::function<int()> find;
    ~Reap() {
      // The test for zero is essential: SIGKILL sent to process 0 would hit the test's own process
      // group.
      if (const int pid = find()) kill(pid, SIGKILL);
    }
  } reap{leftOver};

  testing_support::TestSite other;
  testing_support::Terminal second(
      std::string(DODEVOVU_BINARY) + " " + std::to_string(other.port()) + " --server office --name other; sleep 600",
      env);
  ASSERT_TRUE(second.waitFor("Press Ctrl+C to stop.")) << second.text();
  EXPECT_EQ(leftOver(), 0);
  // Signal 0 delivers nothing and reports just whether the process exists.
  EXPECT_EQ(kill(live, 0), 0);  // the first instance's client runs on
  EXPECT_EQ(standin::plainHttp(world.publicPort(), "GET", "/", "shop." + world.tunnelDomain()).status, 200);
  for (const auto* t : {&first, &second}) t->keys("C-c");
  ASSERT_TRUE(first.waitFor("Stopped. The link no longer works."));
  ASSERT_TRUE(second.waitFor("Stopped. The link no longer works."));
}

// Closing the terminal stops the share as Ctrl+C does: the client goes too.
TEST_F(TerminalShare, AClosedTerminalStopsTheShare) {
  auto app = startWithoutTerminal();
  ASSERT_TRUE(testing_support::eventually([&] { return app.out().find("Press Ctrl+C to stop.") != std::string::npos; },
                                          60s))
      << app.out();
  // Shows the client was there to begin with; otherwise its absence at the end would prove
  // nothing.
  ASSERT_TRUE(frpcRunning());
  // The signal a closing terminal sends to its programs, delivered directly because this child's
  // output is a pipe.
  app.signal(SIGHUP);
  EXPECT_EQ(app.wait(30s), 0);
  EXPECT_NE(app.out().find("Stopped. The link no longer works."), std::string::npos) << app.out();
  EXPECT_FALSE(frpcRunning());
}

// The lines of the screen that tell how the client's download goes.
std::vector<std::string> downloadLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [](const std::string& l) { return l.find("Downloading the tunnel client") != std::string::npos; });
  return out;
}

// A line such as "Downloading the tunnel client: 1.5 MB of 12.3 MB, 12%, 800 kB/s, 14 s left"
// matches. The speed may be missing, and the time left can appear only after a speed. Group 5 is
// the percentage, which a later test reads by number, so a new group before it would shift that
// index.
const std::regex kDownloadLine(
    R"(Downloading the tunnel client: \d+(\.\d)? (B|kB|MB) of \d+(\.\d)? (kB|MB), (\d+)%(, \d+(\.\d)? (B|kB|MB)/s(, [0-9a-z ]+ left)?)?)");

// On a first run the client comes down a slow line: one line tells how it
// goes, changing in place, and gives way to "Tunnel client installed.".
TEST_F(TerminalShare, TheFirstDownloadShowsItsProgressInPlace) {
  // Set before the program starts, so that the download meets the fault from its first byte.
  world.setFaults({{"download", "slow"}, {"download_ms", 4000}});
  testing_support::Terminal term(std::string(DODEVOVU_BINARY) + " " + port() +
                                     " --server office --name shop; echo \"exit status $?\"; sleep 600",
                                 env);
  std::set<std::string> seen;
  ASSERT_TRUE(testing_support::eventually(
      [&] {
        const auto lines = term.lines();
        const auto shown = downloadLines(lines);
        // Checked on each look at the screen: a second progress line would mean that a new one was
        // printed instead of the old one being rewritten.
        EXPECT_LE(shown.size(), 1u) << term.text();
        // The set keeps distinct texts, so an unchanged line seen twice counts once.
        if (!shown.empty()) seen.insert(shown.front());
        return std::find(lines.begin(), lines.end(), "Tunnel client installed.") != lines.end();
      },
      60s))
      << term.text();
  ASSERT_TRUE(term.waitFor("Press Ctrl+C to stop.")) << term.text();
  EXPECT_GE(seen.size(), 2u) << "the line changes as the download goes";
  for (const auto& line : seen) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kDownloadLine)) << line;
  }
  const auto lines = term.lines();
  EXPECT_TRUE(downloadLines(lines).empty()) << term.text();
  const auto connecting = std::find(lines.begin(), lines.end(), "Connecting to DO Devovu (this takes a few seconds)…");
  ASSERT_NE(connecting, lines.end());
  // The final message stands directly under the connecting line, in the place the progress line
  // held, with no blank line left between.
  EXPECT_EQ(*(connecting + 1), "Tunnel client installed.") << term.text();
  EXPECT_TRUE(std::filesystem::exists(home / "tools" / "frpc"));
  term.keys("C-c");
  ASSERT_TRUE(term.waitFor("exit status 0")) << term.text();
}

// Where the output is no terminal, a plain line for every tenth of the way.
TEST_F(TerminalShare, TheFirstDownloadElsewhereSaysEveryTenth) {
  world.setFaults({{"download", "slow"}, {"download_ms", 3000}});
  auto app = startWithoutTerminal();
  ASSERT_TRUE(testing_support::eventually([&] { return app.out().find("Press Ctrl+C to stop.") != std::string::npos; },
                                          60s))
      << app.out();
  app.signal(SIGINT);
  EXPECT_EQ(app.wait(30s), 0);
  const std::string out = app.out();
  // A carriage return would show that the in-place rewriting meant for a terminal had leaked into
  // the pipe.
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto shown = downloadLines(lines);
  ASSERT_GE(shown.size(), 3u) << out;
  // Starts below zero so that a first line in the range 0% to 9%, whose tenth is 0, is accepted.
  int last = -1;
  for (const auto& line : shown) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kDownloadLine)) << line;
    // Integer division gives the tenth: 47% yields 4, so the next line must show at least 50%. Two
    // lines within one tenth fail the check below.
    const int tenth = std::stoi(m[5]) / 10;
    EXPECT_GT(tenth, last) << out;
    last = tenth;
  }
  // The last progress line was copied from these lines, so the search finds it and stepping one
  // past it is valid.
  const auto after = std::find(lines.begin(), lines.end(), shown.back()) + 1;
  ASSERT_NE(after, lines.end());
  EXPECT_EQ(*after, "Tunnel client installed.") << out;
}

// Ctrl+C while the tunnel client is still coming down the wire, stalled or
// slowly, ends the app at once and installs nothing; the download's line
// gives way to the stopped lines.
TEST_F(TerminalShare, CtrlCDuringTheFirstDownloadEndsAtOnce) {
  for (const nlohmann::json& faults : {nlohmann::json{{"download", "hold"}},
                                       nlohmann::json{{"download", "slow"}, {"download_ms", 20'000}}}) {
    // Both rounds share one world and one home. The faults are cleared here, and the second round
    // downloads again only because the first left no client installed.
    world.resetFaults();
    world.setFaults(faults);
    testing_support::Terminal term(std::string(DODEVOVU_BINARY) + " " + port() +
                                       " --server office --name shop; echo \"exit status $?\"; sleep 600",
                                   env);
    const auto tools = home / "tools";
    ASSERT_TRUE(term.waitFor("Downloading the tunnel client: ")) << faults << term.text();
    // Bytes on disk prove that the transfer has begun, so the key lands in the middle of it and
    // there is a partial file to remove.
    ASSERT_TRUE(testing_support::eventually(
        [&] { return !testing_support::readFile(tools / "frpc.download").empty(); }, 30s))
        << faults << term.text();
    const auto asked = std::chrono::steady_clock::now();
    term.keys("C-c");
    // The limit here is wider than the five seconds allowed below, so a slow stop still gets its
    // time measured and printed.
    ASSERT_TRUE(term.waitFor("exit status 0", 30s)) << faults << term.text();
    const auto took = std::chrono::steady_clock::now() - asked;
    std::cout << "Ctrl+C during the download (" << faults << "): ended after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    // The download waits on the network up to a second between looks at the stop.
    EXPECT_LT(took, 5s);
    const auto lines = term.lines();
    EXPECT_TRUE(downloadLines(lines).empty()) << term.text();
    const auto stopped = std::find(lines.begin(), lines.end(), "Stopped. The link no longer works.");
    ASSERT_NE(stopped, lines.end()) << term.text();
    // A blank line first; the terminal itself may have echoed "^C" on it.
    EXPECT_TRUE(*(stopped - 1) == "" || *(stopped - 1) == "^C") << *(stopped - 1);
    EXPECT_FALSE(frpcRunning());
    for (const char* name : {"frpc", "frpc.download", "frpc.part"}) {
      EXPECT_FALSE(std::filesystem::exists(tools / name)) << faults << name;
    }
  }
}

TEST_F(TerminalShare, CouldntShare) {
  // These runs write to a captured stream and end by themselves, so whole outputs can be compared.
  const std::string banner =
      "DO Devovu 1.0.0\nNote: anyone with the link can open your local website while this runs.\n";
  auto r = runChild(DODEVOVU_BINARY, {port(), "--server", "nowhere"}, env);
  EXPECT_EQ(r.status, 1);
  // Full equality shows that an unknown server is reported straight after the banner, with no
  // sharing or connecting line before it.
  EXPECT_EQ(r.out, banner + "Couldn't share " + address() + ": no saved server called nowhere (see: do-devovu servers)\n");

  // The equals sign binds the value to the option; as a separate argument, a value starting with a
  // dash could be read as an option itself.
  r = runChild(DODEVOVU_BINARY, {port(), "--server", "office", "--name=-bad"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("Couldn't share " + address() +
                              ": link name: 1-32 lowercase letters, numbers and - (not at the start or end)\n"))
      << r.out;

  // A server's words are shown, its controls only as escapes.
  world.setFaults({{"list_error", "no \x1b[31mway\u009b2J"}});
  r = runChild(DODEVOVU_BINARY, {port(), "--server", "office", "--name", "shop"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("no \\x1b[31mway\\u009b2J"), std::string::npos) << r.out;
  world.setFaults({{"list_error", ""}});

  world.setFaults({{"service", "refuse"}});
  r = runChild(DODEVOVU_BINARY, {port(), "--server", "office", "--name", "shop"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("Couldn't share " + address() + ": the tunnel server tunnel.test:" +
                              std::to_string(world.tunnelPort()) +
                              " isn't answering (connection refused): the tunnel service on office is stopped. Its "
                              "administrator checks HQ › Tunnels\n"))
      << r.out;
  // Runs that could not share must not leave a client behind either.
  EXPECT_FALSE(frpcRunning());
}

}  // namespace
