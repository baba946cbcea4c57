/*
 * Hands out non-blocking pipes, the last one given back first, and makes a new one when none is
 * idle.
 */
#include "tunnel/relay/pipe_pool.h"

#include <fcntl.h>

namespace tunnel {
namespace {

// Room for two of the relay's buffers: more pages per system call.
constexpr int kPipeSize = 256 * 1024;
constexpr std::size_t kIdleKept = 8;

}  // namespace

std::optional<Pipe> PipePool::take() {
  if (!idle_.empty()) {
    Pipe p = std::move(idle_.back());
    idle_.pop_back();
    return p;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  Pipe p{.read = platform::UniqueFd(fds[0]), .write = platform::UniqueFd(fds[1])};
  const int size = ::fcntl(fds[1], F_SETPIPE_SZ, kPipeSize);
  // When the kernel refuses the larger size, the pipe is used at the size it has.
  const int got = size > 0 ? size : ::fcntl(fds[1], F_GETPIPE_SZ);
  if (got <= 0) return std::nullopt;
  p.size = static_cast<std::size_t>(got);
  return p;
}

void PipePool::give(Pipe pipe) {
  // Bytes left in a pipe would come out ahead of the next body.
  if (pipe.held == 0 && idle_.size() < kIdleKept) idle_.push_back(std::move(pipe));
}

}  // namespace tunnel
