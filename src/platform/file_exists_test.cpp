/*
 * Checks fileExists against real files, folders and links made in a temporary folder.
 */
#include "platform/file_exists.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace platform {
namespace {

TEST(FileExists, TrueOnlyForThingsThatAreNotDirectories) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir / "file", "x");
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(dir / "file", dir / "to-file");
  std::filesystem::create_symlink(dir / "folder", dir / "to-folder");
  // The target is never created, so stat fails on this link although the link itself is there.
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  const struct {
    std::string name;
    bool want;
  } cases[] = {
      {"file", true},    {"to-file", true},   {"/dev/null", true},  {"folder", false},
      {"to-folder", false}, {"dangling", false}, {"missing", false}, {"file/below", false},
  };
  for (const auto& c : cases) {
    // "/dev/null" is used as it stands, and shows that a device counts as existing; "file/below"
    // fails because a file cannot be a parent.
    const std::string path = c.name.starts_with('/') ? c.name : (dir / c.name).string();
    EXPECT_EQ(fileExists(path), c.want) << c.name;
  }
}

}  // namespace
}  // namespace platform
