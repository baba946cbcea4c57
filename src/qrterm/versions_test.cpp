#include "qrterm/versions.h"

#include <gtest/gtest.h>

namespace qrterm {
namespace {

// The longest text leaves room for the 12 header bits; one more byte does not.
TEST(QrVersions, LongestTextIsWhatTheCapacityHolds) {
  for (const Version& v : versions) {
    EXPECT_EQ(v.size, 4 * v.number + 17) << v.number;
    EXPECT_LE(8 * v.longestText + 12, v.capacityBits()) << v.number;
    EXPECT_GT(8 * (v.longestText + 1) + 12, v.capacityBits()) << v.number;
  }
}

}  // namespace
}  // namespace qrterm
