#pragma once
// The file-format errors of the WAVE model, thrown by value, and their texts.

#include <cstdint>
#include <string>

namespace RiffWave {

// Codes are stable: callers show whatever code they catch, and the English
// texts are the keys of the localisation dictionary.
enum class RiffWaveError : std::int32_t {
  kNormallyCompleted = 0,
  kCannotOpenFile = 1,
  kNoRiffChunk = 2,
  kNoFormatChunk = 3,
  kNoDataChunk = 4,
  kChunkSizeZero = 5,
  kChunkSizeInvalid = 6,
  kRiffTypeInvalid = 7,
  kIndexInvalid = 8,
  kChunkPositionInvalid = 9,
  kCannotOverwriteSave = 10,
  kNoObject = 11,
  kListTypeInvalid = 12,
  kNoFreeCueId = 13,
  kListWavlTypeInvalid = 14,
  kCodingHistoryInvalid = 15,
  kDataChunkInvalid = 16,
  kFileChunkInvalid = 17,
  kVozaVersionInvalid = 18,
};

// The English text of a code (the dictionary key). Code 13 and every value
// outside 0 to 18 share "Unexpected An error has occurred.".
const char* GetEnglishErrorMessage(RiffWaveError code);

// The text shown to the user: the English text, translated by the
// localisation dictionary when it holds a translation. UTF-8.
std::string GetErrorMessage(RiffWaveError code);

}  // namespace RiffWave
