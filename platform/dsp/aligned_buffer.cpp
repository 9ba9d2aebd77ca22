/*
 * Gets and frees blocks aligned to kAlignment through the nothrow aligned forms of global new and
 * delete, which must be paired.
 */
#include "platform/dsp/aligned_buffer.h"

#include <new>

namespace Platform::Dsp {

void* AllocateAligned(std::size_t bytes) noexcept {
  // Zero bytes gives nullptr, the same result as failure.
  if (bytes == 0) return nullptr;
  return ::operator new(bytes, std::align_val_t{kAlignment}, std::nothrow);
}

void FreeAligned(void* block) noexcept {
  if (block != nullptr) ::operator delete(block, std::align_val_t{kAlignment});
}

}  // namespace Platform::Dsp
