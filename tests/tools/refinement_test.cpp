#include "tools/speech/refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tools/speech/alignment.h"
#include "tools/speech/grammar.h"
#include "tools/speech/tool_files.h"

namespace {

using namespace SpeechTools;

constexpr int kRate = 16000;

// A recording built stretch by stretch: room noise under everything, and
// over it a harmonic tone (a vowel or a nasal murmur), a release burst or
// nothing.
struct Stretch {
  int ms;
  double amplitude;  // 0 for silence
  bool burst = false;
};

std::vector<std::int16_t> Signal(const std::vector<Stretch>& stretches) {
  std::vector<std::int16_t> samples;
  std::uint32_t seed = 7;
  for (const Stretch& s : stretches) {
    for (int i = 0; i < s.ms * kRate / 1000; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = 30.0 * ((seed >> 8) / double(1 << 24) - 0.5) * 3.4;
      const double t = static_cast<double>(samples.size()) / kRate;
      double v = 0;
      if (s.burst)
        v = s.amplitude * ((seed >> 9) / double(1 << 23) - 0.5) * 2;
      else if (s.amplitude > 0)
        v = s.amplitude * (0.6 * std::sin(2 * M_PI * 150 * t) + 0.3 * std::sin(2 * M_PI * 450 * t) +
                           0.1 * std::sin(2 * M_PI * 1200 * t));
      samples.push_back(static_cast<std::int16_t>(std::lround(v + noise)));
    }
  }
  return samples;
}

// The units as the model left them: contiguous, the first from frame 0.
std::vector<AlignedUnit> Units(const std::vector<std::pair<std::string, int>>& starts, int frames) {
  std::vector<AlignedUnit> units;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const int last = i + 1 < starts.size() ? starts[i + 1].second - 1 : frames - 1;
    units.push_back({starts[i].first, starts[i].second, last, -1.5});
  }
  return units;
}

double TimeMs(int frame) { return frame * 10 + (frame ? 12.5 : 0); }

void ExpectSameForm(const std::vector<AlignedUnit>& before, const std::vector<AlignedUnit>& after) {
  ASSERT_EQ(before.size(), after.size());
  EXPECT_EQ(after.front().first, 0);
  EXPECT_EQ(after.back().last, before.back().last);
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].score, before[i].score);
    EXPECT_LE(after[i].first, after[i].last) << after[i].name << " lost its frames";
    if (i) {
      EXPECT_EQ(after[i].first, after[i - 1].last + 1) << i;
    }
  }
}

TEST(RefineBoundaries, SpeechEdgesMoveToTheSignalAndInnerBoundariesStay) {
  // silence 300 ms, "a" 200 ms then "r" 150 ms, a pause of 250 ms, "o" 300 ms,
  // silence 400 ms. The model's edges are off by 30 to 50 ms.
  const auto samples = Signal({{300, 0}, {200, 6000}, {150, 4000}, {250, 0}, {300, 5000}, {400, 0}});
  const int frames = static_cast<int>(samples.size() / 160);
  const auto model = Units({{"silB", 0}, {"a", 34}, {"r", 48}, {"sp", 60}, {"o", 93}, {"silE", 116}}, frames);
  auto refined = model;
  RefineBoundaries(refined, samples);
  ExpectSameForm(model, refined);
  const std::pair<std::size_t, double> edges[] = {{1, 300}, {3, 650}, {4, 900}, {5, 1200}};
  for (const auto& [unit, trueMs] : edges) EXPECT_NEAR(TimeMs(refined[unit].first), trueMs, 6.0) << refined[unit].name;
  EXPECT_EQ(refined[2].first, model[2].first) << "a vowel against a flap is the model's";

  // Between two vowels the model is a frame late.
  auto vowels = model;
  vowels[2].name = "i";
  RefineBoundaries(vowels, samples);
  EXPECT_EQ(vowels[2].first, model[2].first - 1);
}

TEST(RefineBoundaries, AVoicelessStopStartsAtItsClosureAndANasalAtItsStep) {
  // "a", the closure of k (silent), its release, "a", a nasal murmur "m", "a".
  const auto samples =
      Signal({{300, 0}, {200, 6000}, {60, 0}, {15, 3000, true}, {200, 6000}, {100, 600}, {200, 6000}, {300, 0}});
  const int frames = static_cast<int>(samples.size() / 160);
  // The model starts k at its release (560 ms) and m 40 ms late.
  const auto model = Units({{"silB", 0}, {"a", 29}, {"k", 55}, {"a", 57}, {"m", 79}, {"a", 87}, {"silE", 107}}, frames);
  auto refined = model;
  RefineBoundaries(refined, samples);
  ExpectSameForm(model, refined);
  EXPECT_NEAR(TimeMs(refined[2].first), 500, 6.0) << "k from its closure";
  EXPECT_NEAR(TimeMs(refined[4].first), 775, 8.0) << "m where the energy falls";
  EXPECT_NEAR(TimeMs(refined[5].first), 875, 8.0) << "a where it rises again";
  EXPECT_EQ(refined[3].first, model[3].first) << "the release to its vowel is the model's";
}

TEST(RefineBoundaries, AStopStartsWhereTheVowelBeforeItEnds) {
  // A vowel from 300 ms, then a closure, a release burst of 15 ms and a vowel.
  // Wherever near the release the model put the stop, it moves to the
  // closure's onset; after q to the last release.
  const struct {
    const char* what;
    const char* stop;
    int closureMs;
    int modelMs;  // the model's start of the stop
  } cases[] = {
      {"k, the model at its release", "k", 60, 560},
      {"k, the model in the closure", "k", 60, 530},
      {"t, a short closure, the model after its release", "t", 30, 535},
      {"ch, a long closure, the model at its release", "ch", 90, 590},
      {"p, the model a frame before its vowel ends", "p", 50, 490},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto samples = Signal({{300, 0}, {200, 6000}, {c.closureMs, 0}, {15, 3000, true}, {200, 5000}, {300, 0}});
    const int frames = static_cast<int>(samples.size() / 160);
    const int release = 500 + c.closureMs;
    const auto model = Units({{"silB", 0},
                              {"a", 29},
                              {c.stop, FrameAt(c.modelMs)},
                              {"o", FrameAt(release + 15)},
                              {"silE", FrameAt(release + 215)}},
                             frames);
    auto refined = model;
    RefineBoundaries(refined, samples);
    ExpectSameForm(model, refined);
    EXPECT_NEAR(TimeMs(refined[2].first), 500, 6.0) << "the stop from its closure";
    EXPECT_EQ(refined[3].first, model[3].first);
  }

  // A geminate: q holds the first closure and a release of its own; t comes
  // from the second release, wherever the model put it after the first.
  const auto geminate =
      Signal({{300, 0}, {200, 6000}, {50, 0}, {15, 3000, true}, {60, 0}, {15, 3000, true}, {200, 5000}, {300, 0}});
  const int frames = static_cast<int>(geminate.size() / 160);
  for (int modelMs : {570, 600, 625}) {
    SCOPED_TRACE(modelMs);
    const auto model = Units(
        {{"silB", 0}, {"a", 27}, {"q", FrameAt(490)}, {"t", FrameAt(modelMs)}, {"e", 63}, {"silE", 83}},
        frames);
    auto refined = model;
    RefineBoundaries(refined, geminate);
    ExpectSameForm(model, refined);
    EXPECT_NEAR(TimeMs(refined[2].first), 500, 6.0) << "q from the first closure";
    EXPECT_NEAR(TimeMs(refined[3].first), 625, 6.0) << "t from the last release";
  }
}

TEST(RefineBoundaries, AVoicedStopStartsWhereItsVowelWeakensAndAHeldFricativeHalves) {
  // "a" 300..500 ms, the voiced closure of d (a weak murmur) to 560, "o".
  const auto samples = Signal({{300, 0}, {200, 6000}, {60, 500}, {200, 6000}, {300, 0}});
  const int frames = static_cast<int>(samples.size() / 160);
  const auto model = Units({{"silB", 0}, {"a", 29}, {"d", 51}, {"o", 55}, {"silE", 75}}, frames);
  auto refined = model;
  RefineBoundaries(refined, samples);
  ExpectSameForm(model, refined);
  EXPECT_NEAR(TimeMs(refined[2].first), 500, 8.0) << "d where the vowel weakens";

  // q before a fricative is the first half of one long frication: the model's
  // boundary gives way to the middle of the two units.
  const auto frication = Signal({{300, 0}, {200, 6000}, {200, 2000}, {200, 6000}, {300, 0}});
  auto held = Units({{"silB", 0}, {"a", 29}, {"q", 49}, {"sh", 54}, {"i", 69}, {"silE", 89}},
                    static_cast<int>(frication.size() / 160));
  RefineBoundaries(held, frication);
  EXPECT_EQ(held[3].first, 59) << "sh from the middle of q and sh";
}

TEST(RefineBoundaries, LeavesWhatTheSignalDoesNotShow) {
  // A pause the model put inside continuous speech, and a one-frame vowel
  // placed after the true end of speech: no unit gains or loses its place.
  const auto samples = Signal({{300, 0}, {490, 5000}, {410, 0}});
  const int frames = static_cast<int>(samples.size() / 160);
  const auto model = Units({{"silB", 0}, {"a", 29}, {"sp", 50}, {"r", 55}, {"e", 80}, {"silE", 81}}, frames);
  auto refined = model;
  RefineBoundaries(refined, samples);
  ExpectSameForm(model, refined);
  for (std::size_t i = 2; i < model.size(); ++i) EXPECT_EQ(refined[i].first, model[i].first) << model[i].name;
}

TEST(FrameAt, IsTheFrameWhoseReadTimeIsNearest) {
  const std::pair<int, int> cases[] = {{0, 0}, {12, 0}, {18, 1}, {22, 1}, {27, 1}, {28, 2}, {300, 29}, {1205, 119}};
  for (const auto& [ms, frame] : cases) EXPECT_EQ(FrameAt(ms), frame) << ms;
}

// ---- long recordings in pieces

// A decoder that lays the units it is given end to end from the piece's
// start, a fixed length each: speech 8 frames, the end silences 15, a pause
// of the sequence 30, and the optional pause a later piece opens with 15 (the
// half of a pause after its middle). A whole recording decoded this way and
// the same recording decoded in pieces cut at the middle of pauses must
// agree.
struct LayingDecoder {
  std::vector<std::tuple<int, int, std::size_t, bool>> calls;  // first, count, units, open end
  std::vector<DecodedSegment> operator()(int first, int count, const std::vector<std::string>& units, bool openEnd) {
    calls.emplace_back(first, count, units.size(), openEnd);
    std::vector<DecodedSegment> path;
    int at = 0;
    for (std::size_t k = 0; k < units.size() && at < count; ++k) {
      const std::string& u = units[k];
      const int length = (k == 0 && first > 0) ? 15 : u == "sp" ? 30 : IsSilenceUnit(u) ? 15 : 8;
      path.push_back({"p" + std::to_string(k), at, std::min(at + length, count) - 1, -1});
      at += length;
    }
    return path;
  }
};

std::vector<std::string> Sentence(int phrases, int phonemesEach) {
  std::vector<std::string> units = {"silB"};
  const char* cycle[] = {"k", "a", "s", "i", "m", "o"};
  for (int p = 0; p < phrases; ++p) {
    if (p) units.push_back("sp");
    for (int i = 0; i < phonemesEach; ++i) units.push_back(cycle[i % 6]);
  }
  units.push_back("silE");
  return units;
}

int LaidLength(const std::vector<std::string>& units) {
  int frames = 0;
  for (const std::string& u : units) frames += u == "sp" ? 30 : IsSilenceUnit(u) ? 15 : 8;
  return frames;
}

TEST(AlignInPieces, PiecesCutAtPausesGiveWhatTheWholeGives) {
  const PieceLimits limits{200, 160, 20};
  const struct {
    const char* what;
    int phrases, phonemesEach;
    std::size_t pieces;
  } cases[] = {
      {"fits in one piece", 2, 5, 1},
      {"many phrases", 12, 9, 12},
      {"a phrase fills most of a piece", 4, 16, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto units = Sentence(c.phrases, c.phonemesEach);
    const int frames = LaidLength(units);
    LayingDecoder whole;
    const auto expected = CollectAlignment(units, whole(0, frames, units, false));
    LayingDecoder pieces;
    const auto got = AlignInPieces(
        units, frames, [&](int f, int n, const std::vector<std::string>& u, bool o) { return pieces(f, n, u, o); },
        limits);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(std::make_tuple(got[i].name, got[i].first, got[i].last),
                std::make_tuple(expected[i].name, expected[i].first, expected[i].last))
          << i;
    }
    EXPECT_EQ(pieces.calls.size(), c.pieces);
    for (const auto& [first, count, unitCount, openEnd] : pieces.calls) {
      EXPECT_LE(count, limits.pieceFrames) << "from " << first;
      // Only the last piece must reach the end of the sentence.
      EXPECT_EQ(openEnd, first + count < frames) << "from " << first;
      EXPECT_LE(unitCount, static_cast<std::size_t>(limits.pieceFrames / 3 + 1)) << "from " << first;
    }
  }
}

TEST(AlignInPieces, ALongStretchWithoutAPauseIsRefusedSayingWhatItTakes) {
  const auto units = Sentence(1, 40);  // 320 frames of speech, no pause
  LayingDecoder decoder;
  try {
    AlignInPieces(
        units, LaidLength(units),
        [&](int f, int n, const std::vector<std::string>& u, bool o) { return decoder(f, n, u, o); },
        PieceLimits{200, 160, 20});
    FAIL() << "aligned without a pause";
  } catch (const ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("pauses at least every 1 s"), std::string::npos) << e.what();
  }
}

TEST(AlignmentGrammar, AnOpenEndMayStopAfterAnyUnit) {
  const std::vector<std::string> units = {"sp", "k", "a", "silE"};
  auto endings = [](const Grammar& g) {
    int count = 0;
    for (const auto& arc : g.arcs) count += arc.to == g.final && arc.word < 0 && arc.from % 2 == 0;
    return count;
  };
  EXPECT_EQ(endings(AlignmentGrammar(units)), 0);
  EXPECT_EQ(endings(AlignmentGrammar(units, true)), 3);
}

}  // namespace
