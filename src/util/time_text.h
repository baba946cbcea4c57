#pragma once

#include <chrono>
#include <string>

namespace util {

// RFC 3339 to the second in local time with its offset ("Z" for UTC).
std::string rfc3339(std::chrono::system_clock::time_point t);

// Local time of day as HH:MM:SS.
std::string timeOfDay(std::chrono::system_clock::time_point t);

}  // namespace util
