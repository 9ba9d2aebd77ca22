#pragma once
// Where speech meets silence, the signal knows better than the acoustic
// model: the model's silence is a broad phone that takes or gives away the
// fading edges of speech. These functions move such boundaries to where the
// short-time energy crosses between the recording's own noise floor and its
// speech level, or changes most steeply.

#include <cstdint>
#include <vector>

#include "tools/speech/alignment.h"

namespace SpeechTools {

// The short-time energy of a recording, in dB, every millisecond.
class EnergyTrack {
 public:
  explicit EnergyTrack(const std::vector<std::int16_t>& samples);

  int Size() const { return static_cast<int>(m_db.size()); }
  double At(int ms) const { return m_db[static_cast<std::size_t>(ms)]; }
  // Between the noise floor and the speech level: what counts as speech.
  double Threshold() const { return m_threshold; }
  bool IsSpeech(int ms) const { return At(ms) > m_threshold; }

 private:
  std::vector<double> m_db;
  double m_threshold = 0;
};

// The time (ms) where speech starts (`onset`) or ends within `from`..`to`
// (ms, both included): the first or last millisecond of a run of speech at
// least `minimumRun` ms long, searched from the silent side; -1 when the
// stretch holds no such run or no silence on that side.
int FindSpeechEdge(const EnergyTrack& energy, int from, int to, bool onset, int minimumRun);

// 10 ms frame whose time, as the alignment lines are read (frame × 10 ms +
// 12.5 ms), is nearest to `ms`.
int FrameAt(int ms);

// Moves the boundaries the signal shows more precisely than the model, each
// within a short window around the model's, to where phonetic labelling puts
// them: where speech meets silence ("silB", "silE", "sp") to the speech edge;
// before a voiceless stop or affricate (and q) to the onset of its silent
// closure, after q to the last release; before a voiced stop after a vowel,
// and between a nasal and a non-nasal, to the steepest change in energy; a
// held fricative after q halves; between two vowels a frame earlier. The
// other boundaries stay. Every unit keeps at least one frame.
void RefineBoundaries(std::vector<AlignedUnit>& units, const std::vector<std::int16_t>& samples);

}  // namespace SpeechTools
