// Wherever a mark meets its label, the label is the first label record that
// carries the mark's id: a file written by another program may hold several.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "document/command_ids.h"
#include "document/file_dialog.h"
#include "document/riff_wave_helpers.h"
#include "document/vuruze_doc.h"
#include "tests/document/document_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"

namespace {

// Two seconds at 16 kHz with marks 1, 2 and 3 at 0.1, 0.2 and 0.3 s and an
// unlabelled mark 4 at 0.6 s; the labels, in file order: b, a, "" (of 3),
// then later records b2, a2 and c2 for the same marks.
std::string RecordingWithRepeatedLabels() {
  const std::vector<VadTest::CuePointSpec> cues = {
      {.id = 1, .sampleOffset = 1600}, {.id = 2, .sampleOffset = 3200},
      {.id = 3, .sampleOffset = 4800}, {.id = 4, .sampleOffset = 9600}};
  std::string labels;
  for (const auto& [id, text] : std::vector<std::pair<std::uint32_t, std::string>>{
           {2, "b"}, {1, "a"}, {3, ""}, {2, "b2"}, {1, "a2"}, {3, "c2"}})
    labels += VadTest::Chunk("labl", VadTest::LabelBody(id, text));
  return VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, 16000, 16)) +
                       VadTest::Chunk("data", std::string(32000 * 2, '\x01')) +
                       VadTest::Chunk("cue ", VadTest::CueBody(cues)) + VadTest::List("adtl", labels));
}

// Mark 1's segment runs to mark 2, mark 2's to mark 3, whose first label is
// empty: it ends b's segment and writes no line of its own.
const char* const kLabelLines = "0.102500\t0.202500\ta\r\n0.202500\t0.302500\tb\r\n";

TEST(MarkLabelJoin, EveryPathTakesTheFirstLabelOfAnId) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  VadTest::WriteFile(path, RecordingWithRepeatedLabels());
  DocTest::MessageLog log;
  DocTest::RecordingHost host;
  DocTest::ScratchDoc doc;
  doc.SetHost(&host);
  ASSERT_TRUE(doc.OnOpenDocument(path));
  doc.SetPathName(path, false);
  ASSERT_TRUE(DocTest::WaitForCaches(doc));

  // The label bar, as the mark editor and the label box read it.
  CDocumentPictures& pictures = doc.GetPictures();
  const std::pair<std::uint32_t, std::string> shown[] = {{1, "a"}, {2, "b"}, {3, ""}, {4, ""}};
  for (const auto& [id, text] : shown) {
    ASSERT_TRUE(pictures.SelectMark(id)) << id;
    EXPECT_EQ(pictures.GetLabelBar().GetSelectedLabel(), text) << id;
  }
  pictures.ClearMarkSelection();

  // The marks as vad_marks prints them.
  const std::vector<RiffWave::CMarkWithLabel> marks =
      RiffWave::GetMarksWithLabels(doc.GetWorkWave().cue, doc.GetWorkWave().adtl);
  EXPECT_EQ(marks, (std::vector<RiffWave::CMarkWithLabel>{
                       {1600, "a"}, {3200, "b"}, {4800, std::string()}, {9600, std::nullopt}}));

  // The label export.
  const std::string exported = (folder / "exported.lab").string();
  {
    Dialog::CScopedSaveFileDialogFunction choose([&](const Dialog::CSaveFileRequest&) { return exported; });
    doc.OnCmdMsg(CommandId::ID_LABEL_EXPORT, 0, nullptr);
  }
  EXPECT_EQ(VadTest::ReadFile(exported), kLabelLines);

  // The side label file a save writes; the saved file keeps every record.
  doc.AddMark(20000);
  ASSERT_TRUE(doc.OnSaveDocument(path));
  EXPECT_EQ(VadTest::ReadFile((folder / "take.lab").string()), kLabelLines);
  EXPECT_EQ(log.texts, std::vector<std::string>{});
  EXPECT_EQ(doc.GetWorkWave().adtl.labels.size(), 6u);
  EXPECT_EQ(RiffWave::GetMarksWithLabels(doc.GetWorkWave().cue, doc.GetWorkWave().adtl).front().label, "a");
}

// A mark's label on a file's mark list: the joins from labels to marks give
// each label the first cue point of its id.
TEST(MarkLabelJoin, LabelsMeetTheFirstMarkOfTheirId) {
  RiffWave::CRiffWaveModel model;
  for (const auto& [id, offset] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{5, 100}, {6, 200}, {5, 300}}) {
    RiffWave::CCuePoint point;
    point.id = id;
    point.dwSampleOffset = offset;
    model.cue.points.push_back(point);
  }
  model.adtl.labels = {{6, "b"}, {5, "a"}, {7, "orphan"}};
  std::vector<RiffWave::CPositionedLabel> positioned;
  model.GetPositionedLabels(positioned);
  ASSERT_EQ(positioned.size(), 3u);
  EXPECT_EQ(positioned[0].position, 200);
  EXPECT_EQ(positioned[1].position, 100);
  EXPECT_EQ(positioned[2].position, -1);
  // The marks in time order, each with its label: the second point of id 5
  // has the same label as the first.
  EXPECT_EQ(RiffWave::GetMarksWithLabels(model.cue, model.adtl),
            (std::vector<RiffWave::CMarkWithLabel>{{100, "a"}, {200, "b"}, {300, "a"}}));
}

}  // namespace
