#include "app/share_command.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace app {
namespace {

TEST(ShareChoices, CommandLineThenRememberedThenSuggested) {
  testing_support::TempDir dir;
  shares manager(dir.str());
  const Target target = parseTarget("8080").value();
  ASSERT_TRUE(manager.prefs().Save("http://localhost:8080", tunnel::Pref{"larkvee", "s1", "remembered", "old.test"}));
  testing_support::writeFile(dir / "servers.json", R"([{"id": "s2", "name": "Office"}])");

  auto c = choices(manager, target, "", "", "");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "remembered");
  EXPECT_EQ(c->host, "old.test");
  EXPECT_EQ(c->server, "s1");

  c = choices(manager, target, "mysite.test", "shop", "office");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "shop");
  EXPECT_EQ(c->host, "mysite.test");
  EXPECT_EQ(c->server, "s2");

  c = choices(manager, parseTarget("9090").value(), "mysite.test", "", "");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "mysite");  // suggested from the Host header
  EXPECT_EQ(c->server, "");

  const auto missing = choices(manager, target, "", "", "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no saved server called nowhere (see: do-devovu servers)");
}

}  // namespace
}  // namespace app
