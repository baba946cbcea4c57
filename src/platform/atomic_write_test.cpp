/*
 * Checks WriteFileAtomic against real files in temporary directories: the content and mode it
 * leaves, the folders it makes, and what remains after a failure. Directory listings show whether
 * a temporary file was left behind, and the mode checks run under differing umasks and over older
 * files.
 */
#include "platform/atomic_write.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "support/scoped_process.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::modeOf;
using testing_support::readFile;
using testing_support::TempDir;

// The iterator also lists names that begin with a dot, so a forgotten ".settings.json.tmp-" file
// would show up here.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(WriteFileAtomic, WritesExactBitsAndCreatesDirectoriesWhateverTheUmask) {
  // Under umask 077, a file merely opened with 0644 would end as 0600, so the first row passes
  // only if the mode is set afterwards.
  const struct {
    mode_t umask;
    mode_t perm;
    bool oldFile;
  } cases[] = {
      {077, 0644, false},
      {000, 0600, false},
      {077, 0640, true},
      {000, 0600, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path target = dir / "a" / "b" / "settings.json";
    if (c.oldFile) {
      fs::create_directories(target.parent_path());
      // The old text has 22 bytes and the new one 18, so a write in place without truncation would
      // leave a tail. Its mode 0666 must not carry over either.
      testing_support::writeFile(target, "old and longer content");
      fs::permissions(target, fs::perms(0666));
    }
    {
      // The umask belongs to the whole process, so the block keeps it to this one write.
      testing_support::ScopedUmask mask(c.umask);
      auto done = WriteFileAtomic(target.string(), "{\n  \"lang\": \"de\"\n}", c.perm);
      ASSERT_TRUE(done.has_value()) << done.error().message;
    }
    EXPECT_EQ(readFile(target), "{\n  \"lang\": \"de\"\n}");
    EXPECT_EQ(modeOf(target), c.perm) << "umask " << c.umask;
    if (!c.oldFile) {
      EXPECT_EQ(modeOf(dir / "a"), 0700u);
      EXPECT_EQ(modeOf(dir / "a" / "b"), 0700u);
    }
    EXPECT_EQ(namesIn(target.parent_path()), std::set<std::string>{"settings.json"});
  }
}

TEST(WriteFileAtomic, WritesBesideTheWorkingDirectoryForABareName) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  auto done = WriteFileAtomic("bare.json", "{}", 0600);
  // Restored before the assertions, since a failed ASSERT leaves the test at once and later tests
  // would run in the wrong directory.
  fs::current_path(before);
  ASSERT_TRUE(done.has_value()) << done.error().message;
  EXPECT_EQ(readFile(dir / "bare.json"), "{}");
}

TEST(WriteFileAtomic, FailedRenameReportsAndLeavesNoTemporaryFile) {
  TempDir dir;
  // A file can't be renamed over a directory, so every step up to the rename succeeds and only the
  // last one fails.
  fs::create_directories(dir / "settings.json" / "inside");
  auto done = WriteFileAtomic((dir / "settings.json").string(), "{}", 0600);
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().message.starts_with("rename " + dir.str() + "/.settings.json.tmp-"))
      << done.error().message;
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"settings.json"});
  EXPECT_TRUE(fs::is_directory(dir / "settings.json" / "inside"));
}

TEST(WriteFileAtomic, FailedTemporaryFileLeavesTheOldFileAsItWas) {
  TempDir dir;
  // The longest name a directory entry allows: the temporary name is longer.
  const fs::path target = dir / std::string(255, 'n');
  testing_support::writeFile(target, "old");
  fs::permissions(target, fs::perms(0644));
  testing_support::writeFile(dir / "file", "x");

  // Both paths fail at open. The first needs a temporary name at least seven characters past the
  // limit of 255; the second has a plain file where a folder should be, and the failure to make
  // folders surfaces only when the temporary file is opened.
  for (const fs::path& path : {target, dir / "file" / "sub" / "x.json"}) {
    auto done = WriteFileAtomic(path.string(), "new", 0600);
    ASSERT_FALSE(done.has_value()) << path;
    EXPECT_TRUE(done.error().message.starts_with("open ")) << done.error().message;
  }
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(modeOf(target), 0644u);
  EXPECT_EQ(readFile(dir / "file"), "x");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{target.filename().string(), "file"}));
}

// Secrets (the device key, a link's token) go where they are meant to,
// with the mode they are meant to have, whatever was planted there.
TEST(WriteFileAtomic, ReplacesWhatIsThereAndNeverFollowsALink) {
  testing_support::TempDir dir;
  const fs::path outside = dir / "outside.txt", target = dir / "device.key";
  testing_support::writeFile(outside, "someone else's");
  ::chmod(outside.c_str(), 0644);
  const struct {
    std::string name;
    bool link;
  } cases[] = {{"a link to another file", true}, {"an old file of mode 0644", false}};
  for (const auto& c : cases) {
    // Removes the link itself, not the file it points to; in the first round there is nothing to
    // remove, which is no error.
    fs::remove(target);
    if (c.link) {
      fs::create_symlink(outside, target);
    } else {
      testing_support::writeFile(target, "old");
      ::chmod(target.c_str(), 0644);
    }
    ASSERT_TRUE(WriteFileAtomic(target.string(), "secret\n", 0600)) << c.name;
    // Rename replaces the directory entry, so the link gives way to a new file with its own mode
    // and the file outside is never opened.
    EXPECT_FALSE(fs::is_symlink(target)) << c.name;
    EXPECT_EQ(testing_support::readFile(target), "secret\n") << c.name;
    EXPECT_EQ(testing_support::modeOf(target), 0600u) << c.name;
    EXPECT_EQ(testing_support::readFile(outside), "someone else's") << c.name;
  }
}

}  // namespace
}  // namespace platform
