// The window server over real HTTP on 127.0.0.1: its guards, its answers
// and its watcher.
#include "app/window/window_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <cstring>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/settings.h"
#include "company/company.h"
#include "fixture/plain_http.h"
#include "fixture/world_fixture.h"
#include "platform/look_path.h"
#include "support/child.h"
#include "support/eventually.h"
#include "support/fake_program.h"
#include "support/http_client.h"
#include "support/scoped_process.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "util/defer.h"

namespace app::window {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing_support::Answer;
using testing_support::roundTrip;

// Compared as a whole string, so a change of one directive or of its order in the server fails the
// tests that check the headers. The two answers expected to differ are the refusal of a foreign
// Host, which carries no policy, and the saved HAR file, which has a stricter one.
const std::string kCSP =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'";

// Takes any answer, since refusals must carry these headers as well as pages do. It uses EXPECT,
// so one call reports each header that is wrong and the calling test goes on.
void expectSecurityHeaders(const Answer& a) {
  EXPECT_EQ(a.header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(a.header("X-Frame-Options"), "DENY");
  EXPECT_EQ(a.header("Content-Security-Policy"), kCSP);
}

// Maps a path to its content and its content type. The contents are short so that tests can
// compare whole bodies; the page is 36 bytes, a length that AnswersRequestsOnOneConnectionInTurn
// relies on. The last entry lies outside web/ so that a test can ask for it and get a 404.
const FileTree kFiles{
    {"web/index.html", {"<!doctype html><title>window</title>", "text/html; charset=utf-8"}},
    {"web/assets/app-1a2b.js", {"console.log(1)", "text/javascript; charset=utf-8"}},
    {"web/assets/app-1a2b.css", {"body{}", "text/css; charset=utf-8"}},
    {"web/assets/inter.woff2", {"wOF2", "font/woff2"}},
    {"outside.txt", {"not served", "text/plain; charset=utf-8"}},
};

// One request for send(), written with designated initializers so that a test names just what
// differs from a plain GET of "/" in a session.
struct Req {
  std::string method = "GET";
  std::string target = "/";
  std::map<std::string, std::string> headers;  // Host and Cookie are added unless given
  std::string body;
  // False leaves the Cookie header out. A Cookie given in headers is sent whatever this says,
  // which is how the tests present wrong tokens.
  bool session = true;
};

// Runs one real server per test on a port read back from its address, with its settings in a
// temporary folder. A test begins without a session: it calls login() before it needs one, because
// login spends the launch code and a test may want to look at that code first.
class WindowServer : public testing::Test {
 protected:
  WindowServer() : manager(data.str()) {
    // Fails by default, so a test that needs a tunnel server must put its own pick in place before
    // it starts a share.
    manager.pick = [](const std::string&) -> util::Result<tunnel::Server> {
      return util::fail("no tunnel in this test");
    };
    // A separate method because ASSERT_TRUE returns from the function it stands in, which a
    // constructor doesn't allow. A fatal failure here still keeps GoogleTest from running the test
    // body.
    serve();
  }

  void serve() {
    auto s = serveWindow(manager, data.str(), kFiles);
    ASSERT_TRUE(s.has_value()) << s.error().message;
    served.emplace(std::move(*s));
    server = served->server;
    launch = served->launchURL;
    port = std::stoi(server->addr.substr(server->addr.rfind(':') + 1));
  }

  std::string launchPath() const { return launch.substr(launch.find('/', 7)); }

  // Spends the launch code and keeps the cookie it brings.
  void login() {
    // Sent without a cookie, as a browser's first visit would be. A failed ASSERT leaves only
    // login(), so the calling test goes on with an empty cookie and fails at its next request that
    // needs the session.
    const auto a = send({.target = launchPath(), .session = false});
    ASSERT_EQ(a.status, 200);
    const auto setCookie = a.header("Set-Cookie");
    // Keeps "name=token" and drops the attributes after the first semicolon, since a Cookie header
    // carries the pair alone.
    cookie = setCookie.substr(0, setCookie.find(';'));
  }

  // Builds the request as raw text, so that tests can send hosts, methods and cookies that an HTTP
  // client library might correct or refuse. The headers are copied first, so the defaults added
  // here don't change the caller's request.
  Answer send(const Req& r) {
    std::string raw = r.method + " " + r.target + " HTTP/1.1\r\n";
    auto headers = r.headers;
    if (!headers.contains("Host")) headers["Host"] = server->addr;
    if (r.session && !headers.contains("Cookie")) headers["Cookie"] = cookie;
    // A POST or PUT with an empty body still states a length of 0; a GET without a body states
    // none.
    if (!r.body.empty() || r.method == "POST" || r.method == "PUT") {
      headers["Content-Length"] = std::to_string(r.body.size());
    }
    // Set last, over any value the test gave: this helper sends one request per connection. Tests
    // that need a connection to stay open write their own text to the socket.
    headers["Connection"] = "close";
    for (const auto& [k, v] : headers) raw += k + ": " + v + "\r\n";
    raw += "\r\n" + r.body;
    return roundTrip(port, raw);
  }

  // The plain case that passes the guards: session cookie, JSON content type and no Origin header.
  // The body goes out as given, so it may be empty or broken.
  Answer post(const std::string& path, const std::string& body) {
    return send({.method = "POST", .target = path, .headers = {{"Content-Type", "application/json"}}, .body = body});
  }

  // Declared first because manager is constructed with its path; members are destroyed in reverse,
  // so the folder outlives the shares and the server that use it.
  testing_support::TempDir data;
  shares manager;
  std::optional<ServedWindow> served;  // stopped before the shares go
  // The same server that served holds, kept here so that tests can reach its timing, its launch
  // codes and its quit signal directly.
  std::shared_ptr<windowServer> server;
  // The first launch link, its code not yet spent. The code works once, so a test that uses
  // launchPath() itself can't call login() afterwards.
  std::string launch;
  std::string cookie;
  int port = 0;
};

TEST_F(WindowServer, LaunchLinkGivesTheSessionCookieOnce) {
  // The code is 32 hex digits, half the length of the 64-digit session token checked below, so the
  // two can't be mistaken for each other by shape.
  EXPECT_THAT(launch, MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+/\\?c=[0-9a-f]{32}"));
  const auto first = send({.target = launchPath(), .session = false});
  // A page that moves on to "/" itself (see kOnToWindow), not a redirect.
  EXPECT_EQ(first.status, 200);
  // No Location header may be there: the answer is a 200 whose page refreshes to "/" on its own.
  EXPECT_EQ(first.header("Location"), "");
  EXPECT_THAT(first.body, HasSubstr("<meta http-equiv=refresh content=\"0;url=/\">"));
  EXPECT_THAT(first.header("Set-Cookie"),
              MatchesRegex("dodevovu_" + std::to_string(port) + "=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Strict"));
  expectSecurityHeaders(first);
  // Taken by hand, since login() would need the code that the request above has just spent.
  cookie = first.header("Set-Cookie").substr(0, first.header("Set-Cookie").find(';'));

  const auto again = send({.target = launchPath(), .session = false});
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.body, "This link has expired: open DO Devovu again.\n");
  expectSecurityHeaders(again);

  // The expired link above didn't end the session: the cookie from the first visit still opens the
  // page.
  const auto page = send({.target = "/"});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><title>window</title>");
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(WindowServer, ALaunchCodeIsSpentEvenWhenLate) {
  // With a life of zero the code is out of date as soon as it is made. The life is put back before
  // any request is sent, so the refusals below show that a code keeps the life that held when it
  // was made.
  server->codeLife = 0ms;
  const auto late = server->launchURL();
  server->codeLife = 2min;
  const auto fresh = server->launchURL();
  EXPECT_NE(late, fresh);
  const auto pathOf = [](const std::string& url) { return url.substr(url.find('/', 7)); };
  const std::string expired = "This link has expired: open DO Devovu again.\n";
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // The order matters, as all requests go to one server. The late code is refused twice, and
  // neither refusal harms the fresh one, which then works once and is refused the second time. The
  // last case has the right shape but was never given out.
  const std::vector<Case> cases = {
      {pathOf(late), 403, expired},
      {pathOf(late), 403, expired},
      {pathOf(fresh), 200,
       "<!doctype html><meta charset=utf-8><meta http-equiv=refresh content=\"0;url=/\">"
       "<link rel=icon href=\"data:,\"><title>DO Devovu</title><p><a href=\"/\">Open DO Devovu</a></p>\n"},
      {pathOf(fresh), 403, expired},
      {"/?c=" + std::string(32, 'a'), 403, expired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // Without the cookie, so that each answer depends on the code alone.
    const auto a = send({.target = c.target, .session = false});
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
  }
}

struct Refusal {
  std::string name;
  Req req;
  int status;
  std::string body;
  // False for a refusal that comes before the security headers are set, as the one for a foreign
  // Host does. The test then checks that the headers are absent instead of skipping them.
  bool security = true;
};

// Goes through the guards one at a time: each request is right except for the part its name gives,
// so its status and body tell which guard answered. Several share the body "forbidden", and for
// those the name is the only hint at the reason.
TEST_F(WindowServer, RefusesWhatItMust) {
  login();
  const std::string json = "application/json";
  const std::string same = "http://" + server->addr;
  // Right name and right length, wrong token: only a comparison of the token itself can refuse it.
  const std::string wrongToken = cookie.substr(0, cookie.find('=') + 1) + std::string(64, '0');
  const std::string expired = "This link has expired: open DO Devovu again.\n";
  const std::string noSession = "Open DO Devovu from its app icon.\n";
  // The text around the filler is 11 bytes, 9 before it and 2 after, so the whole is 65,537 bytes:
  // one more than the 65,536 that AcceptsJsonPostsFromItsOwnOriginOrNone sends with success.
  std::string big = "{\"lang\":\"" + std::string(65'537 - 11, 'x') + "\"}";
  ASSERT_EQ(big.size(), 65'537u);
  // Some cases fix the order of the checks. A wrong code is refused even with a valid cookie.
  // Broken JSON to an unknown path gives 400 but good JSON gives 404, so the body is read before
  // the path is looked up. An empty body counts as an empty object and gets as far as "unknown
  // action". Keys match in any case but values don't: "Action" is read, "Start" is not known.
  const std::vector<Refusal> cases = {
      {"host localhost with a valid cookie", {.headers = {{"Host", "localhost:" + std::to_string(port)}}}, 403,
       "forbidden\n", false},
      {"host without port", {.headers = {{"Host", "127.0.0.1"}}}, 403, "forbidden\n", false},
      {"wrong code with a valid cookie", {.target = "/?c=00000000000000000000000000000000"}, 403, expired},
      {"empty code", {.target = "/?c="}, 403, expired},
      {"no cookie", {.target = "/", .session = false}, 403, noSession},
      {"empty cookie", {.target = "/", .headers = {{"Cookie", cookie.substr(0, cookie.find('=') + 1)}}}, 403,
       noSession},
      {"wrong cookie", {.target = "/", .headers = {{"Cookie", wrongToken}}}, 403, noSession},
      {"token under another port's name",
       {.target = "/", .headers = {{"Cookie", "dodevovu_1=" + cookie.substr(cookie.find('=') + 1)}}}, 403,
       noSession},
      {"no cookie on the api", {.target = "/api/state", .session = false}, 403, noSession},
      {"get of another api path", {.target = "/api/share"}, 404, "404 page not found\n"},
      {"text/plain", {.method = "POST", .target = "/api/accept", .headers = {{"Content-Type", "text/plain"}}}, 403,
       "forbidden\n"},
      {"content type in capitals",
       {.method = "POST", .target = "/api/accept", .headers = {{"Content-Type", "Application/json"}}}, 403,
       "forbidden\n"},
      {"origin localhost",
       {.method = "POST",
        .target = "/api/accept",
        .headers = {{"Content-Type", json}, {"Origin", "http://localhost:" + std::to_string(port)}}},
       403, "forbidden\n"},
      {"origin of another site",
       {.method = "POST", .target = "/api/accept", .headers = {{"Content-Type", json}, {"Origin", "http://evil.example"}}},
       403, "forbidden\n"},
      {"head of the state", {.method = "HEAD", .target = "/api/state"}, 403, ""},
      {"put of the state", {.method = "PUT", .target = "/api/state", .headers = {{"Content-Type", json}, {"Origin", same}}},
       403, "forbidden\n"},
      {"body over the limit", {.method = "POST", .target = "/api/lang", .headers = {{"Content-Type", json}}, .body = big},
       400, "{\"error\":\"bad request\"}\n"},
      {"broken json to no path", {.method = "POST", .target = "/api/nothing", .headers = {{"Content-Type", json}}, .body = "{"},
       400, "{\"error\":\"bad request\"}\n"},
      {"json to no path", {.method = "POST", .target = "/api/nothing", .headers = {{"Content-Type", json}}, .body = "{}"}, 404,
       "404 page not found\n"},
      {"action of the wrong type",
       {.method = "POST", .target = "/api/share", .headers = {{"Content-Type", json}}, .body = "{\"action\":5}"}, 400,
       "{\"error\":\"bad request\"}\n"},
      {"since with a fraction",
       {.method = "POST", .target = "/api/share", .headers = {{"Content-Type", json}}, .body = "{\"since\":1.5}"}, 400,
       "{\"error\":\"bad request\"}\n"},
      {"a list for a body", {.method = "POST", .target = "/api/share", .headers = {{"Content-Type", json}}, .body = "[]"},
       400, "{\"error\":\"bad request\"}\n"},
      {"action in another case",
       {.method = "POST", .target = "/api/share", .headers = {{"Content-Type", json}}, .body = "{\"Action\":\"Start\"}"},
       422, "{\"error\":\"unknown action\"}\n"},
      {"no action", {.method = "POST", .target = "/api/share", .headers = {{"Content-Type", json}}}, 422,
       "{\"error\":\"unknown action\"}\n"},
      {"start before the notice",
       {.method = "POST",
        .target = "/api/share",
        .headers = {{"Content-Type", json}},
        .body = "{\"action\":\"start\",\"target\":\"8080\",\"tunnel\":\"shop\"}"},
       422, "{\"error\":\"accept the notice first\"}\n"},
      {"missing file", {.target = "/assets/none.js"}, 404, "404 page not found\n"},
      {"file outside the web folder", {.target = "/outside.txt"}, 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = send(c.req);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
    // A missing header and a header that shouldn't be there are both failures, so each case takes
    // one of the two branches.
    if (c.security) {
      expectSecurityHeaders(a);
    } else {
      EXPECT_FALSE(a.has("Content-Security-Policy"));
      EXPECT_FALSE(a.has("X-Frame-Options"));
      EXPECT_FALSE(a.has("Referrer-Policy"));
    }
    // Refusals by the guards and missing pages are plain text. A 404 to a POST is left out of the
    // check, and the JSON errors have other statuses.
    if (c.status == 403 || (c.status == 404 && c.req.method == "GET")) {
      EXPECT_EQ(a.header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
  // Nothing refused above changed the settings.
  EXPECT_FALSE(loadSettings(data.str()).accepted);
  // The body over the limit would have set a language, so an empty one shows that it was dropped
  // whole.
  EXPECT_EQ(loadSettings(data.str()).lang, "");
}

// The other side of RefusesWhatItMust: small departures from the plain request that must still
// pass, up to a body of exactly the limit.
TEST_F(WindowServer, AcceptsJsonPostsFromItsOwnOriginOrNone) {
  login();
  const std::string same = "http://" + server->addr;
  struct Case {
    std::string name;
    std::map<std::string, std::string> headers;
    std::string body;
  };
  // An absent Origin is accepted, a wrong one isn't. An empty body and "null" count as an empty
  // object, and text after the first JSON value is ignored. In the last case 8 bytes of JSON
  // surround 65,528 of filler, 65,536 in all.
  const std::vector<Case> cases = {
      {"empty body, no origin", {{"Content-Type", "application/json"}}, ""},
      {"charset", {{"Content-Type", "application/json; charset=utf-8"}}, "{}"},
      {"own origin", {{"Content-Type", "application/json"}, {"Origin", same}}, "{}"},
      {"rest after the first value ignored", {{"Content-Type", "application/json"}}, "{} trailing"},
      {"null", {{"Content-Type", "application/json"}}, "null"},
      {"exactly the limit", {{"Content-Type", "application/json"}},
       "{\"x\":\"" + std::string(65'536 - 8, 'x') + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the arithmetic above: if the body were shorter, the case would pass without touching
    // the limit.
    if (c.name == "exactly the limit") {
      ASSERT_EQ(c.body.size(), 65'536u);
    }
    const auto a = send({.method = "POST", .target = "/api/accept", .headers = c.headers, .body = c.body});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "{\"ok\":true}\n");
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    EXPECT_EQ(a.header("Cache-Control"), "no-store");
    expectSecurityHeaders(a);
  }
  // The cases share one settings file, so this shows that the acceptance reached the disk, not
  // which of the posts put it there.
  EXPECT_TRUE(loadSettings(data.str()).accepted);
}

TEST_F(WindowServer, StartErrorsNameTheirField) {
  login();
  // Until the notice is accepted a start is refused with that error instead, also as a 422, and
  // the checks of the fields wouldn't show.
  ASSERT_EQ(post("/api/accept", "").status, 200);
  struct Case {
    std::string body;
    std::string field;
  };
  const std::vector<Case> cases = {
      {R"({"action":"start","target":"local host","tunnel":"shop"})", "target"},
      {R"({"action":"start","target":"8080","host":"bad host!","tunnel":"shop"})", "host"},
      {R"({"action":"start","target":"8080","tunnel":"-shop"})", "tunnel"},
      {R"({"action":"start","target":"8080","tunnel":"shop","allow":"10.0.0.0/8 nonsense"})", "allow"},
      {R"({"action":"start","target":"8080","tunnel":"shop","for":"soon"})", "for"},
      // Nothing remembered to keep.
      {R"({"action":"start","target":"8080","tunnel":"shop","keeppassword":true})", "password"},
      // What share.json holds for 8081 can't all be read: it may have had a password.
      {R"({"action":"start","target":"8081","tunnel":"shop"})", "password"},
      {R"({"action":"start","target":"8081","tunnel":"shop","keeppassword":true})", "password"},
  };
  // The key is the id that target "8081" turns into. Because its password is null, a start for
  // 8081 must say what it wants, with or without "keeppassword". For 8080, which has no entry,
  // only the wish to keep a password is an error.
  testing_support::writeFile(data / "share.json", R"({"http://localhost:8081": {"via": "larkvee", "password": null}})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto a = post("/api/share", c.body);
    EXPECT_EQ(a.status, 422);
    const auto v = nlohmann::json::parse(a.body);
    EXPECT_EQ(v.at("field"), c.field);
    EXPECT_FALSE(v.at("error").get<std::string>().empty());
    // Just "error" and "field": anything more in the answer would be a change the window has to
    // know about.
    EXPECT_EQ(v.size(), 2u);
    expectSecurityHeaders(a);
  }
}

TEST_F(WindowServer, StateAndLogAnswerInTheirShapes) {
  login();
  const auto state = send({.target = "/api/state"});
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(state.header("Cache-Control"), "no-store");
  const std::string domain(company::CompanyDomain());
  // Compared as text, not as parsed JSON, so the order of the keys and the closing line break
  // count too. "suggest" is read from the server because its value isn't fixed by the test.
  EXPECT_EQ(state.body, "{\"version\":\"1.0.0\",\"company\":\"" + std::string(company::CompanyName()) +
                            "\",\"docs\":\"https://docs." + domain + "/tunnel/app/\",\"domain\":\"" + domain +
                            "\",\"tunnel\":\"" + company::bareDomain(company::TunnelDomain()) + "\",\"suggest\":\"" +
                            server->suggest + "\",\"settings\":{\"accepted\":false,\"lang\":\"\"},\"shares\":[]}\n");

  // The key is in capitals on purpose: names of fields match in any case, and the language is
  // still stored.
  ASSERT_EQ(post("/api/lang", R"({"LANG":"de"})").body, "{\"ok\":true}\n");
  const auto after = nlohmann::json::parse(send({.target = "/api/state"}).body);
  EXPECT_EQ(after.at("settings").at("lang"), "de");

  // A share nobody started has a log too: empty and idle, not an error, even when "since" points
  // past its end.
  EXPECT_EQ(post("/api/share", R"({"action":"log","name":"http://localhost:8080","since":3})").body,
            "{\"log\":[],\"requests\":0,\"state\":{\"status\":\"idle\",\"url\":\"\",\"error\":\"\",\"since\":\"\","
            "\"retry\":\"\"}}\n");
  // For an unknown share these three have nothing to do and still answer ok, so the window may
  // repeat them without harm.
  for (const auto* action : {"stop", "forget", "open"}) {
    EXPECT_EQ(post("/api/share", std::string("{\"action\":\"") + action + "\",\"name\":\"http://localhost:1\"}").body,
              "{\"ok\":true}\n");
  }
}

TEST_F(WindowServer, ServesTheEmbeddedFiles) {
  login();
  struct Case {
    std::string target;
    int status;
    std::string type;
    std::string body;
    std::string location;
  };
  // The redirects are relative to the address asked for: "./" from /index.html leads to "/", and
  // "assets/" from /assets leads to "/assets/". For them the loop checks the Location, not type
  // and body.
  const std::vector<Case> cases = {
      {"/", 200, "text/html; charset=utf-8", "<!doctype html><title>window</title>", ""},
      {"/assets/app-1a2b.js", 200, "text/javascript; charset=utf-8", "console.log(1)", ""},
      {"/assets/app-1a2b.css", 200, "text/css; charset=utf-8", "body{}", ""},
      {"/assets/inter.woff2", 200, "font/woff2", "wOF2", ""},
      {"/index.html", 301, "", "", "./"},
      {"/assets", 301, "", "", "assets/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto a = send({.target = c.target});
    EXPECT_EQ(a.status, c.status);
    // Holds for redirects as well as for files, script and style names with a hash in them
    // included.
    EXPECT_EQ(a.header("Cache-Control"), "no-store");
    expectSecurityHeaders(a);
    if (c.status == 200) {
      EXPECT_EQ(a.header("Content-Type"), c.type);
      EXPECT_EQ(a.body, c.body);
    } else {
      EXPECT_EQ(a.header("Location"), c.location);
    }
  }
}

TEST_F(WindowServer, AnswersRequestsOnOneConnectionInTurn) {
  login();
  const std::string head = "Host: " + server->addr + "\r\nCookie: " + cookie + "\r\n";
  // Three requests in one piece, the second begun before the first is answered. Only the last asks
  // to close; closing earlier would lose the answers after it.
  const std::string raw = "GET /api/state HTTP/1.1\r\n" + head + "\r\n" +
                          "HEAD / HTTP/1.1\r\n" + head + "\r\n" +
                          "GET /assets/app-1a2b.css HTTP/1.1\r\n" + head + "Connection: close\r\n\r\n";
  // roundTrip reads the head of the first answer and leaves everything after it in body, so the
  // second and third answers are found there as raw text.
  const auto all = roundTrip(port, raw);
  EXPECT_EQ(all.status, 200);
  // The state, then a bodiless answer to HEAD, then the style sheet.
  const auto second = all.body.find("HTTP/1.1 200 OK\r\n");
  ASSERT_NE(second, std::string::npos);
  EXPECT_THAT(all.body.substr(0, second), MatchesRegex("\\{\"version\":.*\"shares\":\\[\\]\\}\n"));
  // Searching from second + 1 steps past the status line already found; from second it would find
  // the same one again.
  const auto third = all.body.find("HTTP/1.1 200 OK\r\n", second + 1);
  ASSERT_NE(third, std::string::npos);
  const auto headAnswer = all.body.substr(second, third - second);
  // 36 is the length of the page in kFiles. An answer to HEAD states the length a GET would have,
  // and the check after this one shows that no body follows.
  EXPECT_THAT(headAnswer, HasSubstr("\r\nContent-Length: 36\r\n"));
  EXPECT_TRUE(headAnswer.ends_with("\r\n\r\n")) << headAnswer;
  EXPECT_TRUE(all.body.ends_with("\r\n\r\nbody{}"));
}

TEST_F(WindowServer, RefusesAChunkedBodyOverTheLimit) {
  login();
  // Each chunk of 40,000 is under the limit of 65,536 and the sum, 80,002 with the braces, is over
  // it. The body is spaces inside braces, which is good JSON, so only its size can be the reason
  // for the 400.
  const std::string chunk(40'000, ' ');
  std::string raw = "POST /api/accept HTTP/1.1\r\nHost: " + server->addr + "\r\nCookie: " + cookie +
                    "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (const auto* piece : {"{", chunk.c_str(), chunk.c_str(), "}"}) {
    // A chunk starts with its length in hex: 40,000 is written as 9c40. There is no
    // Content-Length, so the server can't refuse by a stated size and has to count what it reads.
    raw += fmt::format("{:x}\r\n{}\r\n", std::strlen(piece), piece);
  }
  // The chunk of length zero ends the body. Without it the request would be unfinished, and the
  // answer could be due to that.
  raw += "0\r\n\r\n";
  const auto a = roundTrip(port, raw);
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, "{\"error\":\"bad request\"}\n");
  expectSecurityHeaders(a);
  EXPECT_FALSE(loadSettings(data.str()).accepted);
}

// In a session; without one, a connection has less time (OnlyASessionKeepsAConnection).
TEST_F(WindowServer, ClosesAConnectionWhoseHeaderTakesOverTenSeconds) {
  login();
  // The client is given 30 seconds, more than the 15 allowed below, so that the server's closing
  // is what ends the reading.
  const int fd = testing_support::connectLoopback(port, std::chrono::seconds(30));
  ASSERT_GE(fd, 0);
  const std::string part = "GET / HTTP/1.1\r\nHost: " + server->addr + "\r\nCookie: " + cookie + "\r\n";
  // The first request is complete; the second lacks the blank line that ends a header, so it stays
  // unfinished while the connection is already in use.
  const std::string raw = part + "\r\n" + part;
  // MSG_NOSIGNAL turns a write to a closed connection into an error; a SIGPIPE would end the whole
  // test program.
  ASSERT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
  const auto sent = Clock::now();
  const std::string got = testing_support::readUntilClosed(fd);
  const auto waited = Clock::now() - sent;
  close(fd);
  EXPECT_EQ(got.rfind("HTTP/1.1 200 ", 0), 0u);
  EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << "the second request, never finished, got no answer";
  // Half a second below ten leaves room for clocks that don't start at the same instant, and the
  // upper bound leaves room for a busy machine.
  EXPECT_GT(waited, 9500ms);
  EXPECT_LT(waited, 15s);
}

// Doesn't use the fixture, whose constructor takes a failed serveWindow for a test failure. The
// tree here isn't empty: it has a file under web/ but no web/index.html, and that is enough to be
// refused.
TEST(WindowServerStart, RefusesWithoutTheFrontEnd) {
  testing_support::TempDir data;
  shares manager(data.str());
  const auto served = serveWindow(manager, data.str(), FileTree{{"web/app.js", {"x", "text/javascript"}}});
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error().message,
            "the window isn't built into this program (npm ci && npm run build in frontend)");
}

TEST_F(WindowServer, WatcherQuitsWhenNoStateRequestEverCame) {
  // Set before the watcher's thread starts, as that thread reads it. The silence is shorter than
  // neverCame on purpose: if the watcher applied it before the first poll, it would quit after 150
  // ms and the last check would fail.
  server->timing = {.every = 20ms, .silence = 150ms, .neverCame = 400ms};
  const auto started = Clock::now();
  // A jthread joins when the test ends, before the fixture's server goes, so the watcher never
  // outlives what it watches.
  std::jthread watcher([this] { server->watchClosed(); });
  ASSERT_TRUE(server->waitQuit(Clock::now() + 10s));
  EXPECT_GT(Clock::now() - started, 400ms);
}

TEST_F(WindowServer, WatcherQuitsAfterTheStatePollsStop) {
  login();
  // The silence allowed is long enough that one slow answer on a busy
  // machine isn't taken for a closed window.
  server->timing = {.every = 20ms, .silence = 1s, .neverCame = 100ms};
  std::jthread watcher([this] { server->watchClosed(); });
  // Polling for longer than both limits keeps the window alive.
  const auto pollUntil = Clock::now() + 1500ms;
  Clock::time_point last;
  while (Clock::now() < pollUntil) {
    ASSERT_EQ(send({.target = "/api/state"}).status, 200);
    last = Clock::now();
  }
  // A deadline of now asks whether a quit was requested without waiting for one.
  EXPECT_FALSE(server->waitQuit(Clock::now()));
  // Other requests are no sign of life.
  EXPECT_EQ(send({.target = "/"}).status, 200);
  EXPECT_EQ(post("/api/accept", "").status, 200);
  ASSERT_TRUE(server->waitQuit(Clock::now() + 10s));
  EXPECT_GT(Clock::now() - last, 1s);
}

// Runs with the default timing. The second requestQuit shows that asking twice does no harm, and
// the last line that the request stays in force after the watcher has returned.
TEST_F(WindowServer, QuitStopsTheWatcherAtOnce) {
  std::jthread watcher([this] { server->watchClosed(); });
  server->requestQuit();
  server->requestQuit();
  watcher.join();
  EXPECT_TRUE(server->waitQuit(Clock::now()));
}

// Shares started through the window against the stand-in tunnel world.
class WindowShares : public WindowServer {
 protected:
  // The base has already started the server by now, so this only prepares what a share needs: the
  // environment for the client, frpc in the data folder, and a pick that knows one server.
  WindowShares() {
    for (const auto& [k, v] : world.clientEnv()) env.set(k, v);
    world.installFrpc(data.path());
    manager.pick = [this](const std::string& name) -> util::Result<tunnel::Server> {
      // An empty name means the default server, so tests can start a share without naming one. Any
      // other name fails with a message that repeats it.
      if (name.empty() || name == "larkvee") {
        return tunnel::Server{"larkvee", "larkvee.example", world.apiUrl(), "", "", "", "", "d1"};
      }
      return util::fail("no saved server called \"" + name + "\"");
    };
    manager.timing.scale = 0.01;
  }
  // Runs before world, env and site are destroyed, and before the base's members are, so the
  // shares end while the things they use still exist.
  ~WindowShares() override { manager.stopAll(); }

  // With no share it gives a null value, on which at() and value() throw. Callers that may meet an
  // empty list test is_object() or is_null() first.
  nlohmann::json firstShare() {
    const auto st = nlohmann::json::parse(send({.target = "/api/state"}).body);
    return st.at("shares").empty() ? nlohmann::json() : st.at("shares").at(0);
  }

  // The test site's share as the window names it.
  std::string siteShare() const { return "http://localhost:" + std::to_string(site.port()); }

  // Shares the test site through the link `link`, its requests kept for the
  // inspector, and waits until it is online.
  void startInspectedShare(const std::string& link) {
    // Set before the share starts, so that its first request is already kept.
    manager.capture = std::make_shared<tunnel::CaptureStore>();
    login();
    ASSERT_EQ(post("/api/accept", "").status, 200);
    ASSERT_EQ(post("/api/share", R"({"action":"start","target":")" + std::to_string(site.port()) +
                                     R"(","tunnel":")" + link + R"("})")
                  .status,
              200);
    // A start answers before the tunnel is up, so a request sent right after it could come too
    // early. The ASSERTs here leave only this method; callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_TRUE(testing_support::eventually([&] { return firstShare().value("status", "") == "online"; }, 30s));
  }

  standin::WorldFixture world;
  testing_support::ScopedEnv env;
  testing_support::TestSite site;
};

// Follows one request through its life: sent by a visitor, read back, sent again as it was,
// exported, sent again with changes, and gone once its share stops. The numbers build on each
// other, so a step added in between shifts those that follow.
TEST_F(WindowShares, TheInspectorGetsARequestOfTheLogWholeAndSendsItAgainUntilItsShareStops) {
  ASSERT_NO_FATAL_FAILURE(startInspectedShare("shop"));
  const std::string id = siteShare();
  const std::string publicHost = "shop." + world.tunnelDomain();
  const std::string sent = "{\"order\": 42}";
  ASSERT_EQ(standin::plainHttp(world.publicPort(), "POST", "/echo", publicHost, sent).status, 200);

  const auto exchange = [&](int seq) {
    // In a format string doubled braces stand for single ones, so this gives
    // {"action":"exchange","name":"...","seq":1}.
    return post("/api/share", fmt::format(R"({{"action":"exchange","name":"{}","seq":{}}})", id, seq));
  };
  // The visitor may have the answer before the exchange can be read, so the test asks until it is
  // there.
  ASSERT_TRUE(testing_support::eventually([&] { return exchange(1).status == 200; }));
  const auto x = nlohmann::json::parse(exchange(1).body);
  EXPECT_EQ(x.at("seq"), 1);
  EXPECT_EQ(x.at("method"), "POST");
  EXPECT_EQ(x.at("target"), "/echo");
  EXPECT_EQ(x.at("status"), 200);
  EXPECT_EQ(x.at("visitor"), "127.0.0.1");  // where the stand-in server saw the visitor come from
  // Fields are a list of name and value pairs, not an object, since a header may repeat a name and
  // their order counts. This returns the first match, in exact case, or a text that no expected
  // value equals.
  const auto field = [](const nlohmann::json& head, const std::string& name) {
    for (const auto& f : head.at("fields")) {
      if (f.at(0) == name) return f.at(1).get<std::string>();
    }
    return std::string("(none)");
  };
  const auto& request = x.at("request");
  // "received" is the head as the visitor sent it and "sent" the head as the site got it. In
  // between Host becomes the local address, and the public name moves to X-Forwarded-Host.
  EXPECT_EQ(request.at("received").at("line"), "POST /echo HTTP/1.1");
  EXPECT_EQ(field(request.at("received"), "Host"), publicHost);
  EXPECT_EQ(field(request.at("sent"), "Host"), "localhost:" + std::to_string(site.port()));
  EXPECT_EQ(field(request.at("sent"), "X-Forwarded-Host"), publicHost);
  // The base64 form of the 13 bytes in sent. Bodies travel this way because they may hold bytes
  // that JSON text can't.
  EXPECT_EQ(request.at("body").at("base64"), "eyJvcmRlciI6IDQyfQ==");
  EXPECT_FALSE(request.at("cut"));
  EXPECT_EQ(request.at("body").at("total"), sent.size());
  const auto& response = x.at("response");
  EXPECT_EQ(response.at("fromSite").at("line"), "HTTP/1.1 200 OK");
  EXPECT_EQ(response.at("body").at("base64"), "bG9jYWwgc2l0ZQ==");  // "local site"

  // Numbers start at 1, and one not yet given out is an error of the request. This also shows that
  // the replay below is what creates number 2.
  EXPECT_EQ(exchange(2).status, 422);

  // Replay: the site gets the same request once more, and it shows as a
  // new request of the log, marked.
  const auto before = site.requests().size();
  const auto replayed = post("/api/share", fmt::format(R"({{"action":"replay","name":"{}","seq":1}})", id));
  ASSERT_EQ(replayed.status, 200) << replayed.body;
  const auto seen = site.requests();
  // Checked without waiting: by the time the replay is answered the site has had the request.
  ASSERT_EQ(seen.size(), before + 1);
  EXPECT_EQ(seen.back().method, "POST");
  EXPECT_EQ(seen.back().target, "/echo");
  EXPECT_EQ(seen.back().body, sent);
  EXPECT_EQ(seen.back().headers.at("x-forwarded-host"), publicHost);
  ASSERT_TRUE(testing_support::eventually([&] { return exchange(2).status == 200; }));
  const auto again = nlohmann::json::parse(exchange(2).body);
  EXPECT_TRUE(again.at("replay"));
  EXPECT_FALSE(x.at("replay"));
  EXPECT_EQ(again.at("status"), 200);
  EXPECT_EQ(again.at("response").at("body").at("base64"), "bG9jYWwgc2l0ZQ==");
  const auto log = nlohmann::json::parse(post("/api/share", R"({"action":"log","name":")" + id + R"("})").body);
  // A replay counts as a request of the share, next to the visitor's own.
  EXPECT_EQ(log.at("requests"), 2);
  const auto kept = nlohmann::json::parse(post("/api/share", R"({"action":"exchanges","name":")" + id + R"("})").body);
  EXPECT_EQ(kept.at("exchanges"), nlohmann::json::parse(R"([{"seq":1,"replay":false,"whole":true},)"
                                                        R"({"seq":2,"replay":true,"whole":true}])"));
  EXPECT_EQ(kept.at("newest"), 2);
  const auto har = nlohmann::json::parse(post("/api/share", R"({"action":"har","name":")" + id + R"("})").body);
  ASSERT_EQ(har.at("log").at("entries").size(), 2u);
  EXPECT_EQ(har.at("log").at("entries").at(0).at("request").at("url"), "https://" + publicHost + "/echo");
  // Saved as a file that no page may show: it holds visitors' bytes.
  const auto saved = send({.target = "/api/har?name=" + id});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.header("Content-Disposition"), "attachment");
  EXPECT_EQ(saved.header("Content-Security-Policy"), "sandbox; default-src 'none'");
  // The download holds the same as the "har" action: two ways to one content.
  EXPECT_EQ(nlohmann::json::parse(saved.body), har);

  // Edited first: what the site gets is the edit, checked.
  const auto edited = post("/api/share", fmt::format(R"({{"action":"replay","name":"{}","seq":1,"method":"PUT",)"
                                                     R"("path":"/echo","headers":["Host: edited.test","X-Edit: 1"],)"
                                                     R"("body":"Y2hhbmdlZA=="}})",
                                                     id));
  ASSERT_EQ(edited.status, 200) << edited.body;
  const auto changed = site.requests().back();
  EXPECT_EQ(changed.method, "PUT");
  EXPECT_EQ(changed.body, "changed");
  EXPECT_EQ(changed.headers.at("host"), "edited.test");
  EXPECT_EQ(changed.headers.at("x-edit"), "1");
  EXPECT_EQ(changed.headers.at("content-length"), "7");
  // Inside the raw string \r\n is a JSON escape, so the header value holds a real line break.
  // Written out as it is, it would become two header lines, so the whole edit is refused and the
  // error names the field.
  const auto smuggled = post("/api/share", fmt::format(R"({{"action":"replay","name":"{}","seq":1,"method":"GET",)"
                                                       R"("path":"/","headers":["X: a\r\nEvil: b"]}})",
                                                       id));
  EXPECT_EQ(smuggled.status, 422);
  EXPECT_EQ(nlohmann::json::parse(smuggled.body).at("field"), "headers");
  // One for the plain replay and one for the edit: the refused one never reached the site.
  EXPECT_EQ(site.requests().size(), before + 2);

  // The stop drops what was kept. Replay and lookup then fail like an unknown number, and
  // keptBytes() falls to zero, which shows that the store gave the memory back too.
  ASSERT_EQ(post("/api/share", R"({"action":"stop","name":")" + id + R"("})").status, 200);
  EXPECT_EQ(post("/api/share", fmt::format(R"({{"action":"replay","name":"{}","seq":1}})", id)).status, 422);
  const auto gone = exchange(1);
  EXPECT_EQ(gone.status, 422);
  EXPECT_EQ(nlohmann::json::parse(gone.body).at("error"), "that request is no longer kept");
  EXPECT_EQ(manager.capture->keptBytes(), 0u);
}

TEST_F(WindowShares, ARequestWhoseHeadWasCutIsNotSentAgainAsItWasButCanBeEdited) {
  ASSERT_NO_FATAL_FAILURE(startInspectedShare("big"));
  const std::string id = siteShare();
  // 90 fields, the Cookie last: past what is kept of a head.
  std::string raw = "POST /echo HTTP/1.1\r\nHost: big." + world.tunnelDomain() + "\r\n";
  // Each line is 213 or 214 bytes, so the 89 of them come to about 19,000: more than the 16 KiB
  // kept, with the Cookie after them.
  for (int i = 0; i < 89; ++i) raw += fmt::format("X-Field-{}: {}\r\n", i, std::string(200, 'f'));
  raw += "Cookie: sid=kept-out\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi";
  // Should the limit ever be raised above this request's size, the test stops here instead of
  // failing later for no clear reason.
  ASSERT_GT(raw.size(), tunnel::CaptureStore::kHeadKept);
  ASSERT_EQ(roundTrip(world.publicPort(), raw).status, 200);
  // The site got the whole head. Only the copy for the inspector is cut; the visitor's request
  // isn't.
  ASSERT_EQ(site.requests().back().headers.at("cookie"), "sid=kept-out");

  const auto exchange = [&] {
    return post("/api/share", fmt::format(R"({{"action":"exchange","name":"{}","seq":1}})", id));
  };
  ASSERT_TRUE(testing_support::eventually([&] { return exchange().status == 200; }));
  EXPECT_TRUE(nlohmann::json::parse(exchange().body).at("request").at("cut"));
  const auto kept = nlohmann::json::parse(post("/api/share", R"({"action":"exchanges","name":")" + id + R"("})").body);
  EXPECT_EQ(kept.at("exchanges"), nlohmann::json::parse(R"([{"seq":1,"replay":false,"whole":false}])"));

  const auto before = site.requests().size();
  const auto asItWas = post("/api/share", fmt::format(R"({{"action":"replay","name":"{}","seq":1}})", id));
  // Sent again from the cut copy, the request would lack its Cookie and the site would see
  // something else than before, so it is refused and the site hears nothing.
  EXPECT_EQ(asItWas.status, 422);
  EXPECT_EQ(nlohmann::json::parse(asItWas.body).at("error"),
            "that request's header wasn't kept whole (only its first 16 KiB), so it can't be sent again as it was");
  EXPECT_EQ(site.requests().size(), before);

  // An edit brings its own method, path, headers and body and doesn't depend on the kept head, so
  // the cut is no obstacle. "aGk=" is "hi".
  const auto edited = post("/api/share", fmt::format(R"({{"action":"replay","name":"{}","seq":1,"method":"POST",)"
                                                     R"("path":"/echo","headers":["Host: localhost","Cookie: sid=2"],)"
                                                     R"("body":"aGk="}})",
                                                     id));
  ASSERT_EQ(edited.status, 200) << edited.body;
  ASSERT_EQ(site.requests().size(), before + 1);
  EXPECT_EQ(site.requests().back().headers.at("cookie"), "sid=2");
  EXPECT_EQ(site.requests().back().body, "hi");
}

TEST_F(WindowShares, AStartedShareGoesOnlineAndCanBeStoppedAndForgotten) {
  login();
  ASSERT_EQ(post("/api/accept", "").status, 200);
  const std::string id = "http://localhost:" + std::to_string(site.port());
  // The host has spaces around it on purpose; the row below must show it trimmed, as "shop.test".
  const auto started = post("/api/share", R"({"action":"start","target":")" + std::to_string(site.port()) +
                                              R"(","host":"  shop.test ","tunnel":"shop"})");
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_EQ(started.body, "{\"id\":\"" + id + "\"}\n");

  nlohmann::json row;
  // Waits for any status but "starting", so a share that fails is reported at once and not after
  // 30 seconds. The result isn't used: the next ASSERT looks at the last row seen and prints it.
  testing_support::eventually(
      [&] {
        row = firstShare();
        return row.is_object() && row.at("status") != "starting";
      },
      30s);
  ASSERT_EQ(row.at("status"), "online") << row.dump();
  EXPECT_EQ(row.at("id"), id);
  EXPECT_EQ(row.at("host"), "shop.test");
  EXPECT_EQ(row.at("name"), "shop");
  EXPECT_EQ(row.at("url"), "https://shop." + world.tunnelDomain());

  // open hands the link to the desktop: here a fake xdg-open that writes it down.
  const auto opened = std::filesystem::path(data.str()) / "opened";
  const auto bin = std::filesystem::path(data.str()) / "bin";
  std::filesystem::create_directories(bin);
  testing_support::writeRecordingProgram(bin / "xdg-open", opened);
  // PATH now holds this one folder, so no real xdg-open can be found and no browser opens on the
  // machine running the test.
  env.set("PATH", bin.string());
  ASSERT_EQ(post("/api/share", R"({"action":"open","name":")" + id + R"("})").body, "{\"ok\":true}\n");
  // The answer to "open" may come before the program has run, so the test waits for its file.
  ASSERT_TRUE(testing_support::eventually([&] { return std::filesystem::exists(opened); }));
  EXPECT_EQ(testing_support::readFile(opened), "https://shop." + world.tunnelDomain() + "\n");

  const auto log = nlohmann::json::parse(post("/api/share", R"({"action":"log","name":")" + id + R"("})").body);
  EXPECT_EQ(log.at("state").at("status"), "online");
  EXPECT_TRUE(log.at("log").is_array());

  const auto tunnels = post("/api/share", R"({"action":"tunnels"})");
  ASSERT_EQ(tunnels.status, 200) << tunnels.body;
  const auto info = nlohmann::json::parse(tunnels.body);
  ASSERT_FALSE(info.at("tunnels").empty());
  EXPECT_EQ(info.at("tunnels").at(0).at("name"), "shop");
  EXPECT_TRUE(info.at("tunnels").at(0).contains("created_at"));
  // From here on the server leaves the date out. The key must then be missing from the window's
  // answer as well, not be there with an empty value.
  world.setFaults({{"omit_created_at", true}});
  const auto undated = nlohmann::json::parse(post("/api/share", R"({"action":"tunnels"})").body);
  EXPECT_FALSE(undated.at("tunnels").at(0).contains("created_at")) << undated.dump();

  ASSERT_EQ(post("/api/share", R"({"action":"stop","name":")" + id + R"("})").body, "{\"ok\":true}\n");
  // A stopped share keeps its row and can be started again; only "forget" removes it.
  EXPECT_EQ(firstShare().at("status"), "idle");
  ASSERT_EQ(post("/api/share", R"({"action":"forget","name":")" + id + R"("})").body, "{\"ok\":true}\n");
  EXPECT_TRUE(firstShare().is_null());
}

}  // namespace
}  // namespace app::window

namespace app::window {
namespace {

// Actions that wait on a server that never answers, or on a share that is
// connecting to it, must not hold back the state polls: without them the
// app would end itself.
TEST_F(WindowServer, SlowActionsNeverHoldBackStatePolls) {
  // Declared before the threads, and closed by hand further down, because calls are waiting on it
  // until then.
  testing_support::SilentServer silent;
  manager.pick = [&](const std::string&) -> util::Result<tunnel::Server> {
    return tunnel::Server{"larkvee", "larkvee.example", fmt::format("https://127.0.0.1:{}/v1", silent.port()),
                          "",        "",                "",
                          "",        "d1"};
  };
  // Three seconds of silence end the app. The polls below go on for at least five, so if the
  // actions held them back the watcher would quit within the test.
  server->timing = WatchTiming{.every = 100ms, .silence = 3s, .neverCame = 3s};
  std::thread watcher([&] { server->watchClosed(); });
  login();
  ASSERT_EQ(post("/api/accept", "").status, 200);
  ASSERT_EQ(send({.target = "/api/state"}).status, 200);
  const auto started = post("/api/share", R"({"action":"start","target":"8080","tunnel":"shop"})");
  ASSERT_EQ(started.status, 200) << started.body;

  std::vector<std::thread> actions;
  for (const std::string body : {R"({"action":"tunnels"})", R"({"action":"tunnels"})",
                                 R"({"action":"stop","name":"http://localhost:8080"})"}) {
    // The body is captured by value, since the loop's variable is gone before the thread uses it.
    // The threads only read cookie, server and port, so the test mustn't log in again while they
    // run.
    actions.emplace_back([this, body] { std::ignore = post("/api/share", body); });
  }
  for (int i = 0; i < 10; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    const auto state = send({.target = "/api/state"});
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(state.status, 200);
    // Each poll has its own bound, far under the three seconds, so one that is held back shows by
    // its number even if the watcher didn't quit.
    EXPECT_LT(took, 1s) << "poll " << i;
    const auto log = post("/api/share", R"({"action":"log","name":"http://localhost:8080"})");
    EXPECT_EQ(log.status, 200);
    std::this_thread::sleep_for(500ms);  // the window's rhythm
  }
  EXPECT_FALSE(server->waitQuit(Clock::now()));
  // Closed before the joins, so that no action is left waiting for an answer that won't come.
  silent.close();
  for (auto& t : actions) t.join();
  // Without this the join would last until the watcher noticed the silence.
  server->requestQuit();
  watcher.join();
}

// Another user of this computer, who can read the window's port in
// /proc/net/tcp, takes connections before the window opens and keeps asking
// on them: the window still loads and polls.
TEST_F(WindowServer, AnotherUserCannotHoldItsConnections) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs a program as the user nobody, which needs root";
  const auto setpriv = platform::lookPath("setpriv");
  if (!setpriv) GTEST_SKIP() << "setpriv (util-linux) isn't installed";
  // Somewhere nobody may run it from: the build tree may be closed to others.
  char where[] = "/tmp/dodevovu-other-XXXXXX";
  // mkdtemp writes the chosen name into the array, which is why it isn't a constant. It makes the
  // folder with mode 0700, so the permissions have to be opened before another user can run
  // anything in it.
  ASSERT_NE(::mkdtemp(where), nullptr);
  const std::filesystem::path dir(where);
  // Removes the folder on every way out, a failed ASSERT included. It is declared before the
  // child, so it runs after the child's object is gone.
  const util::Defer gone([&] { std::filesystem::remove_all(dir); });
  const auto open = std::filesystem::perms(0755);
  std::filesystem::permissions(dir, open);
  std::filesystem::copy_file(HOLD_CONNECTIONS_BINARY, dir / "hold_connections");
  std::filesystem::permissions(dir / "hold_connections", open);

  testing_support::TempDir outputs;
  testing_support::RunningChild other(*setpriv,
                                      {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                       (dir / "hold_connections").string(), std::to_string(port), "80"},
                                      {}, outputs.path());
  // Ends on the first output or when the program exits, so a program that can't start fails the
  // next check with its error text instead of using up the wait.
  ASSERT_TRUE(testing_support::eventually([&] { return !other.out().empty() || other.wait(0ms).has_value(); }));
  ASSERT_EQ(other.out(), "holding\n") << other.err();

  // Only now, with the connections held: loading the launch link is part of what must still work.
  login();
  ASSERT_FALSE(cookie.empty()) << "the launch link didn't load";
  EXPECT_EQ(send({.target = "/"}).status, 200);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(send({.target = "/api/state"}).status, 200) << "poll " << i;
  // If the other program had ended, its connections would be gone and the requests above would
  // have proved nothing.
  EXPECT_FALSE(other.wait(0ms).has_value()) << "the other user's program gave up: " << other.err();
}

// Without a session a connection gets one answer, and not for long.
TEST_F(WindowServer, OnlyASessionKeepsAConnection) {
  login();
  // Left without the closing blank line, so that a case can add its headers, and so that it serves
  // below as a request that is never finished.
  const std::string state = "GET /api/state HTTP/1.1\r\nHost: " + server->addr + "\r\n";
  struct Case {
    std::string name, headers;
    int answers;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"no cookie", "", 1, "HTTP/1.1 403 "},
      {"a wrong cookie", "Cookie: " + cookie.substr(0, cookie.find('=') + 1) + std::string(64, '0') + "\r\n", 1,
       "HTTP/1.1 403 "},
      {"the session", "Cookie: " + cookie + "\r\n", 3, "HTTP/1.1 200 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three requests at once, the last asking to close.
    const std::string ask = state + c.headers + "\r\n";
    // All three arrive before the first is answered. Without a session the first answer must also
    // be the last, though only the third request asks to close.
    const std::string raw = ask + ask + state + c.headers + "Connection: close\r\n\r\n";
    const int fd = testing_support::connectLoopback(port, 10s);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
    // Starts as true, so the check passes only if readUntilClosed reports that the server closed
    // the connection.
    bool timedOut = true;
    const std::string got = testing_support::readUntilClosed(fd, &timedOut);
    ::close(fd);
    EXPECT_FALSE(timedOut);
    int answers = 0;
    // Counts status lines in the raw text; at + 1 moves past the one just found.
    for (auto at = got.find("HTTP/1.1 "); at != std::string::npos; at = got.find("HTTP/1.1 ", at + 1)) {
      EXPECT_EQ(got.substr(at, c.status.size()), c.status);
      ++answers;
    }
    EXPECT_EQ(answers, c.answers) << got;
  }

  // One that is slow to show its session is closed, without an answer, well
  // before the ten seconds a request may take in a session.
  for (const std::string& sent : {std::string(), state}) {
    SCOPED_TRACE(sent);
    const int slow = testing_support::connectLoopback(port, 20s);
    ASSERT_GE(slow, 0);
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_EQ(::send(slow, sent.data(), sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sent.size()));
    bool timedOut = true;
    EXPECT_EQ(testing_support::readUntilClosed(slow, &timedOut), "");
    ::close(slow);
    EXPECT_FALSE(timedOut);
    const auto waited = std::chrono::steady_clock::now() - opened;
    // The closing has to fall between 4.5 and 8 seconds, clearly apart from the ten that
    // ClosesAConnectionWhoseHeaderTakesOverTenSeconds measures in a session.
    EXPECT_GT(waited, 4500ms);
    EXPECT_LT(waited, 8s);
  }
}

TEST_F(WindowServer, AStopClosesEveryConnectionAndEndsActionsWaitingOnTheNetwork) {
  testing_support::SilentServer silent;
  // Atomic because pick sets it on a thread of the server while the test reads it.
  std::atomic<bool> picked = false;
  manager.pick = [&](const std::string&) -> util::Result<tunnel::Server> {
    picked = true;
    return tunnel::Server{"larkvee", "larkvee.example", fmt::format("https://127.0.0.1:{}/v1", silent.port()),
                          "",        "",                "",
                          "",        "d1"};
  };
  login();
  // Connects and sends nothing, to have a connection that no request is using when the stop comes.
  const int idle = testing_support::connectLoopback(port, 10s);
  ASSERT_GE(idle, 0);
  std::thread action([this] { std::ignore = post("/api/share", R"({"action":"tunnels"})"); });
  // Waits until the action has begun to choose its server; a stop before that would have no
  // waiting action to end.
  ASSERT_TRUE(testing_support::eventually([&] { return picked.load(); }));

  const auto asked = std::chrono::steady_clock::now();
  served->stop();
  // Far less than the call's own time limit: the stop ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  // Returns only once the post has ended, so the stop must have let go of its connection too.
  action.join();
  char byte;
  // A read of 0 is the end of the stream: the server closed its side. A timeout or an error would
  // give -1.
  EXPECT_EQ(::read(idle, &byte, 1), 0) << "the idle connection is closed";
  ::close(idle);
  EXPECT_LT(testing_support::connectLoopback(port, 1s), 0) << "nothing listens any more";
  served->stop();  // a second stop does nothing
}

}  // namespace
}  // namespace app::window
