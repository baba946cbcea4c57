/*
 * Checks that readFile returns content unchanged, copes with /proc, and words its errors with the
 * failing step and the path.
 */
#include "platform/read_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::TempDir;

TEST(ReadFile, ReadsEveryByte) {
  TempDir dir;
  // The length of 5 keeps the NUL inside the content, which would otherwise end after "a".
  const std::string content("a\0b\nc", 5);
  testing_support::writeFile(dir / "f", content);
  auto got = readFile((dir / "f").string());
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(*got, content);
}

TEST(ReadFile, ReadsProcFiles) {
  auto got = readFile("/proc/self/cmdline");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_FALSE(got->empty());
}

// The two cases fail at different steps: a missing file at open, a folder only at the first read.
TEST(ReadFile, ReportsMissingFileAndDirectory) {
  TempDir dir;
  const struct {
    std::string path;
    std::string want;
  } cases[] = {
      {(dir / "missing").string(), "open " + (dir / "missing").string() + ": no such file or directory"},
      {dir.str(), "read " + dir.str() + ": is a directory"},
  };
  for (const auto& c : cases) {
    auto got = readFile(c.path);
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().message, c.want);
  }
}

}  // namespace
}  // namespace platform
