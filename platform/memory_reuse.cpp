#include "platform/memory_reuse.h"

#include <malloc.h>

namespace Platform {

bool KeepFreedMemoryForReuse() {
  // No block is mapped on its own: blocks come from the heap, which grows
  // as far as needed and keeps what is freed at its top up to the limit.
  const bool heapOnly = ::mallopt(M_MMAP_MAX, 0) == 1;
  const bool kept = ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes)) == 1;
  const bool oneHeap = ::mallopt(M_ARENA_MAX, 1) == 1;
  return heapOnly && kept && oneHeap;
}

}  // namespace Platform
