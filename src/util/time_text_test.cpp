#include "util/time_text.h"

#include <gtest/gtest.h>

#include "support/scoped_process.h"

namespace util {
namespace {

TEST(TimeText, RFC3339WithTheLocalOffset) {
  const auto t = std::chrono::system_clock::from_time_t(1740834309);  // 2025-03-01 13:05:09 UTC
  // Declared first, so it runs after `env` has put TZ back.
  struct RereadZone {
    ~RereadZone() { tzset(); }
  } rereadZone;
  testing_support::ScopedEnv env;
  const struct {
    const char* tz;
    std::string want;
  } cases[] = {{"UTC", "2025-03-01T13:05:09Z"},
               {"CET-1", "2025-03-01T14:05:09+01:00"},
               {"IST-5:30", "2025-03-01T18:35:09+05:30"},
               {"EST5", "2025-03-01T08:05:09-05:00"}};
  for (const auto& c : cases) {
    env.set("TZ", c.tz);
    tzset();
    EXPECT_EQ(rfc3339(t), c.want) << c.tz;
  }
}

TEST(TimeOfDay, TwoDigitsEach) {
  // Declared first, so it runs after `env` has put TZ back.
  struct RereadZone {
    ~RereadZone() { tzset(); }
  } rereadZone;
  testing_support::ScopedEnv env;
  env.set("TZ", "UTC");
  tzset();
  EXPECT_EQ(timeOfDay(std::chrono::system_clock::from_time_t(14 * 3600 + 5 * 60 + 9)), "14:05:09");
  EXPECT_EQ(timeOfDay(std::chrono::system_clock::from_time_t(86400 + 3)), "00:00:03");
  env.set("TZ", "<+0130>-1:30");
  tzset();
  EXPECT_EQ(timeOfDay(std::chrono::system_clock::from_time_t(2 * 86400 + 23 * 3600)), "00:30:00");
}

}  // namespace
}  // namespace util
