// The window's POST bodies and request fields, any bytes: the whole input is
// a body, and, cut at NUL bytes, a request's method, host, origin and type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/window/window_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::ignore = app::window::decodeShareRequest(input);

  // Fields cut at NUL bytes: method, host, origin, content type.
  app::window::WindowRequest request;
  std::string* fields[] = {&request.method, &request.host, &request.origin, &request.contentType};
  std::size_t start = 0;
  for (std::string* field : fields) {
    const std::size_t end = input.find('\0', start);
    *field = std::string(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Only a JSON POST from the window's own origin, or from none, passes.
  if (app::window::jsonPost(request)) {
    if (request.method != "POST") std::abort();
    if (!request.origin.empty() && request.origin != "http://" + request.host) std::abort();
    if (!std::string_view(request.contentType).starts_with("application/json")) std::abort();
  }
  return 0;
}
