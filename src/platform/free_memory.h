// Giving freed memory back to the system.
#pragma once

namespace platform {

// Returns the heap pages nothing uses any more, wherever they lie: a
// share's start (certificates parsed for each call, JSON, the client's
// set-up) leaves megabytes free in the middle of the heap, which free()
// alone never gives back.
void returnFreeMemory();

}  // namespace platform
