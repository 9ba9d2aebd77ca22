/*
 * Runs the aligner program on speech synthesised piece by piece, whose true piece starts are
 * known, and on broken inputs. A fixture builds one recording per test. Its Align method writes a
 * three-word dictionary (silB, the phonemes, silE) and runs the tool on a file list that names the
 * recording. The output is parsed into alignment lines, so each test can check unit names, order
 * and frame times. Tests skip when espeak-ng or sox is missing. The failure tests expect exit code
 * 1, a message that names the cause, and no alignment lines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tests/support/scoped_env.h"
#include "tests/tools/speech_tool_support.h"

namespace {

using namespace SpeechToolTest;

// Units of the editor's output, pauses left out, in order.
std::vector<AlignmentLine> WithoutPauses(const std::vector<AlignmentLine>& lines) {
  // Drops only the sp units, so that indices line up with the dictionary's phonemes wherever the
  // aligner inserted pauses.
  std::vector<AlignmentLine> units;
  for (const AlignmentLine& l : lines)
    if (l.unit != "sp") units.push_back(l);
  return units;
}

std::string Dictionary(const std::string& phonemes) {
  // Word ids 0 to 2: each end silence is a word of its own, and the phonemes form one word
  // separated by single spaces. For example, "a i" gives the line "1 [w_1] a i".
  return "0 [w_0] silB\n1 [w_1] " + phonemes + "\n2 [w_2] silE\n";
}

// A recording of か しゃ ま な い と spoken piece by piece, so the first
// phoneme of every piece starts where the piece does.
class SpokenRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name holds a space, quotes and a dollar sign, so the path must reach the tool intact
    // through the file list.
    recording = (scratch / "spoken recording 'one' $x.wav").string();
    // starts receives the sample offsets of the pieces; starts[6] is read as the end of the last
    // piece, where silE begins.
    if (!MakeSpokenRecording(scratch.Path(), {"か", "しゃ", "ま", "な", "い", "と"}, 0.3, 0.25, recording, starts))
      GTEST_SKIP() << "espeak-ng or sox missing";
  }
  Platform::ProcessResult Align(const std::string& phonemes) {
    // Each call overwrites the same dictionary file, so one recording can be aligned against
    // several sequences in turn.
    VadTest::WriteFile(scratch / "5678.dict", Dictionary(phonemes));
    return RunTool("julius", AlignerArguments((scratch / "5678.dict").string(),
                                              WriteFileList(scratch.Path(), recording).string()));
  }
  VadTest::ScratchFolder scratch;
  std::string recording;
  std::vector<long> starts;
};

TEST_F(SpokenRecording, EveryPhonemeLandsNearItsTrueStart) {
  const std::vector<std::string> phonemes = {"k", "a", "sh", "a", "m", "a", "n", "a", "i", "t", "o"};
  // Which phoneme begins each piece, and the piece-end that starts silE.
  const std::vector<std::size_t> pieceFirst = {0, 2, 4, 6, 8, 9, 11};
  // For example, piece 1 (しゃ) begins with sh at index 2. The value 11 is one past the last
  // phoneme, so pieceFirst[6] + 1 is unit 12, which is silE.
  const auto result = Align("k a sh a m a n a i t o");
  ASSERT_TRUE(result.Succeeded()) << result.output;

  const auto units = WithoutPauses(AlignmentLines(result.output));
  // There are two more units than phonemes: silB and silE. Any other count means a non-pause unit
  // was added or dropped.
  ASSERT_EQ(units.size(), phonemes.size() + 2) << result.output;
  EXPECT_EQ(units.front().unit, "silB");
  EXPECT_EQ(units.front().first, 0);
  EXPECT_EQ(units.back().unit, "silE");
  for (std::size_t i = 0; i < phonemes.size(); ++i) EXPECT_EQ(units[i + 1].unit, phonemes[i]);
  // Starts must strictly increase, so every unit holds at least one frame and the dictionary's
  // order is kept.
  for (std::size_t i = 1; i < units.size(); ++i) EXPECT_GT(units[i].first, units[i - 1].first);

  // The recording divided equally among the units: the baseline a useless
  // aligner would reach. Times in frames, as the editor reads them.
  const double frames = units.back().last + 1.0;
  // frames is silE's last frame plus one. That equals the recording's length in frames, because
  // the units are contiguous from frame 0.
  const double unitCount = static_cast<double>(phonemes.size() + 2);
  double alignerError = 0, baselineError = 0;
  for (std::size_t p = 0; p < pieceFirst.size(); ++p) {
    const std::size_t unit = pieceFirst[p] + 1;  // silB comes first
    // Converts samples to frames: 160 samples make one 10 ms frame at 16000 Hz, so a piece
    // starting at sample 4800 is frame 30.
    const double truth = starts[p] / 160.0;
    // The editor reads a frame's time as its start plus 12.5 ms, hence the 1.25-frame offset: a
    // first frame of 30 reads as 31.25.
    const double read = units[unit].first + 1.25;
    // This is the same unit's start under equal division. With 13 units over 200 frames, unit 1
    // would start at 200 × 1 / 13 ≈ 15.4.
    const double equal = frames * static_cast<double>(unit) / unitCount;
    SCOPED_TRACE("piece " + std::to_string(p) + " unit " + units[unit].unit);
    // A stop after silence may take some of the silence as its closure.
    EXPECT_NEAR(read, truth, 5.0);  // 50 ms
    alignerError += std::abs(read - truth);
    baselineError += std::abs(equal - truth);
  }
  const double count = static_cast<double>(pieceFirst.size());
  // The test needs both a mean error of at most 2 frames and a total error under half the
  // baseline's, so the aligner must beat equal division by a factor of two.
  EXPECT_LE(alignerError / count, 2.0) << result.output;  // 20 ms on average
  EXPECT_LT(alignerError, baselineError / 2) << result.output;
}

TEST(AlignerProgram, APauseInsideComesOutAsSpAndTheNextUnitStartsAfterIt) {
  VadTest::ScratchFolder scratch;
  const std::string recording = (scratch / "paused.wav").string();
  std::vector<long> starts;
  // The empty middle piece is a stretch without speech between さく and らの.
  if (!MakeSpokenRecording(scratch.Path(), {"さく", "", "らの"}, 0.3, 0.25, recording, starts))
    GTEST_SKIP() << "espeak-ng or sox missing";
  VadTest::WriteFile(scratch / "d.dict", Dictionary("s a k u r a n o"));
  const auto result = RunTool("julius", AlignerArguments((scratch / "d.dict").string(),
                                                         WriteFileList(scratch.Path(), recording).string()));
  ASSERT_TRUE(result.Succeeded()) << result.output;
  const auto lines = AlignmentLines(result.output);
  std::vector<std::string> names;
  for (const AlignmentLine& l : lines) names.push_back(l.unit);
  // The pause is not filtered here: sp must appear exactly once, as the sixth unit, between u and
  // r.
  ASSERT_EQ(names, (std::vector<std::string>{"silB", "s", "a", "k", "u", "sp", "r", "a", "n", "o", "silE"}))
      << result.output;
  // sp (index 5) must start near the pause's start and r (index 6) near the third piece's start,
  // each within 5 frames.
  EXPECT_NEAR(lines[5].first, starts[1] / 160.0, 5.0) << result.output;
  EXPECT_NEAR(lines[6].first, starts[2] / 160.0, 5.0) << result.output;  // r may take some silence
}

TEST(AlignerProgram, TheEditorsDictionaryBytesForSilBAISilEAlignAsFourUnits) {
  VadTest::ScratchFolder scratch;
  const std::string recording = (scratch / "ai.wav").string();
  std::vector<long> starts;
  if (!MakeSpokenRecording(scratch.Path(), {"あ", "い"}, 0.3, 0.3, recording, starts))
    GTEST_SKIP() << "espeak-ng or sox missing";
  // The editor writes two spaces after the word id. They must not produce an empty unit, so
  // exactly four lines come out.
  VadTest::WriteFile(scratch / "9.dict", "0 [w_0] silB\n1 [w_1]  a i\n2 [w_2] silE\n");
  const auto result = RunTool("julius", AlignerArguments((scratch / "9.dict").string(),
                                                         WriteFileList(scratch.Path(), recording).string()));
  ASSERT_TRUE(result.Succeeded()) << result.output;
  const auto lines = AlignmentLines(result.output);
  ASSERT_EQ(lines.size(), 4u) << result.output;
  const char* names[] = {"silB", "a", "i", "silE"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].unit, names[i]);
    // The tolerance is 3 frames, or 30 ms. silB is expected at frame 0, and a and i at their
    // pieces' starts.
    EXPECT_NEAR(lines[i].first, i == 0 ? 0.0 : starts[i - 1] / 160.0, 3.0) << result.output;
    if (i > 0) {
      // Units must be contiguous: no frame lies between one unit's last frame and the next unit's
      // first.
      EXPECT_EQ(lines[i].first, lines[i - 1].last + 1);
    }
  }
}

TEST_F(SpokenRecording, SequenceTooLongForTheAudioFails) {
  std::string many;
  // This gives 120 phonemes against a recording of six short pieces.
  for (int i = 0; i < 60; ++i) many += "ky o: ";
  const auto result = Align(many);
  // The tool must exit normally with code 1 rather than end any other way, and print no partial
  // alignment.
  EXPECT_EQ(result.outcome, Platform::ProcessOutcome::Exited);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(AlignmentLines(result.output).empty()) << result.output;
  EXPECT_NE(result.output.find("cannot align"), std::string::npos) << result.output;
}

TEST_F(SpokenRecording, UnknownPhonemeFailsWithItsName) {
  const auto result = Align("k a xx a");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(AlignmentLines(result.output).empty());
  // The message must quote the unknown phoneme.
  EXPECT_NE(result.output.find("\"xx\""), std::string::npos) << result.output;
}

TEST(AlignerProgram, BadInputsExitNonZeroWithAMessage) {
  VadTest::ScratchFolder scratch;
  const std::string dict = (scratch / "d.dict").string();
  VadTest::WriteFile(dict, Dictionary("a i"));
  const std::string wave44 = (scratch / "cd.wav").string();
  // sox -n with trim 0 1 writes one second of silence, here at 44100 Hz. The aligner must refuse
  // it and name the 16000 Hz it needs.
  ASSERT_TRUE(VadTest::RunTool({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wave44, "trim", "0", "1"}));
  const std::string list44 = WriteFileList(scratch.Path(), wave44).string();

  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;
  };
  std::vector<std::string> noGrammar = AlignerArguments(dict, list44);
  // The fourth argument is the grammar path; it is pointed at a file that does not exist.
  noGrammar[3] = (scratch / "none.dfa").string();
  const std::string wave16 = (scratch / "quiet.wav").string();
  // A valid 16000 Hz recording, so that in the model case only the model is wrong.
  ASSERT_TRUE(VadTest::RunTool({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", wave16, "trim", "0", "1"}));
  VadTest::WriteFile(scratch / "model.binhmm", "no such model folder\n");
  std::vector<std::string> noModel = AlignerArguments(dict, WriteFileList(scratch.Path(), wave16, "5.txt").string());
  // The second argument is pointed at a plain file. The expected message is that file's own text,
  // so the output must carry it.
  noModel[1] = (scratch / "model.binhmm").string();
  const Case cases[] = {
      {"recording of the wrong rate", AlignerArguments(dict, list44), "16000 Hz"},
      {"missing file list", AlignerArguments(dict, (scratch / "none.txt").string()), "none.txt"},
      {"missing dictionary", AlignerArguments((scratch / "none.dict").string(), list44), "none.dict"},
      {"missing grammar", noGrammar, "none.dfa"},
      {"model folder without a model", noModel, "no such model folder"},
      {"unknown option", {"-x"}, "-x"},
      {"no options", {}, "missing option"},
  };
  // In every case the tool must exit normally with code 1, print its message somewhere in the
  // output, and print no alignment lines.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = RunTool("julius", c.arguments);
    EXPECT_EQ(result.outcome, Platform::ProcessOutcome::Exited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_TRUE(AlignmentLines(result.output).empty());
  }
}

}  // namespace
