#include "document/label_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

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
  ASSERT_TRUE(context.WriteLabelFile(path, 16000));
  EXPECT_EQ(VadTest::ReadFile(path), "0.000000\t1.002500\tab\r\n");
  // Only the label file is left in the folder.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) entries += entry.path() != path;
  EXPECT_EQ(entries, 0);
  // A folder that cannot be: the old file stays.
  EXPECT_FALSE(context.WriteLabelFile((folder / "x.lab" / "y.lab").string(), 16000));
  EXPECT_EQ(VadTest::ReadFile(path), "0.000000\t1.002500\tab\r\n");
}

}  // namespace
