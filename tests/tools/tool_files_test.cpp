/*
 * Tests the speech tools' file readers: grammar and dictionary files that together must give
 * exactly one sentence of phoneme units, the recording list, the model reference, configuration
 * tokens, and a wave reader that accepts only 16 kHz mono 16-bit PCM. Each test either parses a
 * string or writes bytes into a scratch folder, then compares the parsed result or expects
 * ToolError for input the readers refuse. ShippedSentence pairs a dictionary with the
 * segmentation.dfa found in the program folder, so those cases depend on VAD_BUILD_DIR, or on the
 * current folder when it is unset.
 */
#include "tools/speech/tool_files.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"
#include "tests/tools/speech_tool_support.h"

namespace {

using namespace SpeechTools;

// Reads the grammar from the program folder; a missing or unparsable grammar, or a dictionary that
// does not fit it, surfaces as a ToolError from the parsers or from SentencePhonemes.
std::vector<std::string> ShippedSentence(const std::string& dictionary) {
  const std::string grammar = ReadWholeFile(SpeechToolTest::ProgramFolder() + "segmentation.dfa");
  return SentencePhonemes(ParseLinearGrammar(grammar), ParseDictionary(dictionary));
}

TEST(GrammarDictionary, EditorsDictionaryForSilBAISilEGivesTheFourUnits) {
  // The editor writes a space before "a" although the left-out silB came
  // first, so two spaces follow [w_1].
  const std::string bytes = "0 [w_0] silB\n1 [w_1]  a i\n2 [w_2] silE\n";
  // The doubled space before "a" produces no empty unit, and silB and silE each become a unit of
  // their own, so the expected list has four entries.
  EXPECT_EQ(ShippedSentence(bytes), (std::vector<std::string>{"silB", "a", "i", "silE"}));
  const auto words = ParseDictionary(bytes);
  // The category number and the bracketed output symbol are kept, with the brackets stripped: "1
  // [w_1]  a i" gives category 1 and output "w_1".
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[1].category, 1);
  EXPECT_EQ(words[1].output, "w_1");

  // The dictionary lines are out of order, end in CR LF and include a blank line, yet the units
  // still come out silB first and silE last, so the grammar decides the order, not the line order.
  EXPECT_EQ(ShippedSentence("2 [w_2] silE\r\n0 [w_0] silB\r\n\r\n1 [w_1] ky o: t o\r\n"),
            (std::vector<std::string>{"silB", "ky", "o:", "t", "o", "silE"}));
}

TEST(GrammarDictionary, SentencesThatCannotBeFormedAreRefused) {
  // Four states with one transition each, ending in a state whose fourth field is 1. Each case
  // below either breaks that shape or leaves a category used by it without exactly one word.
  const std::string linear = "0 2 1 0 0\n1 1 2 0 0\n2 0 3 0 0\n3 -1 -1 1 0\n";
  struct Case {
    const char* what;
    std::string grammar;
    std::string dictionary;
  };
  // "no accepting state" has no line with 1 in the fourth field, "loop" leads state 0 back to
  // itself, and "branching grammar" gives state 0 two transitions.
  const Case cases[] = {
      {"two words in one category", linear, "0 [a] silB\n1 [b] a\n1 [c] i\n2 [d] silE\n"},
      {"a category without a word", linear, "0 [a] silB\n2 [d] silE\n"},
      {"no category number", linear, "x [a] silB\n"},
      {"branching grammar", "0 2 1 0 0\n0 1 2 0 0\n1 0 3 0 0\n2 0 3 0 0\n3 -1 -1 1 0\n", "0 [a] a\n1 [b] b\n2 [c] c\n"},
      {"no accepting state", "0 2 1 0 0\n1 1 2 0 0\n", "1 [b] a\n2 [c] i\n"},
      {"loop", "0 1 0 0 0\n", "1 [b] a\n"},
      {"not numbers", "zero two one\n", "0 [a] a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsing and sentence building both sit inside EXPECT_THROW, so a refusal from either step
    // passes; "not numbers" may already fail in ParseLinearGrammar.
    EXPECT_THROW(SentencePhonemes(ParseLinearGrammar(c.grammar), ParseDictionary(c.dictionary)), ToolError);
  }
}

TEST(FileList, NamesEveryRecordingWithOrWithoutLineEnds) {
  VadTest::ScratchFolder scratch;
  struct Case {
    std::string bytes;
    std::vector<std::string> files;
  };
  // A line is one whole path, spaces and quotes included; CR, LF and blank lines only separate
  // entries; an empty file gives an empty list, not an error.
  const Case cases[] = {
      {"/tmp/VAD-1/a b's \"c\".wav", {"/tmp/VAD-1/a b's \"c\".wav"}},
      {"/x/1.wav\r\n\r\n/x/2.wav\n", {"/x/1.wav", "/x/2.wav"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    VadTest::WriteFile(scratch / "list.txt", c.bytes);
    EXPECT_EQ(ReadFileList((scratch / "list.txt").string()), c.files);
  }
  // A list that cannot be opened is an error rather than an empty list.
  EXPECT_THROW(ReadFileList((scratch / "missing.txt").string()), ToolError);
}

TEST(ModelReference, NamesAFolderRelativeToItselfOrTheInstalledModel) {
  VadTest::ScratchFolder scratch;
  const std::string reference = (scratch / "model.binhmm").string();
  // Comment and blank lines are skipped and the first remaining line is trimmed of spaces and CR,
  // so "  my model  " names "my model" beside the reference file, while an absolute path is taken
  // as it stands.
  VadTest::WriteFile(reference, "# comment\n\n  my model  \r\n");
  EXPECT_EQ(ReadModelFolder(reference), (scratch / "my model").string());
  VadTest::WriteFile(reference, "/opt/model\n");
  EXPECT_EQ(ReadModelFolder(reference), "/opt/model");
  // The shipped reference resolves to the installed model folder, which must exist in the build.
  EXPECT_EQ(ReadModelFolder(SpeechToolTest::ProgramFolder() + "hmmdefs_monof_mix16_gid.binhmm"), DefaultModelFolder());
  EXPECT_TRUE(std::filesystem::is_directory(DefaultModelFolder()));
}

TEST(ConfigTokens, CommentsAndLineEndsAreNotOptions) {
  VadTest::ScratchFolder scratch;
  // "#" starts a comment even after an option on the same line, and tabs and CR LF only separate
  // tokens, so three tokens remain.
  VadTest::WriteFile(scratch / "a.jconf", "# settings\r\n-h model.binhmm  # the model\r\n\t-cutsilence\n");
  EXPECT_EQ(ReadConfigTokens((scratch / "a.jconf").string()),
            (std::vector<std::string>{"-h", "model.binhmm", "-cutsilence"}));
}

TEST(SpeechWave, ReadsOnly16kMonoPcm) {
  VadTest::ScratchFolder scratch;
  const std::string path = (scratch / "in.wav").string();
  // Read as signed little-endian 16-bit values, 0x0001, 0xFFFF and 0x8000 are 1, -1 and -32768.
  const std::string samples = VadTest::Le16(1) + VadTest::Le16(0xFFFF) + VadTest::Le16(0x8000);
  const std::string format = VadTest::Chunk("fmt ", VadTest::FormatBody(1, 16000, 16));

  // A LIST chunk ahead of "fmt " is skipped.
  VadTest::WriteFile(path, VadTest::Riff(VadTest::Chunk("LIST", "junk") + format + VadTest::Chunk("data", samples)));
  EXPECT_EQ(ReadSpeechWave(path), (std::vector<std::int16_t>{1, -1, -32768}));
  // A data chunk that claims more than the file holds gives what is there.
  VadTest::WriteFile(path, VadTest::Riff(format + VadTest::Chunk("data", samples + "\x05", 1000, false)));
  // The seven bytes actually present hold three whole samples, and the odd trailing byte is
  // dropped.
  EXPECT_EQ(ReadSpeechWave(path), (std::vector<std::int16_t>{1, -1, -32768}));

  // In order, these are: empty, not RIFF, 44100 Hz, two channels, 8 bits, the 32-bit format, data
  // before "fmt ", no data chunk, and a format body that is too short.
  const std::string refused[] = {
      "",
      "not a wave file at all",
      VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, 44100, 16)) + VadTest::Chunk("data", samples)),
      VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(2, 16000, 16)) + VadTest::Chunk("data", samples)),
      VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, 16000, 8)) + VadTest::Chunk("data", samples)),
      VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, 16000, 32, {}, 3)) + VadTest::Chunk("data", samples)),
      VadTest::Riff(VadTest::Chunk("data", samples) + format),
      VadTest::Riff(format),
      VadTest::Riff(VadTest::Chunk("fmt ", "short")),
  };
  for (const std::string& bytes : refused) {
    VadTest::WriteFile(path, bytes);
    // The byte count shows which case failed, since the bytes themselves may not print.
    EXPECT_THROW(ReadSpeechWave(path), ToolError) << bytes.size() << " bytes";
  }
  EXPECT_THROW(ReadSpeechWave((scratch / "missing.wav").string()), ToolError);
}

}  // namespace
