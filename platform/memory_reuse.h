#pragma once
// How the process's allocator treats large blocks. The document copies the
// records of a recording's marks whole (a save's copy, an export's, each
// undo state), blocks of tens of MiB at a million marks. By default each
// such block is mapped afresh and handed back to the system when freed, so
// every copy faults all its pages in again, which costs more than copying
// them: in a virtual machine a million marks took ten times as long per
// mark as a hundred thousand. The program keeps freed memory in its heap
// instead, for the next copy to reuse.

#include <cstddef>

namespace Platform {

// Freed memory the heap keeps for reuse before it hands any back.
constexpr std::size_t kKeptFreeBytes = std::size_t{1} << 30;

// Takes every block, large ones too, from the heap, and keeps up to
// kKeptFreeBytes of freed memory there. True when the allocator took both
// settings. Call once, early, before threads start.
bool KeepFreedMemoryForReuse();

}  // namespace Platform
