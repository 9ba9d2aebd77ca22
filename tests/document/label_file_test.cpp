#include "document/label_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/document/document_test_support.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_reader.h"

namespace {

using Entries = std::vector<CLabelFileEntry>;

TEST(LabelFile, ParsesLinesIntoMarksAtTheirStartTimes) {
  struct Case {
    const char* name;
    std::string text;
    Entries entries;
    std::vector<std::size_t> badLines = {};
  };
  const std::string longLabel(300, 'x');
  const std::vector<Case> cases = {
      {"one line", "0.5\t0.7\tsil\r\n", {{8000, "sil"}}},
      {"the whole label, spaces and all", "0.5\t0.7\ttwo words \r\n", {{8000, "two words "}}},
      {"a label of any length", "0.5\t1\t" + longLabel + "\r\n", {{8000, longLabel}}},
      {"tabs past the second are the label's", "0\t1\ta\tb\n", {{0, "a\tb"}}},
      {"an empty label", "0.5\t0.7\t\r\n", {{8000, ""}}},
      {"spaces separate fields without tabs", "0.25 0.5  a b\n", {{4000, "a b"}}},
      {"spaces around the times", " 0.25 \t 0.5\ta\n", {{4000, "a"}}},
      {"a last line without a line feed", "0.1\t0.2\ta\n0.2\t0.3\tb", {{1600, "a"}, {3200, "b"}}},
      {"CP932 labels keep their bytes", "0\t1\t\x83\x5C\x82\xA0\n", {{0, "\x83\x5C\x82\xA0"}}},
      {"times are truncated to frames", "0.00009\t0\ta\n", {{1, "a"}}},
      {"negative times go to the start", "-3\t0\ta\n", {{0, "a"}}},
      {"times past the end go to the end", "100\t200\ta\n", {{32000, "a"}}},
      // Every line that is not start, end and label is told by its number.
      {"an empty line", "0.1\t0.2\ta\n\r\n0.3\t0.4\tc\n", {{1600, "a"}, {4800, "c"}}, {2}},
      {"a start that is no number", "abc\t1\ta\nnan\t1\tb\n0\t1\tc", {{0, "c"}}, {1, 2}},
      {"an end that is no number", "0\tend\ta\n", {}, {1}},
      {"the start only, or no label field", "0.5\n0.5\t0.7\n0.5 0.7\n0.5 0.7 \n", {}, {1, 2, 3, 4}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLabelFileSkips skips;
    EXPECT_EQ(ParseLabelFileText(c.text, 16000, 32000, &skips), c.entries);
    EXPECT_EQ(skips.badLines, c.badLines);
    EXPECT_EQ(skips.badLineCount, c.badLines.size());
    EXPECT_EQ(skips.firstLineOverLimit, 0u);
  }
}

TEST(LabelFile, TellsTheLinesItLeavesOut) {
  std::string text;
  for (int line = 1; line <= 14; ++line) text += line % 2 ? "0\t1\ta\n" : "bad\n";
  CLabelFileSkips skips;
  EXPECT_EQ(ParseLabelFileText(text, 16000, 32000, &skips).size(), 7u);
  EXPECT_EQ(skips.badLineCount, 7u);
  EXPECT_EQ(skips.Describe(),
            "ラベルファイルの 2, 4, 6, 8, 10, 12, 14 行目 は「開始時刻 タブ 終了時刻 タブ ラベル」の形になっていないため、"
            "読み込みませんでした。");
  text.clear();
  for (int line = 1; line <= 12; ++line) text += "x\n";
  ParseLabelFileText(text, 16000, 32000, &skips);
  EXPECT_EQ(skips.badLines.size(), CLabelFileSkips::kListed);
  EXPECT_NE(skips.Describe().find("の 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 行目 (ほか 2 行) は「"), std::string::npos)
      << skips.Describe();
  EXPECT_FALSE(CLabelFileSkips().Any());
}

TEST(LabelFile, ReadsNoMoreLinesThanARecordingHoldsMarksAndSaysSo) {
  std::string text;
  text.reserve((kMaxMarks + 5) * 8);
  for (std::size_t line = 0; line < kMaxMarks + 5; ++line) text += "0\t0\ta\n";
  CLabelFileSkips skips;
  const Entries entries = ParseLabelFileText(text, 16000, 1000, &skips);
  EXPECT_EQ(entries.size(), kMaxMarks);
  EXPECT_EQ(skips.firstLineOverLimit, kMaxMarks + 1);
  EXPECT_TRUE(skips.Any());
  EXPECT_NE(skips.Describe().find(std::to_string(kMaxMarks + 1) + " 行目から後は読み込みませんでした"),
            std::string::npos);
}

TEST(LabelFile, ReadingReplacesEveryMarkAndAssociatedRecord) {
  VadTest::ScratchFolder folder;
  const std::string wav = (folder / "a.wav").string();
  const std::string notes = VadTest::List(
      "adtl", VadTest::Chunk("labl", VadTest::LabelBody(1, "old")) + VadTest::Chunk("note", VadTest::LabelBody(1, "n")));
  VadTest::WriteFile(wav, VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, 16000, 16)) +
                                        VadTest::Chunk("data", std::string(2000, '\0')) +
                                        VadTest::Chunk("cue ", VadTest::CueBody({{.id = 7, .sampleOffset = 3}})) +
                                        notes));
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(wav);
  const std::string lab = (folder / "a.lab").string();
  VadTest::WriteFile(lab, "0.01\t0.02\tp\n0.02\t0.03\tq\n");
  ASSERT_TRUE(ReadLabelFileInto(model, lab));
  ASSERT_EQ(model.cue.GetCount(), 2);
  EXPECT_TRUE(model.cue.present);
  EXPECT_EQ(model.cue.points[0].id, 1u);
  EXPECT_EQ(model.cue.points[0].dwSampleOffset, 160u);
  EXPECT_EQ(model.cue.points[1].id, 2u);
  EXPECT_EQ(model.cue.points[1].dwSampleOffset, 320u);
  EXPECT_TRUE(model.cue.points[1].present);
  ASSERT_EQ(model.adtl.labels.size(), 2u);
  EXPECT_EQ(model.adtl.labels[1].cueId, 2u);
  EXPECT_EQ(model.adtl.labels[1].text, "q");
  EXPECT_TRUE(model.adtl.hasLabels);
  EXPECT_TRUE(model.adtl.notes.empty());
}

TEST(LabelFile, AnEmptyUnreadableOrMissingFileIsAFailedReadThatChangesNothing) {
  VadTest::ScratchFolder folder;
  const std::string wav = (folder / "a.wav").string();
  VadTest::WriteFile(wav, DocTest::Recording(1, 16000, 16, 1000, {{5, "keep"}}));
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(wav);
  const RiffWave::CRiffWaveModel before = model;
  const std::string empty = (folder / "empty.lab").string();
  VadTest::WriteFile(empty, "");
  EXPECT_FALSE(ReadLabelFileInto(model, empty));
  // A file with no line that reads, a recording or a picture chosen by mistake.
  const std::string garbage = (folder / "garbage.lab").string();
  VadTest::WriteFile(garbage, std::string("RIFF\0\0\0\0WAVE\n\n", 14));
  CLabelFileSkips skips;
  EXPECT_FALSE(ReadLabelFileInto(model, garbage, &skips));
  EXPECT_EQ(skips.badLines, (std::vector<std::size_t>{1, 2}));
  EXPECT_FALSE(ReadLabelFileInto(model, (folder / "missing.lab").string()));
  EXPECT_FALSE(ReadLabelFileInto(model, folder.Path().string()));
  EXPECT_EQ(model, before);
}

TEST(LabelFile, AFormatIsFoundByItsExtensionInAnyCase) {
  const struct {
    const char* path;
    const char* extension;  // null: no format
  } cases[] = {
      {"/r/take.lab", ".lab"},  {"/r/take.LAB", ".lab"},   {"/r/take.Txt", ".txt"},
      {"/r.lab/take.wav", nullptr}, {"/r/take", nullptr}, {"/r/takelab", nullptr},
      {"/r/take.lab.wav", nullptr}, {"/r/take.labx", nullptr},
  };
  for (const auto& c : cases) {
    const LabelFileFormat* format = FindLabelFileFormat(c.path);
    if (c.extension == nullptr) {
      EXPECT_EQ(format, nullptr) << c.path;
      EXPECT_EQ(&GetLabelFileFormatOrFirst(c.path), &GetLabelFileFormats().front()) << c.path;
      continue;
    }
    ASSERT_NE(format, nullptr) << c.path;
    EXPECT_STREQ(format->extension, c.extension) << c.path;
    EXPECT_EQ(&GetLabelFileFormatOrFirst(c.path), format) << c.path;
  }
}

TEST(LabelFile, TheSideLabelFileTakesTheFirstFormatsExtension) {
  EXPECT_STREQ(GetLabelFileFormats().front().extension, ".lab");
  EXPECT_EQ(GetSideLabelFilePath("/r/take.wav"), "/r/take.lab");
  EXPECT_EQ(GetSideLabelFilePath("/r.d/take.WAV"), "/r.d/take.lab");
  EXPECT_EQ(GetSideLabelFilePath("/r/take.x.wav"), "/r/take.x.lab");
}

// What each format writes, its own reader reads back as the same marks.
TEST(LabelFile, EachFormatReadsWhatItWrites) {
  VadTest::ScratchFolder folder;
  const std::string wav = (folder / "a.wav").string();
  VadTest::WriteFile(wav, DocTest::Recording(1, 16000, 16, 16000, {{1100, "a"}, {9000, "b"}}));
  const RiffWave::CRiffWaveModel written = RiffWave::ReadRiffWave(wav);
  for (const LabelFileFormat& format : GetLabelFileFormats()) {
    const std::string path = (folder / (std::string("marks") + format.extension)).string();
    const CLabelExportContext context(written, wav);
    ASSERT_TRUE((context.*format.write)(path, 16000, nullptr)) << format.extension;
    RiffWave::CRiffWaveModel read = RiffWave::ReadRiffWave(wav);
    ReplaceMarksAndLabels(read, {});
    ASSERT_TRUE(format.read(read, path, nullptr)) << format.extension;
    ASSERT_EQ(read.cue.GetCount(), 2) << format.extension;
    // The file's times lie on its 10 ms grid.
    EXPECT_EQ(read.cue.points[0].dwSampleOffset, 1160u) << format.extension;
    EXPECT_EQ(read.adtl.labels[1].text, "b") << format.extension;
  }
}

}  // namespace
