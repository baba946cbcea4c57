// The words for a download's progress, as the terminal shows it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace app {

// "512 B", "65 kB", "1.2 MB": decimal units, as the window writes sizes; a
// digit after the point only below 10.
std::string sizeText(std::uint64_t bytes);

// "12 MB of 40 MB, 30%, 1.2 MB/s, 25 s left"; without a total, only the bytes
// and the rate; the rate and the time left only once bytes have come.
std::string downloadText(std::uint64_t bytes, std::optional<std::uint64_t> total, std::chrono::milliseconds elapsed);

}  // namespace app
