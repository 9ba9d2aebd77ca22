// Another program deletes the open recording, or saves over it by renaming a
// new file onto its path, while the editor has it open: the user's edits go
// on, and both Save and Save As write every edit with the samples that were
// opened.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "document/command_ids.h"
#include "document/file_dialog.h"
#include "document/view_geometry.h"
#include "document/vuruze_doc.h"
#include "views/vuruze_view.h"
#include "tests/app/app_test_support.h"
#include "tests/document/document_test_support.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace CommandId;

// The samples and the marks ("offset:label") of the WAVE file at `path`.
struct Saved {
  std::string samples;
  std::vector<std::string> marks;
};

Saved ReadSaved(const std::string& path) {
  Saved saved;
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
  std::vector<std::uint8_t> bytes;
  model.data.Seek(0);
  while (model.data.Read(bytes, 65536) != 0) saved.samples.append(bytes.begin(), bytes.end());
  for (const RiffWave::CCuePoint& point : model.cue.points) {
    const int label = model.adtl.FindLabel(point.id);
    saved.marks.push_back(std::to_string(point.dwSampleOffset) + ":" +
                          (label >= 0 ? model.adtl.labels[static_cast<std::size_t>(label)].text : ""));
  }
  return saved;
}

enum class Change;

class ChangedOnDiskTest : public AppTestSupport::AppWorldTest {
 protected:
  [[noreturn]] void RunAndExit(Change change);

  void SendMouse(QWidget& view, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
  }

  // Grabs the mark at `from` in the label bar and drops it `columns` to the right.
  void DragMark(QWidget& view, std::int64_t from, int columns) {
    const int x = ViewGeometry::kLeftPanel +
                  static_cast<int>(app_->GetDocument()->GetPictures().GetLabelBar().SampleToPixel(from));
    const int y = ViewGeometry::kLabelBarTop + 10;
    SendMouse(view, QEvent::MouseButtonPress, QPoint(x, y), Qt::LeftButton);
    SendMouse(view, QEvent::MouseMove, QPoint(x + columns, y), Qt::LeftButton);
    SendMouse(view, QEvent::MouseButtonRelease, QPoint(x + columns, y), Qt::NoButton);
  }
};

enum class Change { kDeleted, kReplaced };

// The whole scenario, in a process of its own (painting after a fork could
// wait for threads the fork did not copy): ends with 0 when every check
// held, else prints the failures and ends with 1.
void ChangedOnDiskTest::RunAndExit(Change change) {
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(&failures);
    const std::string path = Write("take.wav", DocTest::Recording(1, 16000, 16, 16000, {{4000, "a"}, {12000, "b"}}));
    const std::string otherPath = (scratch_ / "other.wav").string();
    const std::string samples = ReadSaved(path).samples;
    CMainFrame& frame = *StartApp({path}).GetMainFrame();
    CVuruzeDoc& doc = *app_->GetDocument();
    auto settle = [&doc] {
      return VadTest::PumpEventsUntil(
          [&doc] { return !doc.GetPictures().GetWaveViewer().GetOverviewCache().IsBuilding(); });
    };
    EXPECT_TRUE(settle());
    QWidget* view = frame.GetView(CMainFrame::ViewRow::Waveform);
    EXPECT_NE(view, nullptr);
    if (view != nullptr) {
      if (change == Change::kDeleted) {
        fs::remove(path);
      } else {
        // As any program that saves atomically does.
        VadTest::WriteFile(scratch_ / "t", DocTest::Recording(2, 8000, 8, 100));
        fs::rename(scratch_ / "t", path);
      }
      DragMark(*view, 4000, 3);
      const std::uint32_t moved = doc.GetWorkWave().cue.GetCuePointAt(0).dwSampleOffset;
      EXPECT_GT(moved, 4000u);
      EXPECT_TRUE(doc.IsModified());
      EXPECT_EQ(DocTest::Inside(doc).m_history.GetCount(), 2u);
      doc.AddMark(8000);
      const std::vector<std::string> edited = {std::to_string(moved) + ":a", "8000:", "12000:b"};

      const std::string onDisk = VadTest::ReadFile(path);
      frame.OnCommand(ID_FILE_SAVE, 0);
      EXPECT_TRUE(settle());
      if (change == Change::kDeleted) {
        EXPECT_FALSE(doc.IsModified());
        const Saved saved = ReadSaved(path);
        EXPECT_EQ(saved.marks, edited);
        EXPECT_TRUE(saved.samples == samples);
      } else {
        // Another program's file under the recording's name is never
        // written over: the save is refused and says so.
        EXPECT_TRUE(doc.IsModified());
        EXPECT_EQ(VadTest::ReadFile(path), onDisk);
        EXPECT_EQ(log_.texts.size(), 1u);
        if (!log_.texts.empty()) {
          EXPECT_NE(log_.texts[0].find("別のファイルに置き換えられたため、保存できません。"), std::string::npos);
        }
        log_.texts.clear();
      }

      doc.AddMark(10000);
      Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest&) { return otherPath; });
      frame.OnCommand(ID_FILE_SAVE_AS, 0);
      EXPECT_TRUE(settle());
      EXPECT_EQ(doc.GetPathName(), otherPath);
      const Saved savedAs = ReadSaved(otherPath);
      EXPECT_EQ(savedAs.marks, (std::vector<std::string>{edited[0], edited[1], "10000:", edited[2]}));
      EXPECT_TRUE(savedAs.samples == samples);
      EXPECT_EQ(log_.texts, std::vector<std::string>{});
    }
    app_->ExitInstance();
    app_.reset();
  }
  for (int i = 0; i < failures.size(); ++i) std::fprintf(stderr, "%s\n", failures.GetTestPartResult(i).message());
  std::error_code ignored;
  fs::remove_all(scratch_.Path(), ignored);
  std::exit(failures.size() == 0 ? 0 : 1);
}

TEST_F(ChangedOnDiskTest, EditsAndSavesGoOnWhenTheRecordingIsDeletedOrReplaced) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndExit(Change::kDeleted), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(RunAndExit(Change::kReplaced), ::testing::ExitedWithCode(0), "");
}

}  // namespace
