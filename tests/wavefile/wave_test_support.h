#pragma once
// Helpers shared by the WAVE reader and writer tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_error.h"

namespace WaveTest {

// Points TMPDIR at a scratch folder for the test's life, so that the text
// files the reader makes for ltxt records land there and go with it.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder_.Path().c_str(), 1);
  }
  ~ScopedTempDir() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  // The private temporary folder the program uses under it.
  std::string PrivateFolder() const { return WideUse::GetTempFolder(); }
  // The files named like the reader's ltxt texts in the private folder.
  std::vector<std::string> TextFiles() const { return WideUse::ListFiles(PrivateFolder(), "DODovi_*.txt"); }

 private:
  VadTest::ScratchFolder folder_;
  std::optional<std::string> old_;
};

// Every byte of a region, read from its start.
inline std::string RegionBytes(RiffWave::CDataChunk& region) {
  std::vector<std::uint8_t> bytes;
  std::string all;
  region.Seek(0);
  while (region.Read(bytes, 4096) != 0) all.append(bytes.begin(), bytes.end());
  return all;
}

// The top-level chunks of a file: codes, "LIST" with its type, and where
// each starts.
struct TopChunk {
  std::string code;
  std::int64_t at;
  std::uint32_t size;
  bool operator==(const TopChunk&) const = default;
};

inline std::uint32_t At32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

inline std::vector<TopChunk> TopChunks(const std::string& bytes) {
  std::vector<TopChunk> chunks;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::string code = bytes.substr(at, 4);
    const std::uint32_t size = At32(bytes, at + 4);
    if (code == "LIST") code += ":" + bytes.substr(at + 8, 4);
    chunks.push_back({code, static_cast<std::int64_t>(at), size});
    at += 8 + size + size % 2;
  }
  return chunks;
}

inline std::vector<std::string> Codes(const std::string& bytes) {
  std::vector<std::string> codes;
  for (const TopChunk& chunk : TopChunks(bytes)) codes.push_back(chunk.code);
  return codes;
}

// The RiffWaveError `action` raises, or nullopt when it raises none.
inline std::optional<RiffWave::RiffWaveError> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (RiffWave::RiffWaveError error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace WaveTest
