// Giving freed memory back to the system.
#pragma once

#include <cstddef>

namespace platform {

// Returns the heap pages nothing uses any more, wherever they lie: a
// share's start (certificates parsed for each call, JSON, the client's
// set-up) leaves megabytes free in the middle of the heap, which free()
// alone never gives back.
void returnFreeMemory();

// Gives back the pages wholly inside [p, p + n), which read as zeros when
// next touched: for a buffer that is kept but idle.
void returnPages(void* p, std::size_t n);

}  // namespace platform
