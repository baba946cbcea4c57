/*
 * Runs DeviceKey on real files in a temporary folder: content it keeps, content it replaces, and
 * threads racing to create the first key.
 */
#include "tunnel/panel/device_key.h"

#include <sys/stat.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tunnel {
namespace {

using testing_support::readFile;
using testing_support::writeFile;

const std::string goodKey(64, 'a');

TEST(DeviceKey, KeepsAGoodKey) {
  testing_support::TempDir dir;
  // Whitespace around the key is tolerated, and the file must stay byte for byte as it was.
  for (const std::string& content : {goodKey + "\n", "  " + goodKey + " \n\n"}) {
    writeFile(dir / "device.key", content);
    const auto key = DeviceKey((dir / "device.key").string());
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_EQ(*key, goodKey);
    EXPECT_EQ(readFile(dir / "device.key"), content);
  }
}

TEST(DeviceKey, ReplacesAnythingElse) {
  testing_support::TempDir dir;
  // Upper case, one digit short and empty: each misses the pattern in its own way.
  for (const std::string& content : {std::string(64, 'A'), std::string(63, 'a'), std::string()}) {
    writeFile(dir / "device.key", content);
    const auto key = DeviceKey((dir / "device.key").string());
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_NE(*key, content);
    EXPECT_EQ(readFile(dir / "device.key"), *key + "\n");
    EXPECT_EQ(readFile(dir / "device.key").size(), 65u);
  }
}

TEST(DeviceKey, ConcurrentCallsOnAFreshFolderAgree) {
  testing_support::TempDir dir;
  const std::string path = (dir / "data" / "deeper" / "device.key").string();
  std::vector<std::string> keys(8);
  {
    // The threads join at the end of this block, so keys is complete before it is compared; each
    // thread writes only its own element.
    std::vector<std::jthread> threads;
    for (auto& k : keys) threads.emplace_back([&] { k = DeviceKey(path).value_or("failed"); });
  }
  for (const auto& k : keys) EXPECT_EQ(k, keys[0]);
  EXPECT_EQ(keys[0].size(), 64u);
  EXPECT_EQ(readFile(path), keys[0] + "\n");
  struct stat st {};
  // "data" is not the key's direct parent, so this checks that folders created further up are
  // private too.
  ASSERT_EQ(stat((dir / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tunnel
