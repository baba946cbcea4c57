/*
 * Formats time points in the process's local zone to the second, with the last time of day
 * remembered for each thread.
 */
#include "util/time_text.h"

#include <ctime>

#include <fmt/format.h>

namespace util {

std::string rfc3339(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff;
  if (offset == 0) return std::string(stamp) + "Z";
  const long abs = offset < 0 ? -offset : offset;
  // An offset of -19800 seconds gives 5 hours and 330 % 60 = 30 minutes, so -05:30; the sign is
  // written apart, so the divisions work on a positive number.
  return fmt::format("{}{}{:02}:{:02}", stamp, offset < 0 ? '-' : '+', abs / 3600, abs / 60 % 60);
}

std::string timeOfDay(std::chrono::system_clock::time_point t) {
  const time_t secs = std::chrono::system_clock::to_time_t(t);
  // localtime_r reads the time zone on every call; a busy link asks for the
  // same second many times.
  thread_local time_t cachedSecs = -1;
  // Kept per thread, so no lock is needed.
  thread_local std::string cached;
  if (secs != cachedSecs) {
    tm local{};
    localtime_r(&secs, &local);
    cached = fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
    cachedSecs = secs;
  }
  return cached;
}

}  // namespace util
