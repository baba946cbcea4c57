// Passing a body from one socket to another through a pipe with splice(2):
// the kernel hands the pages on, and bytes nobody watches never enter the
// relay's memory. Included only by the relay's own sources.
#pragma once

#include <cstdint>

#include "tunnel/relay/body.h"
#include "tunnel/relay/pipe_pool.h"
#include "tunnel/relay/shared.h"

namespace tunnel {

// Bodies shorter than this are copied: for them two system calls more
// cost more than the copies they save.
inline constexpr std::uint64_t kSpliceFrom = 32 * 1024;

// Whether this thread may splice into sockets: only where SIGPIPE is
// blocked (the I/O thread), since a closed peer would raise it.
bool maySplice();

// Passes the next `left` bytes of a body from `in` to `out`, both plain
// non-blocking sockets with nothing buffered on the relay's side. The tap
// counts them and sees those it wants, read with MSG_PEEK before they
// are moved. The end of `in` is asio::error::eof. Its waits are watched
// through `progress`.
Task<PumpResult> spliceBody(Socket& in, Socket& out, std::uint64_t left, Pipe& pipe, char* scratch,
                            std::size_t scratchSize, PumpResult r, BodyTap& tap, Progress* progress);

}  // namespace tunnel
