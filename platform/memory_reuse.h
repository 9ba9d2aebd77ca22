#pragma once
// How the process's allocator treats large blocks. The document copies the
// records of a recording's marks whole (a save's copy, an export's, each
// undo state), blocks of tens of MiB at a million marks. By default each
// such block is mapped afresh and handed back to the system when freed, so
// every copy faults all its pages in again, which costs more than copying
// them: in a virtual machine a million marks took ten times as long per
// mark as a hundred thousand. The program keeps freed memory in its heap
// instead, for the next copy to reuse, in one heap for every thread: a
// saver's or a cache builder's freed blocks serve the window's next copy,
// where heaps of their own would each keep their threads' peak besides.

#include <cstddef>

namespace Platform {

// Freed memory the heap keeps for reuse before it hands any back.
constexpr std::size_t kKeptFreeBytes = std::size_t{1} << 30;

// Takes every block, large ones too, from the one heap all threads share,
// and keeps up to kKeptFreeBytes of freed memory there. True when the
// allocator took every setting. Call once, early, before threads start.
bool KeepFreedMemoryForReuse();

}  // namespace Platform
