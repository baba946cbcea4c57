/*
 * Runs makeDirs on a temporary tree and compares the resulting modes and error texts. The umask is
 * changed only around the call under test, so the set-up and later checks are not affected by it.
 */
#include "platform/make_dirs.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scoped_process.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::modeOf;
using testing_support::TempDir;

TEST(MakeDirs, CreatesMissingParentsWithExactModeWhateverTheUmask) {
  // Under mask 077, mkdir alone would turn 0755 into 0700, and under 022 it would turn 0777 into
  // 0755. The 000 case masks nothing.
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{077, 0755}, {000, 0700}, {022, 0777}};
  for (const auto& c : cases) {
    TempDir dir;
    std::filesystem::create_directory(dir / "kept");
    // Set explicitly, and unlike the mode of each case, so that a stray chmod on the existing
    // parent would show.
    std::filesystem::permissions(dir / "kept", std::filesystem::perms(0750));
    const auto target = dir / "kept" / "a" / "b" / "c";
    {
      testing_support::ScopedUmask mask(c.umask);
      // The trailing slash must not count as another, empty element.
      auto done = makeDirs(target.string() + "/", c.mode);
      ASSERT_TRUE(done.has_value()) << done.error().message;
    }
    for (const auto& p : {dir / "kept" / "a", dir / "kept" / "a" / "b", target}) {
      EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
      EXPECT_EQ(modeOf(p), c.mode) << p << " umask " << c.umask;
    }
    EXPECT_EQ(modeOf(dir / "kept"), 0750u) << "an existing directory keeps its mode";
  }
}

TEST(MakeDirs, AcceptsAnExistingDirectory) {
  TempDir dir;
  auto done = makeDirs(dir.str(), 0700);
  EXPECT_TRUE(done.has_value());
}

// Both cases name the file itself. For "file/sub" the call first goes up to the parent, finds a
// file there and returns that error, so "sub" never appears in the message.
TEST(MakeDirs, RefusesAFileInTheWay) {
  TempDir dir;
  testing_support::writeFile(dir / "file", "x");
  const struct {
    std::string path;
    std::string want;
  } cases[] = {
      {(dir / "file").string(), "mkdir " + (dir / "file").string() + ": not a directory"},
      {(dir / "file" / "sub").string(), "mkdir " + (dir / "file").string() + ": not a directory"},
  };
  for (const auto& c : cases) {
    auto done = makeDirs(c.path, 0755);
    ASSERT_FALSE(done.has_value()) << c.path;
    EXPECT_EQ(done.error().message, c.want);
  }
}

}  // namespace
}  // namespace platform
