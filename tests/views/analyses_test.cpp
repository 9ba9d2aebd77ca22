// The document's signal analyses: the pitch-mark command with its question,
// its progress dialog and its one undo step, and the segment information
// drawn over the waveform.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "audio/pitch_mark_wave_viewer.h"
#include "audio/segment_detector.h"
#include "views/analysis_progress_dialog.h"
#include "document/command_ids.h"
#include "document/overlay_curves.h"
#include "document/vuruze_doc.h"
#include "foundation/worker_thread.h"
#include "platform/text.h"
#include "tests/audio/analysis_fixture.h"
#include "tests/views/views_test_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using namespace CommandId;
using Dialog::MessageBoxAnswer;

// The text of the Yes/No question asked before pitch marks are extracted; the two messages after
// it are the failure texts the tests expect in the message log.
const char* const kQuestion = "現在のピッチマークを全て削除します。\nよろしいですか?";
const char* const kPitchMarkFailed = "ピッチマーク自動抽出時にエラーが発生しました。";
const char* const kSegmentFailed = "セグメント情報計算中にエラーが発生しました。";
// At 16 kHz a 100 Hz pulse train has a period of 160 frames, which the step checks below rely on.
constexpr int kRate = 16000;
// Size of the waveform picture made in the constructor; CountPixels scans all of it.
constexpr int kWidth = 200;
constexpr int kHeight = 100;

// Everything the mark commands may change, compared as a whole through the defaulted == after a
// cancel, a No or an undo.
struct Snapshot {
  std::vector<std::uint32_t> offsets;
  std::vector<std::string> labels;  // "id:text"
  std::size_t notes = 0;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Keeps the cue points and labels in stored order, so renumbering or reordering also makes two
// snapshots differ.
Snapshot Marks(const CVuruzeDoc& doc) {
  Snapshot s;
  for (const RiffWave::CCuePoint& point : doc.GetWorkWave().cue.points) s.offsets.push_back(point.dwSampleOffset);
  for (const RiffWave::CLabelRecord& label : doc.GetWorkWave().adtl.labels)
    s.labels.push_back(std::to_string(label.cueId) + ":" + label.text);
  s.notes = doc.GetWorkWave().adtl.notes.size();
  return s;
}

class AnalysesTest : public ::testing::Test {
 protected:
  AnalysesTest() {
    // Idle priority could starve the jobs on a loaded machine.
    WideUse::SetThreadPrioritiesApplied(false);
    // Message boxes and progress dialogs of the document go through host_.
    doc_.SetHost(&host_);
    EXPECT_TRUE(reference_.CreateMemory(1, 1));
    // Gives the waveform viewer a 200 × 100 picture, so the overlay tests have an image to count
    // pixels in.
    EXPECT_TRUE(DocTest::InsidePictures(doc_).m_waveViewer.ResizePicture(&reference_, kWidth, kHeight));
  }
  // Restores the thread priorities that the constructor turned off, so later tests run with them
  // again.
  ~AnalysesTest() override { WideUse::SetThreadPrioritiesApplied(true); }

  // Opens `samples` at 16 kHz with marks at 1000 ("a") and 5000 and a note.
  void OpenWithMarks(const std::vector<float>& samples) {
    std::vector<std::int16_t> pcm;
    for (float x : samples) pcm.push_back(AnalysisTest::ToPcm16(x));
    const std::string path = (doc_.scratch / "take.wav").string();
    VadTest::WriteFile(path, DocTest::MonoRecording(pcm));
    ASSERT_TRUE(doc_.OnOpenDocument(path));
    doc_.SetPathName(path, false);
    // The mark at 1000 is the first one, so selecting index 0 puts the label "a" on it.
    doc_.AddMark(1000);
    doc_.AddMark(5000);
    ASSERT_TRUE(DocTest::InsidePictures(doc_).m_labelBar.SelectByIndex(0));
    ASSERT_TRUE(doc_.SetSelectedMarkLabel("a"));
    // The note goes straight into the working wave, bypassing any command, so no undo state
    // records it; the first test relies on this.
    DocTest::Inside(doc_).m_workWave.adtl.notes.emplace_back(1, "note");
    DocTest::Inside(doc_).m_workWave.adtl.hasNotes = true;
    // Cleared so that IsModified afterwards reflects only the command under test.
    doc_.SetModifiedFlag(false);
  }

  // Opens a mono recording at a rate the analyses cannot serve: there is no
  // folder for its working copy, so the recording itself is opened.
  void OpenAtRate(int rate, int frames) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames));
    // A repeating pattern from -3000 to 3000 in steps of 1000, so the recording is not silent.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>((i % 7) * 1000 - 3000);
    const std::string path = (doc_.scratch / "low.wav").string();
    std::string data;
    for (std::int16_t s : pcm) data += VadTest::Le16(static_cast<std::uint16_t>(s));
    VadTest::WriteFile(path, VadTest::PcmWave(1, static_cast<std::uint32_t>(rate), data));
    // A plain file takes the place where the copies' folder would be created, so noCopies_ can
    // never be made.
    VadTest::WriteFile(doc_.scratch / "plain", "a file where the copies' folder would go");
    doc_.SetConversionFolder(noCopies_);
    ASSERT_TRUE(doc_.OnOpenDocument(path));
    ASSERT_EQ(doc_.GetWorkWave().format.nSamplesPerSec, static_cast<std::uint32_t>(rate));
  }

  // Presses Cancel as soon as an analysis dialog runs; its caption and bar.
  void CancelAtOnce() {
    // A zero-delay timer fires only once an event loop runs, which here is the modal loop of the
    // dialog that the command opens; if no dialog is running, the callback does nothing.
    QTimer::singleShot(0, [this] {
      if (Dialog::CProgressDlgBase* dialog = Dialog::CProgressDlgBase::GetRunning()) {
        caption_ = dialog->windowTitle().toStdString();
        barName_ = dialog->GetProgressBar()->objectName().toStdString();
        dialog->OnCancel();
      }
    });
  }

  // Pixels of `color` in the waveform picture.
  int CountPixels(Platform::ColorRef color) const {
    const QImage* image = doc_.GetPictures().GetWaveViewer().GetPicture().GetImage();
    // Gives -1 rather than 0 when there is no picture, so "no pixels" is never confused with "no
    // image".
    if (image == nullptr) return -1;
    const QColor wanted(Platform::RedOf(color), Platform::GreenOf(color), Platform::BlueOf(color));
    int count = 0;
    for (int y = 0; y < image->height(); ++y)
      for (int x = 0; x < image->width(); ++x) count += image->pixelColor(x, y) == wanted;
    return count;
  }

  Platform::CDeviceContext reference_;
  DocTest::ScratchDoc doc_;
  // Declared after doc_ because it is built from doc_.scratch, and members are initialised in
  // declaration order; the same applies to tmpDir_.
  CConversionFolder noCopies_{(doc_.scratch / "plain" / "VADConvert").string()};
  ViewTest::RecordingHost host_;
  DocTest::MessageLog log_;
  // Temporary files of the analyses go to the scratch folder while the test lives.
  VadTest::ScopedEnv tmpDir_{"TMPDIR", doc_.scratch.Path().c_str()};
  std::string caption_;
  std::string barName_;
};

TEST_F(AnalysesTest, APulseTrainGivesPitchMarksOnePeriodApartAsOneUndoStep) {
  // One second of 100 Hz pulses: 16000 frames and about 100 periods.
  OpenWithMarks(AnalysisTest::PulseTrain(100, 1.0, kRate));
  const Snapshot before = Marks(doc_);
  log_.answers = {MessageBoxAnswer::Yes};
  ASSERT_TRUE(doc_.OnCmdMsg(ID_PITCH_MARKS, 0, nullptr));
  EXPECT_EQ(log_.texts, std::vector<std::string>{kQuestion});
  EXPECT_EQ(log_.buttonKinds, std::vector<Dialog::MessageBoxButtons>{Dialog::MessageBoxButtons::YesNo});

  const Snapshot after = Marks(doc_);
  // "#" at frame 0, then one mark per 160-frame period, without labels or notes.
  ASSERT_GE(after.offsets.size(), 98u);
  EXPECT_LE(after.offsets.size(), 101u);
  EXPECT_EQ(after.offsets[0], 0u);
  EXPECT_EQ(after.labels, std::vector<std::string>{"1:#"});
  EXPECT_EQ(after.notes, 0u);
  // Starts at 2 because the gap from the "#" mark to the first pulse mark is not a period.
  for (std::size_t i = 2; i < after.offsets.size(); ++i) {
    const std::int64_t step = std::int64_t{after.offsets[i]} - after.offsets[i - 1];
    EXPECT_NEAR(step, 160, 1) << i;
  }
  // Cue ids are renumbered 1, 2, 3… in offset order.
  for (std::size_t i = 0; i < doc_.GetWorkWave().cue.points.size(); ++i)
    EXPECT_EQ(doc_.GetWorkWave().cue.points[i].id, i + 1);
  EXPECT_TRUE(doc_.IsModified());
  // The selected mark is gone, so no selection is left.
  EXPECT_FALSE(doc_.GetPictures().GetLabelBar().HasSelection());

  // A single Undo brings back every old mark and label, which proves the extraction was one undo
  // step.
  ASSERT_TRUE(doc_.Undo());
  Snapshot undone = Marks(doc_);
  undone.notes = before.notes;  // the note was never committed, so no state holds it
  EXPECT_EQ(undone, before);
}

TEST_F(AnalysesTest, AnsweringNoChangesNothing) {
  OpenWithMarks(AnalysisTest::PulseTrain(100, 0.5, kRate));
  const Snapshot before = Marks(doc_);
  log_.answers = {MessageBoxAnswer::No};
  ASSERT_TRUE(doc_.OnCmdMsg(ID_PITCH_MARKS, 0, nullptr));
  EXPECT_EQ(log_.texts, std::vector<std::string>{kQuestion});
  // The extraction never started: a run leaves its progress at 1.
  EXPECT_EQ(DocTest::Inside(doc_).m_pitchMark.GetProgress(), 0.0f);
  EXPECT_EQ(Marks(doc_), before);
  EXPECT_FALSE(doc_.IsModified());
  // No extraction result is kept either.
  EXPECT_TRUE(DocTest::Inside(doc_).m_pitchMark.GetPitchMarks().empty());
}

TEST_F(AnalysesTest, ACancelledExtractionLeavesTheMarksAndKeepsNoPartialResult) {
  // Three seconds keep the extraction busy when Cancel is pressed at once.
  OpenWithMarks(AnalysisTest::PulseTrain(100, 3.0, kRate));
  const Snapshot before = Marks(doc_);
  log_.answers = {MessageBoxAnswer::Yes};
  CancelAtOnce();
  ASSERT_TRUE(doc_.OnCmdMsg(ID_PITCH_MARKS, 0, nullptr));
  EXPECT_EQ(caption_, "ピッチマークの自動抽出中");
  EXPECT_EQ(barName_, "1013");
  // The job has already stopped by the time the command returns.
  EXPECT_FALSE(DocTest::Inside(doc_).m_pitchMark.IsRunning());
  EXPECT_EQ(log_.texts, std::vector<std::string>{kQuestion});
  EXPECT_EQ(Marks(doc_), before);
  EXPECT_FALSE(doc_.IsModified());

  // The next run extracts the whole recording anew.
  log_.answers = {MessageBoxAnswer::Yes};
  ASSERT_TRUE(doc_.OnCmdMsg(ID_PITCH_MARKS, 0, nullptr));
  // Three seconds at 100 Hz give about 300 periods, plus the "#" mark, so the cancelled run left
  // nothing that shortens the new one.
  EXPECT_GE(doc_.GetWorkWave().cue.points.size(), 1u + 297u);
}

TEST_F(AnalysesTest, AFailedExtractionIsToldAndLeavesTheMarks) {
  // Below 500 Hz the extraction has no lag range.
  OpenAtRate(300, 3000);
  // One mark exists, so "before" shows whether a failed run cleared anything.
  doc_.AddMark(100);
  const Snapshot before = Marks(doc_);
  log_.answers = {MessageBoxAnswer::Yes};
  ASSERT_TRUE(doc_.OnCmdMsg(ID_PITCH_MARKS, 0, nullptr));
  // The question is still asked, and the failure text follows it.
  EXPECT_EQ(log_.texts, (std::vector<std::string>{kQuestion, kPitchMarkFailed}));
  EXPECT_EQ(Marks(doc_), before);
}

TEST_F(AnalysesTest, SegmentInformationIsDrawnOverTheWaveformWhileItsFlagIsSet) {
  // Speech, a pause, speech, a pause: half a second each.
  std::vector<float> samples;
  // The layout is 0–0.5 s speech, 0.5–1 s pause, 1–1.5 s speech and 1.5–2 s pause, so frames 4000,
  // 12000 and 20000 fall inside the first speech, the first pause and the second speech.
  const std::vector<float> voiced = AnalysisTest::Voiced(120, 0.5, kRate);
  for (int part = 0; part < 2; ++part) {
    samples.insert(samples.end(), voiced.begin(), voiced.end());
    samples.insert(samples.end(), kRate / 2, 0.0f);
  }
  OpenWithMarks(samples);
  // Fitting the whole recording into the picture lets every overlay reach the image.
  doc_.GetPictures().FitAll();
  const std::vector<OverlayCurve>& overlays = GetOverlayCurves();
  const Platform::ColorRef speech = overlays[0].colour;
  // Before the command, nothing in the picture has the speech colour.
  EXPECT_EQ(CountPixels(speech), 0);

  ASSERT_TRUE(doc_.OnCmdMsg(ID_SEGMENT_INFORMATION, 0, nullptr));
  EXPECT_TRUE(log_.texts.empty());
  // One overlay per entry of GetOverlayCurves, each holding one value per frame of the recording.
  ASSERT_EQ(doc_.GetPictures().GetWaveViewer().GetOverlayCount(), overlays.size());
  for (std::size_t i = 0; i < overlays.size(); ++i)
    ASSERT_EQ(doc_.GetPictures().GetWaveViewer().GetOverlayCurve(i).size(), samples.size());
  const std::vector<float>& flags = doc_.GetPictures().GetWaveViewer().GetOverlayCurve(0);
  EXPECT_EQ(flags[kRate / 4], 0.9f);          // inside the first speech
  EXPECT_EQ(flags[kRate * 3 / 4], 0.0f);      // inside the first pause
  EXPECT_EQ(flags[kRate * 5 / 4], 0.9f);      // inside the second speech
  for (const OverlayCurve& overlay : overlays) EXPECT_GT(CountPixels(overlay.colour), 0);

  // Each flag hides its own curve only.
  ASSERT_TRUE(doc_.OnCmdMsg(ID_DISPLAY_FLAG_1, 0, nullptr));
  EXPECT_EQ(CountPixels(speech), 0);
  EXPECT_GT(CountPixels(overlays[1].colour), 0);
  ASSERT_TRUE(doc_.OnCmdMsg(ID_DISPLAY_FLAG_1, 0, nullptr));
  EXPECT_GT(CountPixels(speech), 0);
}

// Each curve command's overlay holds the detection result it names, and
// each command shows and hides its own overlay only.
TEST_F(AnalysesTest, EachCurveCommandShowsItsOwnDetectionResult) {
  OpenWithMarks(AnalysisTest::Voiced(120, 1.0, kRate));
  ASSERT_TRUE(doc_.OnCmdMsg(ID_SEGMENT_INFORMATION, 0, nullptr));
  // A separate detector run on the same wave gives the expected curves for comparison.
  Mark::CSegmentDetector detector(doc_.GetWorkWave());
  ASSERT_TRUE(AnalysisTest::WaitUntil([&detector] { return !detector.IsRunning(); }));
  detector.Wait();
  ASSERT_EQ(detector.GetErrorCode(), Mark::CSegmentDetector::kErrorNone);
  // These references point into detector's curves, which therefore must stay alive through the
  // loop.
  const struct {
    std::uint32_t command;
    const std::vector<float>& curve;
  } cases[] = {{ID_DISPLAY_FLAG_1, detector.GetSpeechCurve()},
               {ID_DISPLAY_FLAG_2, detector.GetSpectralChangeCurve()},
               {ID_DISPLAY_FLAG_3, detector.GetEnergySlopeCurve()}};
  const std::vector<OverlayCurve>& overlays = GetOverlayCurves();
  const auto& viewer = doc_.GetPictures().GetWaveViewer();
  ASSERT_EQ(viewer.GetOverlayCount(), overlays.size());
  ASSERT_EQ(overlays.size(), std::size(cases));
  for (const auto& c : cases) {
    ASSERT_FALSE(c.curve.empty()) << c.command;
    // Each overlay is found by its command id, not by its position in the list.
    const auto row = std::find_if(overlays.begin(), overlays.end(),
                                  [&c](const OverlayCurve& overlay) { return overlay.commandId == c.command; });
    ASSERT_NE(row, overlays.end()) << c.command;
    const auto overlay = static_cast<std::size_t>(row - overlays.begin());
    EXPECT_EQ(viewer.GetOverlayCurve(overlay), c.curve) << c.command;
    ASSERT_TRUE(viewer.IsOverlayShown(overlay)) << c.command;
    // The first press hides only this overlay; the second restores it, so every case starts with
    // all overlays shown.
    ASSERT_TRUE(doc_.OnCmdMsg(c.command, 0, nullptr));
    for (std::size_t other = 0; other < overlays.size(); ++other)
      EXPECT_EQ(viewer.IsOverlayShown(other), other != overlay) << c.command << " " << other;
    ASSERT_TRUE(doc_.OnCmdMsg(c.command, 0, nullptr));
  }
  // The curves differ, so an overlay handed another's values shows above.
  EXPECT_NE(cases[1].curve, cases[2].curve);
}

TEST_F(AnalysesTest, ACancelledOrFailedSegmentRunKeepsTheCurvesShown) {
  OpenWithMarks(AnalysisTest::Voiced(120, 3.0, kRate));
  ASSERT_TRUE(doc_.OnCmdMsg(ID_SEGMENT_INFORMATION, 0, nullptr));
  // Copies every overlay curve, so a later run cannot change what the test compares against.
  const auto curvesShown = [this] {
    std::vector<std::vector<float>> curves;
    for (std::size_t i = 0; i < doc_.GetPictures().GetWaveViewer().GetOverlayCount(); ++i)
      curves.push_back(doc_.GetPictures().GetWaveViewer().GetOverlayCurve(i));
    return curves;
  };
  const std::vector<std::vector<float>> curves = curvesShown();
  ASSERT_FALSE(curves[0].empty());
  // Cancelling the second run must leave the curves of the first run untouched.
  CancelAtOnce();
  ASSERT_TRUE(doc_.OnCmdMsg(ID_SEGMENT_INFORMATION, 0, nullptr));
  EXPECT_EQ(caption_, "セグメント情報計算中");
  EXPECT_TRUE(log_.texts.empty());  // a cancel is no failure
  EXPECT_EQ(curvesShown(), curves);

  // Below 100 Hz the detector has no frames.
  OpenAtRate(50, 500);
  ASSERT_TRUE(doc_.OnCmdMsg(ID_SEGMENT_INFORMATION, 0, nullptr));
  // Only the failure text is logged: this command asks no question, and the earlier cancel logged
  // nothing.
  EXPECT_EQ(log_.texts, std::vector<std::string>{kSegmentFailed});
}

}  // namespace
