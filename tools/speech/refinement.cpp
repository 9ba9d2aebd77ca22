#include "tools/speech/refinement.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/speech/phone_map.h"

namespace SpeechTools {

namespace {

constexpr int kSamplesPerMs = 16;
constexpr int kWindowMs = 5;
// Speech is what stands clear of the noise floor by a fifth of the way to the
// speech level, and by 6 dB at least.
constexpr double kThresholdShare = 0.2;
constexpr double kThresholdLeastDb = 6;
// How far from the model's boundary an edge is looked for, and how long a
// run of speech must last to count (a release burst is short).
constexpr int kSilenceReachMs = 60;
constexpr int kSpeechRunMs = 10;
constexpr int kClosureBackMs = 10;
constexpr int kBurstRunMs = 3;
// The sound before a closure must have lasted this long before it falls
// silent (a click of noise in the closure is not it).
constexpr int kClosureSpeechRunMs = 5;
constexpr int kNasalReachMs = 30;
constexpr double kNasalStepDb = 6;
// Measured on spoken phrases with known boundaries: a vowel after a nasal is
// heard from where the step has risen fully, 10 ms after its steepest point;
// the model ends a vowel followed by another vowel a frame late.
constexpr int kNasalToVowelMs = 10;
constexpr int kVowelToVowelMs = -10;

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  const std::size_t k = std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

template <std::size_t N>
bool IsOneOf(const std::string& unit, const char* const (&names)[N]) {
  return std::find(std::begin(names), std::end(names), unit) != std::end(names);
}

const char* const kVoicelessStops[] = {"k", "t", "p", "ch", "ts", "q", "ky", "py"};
const char* const kVoicedStops[] = {"g", "d", "b", "j", "gy", "by"};
const char* const kFricatives[] = {"s", "sh", "z", "h", "hy", "f"};

bool IsVowel(const std::string& unit) {
  return !unit.empty() && std::string("aiueo").find(unit[0]) != std::string::npos;
}

bool IsNasal(const std::string& unit) {
  return unit == "n" || unit == "m" || unit == "N" || unit == "ny" || unit == "my";
}

// Where the energy rises (or falls) the most over 10 ms within from..to (ms),
// when by kNasalStepDb at least; -1 otherwise.
int SteepestChange(const EnergyTrack& energy, int from, int to, bool rise) {
  int best = -1;
  double bestChange = kNasalStepDb;
  for (int m = std::max(from, 5); m <= to && m + 5 < energy.Size(); ++m) {
    const double change = (energy.At(m + 5) - energy.At(m - 5)) * (rise ? 1 : -1);
    if (change > bestChange) {
      bestChange = change;
      best = m;
    }
  }
  return best;
}

// The last release within from..to (ms): the last start of a burst after
// silence; -1 when there is none.
int LastOnset(const EnergyTrack& energy, int from, int to) {
  int last = -1;
  for (int onset = from; (onset = FindSpeechEdge(energy, onset, to, true, kBurstRunMs)) >= 0; ++onset) last = onset;
  return last;
}

// Where the boundary between `before` and `after` (model's start of `after`
// at `at` ms) belongs by the signal; -1 to leave it.
int SignalEdge(const EnergyTrack& energy, const AlignedUnit& before, const AlignedUnit& after, int at) {
  const int lowest = before.first * 10 + 10, highest = after.last * 10 + 22;
  const bool silenceBefore = IsSilenceUnit(before.name), silenceAfter = IsSilenceUnit(after.name);
  if (silenceBefore != silenceAfter)
    return FindSpeechEdge(energy, std::max(at - kSilenceReachMs, lowest - 10), std::min(at + kSilenceReachMs, highest),
                          silenceBefore, kSpeechRunMs);
  if (silenceBefore) return -1;
  // A stop's segment starts with its closure, where the sound before it
  // falls silent (a voiceless one) or weakens most steeply to the voicing of
  // the closure (a voiced one).
  if (IsOneOf(after.name, kVoicelessStops)) {
    // After q the closure is q's own, and it may already end in a release:
    // the stop starts at the last.
    if (before.name == "q") return LastOnset(energy, lowest, highest);
    const int release = FindSpeechEdge(energy, std::max(at - kClosureBackMs, lowest - 10),
                                       std::min(at + kSilenceReachMs, highest), true, kBurstRunMs);
    return release < 0 ? -1 : FindSpeechEdge(energy, lowest, release - 1, false, kClosureSpeechRunMs);
  }
  if (IsOneOf(after.name, kVoicedStops) && IsVowel(before.name))
    return SteepestChange(energy, std::max(at - kNasalReachMs, lowest), std::min(at + kNasalReachMs, highest - 10),
                          false);
  // A held fricative is one sound: q takes its first half.
  if (before.name == "q" && IsOneOf(after.name, kFricatives)) return (before.first + after.last + 1) * 5 + 12;
  // A nasal's murmur is much weaker than the vowel beside it.
  if (IsNasal(before.name) != IsNasal(after.name)) {
    const int step = SteepestChange(energy, std::max(at - kNasalReachMs, lowest),
                                    std::min(at + kNasalReachMs, highest - 10), IsNasal(before.name));
    return step >= 0 && IsNasal(before.name) && IsVowel(after.name) ? step + kNasalToVowelMs : step;
  }
  if (IsVowel(before.name) && IsVowel(after.name)) return at + kVowelToVowelMs;
  return -1;
}

}  // namespace

EnergyTrack::EnergyTrack(const std::vector<std::int16_t>& samples) {
  std::vector<double> sums(samples.size() + 1, 0.0);
  for (std::size_t i = 0; i < samples.size(); ++i) sums[i + 1] = sums[i] + double(samples[i]) * samples[i];
  const long count = static_cast<long>(samples.size());
  const int ms = static_cast<int>(count / kSamplesPerMs);
  m_db.resize(static_cast<std::size_t>(ms));
  for (int m = 0; m < ms; ++m) {
    // The window is centred on the middle of millisecond m.
    const long centre = static_cast<long>(m) * kSamplesPerMs + kSamplesPerMs / 2;
    const long from = std::max(0L, centre - kWindowMs * kSamplesPerMs / 2);
    const long to = std::min(count, centre + kWindowMs * kSamplesPerMs / 2);
    const double mean = (sums[static_cast<std::size_t>(to)] - sums[static_cast<std::size_t>(from)]) / (to - from);
    m_db[static_cast<std::size_t>(m)] = 10 * std::log10(mean + 1);
  }
  const double noise = Percentile(m_db, 0.1), speech = Percentile(m_db, 0.9);
  m_threshold = noise + std::max(kThresholdLeastDb, kThresholdShare * (speech - noise));
}

int FindSpeechEdge(const EnergyTrack& energy, int from, int to, bool onset, int minimumRun) {
  from = std::max(from, 0);
  to = std::min(to, energy.Size() - 1);
  if (from > to) return -1;
  const int step = onset ? 1 : -1;
  const int begin = onset ? from : to, end = onset ? to + 1 : from - 1;
  int m = begin;
  while (m != end && energy.IsSpeech(m)) m += step;
  if (m == end) return -1;
  for (int run = 0; m != end; m += step) {
    run = energy.IsSpeech(m) ? run + 1 : 0;
    if (run == minimumRun) {
      const int first = m - step * (minimumRun - 1);
      return onset ? first : first + 1;
    }
  }
  return -1;
}

int FrameAt(int ms) { return std::max(0, static_cast<int>(std::lround((ms - 12.5) / 10.0))); }

void RefineBoundaries(std::vector<AlignedUnit>& units, const std::vector<std::int16_t>& samples) {
  const EnergyTrack energy(samples);
  for (std::size_t i = 1; i < units.size(); ++i) {
    AlignedUnit& before = units[i - 1];
    AlignedUnit& after = units[i];
    const int edge = SignalEdge(energy, before, after, after.first * 10 + 12);
    if (edge < 0) continue;
    const int frame = std::clamp(FrameAt(edge), before.first + 1, after.last);
    after.first = frame;
    before.last = frame - 1;
  }
}

}  // namespace SpeechTools
