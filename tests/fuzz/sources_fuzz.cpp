// A sources file, any bytes. A checksum it pins is a SHA-256 in lower-case
// hex, or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <re2/re2.h>

#include "sources/sources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto manifest = sources::Parse(bytes, "fuzz");
  if (!manifest) return 0;
  const std::string pinned = sources::PinnedChecksum({*manifest}, "frpc-linux_amd64");
  if (!pinned.empty() && !re2::RE2::FullMatch(pinned, "[0-9a-f]{64}")) std::abort();
  return 0;
}
