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
  };
  const std::string longField(256, 'x');
  const std::string justFits(255, 'y');
  const std::vector<Case> cases = {
      {"one line", "0.5\t0.7\tsil\r\n", {{8000, "sil"}}},
      {"the first word of the label", "0.5\t0.7\ttwo words\r\n", {{8000, "two"}}},
      {"spaces separate fields too", "0.25 0.5 a\n", {{4000, "a"}}},
      {"a last line without a line feed", "0.1\t0.2\ta\n0.2\t0.3\tb", {{1600, "a"}, {3200, "b"}}},
      {"an empty line in the middle", "0.1\t0.2\ta\n\n0.3\t0.4\tc\n", {{1600, "a"}, {0, ""}, {4800, "c"}}},
      {"a line with the start only", "0.5\n", {{8000, ""}}},
      {"a label of 255 bytes", "0\t1\t" + justFits + "\n", {{0, justFits}}},
      {"a label over 255 bytes is empty", "0.5\t1\t" + longField + "\n", {{8000, ""}}},
      {"an overlong start empties the line", longField + "\t1\tz\n", {{0, ""}}},
      {"CP932 labels keep their bytes", "0\t1\t\x83\x5C\x82\xA0\n", {{0, "\x83\x5C\x82\xA0"}}},
      {"times are truncated to frames", "0.00009\t0\ta\n", {{1, "a"}}},
      {"negative times go to the start", "-3\t0\ta\n", {{0, "a"}}},
      {"times past the end go to the end", "100\t200\ta\n", {{32000, "a"}}},
      {"text that is no number reads as 0", "abc\t1\ta\nnan\t1\tb\n", {{0, "a"}, {0, "b"}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseLabelFileText(c.text, 16000, 32000), c.entries);
  }
}

TEST(LabelFile, ReadsNoMoreLinesThanARecordingHoldsMarks) {
  const std::string text(kMaxMarks + 5, '\n');
  const Entries entries = ParseLabelFileText(text, 16000, 1000);
  EXPECT_EQ(entries.size(), kMaxMarks);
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

TEST(LabelFile, AnEmptyOrMissingFileIsAFailedReadThatChangesNothing) {
  VadTest::ScratchFolder folder;
  const std::string wav = (folder / "a.wav").string();
  VadTest::WriteFile(wav, DocTest::Recording(1, 16000, 16, 1000, {{5, "keep"}}));
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(wav);
  const RiffWave::CRiffWaveModel before = model;
  const std::string empty = (folder / "empty.lab").string();
  VadTest::WriteFile(empty, "");
  EXPECT_FALSE(ReadLabelFileInto(model, empty));
  EXPECT_FALSE(ReadLabelFileInto(model, (folder / "missing.lab").string()));
  EXPECT_FALSE(ReadLabelFileInto(model, folder.Path().string()));
  EXPECT_EQ(model, before);
}

}  // namespace
