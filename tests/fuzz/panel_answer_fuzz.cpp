// A server panel's answer, any bytes: the envelope, then its data read as
// every record the app takes from a panel, and as an entry of servers.json.
// An endpoint that is accepted has a usable port and a host name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <re2/re2.h>

#include "tunnel/panel/api.h"
#include "tunnel/panel/links.h"
#include "tunnel/panel/server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const auto body = tunnel::decodeEnvelope(answer, 200, "200 OK");
  if (!body) return 0;
  tunnel::Info info;
  std::ignore = tunnel::decodeInfo(*body, info);
  std::ignore = tunnel::decodeClient(*body);
  if (const auto endpoint = tunnel::decodeEndpoint(*body)) {
    if (endpoint->ServerPort < 1 || endpoint->ServerPort > 65535) std::abort();
    if (!endpoint->ServerAddr.empty() && !re2::RE2::FullMatch(endpoint->ServerAddr, "[A-Za-z0-9.-]+")) std::abort();
  }
  const tunnel::Server saved = tunnel::serverFromJSON(*body);
  // What is read back is written out again without a fault.
  std::ignore = tunnel::toJSON(saved).dump();
  return 0;
}
