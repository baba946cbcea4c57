#include "platform/descriptor_limit.h"

#include <sys/resource.h>

namespace platform {

void raiseDescriptorLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= r.rlim_max) return;
  r.rlim_cur = r.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &r);  // the limit stays as it was on failure, which is no harm
}

}  // namespace platform
