/*
 * Runs pairs of paths through SamePath, some in a temporary folder with links, others under /a
 * that are compared by their text.
 */
#include "platform/same_path.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(SamePath, ResolvesLinksAndCleansButKeepsFilesApart) {
  testing_support::TempDir dir;
  fs::create_directories(dir / "tools");
  testing_support::writeFile(dir / "tools" / "frpc", "same bytes");
  // The same bytes as frpc, to show that content doesn't make two paths the same.
  testing_support::writeFile(dir / "tools" / "copy", "same bytes");
  fs::create_symlink(dir / "tools" / "frpc", dir / "link");
  // A relative target counts from the link's own folder, so this leads to dir/tools.
  fs::create_symlink("tools", dir / "tools-link");
  const std::string d = dir.str();
  const struct {
    std::string a, b;
    bool want;
  } cases[] = {
      {d + "/link", d + "/tools/frpc", true},
      {d + "/tools-link/frpc", d + "/tools/frpc", true},
      {d + "/tools-link/../tools/./frpc", d + "//tools/frpc", true},
      {"/a//b/../c", "/a/c", true},
      {"/a/c/", "/a/c", true},
      {d + "/tools/frpc", d + "/tools/copy", false},
      {d + "/link", d + "/tools/copy", false},
      {"/a/b", "/a/c", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SamePath(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Swapped arguments must give the same answer.
    EXPECT_EQ(SamePath(c.b, c.a), c.want) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace platform
