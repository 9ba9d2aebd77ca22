/*
 * Turns an error code into its English text by indexing a table in code order, with one fallback
 * text for gaps and out-of-range codes; GetErrorMessage then passes that text to the string table
 * for translation.
 */
#include "wavefile/riff_wave_error.h"

#include <iterator>

#include "foundation/string_table.h"

namespace RiffWave {

namespace {

constexpr const char* kUnexpected = "Unexpected An error has occurred.";

// Indexed by code; 13 has no text of its own.
constexpr const char* kMessages[] = {
    "Normally completed.",
    "Cannot open the file.\nCheck if disk remain inserted or drive is properly connected.",
    "No RIFF chunk.",
    "No Format chunk.",
    "No Data chunk.",
    "Chunk size is 0.",
    "Chunk size is invalid.",
    "RIFF chunk type is invalid (WAVE).",
    "Argument index is invalid.",
    "Chunk position/size is invalid.",
    "Cannot overwrite save because the file is invalid.",
    "No object",
    "Argument list type is invalid.",
    nullptr,
    "Invalid ListWavl chunk type.",
    "The number of CodingHistory characters is invalid.",
    "Data chunk is invalid.",
    "File chunk is invalid.",
    "Voza chunk version is invalid.",
};

}  // namespace

const char* GetEnglishErrorMessage(RiffWaveError code) {
  const auto index = static_cast<std::int32_t>(code);
  // The table holds codes 0 to 18, so its size is 19: code 19, or a negative value cast into the
  // enum, gets the fallback.
  if (index < 0 || index >= static_cast<std::int32_t>(std::size(kMessages))) return kUnexpected;
  const char* text = kMessages[index];
  // Only the null entry at 13 reaches the fallback here.
  return text ? text : kUnexpected;
}

std::string GetErrorMessage(RiffWaveError code) {
  // The English text is the lookup key, so changing a table entry changes which translation is
  // found.
  return WideUse::CStringTable::GetInstance().Translate(GetEnglishErrorMessage(code));
}

}  // namespace RiffWave
