/*
 * Checks the parts of the window's HTTP server that work without a running one: decoding a POST
 * body, judging whether a request may change something, sorting requests by whether their answer
 * may wait, and making random hex digits. The tests call free functions and the static
 * readRequest, so no windowServer, socket or share is built. Most run over a table of inputs, and
 * the trace or message names the row that failed.
 */
#include "app/window/window_server.h"

#include <gtest/gtest.h>

namespace app::window {
namespace {

TEST(DecodeShareRequest, ReadsBodiesAsGoDoes) {
  struct Case {
    std::string body;
    std::string action;
    std::string name;
    std::int64_t since;
  };
  // Of keys that differ only in case, the last in the body wins: "action" then "Action" gives "b".
  // The bytes C5 BF are the long s, U+017F, which folds to "s", so that key also sets Since. A
  // null value leaves its field at the default.
  const std::vector<Case> cases = {
      {"", "", "", 0},
      {" \r\n\t", "", "", 0},
      {"null", "", "", 0},
      {R"({"ACTION":"start","nAmE":"x","SINCE":7})", "start", "x", 7},
      {R"({"action":"a","Action":"b"})", "b", "", 0},
      {R"({"Action":"b","action":"a"})", "a", "", 0},
      {"{\"\xC5\xBFince\":3}", "", "", 3},
      {R"({"action":"log","other":[1,2],"name":null})", "log", "", 0},
      {R"({"action":"log"} {"action":"stop"})", "log", "", 0},
      {R"({"since":-9223372036854775808})", "", "", INT64_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = decodeShareRequest(c.body);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->Action, c.action);
    EXPECT_EQ(r->Name, c.name);
    EXPECT_EQ(r->Since, c.since);
  }
}

TEST(DecodeShareRequest, RefusesWhatGoCannotDecode) {
  // A number must be written as a plain integer: 1e2 is refused although it equals 100, and
  // 9223372036854775808 is one above the largest int64. At the top level only an object, null or
  // nothing passes.
  for (const std::string body : {"{", "[]", "\"start\"", "7", R"({"action":5})", R"({"since":1.5})",
                                 R"({"since":"3"})", R"({"since":1e2})", R"({"since":9223372036854775808})",
                                 R"({"lang":true})", "{\"action\":\"a\"", "nul"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(decodeShareRequest(body).has_value());
  }
}

TEST(JsonPost, HoldsOnlyForJsonPostsFromTheOwnOrigin) {
  struct Case {
    std::string method, origin, type;
    bool holds;
  };
  // The origin must match scheme, host and port exactly, so port 5001 fails against a host at
  // 5000. The text "null" is an origin and fails; only an empty one counts as none. Parameters may
  // follow the type after a semicolon, but stray spaces may not surround it.
  const std::vector<Case> cases = {
      {"POST", "", "application/json", true},
      {"POST", "http://127.0.0.1:5000", "application/json;charset=utf-8", true},
      {"POST", "http://127.0.0.1:5001", "application/json", false},
      {"POST", "https://127.0.0.1:5000", "application/json", false},
      {"POST", "null", "application/json", false},
      {"post", "", "application/json", false},
      {"PUT", "", "application/json", false},
      {"POST", "", " application/json", false},
      {"POST", "", "application/jsonx", false},
      {"POST", "", "application/json ", false},
      {"POST", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.origin + " " + c.type);
    WindowRequest r;
    r.method = c.method;
    r.host = "127.0.0.1:5000";
    r.origin = c.origin;
    r.contentType = c.type;
    EXPECT_EQ(jsonPost(r), c.holds);
  }
}

TEST(WindowServerRead, OnlyActionsThatMayWaitLeaveTheQuickThreads) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"Action":"log"})", false},       {R"({"Action":"exchange","Seq":1})", false},
      {R"({"Action":"exchanges"})", false}, {R"({"Action":"tunnels"})", true},
      {R"({"action":"start"})", true},      {R"({"Action":"replay","Seq":1})", true},
      {R"({"Action":"har"})", true},        {R"({"Action":"nothing"})", false},
      {"not json", false},
  };
  // A body that fails to decode doesn't wait: its error is kept in read.body, for the answer to
  // report.
  for (const auto& [body, waits] : cases) {
    WindowRequest r;
    r.method = "POST";
    r.target = "/api/share";
    r.body = body;
    const auto read = windowServer::readRequest(r);
    EXPECT_EQ(read.waits, waits) << body;
    EXPECT_EQ(read.body.has_value(), body != "not json") << body;
  }
  // A GET is sorted by its path, and the query after it doesn't hide the match.
  for (const auto& [target, waits] : {std::pair{"/api/state", false}, std::pair{"/api/har?name=x", true}}) {
    WindowRequest get;
    get.method = "GET";
    get.target = target;
    EXPECT_EQ(windowServer::readRequest(get).waits, waits) << target;
  }
}

TEST(RandHex, WritesTwoLowerCaseDigitsPerByte) {
  for (std::size_t n : {0u, 1u, 16u, 32u}) {
    const auto h = randHex(n);
    EXPECT_EQ(h.size(), 2 * n);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // Two draws of 16 bytes agree by chance once in 2^128, so equal results mean the output doesn't
  // vary.
  EXPECT_NE(randHex(16), randHex(16));
}

}  // namespace
}  // namespace app::window
