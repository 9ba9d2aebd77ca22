/*
 * Tests the speech tools without running any program: the phoneme-to-phone map and mora table, the
 * grammar built for forced alignment, turning decoded segments into aligned units, the line the
 * editor reads, and the recognised sentence. Decoded paths name words as the grammar does: p<i>
 * for the unit at position i, sp for a pause, sil for the end silences and m<i> for the i-th mora.
 * This lets the tests build paths by hand. Errors surface as ToolError.
 */
#include "tools/speech/alignment.h"

#include <gtest/gtest.h>

#include <set>

#include "tools/speech/grammar.h"
#include "tools/speech/phone_map.h"
#include "tools/speech/recognition.h"
#include "tools/speech/tool_files.h"
#include "tests/tools/speech_tool_support.h"

namespace {

using namespace SpeechTools;

TEST(PhoneMap, SpellsJapanesePhonemesInEnglishPhones) {
  using P = std::vector<std::string>;
  // Unknown, malformed, uppercase and empty phonemes map to no phones. q and every silence map to
  // SIL, and the long vowel o: gives two AO.
  const std::pair<std::string, P> cases[] = {
      {"a", {"AA"}},       {"o:", {"AO", "AO"}}, {"N", {"N"}},         {"q", {"SIL"}},
      {"ts", {"T", "S"}},  {"sh", {"SH"}},       {"ky", {"K", "Y"}},   {"ry", {"D", "Y"}},
      {"silB", {"SIL"}},   {"sp", {"SIL"}},      {"xyz", {}},          {"yy", {}},
      {"ay", {}},          {"", {}},             {"A", {}},
  };
  for (const auto& [phoneme, phones] : cases) EXPECT_EQ(PhonesFor(phoneme), phones) << phoneme;
  EXPECT_EQ(MinimumFrames({"silB", "ky", "o:", "sp", "silE"}), 12);
}

TEST(PhoneMap, EveryMoraIsSpeakableAndWrittenOnce) {
  std::set<std::string> kana;
  for (const Mora& mora : Moras()) {
    // insert().second is false for a kana already seen, so any duplicate mora fails here.
    EXPECT_TRUE(kana.insert(mora.kana).second) << mora.kana;
    for (const std::string& p : mora.phonemes) EXPECT_FALSE(PhonesFor(p).empty()) << mora.kana;
  }
  // Includes the moras that the RecognisedSentence test below looks up by kana.
  EXPECT_TRUE(kana.count("ん") && kana.count("っ") && kana.count("きょ") && kana.count("つ"));
}

TEST(AlignmentGrammar, OneWordPerUnitAndOnlySilencesMayBeSkipped) {
  const std::vector<std::string> units = {"silB", "a", "a", "silE"};
  const Grammar g = AlignmentGrammar(units);
  EXPECT_EQ(g.start, 0);
  EXPECT_EQ(g.final, g.stateCount - 1);
  // Repeated units stay apart: each position has a word of its own.
  std::set<std::string> names;
  for (const auto& w : g.words) names.insert(w.name);
  // The two a units get p1 and p2 rather than one shared word; sp is the pause word.
  EXPECT_EQ(names, (std::set<std::string>{"sp", "p0", "p1", "p2", "p3"}));
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Unit i's entry state is 2i. An arc from it with a negative word skips the unit, and only
    // silence units may have one.
    const int from = 2 * static_cast<int>(i);
    bool skippable = false;
    for (const auto& arc : g.arcs) skippable |= arc.from == from && arc.word < 0;
    EXPECT_EQ(skippable, IsSilenceUnit(units[i])) << i;
  }
  EXPECT_THROW(AlignmentGrammar({"silB", "a", "x", "silE"}), ToolError);
}

// Score -1.0 throughout; CollectAlignment's checks here compare only names and frames.
DecodedSegment Seg(const char* word, int first, int last) { return {word, first, last, -1.0}; }

TEST(CollectAlignment, MergesSilencesAndKeepsTheEndSilences) {
  const std::vector<std::string> units = {"silB", "k", "a", "silE"};
  struct Case {
    const char* what;
    std::vector<DecodedSegment> segments;
    std::vector<std::tuple<std::string, int, int>> expected;
  };
  // In the second case, sp 10..12 extends silB to 0..12 and sp 31..33 extends silE to 31..50,
  // while sp 17..20 between k and a stays a unit. In the third case, the skipped silB takes frame
  // 0 from k and silE takes frame 30 from a.
  const Case cases[] = {
      {"all there", {Seg("p0", 0, 9), Seg("p1", 10, 14), Seg("p2", 15, 30), Seg("p3", 31, 50)},
       {{"silB", 0, 9}, {"k", 10, 14}, {"a", 15, 30}, {"silE", 31, 50}}},
      {"pauses beside silences merge, a pause between units stays",
       {Seg("p0", 0, 9), Seg("sp", 10, 12), Seg("p1", 13, 16), Seg("sp", 17, 20), Seg("p2", 21, 30), Seg("sp", 31, 33),
        Seg("p3", 34, 50)},
       {{"silB", 0, 12}, {"k", 13, 16}, {"sp", 17, 20}, {"a", 21, 30}, {"silE", 31, 50}}},
      {"skipped end silences take a frame of their neighbours",
       {Seg("p1", 0, 14), Seg("p2", 15, 30)},
       {{"silB", 0, 0}, {"k", 1, 14}, {"a", 15, 29}, {"silE", 30, 30}}},
      {"a pause in place of an end silence becomes it",
       {Seg("sp", 0, 3), Seg("p1", 4, 14), Seg("p2", 15, 30), Seg("sp", 31, 40)},
       {{"silB", 0, 3}, {"k", 4, 14}, {"a", 15, 30}, {"silE", 31, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::tuple<std::string, int, int>> got;
    for (const AlignedUnit& u : CollectAlignment(units, c.segments)) got.emplace_back(u.name, u.first, u.last);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(CollectAlignment, APathThatStopsShortIsAFailure) {
  const std::vector<std::string> units = {"silB", "k", "a", "silE"};
  // Each of these throws: a path missing the last units, an empty path, and units out of order.
  EXPECT_THROW(CollectAlignment(units, {Seg("p0", 0, 9), Seg("p1", 10, 14)}), ToolError);
  EXPECT_THROW(CollectAlignment(units, {}), ToolError);
  EXPECT_THROW(CollectAlignment(units, {Seg("p2", 0, 9), Seg("p1", 10, 14)}), ToolError);
}

TEST(AlignmentLine, IsWhatTheEditorReads) {
  const AlignedUnit units[] = {{"silB", 0, 12, -0.25}, {"ky", 13, 1234, 1.5}, {"a:", 12345, 123456, -10}};
  for (const AlignedUnit& u : units) {
    // A round trip through the reader the program tests use. The frames and name must come back;
    // scores, including negative ones, are not read back.
    const std::string line = FormatAlignmentLine(u);
    const auto read = SpeechToolTest::AlignmentLines(line + "\n");
    ASSERT_EQ(read.size(), 1u) << line;
    EXPECT_EQ(read[0].first, u.first);
    EXPECT_EQ(read[0].last, u.last);
    EXPECT_EQ(read[0].unit, u.name);
  }
}

TEST(RecognisedSentence, MorasBecomeKanaAndPhonemesBetweenTheEndSilences) {
  const std::vector<Mora>& moras = Moras();
  auto wordOf = [&](const std::string& kana) {
    for (std::size_t i = 0; i < moras.size(); ++i)
      if (moras[i].kana == kana) return "m" + std::to_string(i);
    return std::string("?");
  };
  // Built as a recogniser path: sil at both ends, sp for a pause, and words named by a mora's
  // index.
  const std::vector<DecodedSegment> path = {
      {"sil", 0, 9, 0}, {wordOf("きょ"), 10, 20, 0}, {"sp", 21, 24, 0}, {wordOf("っ"), 25, 28, 0},
      {wordOf("と"), 29, 35, 0}, {wordOf("ん"), 36, 40, 0}, {"sil", 41, 60, 0},
  };
  const RecognisedSentence s = SentenceFromSegments(path);
  // sp adds nothing to either output; っ gives q and ん gives N in the phonemes.
  EXPECT_EQ(s.kana, "きょっとん");
  EXPECT_EQ(s.phonemes, "silB ky o q t o N silE");
  // An empty path still yields both end silences.
  EXPECT_EQ(SentenceFromSegments({}).phonemes, "silB silE");
}

}  // namespace
