// The recogniser. Command line:
//   Recognition -C main.jconf -C am-gmm.jconf -input rawfile -cutsilence -filelist LIST
// The configuration files hold further options; "-h MODEL" names the model
// reference (see ReadModelFolder), relative to the file that names it, and
// other options with their values go to the engine (pocketsphinx's names). For
// the n-th recording of LIST it writes the proposed moras as kana to
// "sentence_<n>.txt" and as phonemes (silB first, silE last) to
// "phseq_<n>.txt" in the user's temporary folder, both UTF-8 with one line.
// The proposal is a rough draft: the user corrects it before aligning.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "platform/file_io.h"
#include "tools/speech/decoder.h"
#include "tools/speech/grammar.h"
#include "tools/speech/recognition.h"
#include "tools/speech/tool_files.h"

using namespace SpeechTools;

namespace {

struct Settings {
  std::string modelReference;
  std::string fileList;
  std::vector<std::string> engineOptions;
};

// Options from the command line and, in their place, from each -C file.
void TakeOptions(const std::vector<std::string>& tokens, const std::string& base, Settings& settings, int depth) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& option = tokens[i];
    if (option == "-cutsilence") continue;  // the grammar lets silence lead and trail anyway
    if (i + 1 >= tokens.size()) throw ToolError(option + " needs a value");
    const std::string& value = tokens[++i];
    if (option == "-C") {
      if (depth > 8) throw ToolError("configuration files include each other");
      const std::string path = base.empty() ? value : RelativeTo(base, value);
      TakeOptions(ReadConfigTokens(path), path, settings, depth + 1);
    } else if (option == "-h") {
      settings.modelReference = base.empty() ? value : RelativeTo(base, value);
    } else if (option == "-filelist") {
      settings.fileList = base.empty() ? value : RelativeTo(base, value);
    } else if (option == "-input") {
      if (value != "rawfile") throw ToolError("only -input rawfile is supported");
    } else {
      // Anything else is the engine's; it refuses what it does not know.
      settings.engineOptions.push_back(option);
      settings.engineOptions.push_back(value);
    }
  }
}

void WriteResult(const std::string& folder, const std::string& name, const std::string& text) {
  // Written aside and renamed, so a reader never sees half a file. The
  // editor reads it at once and it is remade at each run: nothing is synced.
  Platform::CReplacementFile file;
  Platform::CReplacementFile::Options options;
  options.suffix = ".part";
  options.syncFile = false;
  options.syncFolder = false;
  if (!file.Create(folder + name, options)) throw ToolError("cannot write into " + folder);
  if (!file.Write(text) || !file.Commit()) throw ToolError("cannot write " + folder + name);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Settings settings;
    TakeOptions(std::vector<std::string>(argv + 1, argv + argc), "", settings, 0);
    if (settings.fileList.empty()) throw ToolError("missing option -filelist");
    const std::string model =
        settings.modelReference.empty() ? DefaultModelFolder() : ReadModelFolder(settings.modelReference);
    const std::vector<std::string> files = ReadFileList(settings.fileList);
    if (files.empty()) throw ToolError("the file list names no recording");
    const std::string folder = WideUse::GetTempFolder();
    if (folder.empty()) throw ToolError("no temporary folder");
    for (std::size_t n = 0; n < files.size(); ++n) {
      const Decoding decoding = Decode(model, MoraLoopGrammar(), ReadSpeechWave(files[n]), settings.engineOptions);
      const RecognisedSentence sentence = SentenceFromSegments(decoding.segments);
      const std::string number = std::to_string(n + 1);
      WriteResult(folder, "sentence_" + number + ".txt", sentence.kana + "\n");
      WriteResult(folder, "phseq_" + number + ".txt", sentence.phonemes + "\n");
      std::printf("input: %s\nsentence%s: %s\nphseq%s: %s\n", files[n].c_str(), number.c_str(),
                  sentence.kana.c_str(), number.c_str(), sentence.phonemes.c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "Recognition: %s\n", e.what());
    return 1;
  }
}
