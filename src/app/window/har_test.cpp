#include "app/window/har.h"

#include <gtest/gtest.h>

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
  post.responseToVisitor = "HTTP/1.1 302 Found\r\nLocation: https://shop.example/next\r\nContent-Type: text/plain\r\n\r\n";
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
  EXPECT_EQ(req.at("headers").at(0), (nlohmann::ordered_json{{"name", "Host"}, {"value", "shop.example"}}));
  EXPECT_EQ(req.at("queryString").size(), 2u);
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
  EXPECT_TRUE(log.at("entries").at(1).contains("comment"));
}

}  // namespace
}  // namespace app::window
