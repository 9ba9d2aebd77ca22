#include "document/label_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "document/label_file.h"
#include "tests/document/document_test_support.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_reader.h"

namespace {

TEST(LabelExport, TimesGoToTheGridOfTenMillisecondsOffsetByTwelveAndAHalf) {
  struct Case {
    std::int64_t frame;
    int rate;
    const char* text;
  };
  const Case cases[] = {
      {0, 16000, "0.000000"},     {1600, 16000, "0.102500"}, {80, 16000, "0.002500"},
      {16000, 16000, "1.002500"}, {1, 16000, "0.002500"},    {44100 * 3600, 44100, "3600.002500"},
      // The last frame a cue point can name, and frames before the start.
      {4294967295, 16000, "268435.452500"}, {-1, 16000, "0.002500"}, {-160, 16000, "-0.007500"},
      {-16000, 16000, "-0.997500"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLabelTime(c.frame, c.rate), c.text) << c.frame;
}

RiffWave::CRiffWaveModel ModelWith(const std::vector<DocTest::Mark>& marks, std::uint32_t frames) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "m.wav").string();
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, frames, marks));
  return RiffWave::ReadRiffWave(path);
}

TEST(LabelExport, SegmentsRunFromALabelledMarkToTheNextOrTheEnd) {
  struct Case {
    const char* name;
    std::vector<DocTest::Mark> marks;
    std::string file;
  };
  const Case cases[] = {
      {"two labels", {{0, "a"}, {16000, "b"}}, "0.000000\t1.002500\ta\r\n1.002500\t2.002500\tb\r\n"},
      {"an unlabelled mark between changes nothing", {{0, "a"}, {8000, ""}, {16000, "b"}},
       "0.000000\t1.002500\ta\r\n1.002500\t2.002500\tb\r\n"},
      {"marks before the first label belong to none", {{800, ""}, {16000, "b"}}, "1.002500\t2.002500\tb\r\n"},
      {"no labels: nothing", {{0, ""}, {16000, ""}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CLabelExportContext context(ModelWith(c.marks, 32000), "x.wav");
    EXPECT_EQ(context.FormatLabelFile(16000), c.file);
  }
}

TEST(LabelExport, WritingReplacesTheFileWholeOrNotAtAll) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "x.lab").string();
  VadTest::WriteFile(path, "old\n");
  const CLabelExportContext context(ModelWith({{0, "a\r\nb"}}, 16000), "x.wav");
  std::size_t replaced = 0;
  ASSERT_TRUE(context.WriteLabelFile(path, 16000, &replaced));
  EXPECT_EQ(VadTest::ReadFile(path), "0.000000\t1.002500\ta  b\r\n");
  EXPECT_EQ(replaced, 1u);
  // Only the label file is left in the folder.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) entries += entry.path() != path;
  EXPECT_EQ(entries, 0);
  // A folder that cannot be: the old file stays.
  EXPECT_FALSE(context.WriteLabelFile((folder / "x.lab" / "y.lab").string(), 16000));
  EXPECT_EQ(VadTest::ReadFile(path), "0.000000\t1.002500\ta  b\r\n");
}

TEST(LabelExport, EveryLabelReadsBackWholeWithASpaceForEachTabOrLineBreak) {
  const std::string longLabel = std::string(299, 'x') + "y";
  const CLabelExportContext context(
      ModelWith({{0, "a\tb"}, {3200, longLabel}, {6400, "c\r\nd\n"}, {9600, "two words"}}, 16000), "x.wav");
  std::size_t replaced = 0;
  const std::string file = context.FormatLabelFile(16000, &replaced);
  EXPECT_EQ(replaced, 2u);
  // Three fields on every line, whatever the labels held.
  std::size_t lines = 0;
  for (std::size_t at = 0; at < file.size(); at = file.find("\r\n", at) + 2, ++lines) {
    const std::string line = file.substr(at, file.find("\r\n", at) - at);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 4u);
  CLabelFileReport skips;
  const std::vector<CLabelFileEntry> entries = ParseLabelFileText(file, 16000, 16000, &skips);
  EXPECT_FALSE(skips.Any());
  std::vector<std::string> labels;
  for (const CLabelFileEntry& entry : entries) labels.push_back(entry.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"a b", longLabel, "c  d ", "two words"}));
  EXPECT_NE(DescribeReplacedLabelBreaks(2).find("2 個"), std::string::npos);
  // Labels without them leave nothing to tell.
  CLabelExportContext(ModelWith({{0, "plain"}}, 16000), "x.wav").FormatLabelFile(16000, &replaced);
  EXPECT_EQ(replaced, 0u);
}

}  // namespace
