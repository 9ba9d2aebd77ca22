// The forced aligner. Command line (all options required except -palign,
// which is the only mode there is):
//   julius -h MODEL -dfa GRAMMAR -v DICTIONARY -palign -input rawfile -filelist LIST
// MODEL names the acoustic model folder (see ReadModelFolder), GRAMMAR and
// DICTIONARY give the one sentence to align, LIST the 16000 Hz mono WAVE
// files. For each file it prints "[ first last] score unit" per unit in
// 10 ms frames, silB first and silE last, and ends with status 1 and a
// message when a file cannot be aligned.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/speech/alignment.h"
#include "tools/speech/decoder.h"
#include "tools/speech/grammar.h"
#include "tools/speech/refinement.h"
#include "tools/speech/tool_files.h"

using namespace SpeechTools;

namespace {

std::map<std::string, std::string> ParseArguments(int argc, char** argv) {
  static const std::vector<std::string> withValue = {"-h", "-dfa", "-v", "-input", "-filelist"};
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "-palign") continue;
    if (std::find(withValue.begin(), withValue.end(), option) == withValue.end())
      throw ToolError("unknown option " + option);
    if (i + 1 >= argc) throw ToolError(option + " needs a value");
    options[option] = argv[++i];
  }
  for (const std::string& option : withValue)
    if (!options.count(option)) throw ToolError("missing option " + option);
  if (options["-input"] != "rawfile") throw ToolError("only -input rawfile is supported");
  return options;
}

void AlignFile(const std::string& model, const std::vector<std::string>& units, const std::string& file) {
  const std::vector<std::int16_t> samples = ReadSpeechWave(file);
  const int frames = static_cast<int>(samples.size() / 160);
  if (MinimumFrames(units) > frames)
    throw ToolError("cannot align: " + std::to_string(units.size()) + " units need at least " +
                    std::to_string(MinimumFrames(units)) + " frames, the recording has " + std::to_string(frames));
  auto decode = [&](int first, int count, const std::vector<std::string>& piece, bool openEnd) {
    const auto from = samples.begin() + static_cast<std::ptrdiff_t>(first) * 160;
    // The last piece takes the samples after the last whole frame too.
    const auto to = first + count >= frames ? samples.end() : from + static_cast<std::ptrdiff_t>(count) * 160;
    const std::vector<std::int16_t> part(from, to);
    return Decode(model, AlignmentGrammar(piece, openEnd), part).segments;
  };
  std::vector<AlignedUnit> aligned = AlignInPieces(units, frames, decode);
  RefineBoundaries(aligned, samples);
  std::printf("=== begin forced alignment ===\n-- phoneme alignment --\n id: from  to    n_score    unit\n"
              " ----------------------------------------\n");
  for (const AlignedUnit& unit : aligned) std::printf("%s\n", FormatAlignmentLine(unit).c_str());
  std::printf("=== end forced alignment ===\n");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::map<std::string, std::string> options = ParseArguments(argc, argv);
    const std::string model = ReadModelFolder(options["-h"]);
    const std::vector<std::string> units = SentencePhonemes(ParseLinearGrammar(ReadWholeFile(options["-dfa"])),
                                                            ParseDictionary(ReadWholeFile(options["-v"])));
    if (units.empty()) throw ToolError("the dictionary gives no phonemes to align");
    const std::vector<std::string> files = ReadFileList(options["-filelist"]);
    if (files.empty()) throw ToolError("the file list names no recording");
    for (const std::string& file : files) {
      std::printf("input: %s\n", file.c_str());
      std::fflush(stdout);
      AlignFile(model, units, file);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "julius: %s\n", e.what());
    return 1;
  }
}
