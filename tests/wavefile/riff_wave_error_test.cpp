#include "wavefile/riff_wave_error.h"

#include <gtest/gtest.h>

namespace {

using RiffWave::RiffWaveError;

TEST(RiffWaveError, EveryCodeHasItsText) {
  const char* unexpected = "Unexpected An error has occurred.";
  struct Case {
    std::int32_t code;
    const char* text;
  } cases[] = {
      {0, "Normally completed."},
      {1, "Cannot open the file.\nCheck if disk remain inserted or drive is properly connected."},
      {2, "No RIFF chunk."},
      {3, "No Format chunk."},
      {4, "No Data chunk."},
      {5, "Chunk size is 0."},
      {6, "Chunk size is invalid."},
      {7, "RIFF chunk type is invalid (WAVE)."},
      {8, "Argument index is invalid."},
      {9, "Chunk position/size is invalid."},
      {10, "Cannot overwrite save because the file is invalid."},
      {11, "No object"},
      {12, "Argument list type is invalid."},
      {13, unexpected},
      {14, "Invalid ListWavl chunk type."},
      {15, "The number of CodingHistory characters is invalid."},
      {16, "Data chunk is invalid."},
      {17, "File chunk is invalid."},
      {18, "Voza chunk version is invalid."},
      {19, unexpected},
      {255, unexpected},
      {-1, unexpected},
  };
  for (const auto& c : cases) {
    const auto code = static_cast<RiffWaveError>(c.code);
    EXPECT_STREQ(RiffWave::GetEnglishErrorMessage(code), c.text) << c.code;
    // No language file is loaded in the tests: the English text comes back.
    EXPECT_EQ(RiffWave::GetErrorMessage(code), c.text) << c.code;
  }
}

}  // namespace
