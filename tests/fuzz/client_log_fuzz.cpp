// frpc's console, any lines at all: a loss is told once until the proxy is
// up again, and never before it was ever up; a reconnection only follows an
// earlier start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tunnel/client/client_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  tunnel::ClientLog log;
  bool everUp = false;
  bool lostTold = false;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const auto news = log.take(std::string(input.substr(start, end - start)));
    if (news.reconnected && !everUp) std::abort();
    if (news.lost && (!everUp || lostTold)) std::abort();
    if (news.up) {
      everUp = true;
      lostTold = false;
    }
    lostTold = lostTold || news.lost;
    if (log.ready() != everUp) std::abort();
    if (log.last().find('\n') != std::string::npos) std::abort();
    start = end + 1;
  }
  return 0;
}
