/*
 * Hands unused memory back to the kernel, for the heap as a whole or for one buffer.
 */
#include "platform/free_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void returnFreeMemory() { malloc_trim(0); }

void returnPages(void* p, std::size_t n) {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  // Rounds inwards: with 4096-byte pages, p = 5000 and n = 10000 give 8192 to 12288, one page.
  const std::uintptr_t from = (start + page - 1) / page * page;
  const std::uintptr_t to = (start + n) / page * page;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace platform
