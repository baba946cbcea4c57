/*
 * Tests of the remembered choices, run against real files in a temporary directory. They cover the
 * exact text written, the round trip of the fields that guard a link, and the two kinds of damage:
 * a file that can't be read at all, which must survive a Save untouched, and a single bad entry,
 * which must survive changes to the others. Each reading goes back to the disk, so a test may
 * rewrite the file under the same Prefs object.
 */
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
  // The data directory isn't made here, so the first Save has to create it.
  const Prefs prefs((dir / "data" / "share.json").string());
  EXPECT_TRUE(prefs.All().empty());
  ASSERT_TRUE(prefs.Save("http://localhost:8080", Pref{.Via = "larkvee", .Server = "", .Name = "shop", .Host = ""}));
  ASSERT_TRUE(prefs.Save("http://localhost:3000", Pref{.Via = "larkvee", .Server = "s17", .Name = "blog", .Host = "blog.test"}));
  // Port 8080 was saved first but 3000 comes first in the file, since ids are sorted as text. The
  // empty server and host of the shop entry are left out.
  EXPECT_EQ(readFile(dir / "data" / "share.json"),
            "{\n"
            "  \"http://localhost:3000\": {\n    \"via\": \"larkvee\",\n    \"server\": \"s17\",\n"
            "    \"name\": \"blog\",\n    \"host\": \"blog.test\"\n  },\n"
            "  \"http://localhost:8080\": {\n    \"via\": \"larkvee\",\n    \"name\": \"shop\"\n  }\n"
            "}");
  EXPECT_EQ(testing_support::modeOf(dir / "data" / "share.json"), 0600u);
  EXPECT_EQ(prefs.All().at("http://localhost:3000"), (Pref{.Via = "larkvee", .Server = "s17", .Name = "blog", .Host = "blog.test"}));

  ASSERT_TRUE(prefs.Forget("http://localhost:3000"));
  // Forgetting an id that isn't there succeeds and leaves the other entry alone.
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
  // Compares every field, the damage mark included, so the entry must also come back unmarked.
  EXPECT_EQ(prefs.All().at("http://localhost:8080"), guarded);
  EXPECT_EQ(readFile(dir / "share.json"),
            "{\n  \"http://localhost:8080\": {\n    \"via\": \"larkvee\",\n    \"name\": \"shop\",\n"
            "    \"password\": \"scrypt$c2FsdA==$a2V5\",\n    \"allow\": [\n      \"203.0.113.0/24\",\n"
            "      \"2001:db8::/32\"\n    ],\n    \"for\": \"8h\"\n  }\n}");
}

// What can't be read is never written over: it may hold a link's password.
TEST(Prefs, DamagedFileReadsAsEmptyAndIsLeftAsItIs) {
  testing_support::TempDir dir;
  const Prefs prefs((dir / "share.json").string());
  EXPECT_FALSE(prefs.Damaged());  // missing
  // Text that isn't JSON, valid JSON that isn't an object, and an object spoilt by a trailing
  // comma: each must block the Save.
  for (const std::string text : {"{not json", "[1, 2]", "{\"a\": {},}"}) {
    writeFile(dir / "share.json", text);
    EXPECT_TRUE(prefs.All().empty()) << text;
    EXPECT_TRUE(prefs.Damaged()) << text;
    const auto saved = prefs.Save("http://localhost:80", Pref{.Via = "larkvee", .Name = "x"});
    ASSERT_FALSE(saved) << text;
    EXPECT_NE(saved.error().message.find("share.json can't be read"), std::string::npos) << saved.error().message;
    EXPECT_EQ(readFile(dir / "share.json"), text);
  }
  // White space alone holds nothing to lose, so unlike the texts above it doesn't block a Save.
  writeFile(dir / "share.json", " \n");
  EXPECT_FALSE(prefs.Damaged());
  ASSERT_TRUE(prefs.Save("http://localhost:80", Pref{.Via = "larkvee", .Name = "x"}));
  EXPECT_EQ(prefs.All().size(), 1u);
}

// An entry with a value of the wrong kind is kept, marked, and written back
// as it was when another entry changes.
TEST(Prefs, DamagedEntryIsMarkedAndKept) {
  testing_support::TempDir dir;
  const Prefs prefs((dir / "share.json").string());
  writeFile(dir / "share.json", R"({"http://localhost:1": {"via": "larkvee", "name": "a", "password": "scrypt$x$y", "allow": "10.0.0.0/8"}})");
  // "allow" is a string where a list belongs. That marks the entry, yet the name and password
  // beside it are still read.
  const auto read = prefs.All().at("http://localhost:1");
  EXPECT_TRUE(read.Damaged);
  EXPECT_EQ(read.Name, "a");
  EXPECT_EQ(read.Password, "scrypt$x$y");
  ASSERT_TRUE(prefs.Save("http://localhost:2", Pref{.Via = "larkvee", .Name = "b"}));
  EXPECT_NE(readFile(dir / "share.json").find(R"("allow": "10.0.0.0/8")"), std::string::npos) << readFile(dir / "share.json");
  // The bad value was written back, so the entry is still damaged on the next reading.
  EXPECT_TRUE(prefs.All().at("http://localhost:1").Damaged);
  // A null where a link's password, allowed addresses or time limit belong
  // is damage, not an open link.
  writeFile(dir / "share.json", R"({"a": {"via": "larkvee", "Password": null}, "b": {"via": "larkvee", "name": null}})");
  // The capital in "Password" makes no difference. A null name, as in b, opens nothing to anyone
  // and is no damage.
  EXPECT_TRUE(prefs.All().at("a").Damaged);
  EXPECT_FALSE(prefs.All().at("b").Damaged);
  // Replaced whole, it is whole again.
  ASSERT_TRUE(prefs.Save("http://localhost:1", Pref{.Via = "larkvee", .Name = "a"}));
  EXPECT_FALSE(prefs.All().at("http://localhost:1").Damaged);
}

}  // namespace
}  // namespace tunnel
