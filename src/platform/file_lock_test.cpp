#include "platform/file_lock.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(LockFile, OneMutexPerExactPath) {
  FileLock held = lockFile("/tmp/a/servers.json");
  // Another spelling of the same file is another lock, so this does not wait.
  FileLock other = lockFile("/tmp/a/../a/servers.json");
  EXPECT_TRUE(other.owns_lock());
  std::atomic<bool> got{false};
  std::jthread waiter([&] {
    FileLock again = lockFile("/tmp/a/servers.json");
    got = true;
  });
  EXPECT_FALSE(got.load());
  held.unlock();
  waiter.join();
  EXPECT_TRUE(got.load());
}

}  // namespace
}  // namespace platform
