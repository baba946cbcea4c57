/*
 * Compares whole pathError messages for three errno values.
 */
#include "platform/sys_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PathError, NamesOperationPathAndReason) {
  const struct {
    // Passed in directly, so no real file has to fail and /a/b needn't exist.
    int err;
    std::string want;
  } cases[] = {
      {ENOENT, "open /a/b: no such file or directory"},
      {EACCES, "open /a/b: permission denied"},
      {EISDIR, "open /a/b: is a directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(pathError("open", "/a/b", c.err).error().message, c.want);
}

}  // namespace
}  // namespace platform
