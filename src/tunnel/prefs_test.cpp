#include "tunnel/prefs.h"

#include <gtest/gtest.h>

#include "support/scoped_process.h"
#include "support/temp_dir.h"

namespace tunnel {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

TEST(Prefs, SavesSortedAndForgets) {
  testing_support::TempDir dir;
  const Prefs prefs((dir / "data" / "share.json").string());
  EXPECT_TRUE(prefs.All().empty());
  ASSERT_TRUE(prefs.Save("http://localhost:8080", Pref{.Via = "larkvee", .Server = "", .Name = "shop", .Host = ""}));
  ASSERT_TRUE(prefs.Save("http://localhost:3000", Pref{.Via = "larkvee", .Server = "s17", .Name = "blog", .Host = "blog.test"}));
  EXPECT_EQ(readFile(dir / "data" / "share.json"),
            "{\n"
            "  \"http://localhost:3000\": {\n    \"via\": \"larkvee\",\n    \"server\": \"s17\",\n"
            "    \"name\": \"blog\",\n    \"host\": \"blog.test\"\n  },\n"
            "  \"http://localhost:8080\": {\n    \"via\": \"larkvee\",\n    \"name\": \"shop\"\n  }\n"
            "}");
  EXPECT_EQ(testing_support::modeOf(dir / "data" / "share.json"), 0600u);
  EXPECT_EQ(prefs.All().at("http://localhost:3000"), (Pref{.Via = "larkvee", .Server = "s17", .Name = "blog", .Host = "blog.test"}));

  ASSERT_TRUE(prefs.Forget("http://localhost:3000"));
  ASSERT_TRUE(prefs.Forget("http://nothing"));
  EXPECT_EQ(prefs.All().size(), 1u);
}

TEST(Prefs, KeepsWhoMayOpenALink) {
  testing_support::TempDir dir;
  const Prefs prefs((dir / "share.json").string());
  const Pref guarded{.Via = "larkvee",
                     .Name = "shop",
                     .Password = "scrypt$c2FsdA==$a2V5",
                     .Allow = {"203.0.113.0/24", "2001:db8::/32"},
                     .For = "8h"};
  ASSERT_TRUE(prefs.Save("http://localhost:8080", guarded));
  EXPECT_EQ(prefs.All().at("http://localhost:8080"), guarded);
  EXPECT_EQ(readFile(dir / "share.json"),
            "{\n  \"http://localhost:8080\": {\n    \"via\": \"larkvee\",\n    \"name\": \"shop\",\n"
            "    \"password\": \"scrypt$c2FsdA==$a2V5\",\n    \"allow\": [\n      \"203.0.113.0/24\",\n"
            "      \"2001:db8::/32\"\n    ],\n    \"for\": \"8h\"\n  }\n}");
}

TEST(Prefs, DamagedFileReadsAsEmpty) {
  testing_support::TempDir dir;
  const Prefs prefs((dir / "share.json").string());
  writeFile(dir / "share.json", "{not json");
  EXPECT_TRUE(prefs.All().empty());
  ASSERT_TRUE(prefs.Save("http://localhost:80", Pref{.Via = "larkvee", .Server = "", .Name = "x", .Host = ""}));
  EXPECT_EQ(prefs.All().size(), 1u);
}

}  // namespace
}  // namespace tunnel
