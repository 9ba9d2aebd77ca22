/*
 * Tests the text helpers around the external speech aligner and recogniser. DictionaryText builds
 * a three-word dictionary from a phoneme list. MatchAlignmentLine parses one line of the aligner's
 * output, and ParseAlignerOutput turns the whole output into unit start times and a final mark.
 * TimeToFrame holds those times to the recording. Command-line builders, placeholder substitution
 * and result-file reading are also checked against canned input, with no aligner run.
 */
#include "document/speech_tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace SpeechTools;

TEST(SpeechTools, DictionaryLeavesOutSilencesButNotTheirSpaces) {
  // The expected text is always silB, then the phonemes with runs of whitespace collapsed to one
  // space and silence words dropped, then silE; the cases show which of a silence's spaces
  // survive.
  const struct {
    const char* phonemes;
    const char* middle;  // the second line after "1 [w_1] "
  } cases[] = {
      {"silB a i silE", " a i"},  // silB at position 0 is left out, its space stays
      {"a i", "a i"},
      {"  a   i  \t", "a i"},
      {"silE a silB k", " a k"},
      {"a silB i", "a i"},
      {"", ""},
      {"silB silE", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DictionaryText(c.phonemes),
              std::string("0 [w_0] silB\n1 [w_1] ") + c.middle + "\n2 [w_2] silE\n")
        << c.phonemes;
  EXPECT_EQ(DictionaryText("silB a i silE"), "0 [w_0] silB\n1 [w_1]  a i\n2 [w_2] silE\n");
}

// A line matches only from its first character: two bracketed unsigned frame numbers, then a
// score, then the unit. A first frame too large for 64 bits saturates at UINT64_MAX instead of
// failing.
TEST(SpeechTools, AlignmentLinesMatchAsTheExpressionDoes) {
  const struct {
    const char* line;
    bool matches;
    std::uint64_t first;
    std::uint64_t last;
    const char* unit;
  } cases[] = {
      {"[   0   12]  -25.123456  silB", true, 0, 12, "silB"},
      {"[  13   30] -20.1 a", true, 13, 30, "a"},
      {"[13 30]-2 a b ", true, 13, 30, "a b "},  // the unit is the rest as it stands
      {"[123]1 x", true, 12, 3, "x"},             // no space: the last digit is the second frame
      {"[1 2] 5", true, 1, 2, ""},
      {"[1 2] ...-", true, 1, 2, ""},
      {"[1 2] - -", true, 1, 2, "-"},
      {"[99999999999999999999999 1] 0 z", true, UINT64_MAX, 1, "z"},
      {" [1 2] 5 a", false, 0, 0, ""},  // from the first character only
      {"[1] 5 a", false, 0, 0, ""},
      {"[1 2 ] 5 a", false, 0, 0, ""},
      {"[ 1 2]", false, 0, 0, ""},
      {"[1 2] a", false, 0, 0, ""},  // no score
      {"[a 2] 5 a", false, 0, 0, ""},
      {"id: from  to    n_score    unit", false, 0, 0, ""},
      {"", false, 0, 0, ""},
  };
  // ASSERT stops the test at the first case whose match state is wrong, so the fields of a wrongly
  // absent match are never read.
  for (const auto& c : cases) {
    const std::optional<AlignmentLine> match = MatchAlignmentLine(c.line);
    ASSERT_EQ(match.has_value(), c.matches) << c.line;
    if (!match) continue;
    EXPECT_EQ(match->firstFrame, c.first) << c.line;
    EXPECT_EQ(match->lastFrame, c.last) << c.line;
    EXPECT_EQ(match->unit, c.unit) << c.line;
  }
}

// Units and times line up index for index, with an empty unit at the end for the final mark. The
// CRLF endings, blank line and header lines in the canned output are skipped.
TEST(SpeechTools, CannedAlignerOutputGivesTheUnitStartsAndTheFinalMark) {
  const std::string output =
      "input: /tmp/a.wav\r\n=== begin forced alignment ===\r\n-- phoneme alignment --\r\n"
      " id: from  to    n_score    unit\r\n ----------------------------------------\r\n"
      "[   0   12]  -25.3 silB\r\n\r\n[  13   99] -20.1 a\r\n=== end forced alignment ===";
  const Segmentation s = ParseAlignerOutput(output, 16000, 16000);
  EXPECT_EQ(s.alignedUnits, 2);
  EXPECT_EQ(s.units, (std::vector<std::string>{"silB", "a", ""}));
  ASSERT_EQ(s.times.size(), 3u);
  EXPECT_EQ(s.times[0], 0.0);
  // A unit's start is its first frame times 10 ms plus 12.5 ms: 13 gives 0.1425 s, which is frame
  // 2280 at 16 kHz.
  EXPECT_EQ(s.times[1], 13 * 0.01 + 0.0125);
  EXPECT_EQ(s.times[2], 98 * 0.01 + 0.0125);
  EXPECT_EQ(TimeToFrame(s.times[0], 16000, 16000), 0);
  EXPECT_EQ(TimeToFrame(s.times[1], 16000, 16000), 2280);
  EXPECT_EQ(TimeToFrame(s.times[2], 16000, 16000), 15879);  // not 15880

  // Output with no alignment lines still yields the empty final unit.
  const Segmentation none = ParseAlignerOutput("julius: cannot align\n", 16000, 16000);
  EXPECT_EQ(none.alignedUnits, 0);
  EXPECT_EQ(none.units, std::vector<std::string>{""});
}

TEST(SpeechTools, TimesAreHeldToTheRecording) {
  const struct {
    double seconds;
    std::int64_t frames;
    std::int64_t frame;
  } cases[] = {{-0.0025, 100, 0}, {0.5, 16000, 8000}, {2.0, 16000, 16000}, {1e30, 16000, 16000},
               {0.0125, 10, 10}};
  // Times are clamped to the range from 0 to the frame count: -0.0025 s gives 0, and 0.0125 s (200
  // frames) in a 10-frame recording gives 10.
  for (const auto& c : cases) EXPECT_EQ(TimeToFrame(c.seconds, 16000, c.frames), c.frame) << c.seconds;
  // A recording shorter than the shift: the final mark falls after its end
  // and is held to it.
  EXPECT_EQ(FinalMarkTime(100, 16000), 0.0125);
  EXPECT_EQ(TimeToFrame(FinalMarkTime(100, 16000), 16000, 100), 100);
  EXPECT_EQ(FinalMarkTime(0, 0), 0.0);
}

TEST(SpeechTools, CommandLinesReplaceEveryPlaceholderOnce) {
  // The folder holds quotes, a shell substitution, a placeholder and separators. It must reach the
  // argument list unchanged, and in the text it is only wrapped in double quotes.
  const std::string folder = "/a b/\"q\" $(x) %2;|&/";
  const CommandLine aligner = AlignerCommandLine(folder, "/t/1.dict", "/t/%1.txt");
  EXPECT_EQ(aligner.arguments,
            (std::vector<std::string>{"-h", folder + "hmmdefs_monof_mix16_gid.binhmm", "-dfa",
                                      folder + "segmentation.dfa", "-v", "/t/1.dict", "-palign", "-input",
                                      "rawfile", "-filelist", "/t/%1.txt"}));
  EXPECT_EQ(aligner.text, "-h \"" + folder + "hmmdefs_monof_mix16_gid.binhmm\" -dfa \"" + folder +
                              "segmentation.dfa\" -v \"/t/1.dict\" -palign -input rawfile -filelist \"/t/%1.txt\"");
  const CommandLine recogniser = RecogniserCommandLine("/p/", "/t/2.txt");
  EXPECT_EQ(recogniser.arguments,
            (std::vector<std::string>{"-C", "/p/main.jconf", "-C", "/p/am-gmm.jconf", "-input", "rawfile",
                                      "-cutsilence", "-filelist", "/t/2.txt"}));
  EXPECT_EQ(recogniser.text,
            "-C \"/p/main.jconf\" -C \"/p/am-gmm.jconf\" -input rawfile -cutsilence -filelist \"/t/2.txt\"");
  // Each placeholder is replaced once, from the list: %1 becomes the literal "%2", which is not
  // expanded again. %3 has no value, and %%, %0 and a trailing % are left as they are.
  EXPECT_EQ(SubstitutePlaceholders("%1-%2-%3-%%-%0-%", {"%2", "x"}), "%2-x-%3-%%-%0-%");
}

TEST(SpeechTools, ResultFilesAreReadUpToTheEndMarker) {
  VadTest::ScratchFolder scratch;
  const struct {
    const char* bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"あ い\nう\r\nえ\n=== EndOfSentence ===\nお\n", {"あ い", "う", "え"}},
      {"a\nxx=== EndOfSentence === yy\nb", {"a"}},
      {"silB a silE", {"silB a silE"}},
      {"", {}},
  };
  // Lines lose their LF or CRLF ending. Reading stops at the first line containing the end marker,
  // and text before the marker on that line is dropped.
  for (const auto& c : cases) {
    VadTest::WriteFile(scratch / "r.txt", c.bytes);
    EXPECT_EQ(ReadLinesUntilEndOfSentence((scratch / "r.txt").string()), c.lines) << c.bytes;
  }
  EXPECT_TRUE(ReadLinesUntilEndOfSentence((scratch / "missing.txt").string()).empty());
  // Each line is followed by a space, so the joined text ends in one.
  EXPECT_EQ(JoinResultLines({"あ い", "う", "え"}), "あ い う え ");
  EXPECT_EQ(SentenceFileName(1), "sentence_1.txt");
  EXPECT_EQ(PhonemeFileName(1), "phseq_1.txt");
}

}  // namespace
