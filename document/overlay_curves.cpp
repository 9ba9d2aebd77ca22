/*
 * Builds, on first call, the fixed table of overlay rows. Each row pairs a segment detector getter
 * with a colour, a display command, a menu text and an icon given as line points or peak heights.
 */
#include "document/overlay_curves.h"

#include "audio/segment_detector.h"
#include "document/command_ids.h"

const std::vector<OverlayCurve>& GetOverlayCurves() {
  using Shape = OverlayCurveIcon::Shape;
  // A function-local static, built once and returned by reference, so every caller sees the same
  // rows in the same order.
  static const std::vector<OverlayCurve> curves = {
      {&Mark::CSegmentDetector::GetSpeechCurve,
       Platform::Rgb(0, 160, 0),
       CommandId::ID_DISPLAY_FLAG_1,
       "音声区間",
       {Shape::Line, {{3, 21}, {7, 21}, {7, 7}, {14, 7}, {14, 21}, {18, 21}, {18, 7}, {25, 7}}, {}}},
      {&Mark::CSegmentDetector::GetSpectralChangeCurve,
       Platform::Rgb(230, 120, 0),
       CommandId::ID_DISPLAY_FLAG_2,
       "スペクトル変化",
       {Shape::Peaks, {}, {10, 3, 16, 6, 12, 4}}},
      {&Mark::CSegmentDetector::GetEnergySlopeCurve,
       Platform::Rgb(200, 0, 200),
       CommandId::ID_DISPLAY_FLAG_3,
       "パワー変化",
       {Shape::Peaks, {}, {5, 14, 4, 17, 8, 11}}},
  };
  return curves;
}
