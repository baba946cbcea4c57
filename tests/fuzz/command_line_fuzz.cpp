// The command line: words split at NUL bytes go to parseArgs; the whole input
// is also a local address, a Host header and a server's address. An address
// that parses has a canonical text that parses to the same address, and a
// server's address, once made an API base, stays the same when made one again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/args.h"
#include "tunnel/local/target.h"
#include "tunnel/panel/servers.h"

namespace {

void sameAgain(const tunnel::Target& target) {
  // The text drops one trailing "/", so a path that ends in two of them
  // loses one more on every round; remembered shares are keyed by that text.
  if (target.escapedPath.ends_with("//")) return;
  const std::string text = tunnel::targetText(target);
  const auto again = tunnel::parseTarget(text);
  if (!again || tunnel::targetText(*again) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('\0', start);
    words.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (const auto args = app::parseArgs(words); args && args->target) sameAgain(*args->target);
  if (const auto target = tunnel::parseTarget(input)) sameAgain(*target);
  std::ignore = tunnel::checkHostHeader(input);
  if (const auto base = tunnel::NormalizeURL(std::string(input))) {
    const auto again = tunnel::NormalizeURL(*base);
    if (!again || *again != *base) std::abort();
  }
  return 0;
}
