// A gibibyte each way through the standalone relay, whose peak memory must
// stay flat: bodies are streamed, never held.
#include <string>

#include <gtest/gtest.h>

#include "support/proc_stats.h"
#include "support/relay_process.h"
#include "support/test_site.h"

namespace {

using testing_support::RelayProcess;

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr long kAllowedGrowthKiB = 32 * 1024;

TEST(RelayMemory, GibibyteDownloadAndUploadKeepMemoryFlat) {
  testing_support::TestSite site;
  RelayProcess relay("http://127.0.0.1:" + std::to_string(site.port()));
  // Warm up first, so that the baseline holds the relay's buffers for one
  // connection and the site connection pool.
  ASSERT_EQ(testing_support::download(relay.port(), "/bytes/1000000").second, 1000000u);
  const long before = testing_support::peakKiB(relay.pid());

  const auto [status, count] = testing_support::download(relay.port(), "/bytes/" + std::to_string(kGiB));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(count, kGiB);
  const long afterDownload = testing_support::peakKiB(relay.pid());

  const auto reply = testing_support::upload(relay.port(), "/upload", kGiB, false);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, std::to_string(kGiB));
  const long afterUpload = testing_support::peakKiB(relay.pid());

  std::printf("relay peak memory: %ld KiB at start, %ld after 1 GiB down, %ld after 1 GiB up\n", before,
              afterDownload, afterUpload);
  EXPECT_LT(afterDownload - before, kAllowedGrowthKiB);
  EXPECT_LT(afterUpload - before, kAllowedGrowthKiB);
}

}  // namespace
