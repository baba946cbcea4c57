// Pipes for splice(2), kept for the next body. Included only by the
// relay's own sources.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/unique_fd.h"

namespace tunnel {

struct Pipe {
  platform::UniqueFd read, write;
  std::size_t held = 0;  // bytes in it, not yet passed on
  std::size_t size = 0;
};

// I/O thread only.
class PipePool {
 public:
  // An empty pipe; none when the system has no descriptor to spare.
  std::optional<Pipe> take();
  // Keeps an emptied pipe for later; one still holding bytes is closed.
  void give(Pipe pipe);

 private:
  std::vector<Pipe> idle_;
};

}  // namespace tunnel
