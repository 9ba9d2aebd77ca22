// The signal analyses the document runs on its working model: the snap
// points' list, the segment curves and the automatic pitch marks.

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "audio/segment_detector.h"
#include "audio/zero_crossings.h"
#include "document/message_box.h"
#include "document/overlay_curves.h"
#include "document/vuruze_doc.h"

namespace {

const char* const kSegmentCaption = "セグメント情報計算中";
const char* const kSegmentFailed = "セグメント情報計算中にエラーが発生しました。";
const char* const kPitchMarkQuestion = "現在のピッチマークを全て削除します。\nよろしいですか?";
const char* const kPitchMarkCaption = "ピッチマークの自動抽出中";
const char* const kPitchMarkFailed = "ピッチマーク自動抽出時にエラーが発生しました。";

// The label of the mark that opens a pitch-marked recording.
const char* const kFirstPitchMarkLabel = "#";

CProgressTask AnalysisTask(const char* caption, WideUse::ISlowWork& work) {
  CProgressTask task;
  task.look = CProgressTask::Look::Bar;
  task.caption = caption;
  task.work = &work;
  return task;
}

}  // namespace

void CVuruzeDoc::FindZeroCrossings() {
  m_pictures.SetSnapPoints(Wave::FindAllZeroCrossings(m_workWave));
  UpdateAllViews();
}

void CVuruzeDoc::ComputeSegmentInfo() {
  Mark::CSegmentDetector detector(m_workWave);
  // A cancelled detector ends at its next check; it is waited for below.
  const bool ended = RunProgress(AnalysisTask(kSegmentCaption, detector));
  if (!ended) detector.RequestStop();
  detector.Wait();
  // A stop the user asked for is no failure to report.
  const int error = detector.GetErrorCode();
  if (error != Mark::CSegmentDetector::kErrorNone && (ended || error != Mark::CSegmentDetector::kErrorStopped))
    Dialog::ShowMessageBox(kSegmentFailed);
  std::vector<std::vector<float>> curves;
  for (const OverlayCurve& overlay : GetOverlayCurves()) curves.push_back((detector.*overlay.source)());
  // A stopped or failed job has none: the curves shown so far stay.
  const bool agree = std::all_of(curves.begin(), curves.end(), [&](const std::vector<float>& curve) {
    return !curve.empty() && curve.size() == curves.front().size();
  });
  if (agree) m_pictures.ShowOverlayCurves(std::move(curves));
  UpdateAllViews();
}

void CVuruzeDoc::ExtractPitchMarks() {
  if (Dialog::ShowMessageBox(kPitchMarkQuestion, Dialog::MessageBoxButtons::YesNo) != Dialog::MessageBoxAnswer::Yes)
    return;
  m_pitchMark.Start(m_workWave);
  const bool ended = RunProgress(AnalysisTask(kPitchMarkCaption, m_pitchMark));
  // Deletes the thread object, which stops the thread and waits for it.
  if (!ended) m_pitchMark.Stop();
  // A cancelled or failed extraction leaves the marks as they were, and its
  // partial result is not kept for the next run to take as finished.
  if (!ended || m_pitchMark.HasError()) {
    if (ended) Dialog::ShowMessageBox(kPitchMarkFailed);
    m_pitchMark.ClearPitchMarks();
    return;
  }
  ReplaceMarksByPitchMarks(m_pitchMark.GetPitchMarks());
}

void CVuruzeDoc::ReplaceMarksByPitchMarks(const std::vector<int>& positions) {
  EditMarks([&] {
    RiffWave::CCueChunk& cue = m_workWave.cue;
    RiffWave::CAssociatedDataList& adtl = m_workWave.adtl;
    cue.points.clear();
    adtl.labels.clear();
    adtl.notes.clear();
    const auto addMark = [&cue](std::int64_t position) {
      RiffWave::CCuePoint point;
      point.present = true;
      // The list starts empty and grows by one, so the first free id is the next one.
      point.id = static_cast<std::uint32_t>(cue.points.size() + 1);
      point.dwSampleOffset = static_cast<std::uint32_t>(position);
      cue.points.push_back(point);
    };
    addMark(0);
    RiffWave::CLabelRecord label(1, kFirstPitchMarkLabel);
    label.present = true;
    adtl.labels.push_back(std::move(label));
    adtl.present = true;
    adtl.hasLabels = true;
    const std::int64_t frames = m_workWave.GetFrameCount();
    for (int position : positions) {
      if (cue.GetCount() >= kMaxMarkCount) break;
      if (position >= 0 && position <= frames) addMark(position);
    }
    cue.present = true;
    // Every mark is new: a selection would name another one.
    m_pictures.ClearMarkSelection();
    return true;
  });
}
