/*
 * Reads the files the tools take: file lists, dictionaries, single-sentence grammars, engine
 * option files, model folder references and 16 kHz WAVE recordings. Every text reader splits the
 * file with Lines and Tokens. A sentence's phonemes come from ParseLinearGrammar's category
 * sequence passed to SentencePhonemes together with ParseDictionary's words. Any unreadable or
 * malformed input ends in a ToolError.
 */
#include "tools/speech/tool_files.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace SpeechTools {

namespace {

// Handles CRLF files by dropping a trailing carriage return. A last line without a newline is
// still kept, and empty lines are kept for the callers to skip.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream in(line);
  std::string token;
  while (in >> token) tokens.push_back(token);
  return tokens;
}

// The whole token must be consumed, so "12x" fails. Non-numbers and values out of int range throw
// inside stoi, and the catch turns that into false.
bool ParseInt(const std::string& token, int& value) {
  try {
    std::size_t used = 0;
    value = std::stoi(token, &used);
    return used == token.size();
  } catch (const std::exception&) {
    return false;
  }
}

// Little-endian: the bytes 10 27 00 00 (hex) give 0x2710 = 10000. p[3] is widened first so that
// shifting it by 24 cannot reach an int's sign bit.
std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw ToolError("cannot read " + path);
  return text.str();
}

std::vector<std::string> ReadFileList(const std::string& path) {
  std::vector<std::string> files;
  for (const std::string& line : Lines(ReadWholeFile(path)))
    if (line.find_first_not_of(" \t") != std::string::npos) files.push_back(line);
  return files;
}

std::vector<DictionaryWord> ParseDictionary(const std::string& text) {
  std::vector<DictionaryWord> words;
  int lineNumber = 0;
  for (const std::string& line : Lines(text)) {
    ++lineNumber;
    std::vector<std::string> tokens = Tokens(line);
    // Tokens never yields an empty token, so tokens[0][0] exists.
    if (tokens.empty() || tokens[0][0] == '#') continue;
    DictionaryWord word;
    if (!ParseInt(tokens[0], word.category) || word.category < 0)
      throw ToolError("dictionary line " + std::to_string(lineNumber) + ": no category number");
    std::size_t next = 1;
    // An optional "[...]" token gives the output text without its brackets; "[]" gives an empty
    // output.
    if (next < tokens.size() && tokens[next].front() == '[' && tokens[next].back() == ']') {
      word.output = tokens[next].substr(1, tokens[next].size() - 2);
      ++next;
    }
    // Every remaining token is a phoneme, so a word may have none.
    word.phonemes.assign(tokens.begin() + static_cast<std::ptrdiff_t>(next), tokens.end());
    words.push_back(std::move(word));
  }
  return words;
}

std::vector<int> ParseLinearGrammar(const std::string& text) {
  // Lines "state category next-state accept reserved"; the automaton reads
  // the sentence backwards from state 0.
  std::multimap<int, std::pair<int, int>> arcs;
  std::map<int, bool> accepting;
  int lineNumber = 0;
  for (const std::string& line : Lines(text)) {
    ++lineNumber;
    std::vector<std::string> tokens = Tokens(line);
    if (tokens.empty()) continue;
    int f[4];
    if (tokens.size() < 4 || !ParseInt(tokens[0], f[0]) || !ParseInt(tokens[1], f[1]) ||
        !ParseInt(tokens[2], f[2]) || !ParseInt(tokens[3], f[3]))
      throw ToolError("grammar line " + std::to_string(lineNumber) + ": expected four numbers");
    // Bit 0 of the fourth number marks the state as accepting.
    if (f[3] & 1) accepting[f[0]] = true;
    // A line with a negative category or next state only marks acceptance and adds no arc.
    if (f[1] >= 0 && f[2] >= 0) arcs.emplace(f[0], std::make_pair(f[1], f[2]));
  }
  std::vector<int> reversed;
  int state = 0;
  // Follows the only arc out of each state until an accepting state is reached. Lines "0 2 1 0 0",
  // "1 5 2 0 0" and "2 -1 -1 1 0" collect 2 and then 5 and return [5, 2].
  while (!accepting[state]) {
    if (arcs.count(state) != 1) throw ToolError("the grammar does not describe exactly one sentence");
    const auto [category, next] = arcs.find(state)->second;
    reversed.push_back(category);
    state = next;
    // A path longer than the number of arcs must revisit a state.
    if (reversed.size() > arcs.size()) throw ToolError("the grammar loops");
  }
  // The accepting end state must have no arc leading on, or the sentence could continue.
  if (arcs.count(state) != 0) throw ToolError("the grammar does not describe exactly one sentence");
  return {reversed.rbegin(), reversed.rend()};
}

// Each category must match exactly one dictionary word, and that word's phonemes are appended in
// sentence order.
std::vector<std::string> SentencePhonemes(const std::vector<int>& categories,
                                          const std::vector<DictionaryWord>& words) {
  std::vector<std::string> phonemes;
  for (int category : categories) {
    const DictionaryWord* found = nullptr;
    for (const DictionaryWord& w : words) {
      if (w.category != category) continue;
      if (found) throw ToolError("category " + std::to_string(category) + " has more than one word");
      found = &w;
    }
    if (!found) throw ToolError("category " + std::to_string(category) + " has no word");
    phonemes.insert(phonemes.end(), found->phonemes.begin(), found->phonemes.end());
  }
  return phonemes;
}

std::string DefaultModelFolder() { return VAD_SPEECH_MODEL_DIR; }

// A relative path is read against the referring file's folder: "a/ref.txt" with "model" gives
// "a/model".
std::string RelativeTo(const std::string& file, const std::string& path) {
  const std::filesystem::path p(path);
  if (p.is_absolute()) return path;
  return (std::filesystem::path(file).parent_path() / p).string();
}

// Uses the first line that is neither blank nor a '#' comment, trimmed of spaces and tabs; if
// there is none, the default folder is used.
std::string ReadModelFolder(const std::string& referencePath) {
  for (const std::string& line : Lines(ReadWholeFile(referencePath))) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    const auto last = line.find_last_not_of(" \t");
    return RelativeTo(referencePath, line.substr(first, last - first + 1));
  }
  return DefaultModelFolder();
}

std::vector<std::string> ReadConfigTokens(const std::string& path) {
  std::vector<std::string> tokens;
  for (std::string line : Lines(ReadWholeFile(path))) {
    // Everything from '#' to the end of the line is dropped, so a comment may follow options on
    // the same line.
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    for (std::string& t : Tokens(line)) tokens.push_back(std::move(t));
  }
  return tokens;
}

std::vector<std::int16_t> ReadSpeechWave(const std::string& path) { return ParseSpeechWave(ReadWholeFile(path), path); }

std::vector<std::int16_t> ParseSpeechWave(const std::string& bytes, const std::string& path) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
    throw ToolError(path + ": not a WAVE file");
  bool haveFormat = false;
  std::size_t at = 12;
  // Walks the chunks after the 12-byte RIFF header; each chunk has an 8-byte id and size header.
  while (at + 8 <= size) {
    const std::uint32_t chunkSize = Le32(p + at + 4);
    const std::size_t body = at + 8;
    // Limits a chunk to the bytes actually present, so a truncated data chunk yields the samples
    // it holds.
    const std::size_t available = std::min<std::size_t>(chunkSize, size - body);
    if (std::memcmp(p + at, "fmt ", 4) == 0) {
      if (available < 16) throw ToolError(path + ": damaged format chunk");
      std::uint16_t tag = Le16(p + body);
      // An extensible format (tag 0xFFFE) holds the real tag 24 bytes into its body.
      if (tag == 0xFFFE && available >= 26) tag = Le16(p + body + 24);
      // Checks, in this order, the PCM tag 1, one channel, a rate of 16000 and 16 bits per sample.
      if (tag != 1 || Le16(p + body + 2) != 1 || Le32(p + body + 4) != 16000 || Le16(p + body + 14) != 16)
        throw ToolError(path + ": the recording must be 16000 Hz, 16-bit, mono PCM");
      haveFormat = true;
    } else if (std::memcmp(p + at, "data", 4) == 0) {
      if (!haveFormat) throw ToolError(path + ": data before the format chunk");
      // A trailing odd byte is dropped.
      std::vector<std::int16_t> samples(available / 2);
      for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(Le16(p + body + 2 * i));
      return samples;
    }
    if (chunkSize > size - body) break;
    // Chunk bodies are padded to an even size: a chunk of 15 bytes puts the next header at body +
    // 16.
    at = body + chunkSize + (chunkSize & 1);
  }
  throw ToolError(path + ": no sound data");
}

}  // namespace SpeechTools
