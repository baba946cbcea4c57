/*
 * Builds captured exchanges by hand and checks the archive harJSON makes of them. The first test
 * follows a redirected POST and its replay through the fields of an entry; the second runs a table
 * of request bodies through the choice between plain text and base64. No share or network is
 * involved.
 */
#include "app/window/har.h"

#include <gtest/gtest.h>

#include "util/json_text.h"

namespace app::window {
namespace {

TEST(Har, EachExchangeAsTheVisitorSawIt) {
  tunnel::CapturedExchange post;
  post.seq = 1;
  post.method = "POST";
  post.target = "/form?a=1&b";
  post.requestReceived = "POST /form?a=1&b HTTP/1.1\r\nHost: shop.example\r\nContent-Type: application/json\r\n\r\n";
  post.requestSent = "POST /form?a=1&b HTTP/1.1\r\nHost: localhost\r\n\r\n";
  post.requestBody = {.kept = "{\"x\":1}", .total = 7};
  post.responseFromSite = "HTTP/1.1 302 Found\r\nLocation: http://localhost/next\r\n\r\n";
  // Differs from the site's head in Location and has a Content-Type of its own, so the checks on
  // redirectURL and mimeType show which head was used.
  post.responseToVisitor = "HTTP/1.1 302 Found\r\nLocation: https://shop.example/next\r\nContent-Type: text/plain\r\n\r\n";
  // 5 bytes kept of 9000: size must report the 9000, while text encodes just the 5.
  post.responseBody = {.kept = "moved", .total = 9000, .dropped = false};
  post.status = 302;
  post.ms = 12;
  tunnel::CapturedExchange replay = post;
  replay.seq = 2;
  replay.replay = true;

  const auto har = harJSON({post, replay}, "https://shop.example");
  const auto& log = har.at("log");
  EXPECT_EQ(log.at("version"), "1.2");
  EXPECT_EQ(log.at("creator").at("name"), "DO Devovu");
  ASSERT_EQ(log.at("entries").size(), 2u);
  const auto& e = log.at("entries").at(0);
  for (const char* key : {"startedDateTime", "time", "request", "response", "cache", "timings"}) {
    EXPECT_TRUE(e.contains(key)) << key;
  }
  const auto& req = e.at("request");
  EXPECT_EQ(req.at("method"), "POST");
  EXPECT_EQ(req.at("url"), "https://shop.example/form?a=1&b");
  EXPECT_EQ(req.at("httpVersion"), "HTTP/1.1");
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(req.at("headers").at(0), (nlohmann::ordered_json{{"name", "Host"}, {"value", "shop.example"}}));
  EXPECT_EQ(req.at("queryString").size(), 2u);
  // "b" came without "=", and is still listed, with an empty value.
  EXPECT_EQ(req.at("queryString").at(1).at("value"), "");
  EXPECT_EQ(req.at("postData").at("mimeType"), "application/json");
  EXPECT_EQ(req.at("postData").at("text"), "{\"x\":1}");
  const auto& res = e.at("response");
  EXPECT_EQ(res.at("status"), 302);
  EXPECT_EQ(res.at("statusText"), "Found");
  EXPECT_EQ(res.at("redirectURL"), "https://shop.example/next");
  EXPECT_EQ(res.at("content").at("size"), 9000);
  EXPECT_EQ(res.at("content").at("mimeType"), "text/plain");
  EXPECT_EQ(res.at("content").at("text"), "bW92ZWQ=");
  EXPECT_EQ(res.at("content").at("encoding"), "base64");
  EXPECT_EQ(e.at("timings").at("wait"), 12);
  EXPECT_FALSE(e.contains("comment"));
  // The comment is what sets a replay apart from the first sending.
  EXPECT_TRUE(log.at("entries").at(1).contains("comment"));
}

TEST(Har, ARequestBodyThatIsNoUTF8GoesAsBase64) {
  // The body with a zero byte needs its length given, or the string would end at that byte. In the
  // last case the cut isn't to blame: the bad byte is followed by an "s", so trimming the end
  // can't help and the whole goes as base64.
  const struct {
    std::string body, text;
    bool base64;
    std::uint64_t total = 0;  // more than the body when only its start was kept
  } cases[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", false},
      {std::string("\x00\x01\xFF\xFE", 4), "AAH//g==", true},
      {"caf\xE9", "Y2Fm6Q==", true},            // Latin-1
      {"\xC3", "ww==", true},                    // cut inside a character
      {"\xED\xA0\x80", "7aCA", true},           // a surrogate
      {"caf\xC3", "caf", false, 70'000},        // kept up to a character cut in two
      {"caf\xE2\x82", "caf", false, 70'000},
      {"caf\xE9s", "Y2Fm6XM=", true, 70'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tunnel::CapturedExchange x;
    x.method = "POST";
    x.target = "/upload";
    x.requestReceived = "POST /upload HTTP/1.1\r\nHost: shop.example\r\nContent-Type: application/octet-stream\r\n\r\n";
    // With a total of 0 the body counts as whole, and a broken character at its end is then not
    // trimmed: "\xC3" goes as base64, while "caf\xC3" out of 70,000 bytes becomes "caf".
    x.requestBody = {.kept = c.body, .total = c.total ? c.total : c.body.size()};
    // A copy on purpose: a reference would point into the temporary archive, which is gone after
    // this statement.
    const auto post = harJSON({x}, "https://shop.example").at("log").at("entries").at(0).at("request").at("postData");
    EXPECT_EQ(post.at("mimeType"), "application/octet-stream");
    EXPECT_EQ(post.at("text"), c.text);
    EXPECT_EQ(post.contains("encoding"), c.base64);
    EXPECT_EQ(post.contains("comment"), c.base64);
    if (c.base64) {
      EXPECT_EQ(post.at("encoding"), "base64");
    }
    // Through the export's own text, as the window downloads it.
    EXPECT_EQ(nlohmann::json::parse(util::jsonText(post)).at("text"), c.text);
  }
}

}  // namespace
}  // namespace app::window
