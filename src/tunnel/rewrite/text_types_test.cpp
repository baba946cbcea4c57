#include "tunnel/rewrite/text_types.h"

#include <gtest/gtest.h>

namespace tunnel {
namespace {

TEST(RewritableType, TextThatCanNameTheSite) {
  const struct {
    std::string_view type;
    bool rewritable;
  } cases[] = {
      {"text/html", true},
      {"text/html; charset=UTF-8", true},
      {" Text/HTML ;charset=utf-8", true},
      {"text/css", true},
      {"application/javascript", true},
      {"text/javascript", true},
      {"application/json", true},
      {"application/ld+json", true},
      {"application/xml", true},
      {"application/rss+xml", true},
      {"image/svg+xml", true},
      {"text/plain", true},
      {"text/event-stream", false},
      {"image/png", false},
      {"application/octet-stream", false},
      {"application/pdf", false},
      {"font/woff2", false},
      {"", false},
      {"+json", false},
      {"text/htmlx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(rewritableType(c.type), c.rewritable) << c.type;
}

TEST(CodingOf, TheCodingsTheRelayUndoes) {
  const struct {
    std::string_view value;
    Coding coding;
  } cases[] = {
      {"", Coding::Identity},        {"identity", Coding::Identity}, {"gzip", Coding::Gzip},
      {" GZIP ", Coding::Gzip},      {"x-gzip", Coding::Gzip},       {"deflate", Coding::Deflate},
      {"br", Coding::Brotli},        {"zstd", Coding::Unknown},      {"gzip, br", Coding::Unknown},
      {"compress", Coding::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(codingOf(c.value), c.coding) << c.value;
}

}  // namespace
}  // namespace tunnel
