/*
 * Checks the built-in sources file and the two functions that read such files: what Parse accepts
 * and refuses, and which pin PinnedChecksum picks.
 */
#include "sources/sources.h"

#include <gtest/gtest.h>

#include "company/company.h"

namespace sources {
namespace {

TEST(Sources, BuiltInFileParsesWithoutPins) {
  // Placeholders are filled in first, as the text has to be expanded before it is read.
  const std::string expanded = company::Expand(builtInSources);
  EXPECT_EQ(expanded.find("@COMPANY_"), std::string::npos);
  const auto m = Parse(expanded, "built in");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->Format, 1);
  EXPECT_EQ(m->Source, "built in");
  EXPECT_TRUE(m->Checksums.empty());
  EXPECT_EQ(m->Components.at("frpc").at("linux_amd64").size(), 2u);
  EXPECT_EQ(PinnedChecksum({*m}, "frpc-linux_amd64"), "");
}

TEST(Sources, ParseRefusesOtherFiles) {
  // An explicit 0, a missing format and a null document all end with Format at 0, hence the same
  // message.
  for (const char* text : {R"({"format": 0})", "{}", "null"}) {
    const auto m = Parse(text, "x");
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(m.error().message, "not a Larkvee sources file");
  }
  // In order: not JSON, a string for a number, a list for a map, and a wrong type deep in a
  // recipe, which must reach the top-level reader.
  for (const char* text : {"nope", R"({"format": "1"})", R"({"format": 1, "checksums": []})",
                           R"({"format": 1, "components": {"a": {"b": [{"type": 5}]}}})"}) {
    EXPECT_FALSE(Parse(text, "x")) << text;
  }
}

TEST(Sources, PinnedChecksumTakesTheFirstSHA256) {
  const std::string upper(64, 'A');
  Manifest none, sha1, good, later;
  sha1.Checksums["frpc-linux_amd64"] = std::string(40, 'a');
  // The space and newline test trimming, the capitals test lower-casing.
  good.Checksums["frpc-linux_amd64"] = " " + upper + "\n";
  later.Checksums["frpc-linux_amd64"] = std::string(64, 'b');
  EXPECT_EQ(PinnedChecksum({none, sha1}, "frpc-linux_amd64"), "");
  // The SHA-1 pin is passed over, and the first SHA-256 wins over the later one.
  EXPECT_EQ(PinnedChecksum({none, sha1, good, later}, "frpc-linux_amd64"), std::string(64, 'a'));
  EXPECT_EQ(PinnedChecksum({good}, ""), "");
}

}  // namespace
}  // namespace sources
