// Runs the built program as a person would and checks what it prints.
#include <gtest/gtest.h>

#include "support/child.h"

namespace {

using testing_support::runChild;

TEST(Program, PrintsVersion) {
  const auto r = runChild(DODEVOVU_BINARY, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "DO Devovu 1.0.0\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
