/*
 * Lowers the process's own soft limit, checks that raiseDescriptorLimit brings it back to the hard
 * one, and then restores it.
 */
#include "platform/descriptor_limit.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace {

TEST(DescriptorLimit, SoftLimitRisesToTheHardOne) {
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  if (was.rlim_max < 2) GTEST_SKIP() << "no room below the hard limit";
  rlimit lowered = was;
  // With a hard limit of at least 2, half of it is above zero and below the maximum.
  lowered.rlim_cur = was.rlim_max / 2;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  platform::raiseDescriptorLimit();
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, was.rlim_max);
  EXPECT_EQ(now.rlim_max, was.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &was);
}

}  // namespace
