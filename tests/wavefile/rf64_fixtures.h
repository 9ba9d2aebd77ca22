#pragma once
// Byte builders for the RIFF and RF64 files the chunk-object tests read.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/le_bytes.h"

namespace Rf64Fixture {

using VadTest::Le;
using VadTest::Le16;
using VadTest::Le32;
using VadTest::Le64;

// Code, size, body and the pad byte after an odd body.
inline std::string Chunk(std::string_view id, std::string_view body) {
  std::string out = std::string(id) + Le32(static_cast<std::uint32_t>(body.size())) + std::string(body);
  if (body.size() % 2) out.push_back('\0');
  return out;
}

// A 16-byte WAVEFORMAT with block align and byte rate worked out.
inline std::string FormatBody(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  const std::uint16_t blockAlign = static_cast<std::uint16_t>((channels * bits + 7) / 8);
  return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * blockAlign) + Le16(blockAlign) + Le16(bits);
}

inline constexpr std::array<std::uint8_t, 16> kFloatSubFormat = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A 40-byte WAVEFORMATEXTENSIBLE.
inline std::string ExtensibleBody(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                                  const std::array<std::uint8_t, 16>& subFormat) {
  return FormatBody(0xFFFE, channels, rate, bits) + Le16(22) + Le16(bits) + Le32(channels == 1 ? 4 : 3) +
         std::string(subFormat.begin(), subFormat.end());
}

inline std::string Riff(std::string_view children) {
  return "RIFF" + Le32(static_cast<std::uint32_t>(4 + children.size())) + "WAVE" + std::string(children);
}

// The ds64 body: three sizes, the table length and 12-byte entries.
inline std::string Ds64Body(std::uint64_t riffSize, std::uint64_t dataSize, std::uint64_t sampleCount,
                            const std::vector<std::pair<std::string, std::uint64_t>>& table = {},
                            std::uint32_t declaredEntries = 0xFFFFFFFF) {
  std::string out = Le64(riffSize) + Le64(dataSize) + Le64(sampleCount) +
                    Le32(declaredEntries == 0xFFFFFFFF ? static_cast<std::uint32_t>(table.size()) : declaredEntries);
  for (const auto& [id, size] : table) out += id + Le64(size);
  return out;
}

// A data chunk as RF64 files write it: the size lives in ds64.
inline std::string Rf64DataChunk(std::string_view samples) {
  std::string out = "data" + Le32(0xFFFFFFFF) + std::string(samples);
  if (samples.size() % 2) out.push_back('\0');
  return out;
}

// "RF64", a placeholder size, "WAVE", ds64 with the true sizes, then the
// chunks; `dataSize` and `sampleCount` go into ds64 as given.
inline std::string Rf64(std::string_view chunks, std::uint64_t dataSize, std::uint64_t sampleCount) {
  const std::size_t total = 12 + 8 + 28 + chunks.size();
  return "RF64" + Le32(0xFFFFFFFF) + "WAVE" + Chunk("ds64", Ds64Body(total - 8, dataSize, sampleCount)) +
         std::string(chunks);
}

// 16-bit mono samples whose value is their frame number.
inline std::string CountingFrames(int frames) {
  std::string out;
  for (int i = 0; i < frames; ++i) out += Le16(static_cast<std::uint16_t>(i));
  return out;
}

}  // namespace Rf64Fixture
