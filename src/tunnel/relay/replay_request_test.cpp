#include "tunnel/relay/replay_request.h"

#include <gtest/gtest.h>

namespace tunnel {
namespace {

TEST(ReplayHead, BuildsTheRequestLineAndFields) {
  const auto head = replayHead("PUT", "/api/items/7?x=1", {"Host: localhost:8080", "X-Note:  kept \t", "Empty:"});
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(*head, "PUT /api/items/7?x=1 HTTP/1.1\r\nHost: localhost:8080\r\nX-Note: kept\r\nEmpty: \r\n\r\n");
}

TEST(ReplayHead, RefusesWhatCouldSmuggleOrGoElsewhere) {
  struct Case {
    std::string method, target;
    std::vector<std::string> fields;
    std::string field;
  };
  const Case cases[] = {
      {"GET /x HTTP/1.1\r\n", "/", {}, "method"},
      {"", "/", {}, "method"},
      {"G\xc3\xa9T", "/", {}, "method"},
      {"GET", "http://elsewhere.example/", {}, "target"},
      {"GET", "//elsewhere.example/x", {}, ""},  // a path all the same: the connection goes to the site
      {"GET", "/a b", {}, "target"},
      {"GET", "/a\r\nX: y", {}, "target"},
      {"GET", "", {}, "target"},
      {"GET", "/", {"X: a\r\nEvil: b"}, "headers"},
      {"GET", "/", {"X: a\nb"}, "headers"},
      {"GET", "/", {"X: a\x01"}, "headers"},
      {"GET", "/", {"Bad Name: a"}, "headers"},
      {"GET", "/", {"no colon"}, "headers"},
      {"GET", "/", {": value"}, "headers"},
      {"GET", "/", std::vector<std::string>(101, "X: y"), "headers"},
  };
  for (const auto& c : cases) {
    const auto head = replayHead(c.method, c.target, c.fields);
    if (c.field.empty()) {
      EXPECT_TRUE(head) << c.target;
    } else {
      ASSERT_FALSE(head) << c.method << " " << c.target;
      EXPECT_EQ(head.error().field, c.field) << c.method << " " << c.target;
    }
  }
}

}  // namespace
}  // namespace tunnel
