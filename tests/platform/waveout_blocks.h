#pragma once
// Sample blocks for the audio output tests: each owns its bytes and the
// buffer record that points at them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/waveout/wave_out.h"

namespace VadTest {

struct WaveOutBlock {
  WaveOutBlock(std::uint64_t frames, std::uint16_t blockAlign, std::uint8_t fill = 0)
      : bytes(frames * blockAlign, fill) {
    buffer.data = bytes.data();
    buffer.bytes = static_cast<std::uint32_t>(bytes.size());
  }
  std::vector<std::uint8_t> bytes;
  Platform::CWaveOutBuffer buffer;
};

// Prepares and writes; the write's result.
inline int PrepareAndWrite(Platform::CWaveOutDevice& device, WaveOutBlock& block) {
  if (const int r = device.Prepare(block.buffer)) return r;
  return device.Write(block.buffer);
}

// The names (letters from 'A' in block order) of the blocks marked done.
inline std::string DoneNames(const std::vector<std::unique_ptr<WaveOutBlock>>& blocks) {
  std::string names;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i]->buffer.IsDone()) names += static_cast<char>('A' + i);
  }
  return names;
}

}  // namespace VadTest
