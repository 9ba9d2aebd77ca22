/*
 * Tests the lookup of error texts. GetEnglishErrorMessage gives a fixed English text for each code
 * from 0 to 18 except 13, and the "Unexpected" text for 13 and any other code, negatives included.
 * GetErrorMessage passes that English text through the shared string table: it returns a
 * translation when the loaded language file has the English text as a key, and the English text
 * otherwise.
 */
#include "wavefile/riff_wave_error.h"

#include <gtest/gtest.h>

#include "foundation/string_table.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

using RiffWave::RiffWaveError;

TEST(RiffWaveError, EveryCodeHasItsText) {
  // Code 13 shares this text with every unknown code.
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

// The language file is CP932 text with CRLF line ends under a [Text] section. Its keys are the
// English texts, with the newline written as a backslash and n.
TEST(RiffWaveError, MessagesGoThroughTheLanguageTable) {
  VadTest::ScratchFolder folder;
  const std::string utf8 =
      "[Text]\r\n"
      "No RIFF chunk.=RIFFチャンクがありません。\r\n"
      "Cannot open the file.\\nCheck if disk remain inserted or drive is properly connected.=開けません。\r\n"
      "Unexpected An error has occurred.=予期しないエラー\r\n";
  VadTest::WriteFile(folder / "String.jpn", Platform::Utf8ToCp932(utf8));
  VadTest::WriteFile(folder / "empty.jpn", "[Text]\r\n");
  // The table is one shared instance, so each load changes every later lookup. Loading the file
  // with no entries brings the English texts back.
  auto& table = WideUse::CStringTable::GetInstance();
  ASSERT_TRUE(table.LoadFile((folder / "String.jpn").string(), false));
  EXPECT_EQ(RiffWave::GetErrorMessage(RiffWaveError::kNoRiffChunk), "RIFFチャンクがありません。");
  EXPECT_EQ(RiffWave::GetErrorMessage(RiffWaveError::kCannotOpenFile), "開けません。");
  // kNoFreeCueId uses the "Unexpected" text, so it gets that text's translation, as code 255 does.
  EXPECT_EQ(RiffWave::GetErrorMessage(RiffWaveError::kNoFreeCueId), "予期しないエラー");
  EXPECT_EQ(RiffWave::GetErrorMessage(static_cast<RiffWaveError>(255)), "予期しないエラー");
  // No entry has this key, so the English text passes through.
  EXPECT_EQ(RiffWave::GetErrorMessage(RiffWaveError::kNoFormatChunk), "No Format chunk.");
  // The dictionary keys stay English.
  EXPECT_STREQ(RiffWave::GetEnglishErrorMessage(RiffWaveError::kNoRiffChunk), "No RIFF chunk.");
  ASSERT_TRUE(table.LoadFile((folder / "empty.jpn").string(), false));
  EXPECT_EQ(RiffWave::GetErrorMessage(RiffWaveError::kNoRiffChunk), "No RIFF chunk.");
}

}  // namespace
