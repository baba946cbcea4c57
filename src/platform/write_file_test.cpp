#include "platform/write_file.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scoped_process.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Secrets (the device key, a link's token) go where they are meant to,
// with the mode they are meant to have, whatever was planted there.
TEST(WriteFile, ReplacesWhatIsThereAndNeverFollowsALink) {
  testing_support::TempDir dir;
  const fs::path outside = dir / "outside.txt", target = dir / "device.key";
  testing_support::writeFile(outside, "someone else's");
  ::chmod(outside.c_str(), 0644);
  const struct {
    std::string name;
    bool link;
  } cases[] = {{"a link to another file", true}, {"an old file of mode 0644", false}};
  for (const auto& c : cases) {
    fs::remove(target);
    if (c.link) {
      fs::create_symlink(outside, target);
    } else {
      testing_support::writeFile(target, "old");
      ::chmod(target.c_str(), 0644);
    }
    ASSERT_TRUE(WriteFile(target.string(), "secret\n", 0600)) << c.name;
    EXPECT_FALSE(fs::is_symlink(target)) << c.name;
    EXPECT_EQ(testing_support::readFile(target), "secret\n") << c.name;
    EXPECT_EQ(testing_support::modeOf(target), 0600u) << c.name;
    EXPECT_EQ(testing_support::readFile(outside), "someone else's") << c.name;
  }
}

}  // namespace
}  // namespace platform
