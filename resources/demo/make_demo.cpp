// Makes the demo recording that ./run.sh opens without a file: takes a
// recording of a few spoken phrases separated by pauses (any rate; the first
// channel is measured), finds the phrases by their level, and writes a copy
// with a mark and a label at the start of each phrase and of each pause.
//   vad_make_demo <in.wav> <out.wav> <label of phrase 1> <label of phrase 2> ...

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/sample_reader.h"
#include "audio/wave_packet.h"
#include "platform/text.h"
#include "wavefile/file_stream.h"
#include "wavefile/riff_wave_reader.h"

namespace {

constexpr int kWindowsPerSecond = 100;  // 10 ms windows
constexpr float kSpeechLevel = 0.02f;    // RMS of a window that holds speech
constexpr int kShortestPause = 12;       // windows (120 ms)

// [start, end) frames of the phrases: runs of loud windows with pauses
// of at least kShortestPause windows between them.
std::vector<std::pair<std::int64_t, std::int64_t>> FindPhrases(RiffWave::CSampleReader& reader, int window) {
  std::vector<bool> loud;
  Wave::CWavePacket packet;
  while (reader.ReadVector(packet, window) == window) {
    const float* s = packet.GetChannel(0);
    double sum = 0;
    for (int i = 0; i < window; ++i) sum += s[i] * s[i];
    loud.push_back(std::sqrt(sum / window) >= kSpeechLevel);
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> phrases;
  std::size_t i = 0;
  while (i < loud.size()) {
    if (!loud[i]) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    std::size_t end = i;
    int quiet = 0;
    for (; i < loud.size() && quiet < kShortestPause; ++i) {
      if (loud[i]) {
        quiet = 0;
        end = i + 1;
      } else {
        ++quiet;
      }
    }
    phrases.emplace_back(static_cast<std::int64_t>(start) * window, static_cast<std::int64_t>(end) * window);
  }
  return phrases;
}

void AddMark(RiffWave::CRiffWaveModel& model, std::int64_t frame, const std::string& utf8Label) {
  RiffWave::CCuePoint point;
  point.present = true;
  point.id = static_cast<std::uint32_t>(model.cue.points.size() + 1);
  point.dwSampleOffset = static_cast<std::uint32_t>(frame);
  model.cue.points.push_back(point);
  RiffWave::CLabelRecord label(point.id, Platform::Utf8ToCp932(utf8Label));
  label.present = true;
  model.adtl.labels.push_back(label);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <in.wav> <out.wav> <label>...\n", argv[0]);
    return 2;
  }
  try {
    RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(argv[1]);
    const int window = static_cast<int>(model.format.nSamplesPerSec) / kWindowsPerSecond;
    if (window < 1 || model.format.nChannels < 1) {
      std::fprintf(stderr, "%s: no samples to measure\n", argv[1]);
      return 1;
    }
    RiffWave::CSampleReader reader(&Wave::CDefaultWavePacketInterrupter::GetDefault());
    if (!reader.Open(argv[1])) return 1;
    const auto phrases = FindPhrases(reader, window);

    model.cue.points.clear();
    model.adtl.labels.clear();
    AddMark(model, 0, "sil");
    for (std::size_t p = 0; p < phrases.size() && 3 + static_cast<int>(p) < argc; ++p) {
      AddMark(model, phrases[p].first, argv[3 + p]);
      AddMark(model, phrases[p].second, p + 1 < phrases.size() ? "pau" : "sil");
    }
    model.cue.present = true;
    model.adtl.present = true;
    model.adtl.hasLabels = true;

    WideUse::CFileStream out;
    if (!out.Open(argv[2], "w")) return 1;
    model.SaveFull(out);
    if (!out.Close()) return 1;
    std::printf("%s: %zu phrases, %zu marks\n", argv[2], phrases.size(), model.cue.points.size());
  } catch (...) {
    std::fprintf(stderr, "%s: cannot make the demo recording\n", argv[2]);
    return 1;
  }
  return 0;
}
