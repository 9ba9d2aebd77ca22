#pragma once
// The head every record of the WAVE model starts with, and four-character codes.

#include <cstdint>
#include <string>

#include "foundation/little_endian.h"

namespace RiffWave {

// A RIFF four-character code as the 32-bit value whose little-endian bytes
// are the characters, first character first.
constexpr std::uint32_t MakeFourCC(const char (&code)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

// The four characters of a code (for messages and tests).
inline std::string FourCCToString(std::uint32_t code) {
  std::string text;
  WideUse::AppendLe(text, code, 4);
  return text;
}

// A chunk's code and body length, before its body.
inline constexpr std::uint32_t kChunkHeaderBytes = 8;

inline constexpr std::uint32_t kFourCCRiff = MakeFourCC("RIFF");
inline constexpr std::uint32_t kFourCCWave = MakeFourCC("WAVE");
inline constexpr std::uint32_t kFourCCFormat = MakeFourCC("fmt ");
inline constexpr std::uint32_t kFourCCData = MakeFourCC("data");
inline constexpr std::uint32_t kFourCCCue = MakeFourCC("cue ");
inline constexpr std::uint32_t kFourCCPlaylist = MakeFourCC("plst");
inline constexpr std::uint32_t kFourCCList = MakeFourCC("LIST");
inline constexpr std::uint32_t kFourCCAdtl = MakeFourCC("adtl");
inline constexpr std::uint32_t kFourCCLabel = MakeFourCC("labl");
inline constexpr std::uint32_t kFourCCNote = MakeFourCC("note");
inline constexpr std::uint32_t kFourCCLtxt = MakeFourCC("ltxt");
inline constexpr std::uint32_t kFourCCFile = MakeFourCC("file");
inline constexpr std::uint32_t kFourCCVoza = MakeFourCC("voza");
// Covers the bytes an in-place save leaves unused inside the file.
inline constexpr std::uint32_t kFourCCFiller = MakeFourCC("dumy");

// Where a record was found or last written, its body length as found, and
// whether it exists at all (writers skip records that are not present).
struct CChunkBase {
  CChunkBase() = default;
  explicit CChunkBase(std::uint32_t defaultSize) : size(defaultSize) {}

  std::uint32_t size = 0;
  // File position of the chunk's code (of the entry's first byte for cue
  // points and playlist segments); 0 when never read or written.
  std::int64_t position = 0;
  bool present = false;

  bool operator==(const CChunkBase&) const = default;
};

}  // namespace RiffWave
