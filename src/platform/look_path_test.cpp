/*
 * Builds folders that each hold a different kind of "tool" and points PATH at them in several
 * orders. PATH and the current folder belong to the whole process, so the test runs its cases one
 * after another and puts the folder back itself.
 */
#include "platform/look_path.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scoped_process.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(LookPath, FindsTheFirstExecutableInAnAbsoluteFolder) {
  testing_support::TempDir tmp;
  // Here d/tool is a directory, which has execute bits but must not be taken for a program.
  for (const auto* d : {"a", "b", "c", "d/tool"}) fs::create_directories(tmp / d);
  testing_support::writeFile(tmp / "a" / "tool", "not executable");
  testing_support::writeFile(tmp / "b" / "tool", "#!/bin/sh\n");
  fs::permissions(tmp / "b" / "tool", fs::perms::owner_all);
  // A second match, so that the first case shows b winning by its place in the PATH.
  testing_support::writeFile(tmp / "c" / "tool", "#!/bin/sh\n");
  fs::permissions(tmp / "c" / "tool", fs::perms::owner_all);

  testing_support::ScopedEnv env;
  const struct {
    std::string path;
    std::optional<std::string> found;
  } cases[] = {
      {(tmp / "a").string() + ":" + (tmp / "b").string() + ":" + (tmp / "c").string(), (tmp / "b" / "tool").string()},
      {(tmp / "d").string() + "::" + (tmp / "c").string() + "/", (tmp / "c" / "tool").string()},  // a folder is no program
      {"", std::nullopt},
      {(tmp / "a").string(), std::nullopt},
  };
  for (const auto& c : cases) {
    env.set("PATH", c.path);
    EXPECT_EQ(lookPath("tool"), c.found) << c.path;
  }

  // A relative folder lends nothing, even when it holds the program.
  const fs::path before = fs::current_path();
  // Now "." does hold an executable tool, so only the rule about absolute entries can make the
  // search fail.
  fs::current_path(tmp / "c");
  env.set("PATH", ".:c");
  EXPECT_EQ(lookPath("tool"), std::nullopt);
  // Leaves the temporary folder before tmp is destroyed.
  fs::current_path(before);
  env.set("PATH", (tmp / "c").string());
  EXPECT_EQ(lookPath("c/tool"), std::nullopt);
  EXPECT_EQ(lookPath(""), std::nullopt);
}

}  // namespace
}  // namespace platform
