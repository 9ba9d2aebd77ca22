/*
 * Builds command lines for an external recogniser and aligner, writes the aligner's dictionary
 * text and parses their output. Patterns are filled by SubstitutePlaceholders and split into
 * argument lists by MakeCommandLine, and phoneme strings go through SplitPhonemes. Each aligner
 * output line is matched by MatchAlignmentLine and becomes a time through FrameStartTime, and
 * FinalMarkTime closes the list. TimeToFrame maps a time back to a frame inside the recording.
 */
#include "document/speech_tools.h"

#include <cmath>
#include <fstream>
#include <limits>

namespace SpeechTools {

namespace {

constexpr std::string_view kRecogniserPattern = "-C \"%1\" -C \"%2\" -input rawfile -cutsilence -filelist \"%3\"";
constexpr std::string_view kAlignerPattern =
    "-h \"%1\" -dfa \"%2\" -v \"%3\" -palign -input rawfile -filelist \"%4\"";
constexpr std::string_view kEndOfSentence = "=== EndOfSentence ===";
constexpr double kFrameSeconds = 0.01;
constexpr double kFrameShiftSeconds = 0.0125;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The command line's words: the pattern split at spaces, each placeholder
// replaced and the quotes that enclose a whole word dropped. The patterns
// quote every placeholder, so a value with spaces stays one argument.
CommandLine MakeCommandLine(std::string_view pattern, const std::vector<std::string>& values) {
  CommandLine line;
  line.text = SubstitutePlaceholders(pattern, values);
  std::size_t start = 0;
  // The pattern is split at spaces rather than the substituted text, so a value containing spaces
  // stays one argument.
  while (start < pattern.size()) {
    std::size_t end = pattern.find(' ', start);
    if (end == std::string_view::npos) end = pattern.size();
    std::string_view word = pattern.substr(start, end - start);
    // Only quotes that enclose a whole word are dropped, so "%3" becomes the third value without
    // quotes.
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
    if (!word.empty()) line.arguments.push_back(SubstitutePlaceholders(word, values));
    start = end + 1;
  }
  return line;
}

std::uint64_t SaturatedDecimal(std::string_view digits) {
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Returns the maximum before value * 10 + digit would overflow; for example, twenty nines give
    // UINT64_MAX.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string SentenceFileName(int number) { return "sentence_" + std::to_string(number) + ".txt"; }
std::string PhonemeFileName(int number) { return "phseq_" + std::to_string(number) + ".txt"; }

std::string SubstitutePlaceholders(std::string_view pattern, const std::vector<std::string>& values) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // %1 to %9 take values[0] to values[8]. A placeholder with no value, or a % before anything
    // else, is copied as it is. Only one digit is read, so %12 gives the first value followed by
    // '2'.
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
      if (index < values.size()) {
        out += values[index];
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

CommandLine RecogniserCommandLine(const std::string& programFolder, const std::string& fileList) {
  return MakeCommandLine(kRecogniserPattern,
                         {programFolder + kMainConfiguration, programFolder + kModelConfiguration, fileList});
}

CommandLine AlignerCommandLine(const std::string& programFolder, const std::string& dictionary,
                               const std::string& fileList) {
  return MakeCommandLine(kAlignerPattern,
                         {programFolder + kAcousticModel, programFolder + kGrammar, dictionary, fileList});
}

std::vector<std::string> SplitPhonemes(std::string_view phonemes) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < phonemes.size()) {
    while (i < phonemes.size() && IsSpace(phonemes[i])) ++i;
    const std::size_t start = i;
    while (i < phonemes.size() && !IsSpace(phonemes[i])) ++i;
    if (i > start) tokens.emplace_back(phonemes.substr(start, i - start));
  }
  return tokens;
}

// Empty text, or text holding only silB and silE, has no phonemes.
bool HasPhonemes(std::string_view phonemes) {
  for (const std::string& token : SplitPhonemes(phonemes))
    if (token != "silB" && token != "silE") return true;
  return false;
}

// There are three numbered entries: silB, then the phonemes without silB or silE, then silE. For
// example, "silB a i silE" gives the middle line "1 [w_1] " followed by " a i".
std::string DictionaryText(std::string_view phonemes) {
  std::string text = "0 [w_0] silB\n1 [w_1] ";
  const std::vector<std::string> tokens = SplitPhonemes(phonemes);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "silB" || tokens[i] == "silE") continue;
    // The space goes by the token's place in the whole sequence, so a
    // leading silB that is left out still leaves its space behind.
    if (i != 0) text += ' ';
    text += tokens[i];
  }
  text += "\n2 [w_2] silE\n";
  return text;
}

// A file that cannot be opened gives no lines. The line holding the marker ends reading and is not
// returned.
std::vector<std::string> ReadLinesUntilEndOfSentence(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(kEndOfSentence) != std::string::npos) break;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string JoinResultLines(const std::vector<std::string>& lines) {
  std::string joined;
  // Every line, the last one included, is followed by one space.
  for (const std::string& line : lines) joined += line + ' ';
  return joined;
}

// Accepts "[first last] score unit". For example, "[ 12 34] -1.5 a" gives 12, 34 and "a"; "[1234]
// 0 a" gives 123 and 4; "[5] 0 a" has no second number and fails.
std::optional<AlignmentLine> MatchAlignmentLine(std::string_view line) {
  std::size_t i = 0;
  const auto skipSpaces = [&] {
    while (i < line.size() && line[i] == ' ') ++i;
  };
  const auto digitRun = [&] {
    const std::size_t start = i;
    while (i < line.size() && IsDigit(line[i])) ++i;
    return line.substr(start, i - start);
  };
  if (line.empty() || line[0] != '[') return std::nullopt;
  ++i;
  skipSpaces();
  std::string_view first = digitRun();
  if (first.empty()) return std::nullopt;
  std::string_view last;
  if (i < line.size() && line[i] == ' ') {
    skipSpaces();
    last = digitRun();
  } else if (first.size() >= 2) {
    // No space between them: the first group gives back its last digit.
    last = first.substr(first.size() - 1);
    first = first.substr(0, first.size() - 1);
  }
  if (last.empty() || i >= line.size() || line[i] != ']') return std::nullopt;
  ++i;
  skipSpaces();
  const std::size_t scoreStart = i;
  while (i < line.size() && (IsDigit(line[i]) || line[i] == '.' || line[i] == '-')) ++i;
  if (i == scoreStart) return std::nullopt;
  skipSpaces();
  // The unit is the rest of the line and may be empty.
  const std::string_view unit = line.substr(i);
  // '.' matches no line end.
  if (unit.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  return AlignmentLine{SaturatedDecimal(first), SaturatedDecimal(last), std::string(unit)};
}

double FrameStartTime(std::uint64_t frame) {
  const double t = static_cast<double>(frame) * kFrameSeconds;
  // Frame 0 starts at 0 and later frames add 0.0125 s; for example, frame 3 gives 0.03 + 0.0125 =
  // 0.0425 s.
  return frame == 0 ? t : t + kFrameShiftSeconds;
}

double FinalMarkTime(std::int64_t frameCount, std::uint32_t sampleRate) {
  if (sampleRate == 0) return 0.0;
  const double d = static_cast<double>(frameCount) / sampleRate;
  // For example, 16000 frames at 16000 Hz give (1 - 0.0125) / 0.01 = 98.75, which truncates to 98
  // and yields 0.9925 s.
  const double frames = std::trunc((d - kFrameShiftSeconds) / kFrameSeconds);
  return frames * kFrameSeconds + kFrameShiftSeconds;
}

Segmentation ParseAlignerOutput(std::string_view output, std::int64_t frameCount, std::uint32_t sampleRate) {
  Segmentation result;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string line(output.substr(start, end - start));
    start = end + 1;
    // CRs are removed anywhere in the line, and lines that do not match are skipped.
    std::erase(line, '\r');
    if (line.empty()) continue;
    if (const std::optional<AlignmentLine> match = MatchAlignmentLine(line)) {
      result.times.push_back(FrameStartTime(match->firstFrame));
      result.units.push_back(match->unit);
      ++result.alignedUnits;
    }
  }
  // The closing mark has an empty unit, so times and units hold alignedUnits + 1 entries, even for
  // empty output.
  result.times.push_back(FinalMarkTime(frameCount, sampleRate));
  result.units.emplace_back();
  return result;
}

std::int64_t TimeToFrame(double seconds, std::uint32_t sampleRate, std::int64_t frameCount) {
  const double position = static_cast<double>(sampleRate) * seconds;
  // !(position > 0) is also true for NaN, which a plain < 0 test would let through.
  if (!(position > 0.0)) return 0;  // negative and NaN
  if (position >= static_cast<double>(frameCount)) return frameCount;
  // Between the two bounds the position is truncated toward zero.
  return static_cast<std::int64_t>(position);
}

}  // namespace SpeechTools
