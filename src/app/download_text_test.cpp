#include "app/download_text.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using std::chrono::milliseconds;

TEST(DownloadText, Sizes) {
  const struct {
    std::uint64_t bytes;
    const char* want;
  } cases[] = {
      {0, "0 B"},           {999, "999 B"},       {1000, "1 kB"},         {65'536, "66 kB"},
      {1'234'567, "1.2 MB"}, {999'999, "1 MB"},   {9'960'000, "10 MB"},   {40'100'000, "40 MB"},
      {3'000'000'000, "3 GB"}, {1'500'000'000'000'000, "1500 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(sizeText(c.bytes), c.want) << c.bytes;
}

TEST(DownloadText, Progress) {
  constexpr std::uint64_t mb = 1'000'000;
  const struct {
    std::uint64_t bytes;
    std::optional<std::uint64_t> total;
    milliseconds elapsed;
    const char* want;
  } cases[] = {
      // Nothing yet: no rate, so no time left either.
      {0, 40 * mb, milliseconds(0), "0 B of 40 MB, 0%"},
      {0, 40 * mb, milliseconds(3000), "0 B of 40 MB, 0%"},
      {0, std::nullopt, milliseconds(3000), "0 B"},
      {12 * mb, 40 * mb, milliseconds(10'000), "12 MB of 40 MB, 30%, 1.2 MB/s, 24 s left"},
      // A percent is only whole once it is reached; the time left is rounded up.
      {39'999'999, 40 * mb, milliseconds(10'000), "40 MB of 40 MB, 99%, 4 MB/s, 1 s left"},
      {40 * mb, 40 * mb, milliseconds(10'000), "40 MB of 40 MB, 100%, 4 MB/s"},
      // A server that said too little: never past 100 %, no time left.
      {50 * mb, 40 * mb, milliseconds(10'000), "50 MB of 40 MB, 100%, 5 MB/s"},
      {12 * mb, std::nullopt, milliseconds(10'000), "12 MB, 1.2 MB/s"},
      {12 * mb, 0, milliseconds(10'000), "12 MB, 1.2 MB/s"},
      {12 * mb, 40 * mb, milliseconds(0), "12 MB of 40 MB, 30%"},
      {1'000, 40 * mb, milliseconds(10'000), "1 kB of 40 MB, 0%, 100 B/s, 111 h 6 min left"},
      {2 * mb, 40 * mb, milliseconds(10'000), "2 MB of 40 MB, 5%, 200 kB/s, 3 min 10 s left"},
      {150'000 * mb, 200'000 * mb, milliseconds(100'000), "150 GB of 200 GB, 75%, 1.5 GB/s, 34 s left"},
      // A size no download has, at a trickle: a wait too long to count in
      // seconds isn't told.
      {4, 9'223'372'036'854'775'807, milliseconds(10'000), "4 B of 9223372 TB, 0%, 0 B/s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(downloadText(c.bytes, c.total, c.elapsed), c.want) << c.bytes << " in " << c.elapsed.count() << " ms";
  }
}

}  // namespace
}  // namespace app
