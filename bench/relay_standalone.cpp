// One relay in front of the URL in BACKEND, set up as a share sets it up;
// prints its port as the first line and serves until killed. With CAPTURE=1
// it keeps every exchange as window mode does; STALL_SECONDS shortens the
// wait for a stalled exchange; with PASSWORD set visitors must give it;
// with LINK (https://…) the site's addresses in its pages become that link's.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/descriptor_limit.h"
#include "tunnel/local/target.h"
#include "tunnel/relay/exchange_capture.h"
#include "tunnel/relay/relay.h"

int main() {
  const char* backend = std::getenv("BACKEND");
  if (backend == nullptr) {
    std::fprintf(stderr, "set BACKEND to the local site's address, for example http://127.0.0.1:8080\n");
    return 2;
  }
  auto target = tunnel::parseTarget(backend);
  if (!target) {
    std::fprintf(stderr, "%s\n", target.error().message.c_str());
    return 2;
  }
  platform::raiseDescriptorLimit();
  auto log = std::make_shared<tunnel::RequestLog>();
  const char* link = std::getenv("LINK");
  auto relay = tunnel::newRelay(*target, tunnel::HostHeader(*target, ""), log,
                                [link = std::string(link ? link : "")] { return link; });
  // Tests shorten the wait for a stalled exchange.
  if (const char* stall = std::getenv("STALL_SECONDS")) relay->stallAfter(std::chrono::seconds(std::atoi(stall)));
  if (const char* password = std::getenv("PASSWORD"); password != nullptr && *password != '\0') {
    tunnel::Access access;
    access.password = tunnel::hashPassword(password).value();
    relay->setAccess(std::move(access));
  }
  const char* capture = std::getenv("CAPTURE");
  const auto store = std::make_shared<tunnel::CaptureStore>();
  if (capture != nullptr && std::string(capture) == "1") relay->observe(store->observer("bench"));
  auto port = relay->start();
  if (!port) {
    std::fprintf(stderr, "couldn't start the local relay: %s\n", port.error().message.c_str());
    return 1;
  }
  std::printf("%d\n", *port);
  std::fflush(stdout);
  for (;;) pause();
}
