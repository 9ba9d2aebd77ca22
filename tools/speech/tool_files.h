#pragma once
// The files our speech tools read: the file list, the grammar (a finite
// automaton over word categories) with its dictionary, the model reference
// and the configuration files. A file that cannot be read or makes no sense
// throws ToolError with a message for the user.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpeechTools {

class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole file; throws when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// The recordings a file list names, one path a line (CR LF or LF, the last
// line end optional); blank lines are skipped.
std::vector<std::string> ReadFileList(const std::string& path);

// One word of the grammar dictionary: its category, its output text and its
// phonemes.
struct DictionaryWord {
  int category = 0;
  std::string output;
  std::vector<std::string> phonemes;
};
std::vector<DictionaryWord> ParseDictionary(const std::string& text);

// The categories of the one sentence a reversed automaton accepts, in
// sentence order. Throws when the automaton allows no sentence or more than
// one.
std::vector<int> ParseLinearGrammar(const std::string& text);

// The phoneme sequence of the sentence: each category's single word in turn.
std::vector<std::string> SentencePhonemes(const std::vector<int>& categories,
                                          const std::vector<DictionaryWord>& words);

// The model folder a model reference file names: its first line that is not
// blank or a '#' comment, relative to the file's folder; the engine's
// installed model when there is none.
std::string ReadModelFolder(const std::string& referencePath);
std::string DefaultModelFolder();

// The options of a configuration file: whitespace-separated tokens, '#' to
// the end of a line is a comment.
std::vector<std::string> ReadConfigTokens(const std::string& path);

// `path` resolved against the folder of `file` when relative.
std::string RelativeTo(const std::string& file, const std::string& path);

// The samples of a 16000 Hz, 16-bit, mono PCM WAVE file, or of its bytes
// (`name` goes into the messages).
std::vector<std::int16_t> ReadSpeechWave(const std::string& path);
std::vector<std::int16_t> ParseSpeechWave(const std::string& bytes, const std::string& name);

}  // namespace SpeechTools
