/*
 * Runs the recogniser program on synthesised speech and on broken inputs. It writes sentence_1.txt
 * and phseq_1.txt into VAD-<uid> under TMPDIR, which the tests point into a scratch folder. The
 * success test checks four things about the phoneme sequence: silB and silE frame it, the phone
 * map knows every phoneme, it spells the same moras as the kana sentence, and it aligns when
 * handed to the aligner as the editor would. The failure test expects exit code 1, a message
 * naming the cause, and no sentence file.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/scoped_env.h"
#include "tests/tools/speech_tool_support.h"
#include "tools/speech/phone_map.h"

namespace {

using namespace SpeechToolTest;

// Splits on any whitespace, so a trailing newline or doubled spaces add no empty tokens.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

TEST(RecogniserProgram, WritesASentenceAndAPhonemeSequenceTheAlignerAccepts) {
  VadTest::ScratchFolder scratch;
  // Quotes in the name check that the path survives the file list intact.
  const std::string recording = (scratch / "speech \"1\".wav").string();
  std::vector<long> starts;
  if (!MakeSpokenRecording(scratch.Path(), {"こんにちは"}, 0.2, 0.2, recording, starts))
    GTEST_SKIP() << "espeak-ng or sox missing";
  // The results go to the user's temporary folder, which follows TMPDIR.
  VadTest::ScopedEnv tmp("TMPDIR", scratch.Path().c_str());
  // The trailing slash lets file names be appended directly.
  const std::string results = (scratch / ("VAD-" + std::to_string(::getuid()))).string() + "/";
  const std::string list = WriteFileList(scratch.Path(), recording).string();

  const auto result = RunTool("Recognition", RecogniserArguments(list));
  ASSERT_TRUE(result.Succeeded()) << result.output;
  const std::string sentence = VadTest::ReadFile(results + "sentence_1.txt");
  const std::string phonemes = VadTest::ReadFile(results + "phseq_1.txt");
  ASSERT_FALSE(sentence.empty());
  ASSERT_FALSE(phonemes.empty());
  // The sentence ends with a newline; Words drops the phoneme file's newline.
  EXPECT_EQ(sentence.back(), '\n');

  // silB, at least a few moras' phonemes, silE; every one known to the aligner.
  const std::vector<std::string> tokens = Words(phonemes);
  // At least silB, silE and three phonemes between them.
  ASSERT_GE(tokens.size(), 5u) << phonemes;
  EXPECT_EQ(tokens.front(), "silB");
  EXPECT_EQ(tokens.back(), "silE");
  for (const std::string& t : tokens) EXPECT_FALSE(SpeechTools::PhonesFor(t).empty()) << t;

  // The kana spell the same moras as the phonemes.
  std::string spelled;
  // Parses the tokens between silB and silE greedily. At position i, the first mora in table order
  // whose phonemes match there wins. The + 1 stops a match from running onto silE; for tokens
  // "silB k o silE", i runs from 1 and stops at 3.
  for (std::size_t i = 1; i + 1 < tokens.size();) {
    bool found = false;
    for (const SpeechTools::Mora& m : SpeechTools::Moras()) {
      if (i + m.phonemes.size() + 1 > tokens.size()) continue;
      if (std::equal(m.phonemes.begin(), m.phonemes.end(), tokens.begin() + static_cast<long>(i))) {
        spelled += m.kana;
        i += m.phonemes.size();
        found = true;
        break;
      }
    }
    // A phoneme run that no mora explains fails the test instead of being skipped.
    ASSERT_TRUE(found) << phonemes;
  }
  // The kana sentence must equal the parsed moras plus the final newline.
  EXPECT_EQ(sentence, spelled + "\n");

  // The draft goes straight into the aligner, as the editor hands it on.
  std::string middle;
  // Only the middle phonemes, single-spaced, go into word 1; the dictionary supplies silB and
  // silE.
  for (std::size_t i = 1; i + 1 < tokens.size(); ++i) middle += (middle.empty() ? "" : " ") + tokens[i];
  VadTest::WriteFile(scratch / "draft.dict", "0 [w_0] silB\n1 [w_1] " + middle + "\n2 [w_2] silE\n");
  const auto aligned = RunTool("julius", AlignerArguments((scratch / "draft.dict").string(), list));
  ASSERT_TRUE(aligned.Succeeded()) << aligned.output;
  // At least one line per token, because the aligner may add sp lines for pauses.
  EXPECT_GE(AlignmentLines(aligned.output).size(), tokens.size());
}

TEST(RecogniserProgram, MissingConfigurationOrRecordingFails) {
  VadTest::ScratchFolder scratch;
  VadTest::ScopedEnv tmp("TMPDIR", scratch.Path().c_str());
  // The list names a recording that does not exist, which the third case uses.
  const std::string list = WriteFileList(scratch.Path(), (scratch / "none.wav").string()).string();
  std::vector<std::string> noConfig = RecogniserArguments(list);
  noConfig[1] = (scratch / "none.jconf").string();
  // A configuration file with an unknown setting; the message must name that setting.
  VadTest::WriteFile(scratch / "odd.jconf", "-no-such-setting 1\n");
  const std::string quiet = (scratch / "quiet.wav").string();
  // A valid recording, so the odd configuration is the only fault in that case.
  ASSERT_TRUE(VadTest::RunTool({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", quiet, "trim", "0", "1"}));
  std::vector<std::string> oddConfig = RecogniserArguments(WriteFileList(scratch.Path(), quiet, "2.txt").string());
  oddConfig[1] = (scratch / "odd.jconf").string();
  for (const auto& [arguments, message] : {std::pair{noConfig, std::string("none.jconf")},
                                           std::pair{oddConfig, std::string("-no-such-setting")},
                                           std::pair{RecogniserArguments(list), std::string("none.wav")}}) {
    SCOPED_TRACE(message);
    const auto result = RunTool("Recognition", arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
  }
  // No failing case may leave a sentence file in the results folder.
  EXPECT_FALSE(std::filesystem::exists(scratch / ("VAD-" + std::to_string(::getuid())) / "sentence_1.txt"));
}

}  // namespace
