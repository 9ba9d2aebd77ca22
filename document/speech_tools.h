#pragma once
// What the editor hands to the speech tools and reads back from them: the
// two command lines, the file list and the grammar dictionary, the
// recogniser's result files and the aligner's alignment lines, and the
// times the marks of a segmentation go to. Toolkit-free; the runs
// themselves are in the view (vuruze_view_speech.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SpeechTools {

// The programs and their files, beside the editor's executable.
inline constexpr const char* kAlignerProgram = "julius";
inline constexpr const char* kRecogniserProgram = "Recognition";
inline constexpr const char* kAcousticModel = "hmmdefs_monof_mix16_gid.binhmm";
inline constexpr const char* kGrammar = "segmentation.dfa";
inline constexpr const char* kMainConfiguration = "main.jconf";
inline constexpr const char* kModelConfiguration = "am-gmm.jconf";

// The recogniser's result files in the temporary folder.
std::string SentenceFileName(int number);
std::string PhonemeFileName(int number);

// One command line: the arguments as the program receives them, and the
// same written out as one line (for the error dialog).
struct CommandLine {
  std::vector<std::string> arguments;
  std::string text;
};

// `pattern` with every "%1" .. "%9" replaced by values[n - 1] in one pass,
// so a value that itself holds "%2" stays as it is. A placeholder without a
// value, and every other '%', are kept.
std::string SubstitutePlaceholders(std::string_view pattern, const std::vector<std::string>& values);

// The command lines; `programFolder` ends in '/'.
CommandLine RecogniserCommandLine(const std::string& programFolder, const std::string& fileList);
CommandLine AlignerCommandLine(const std::string& programFolder, const std::string& dictionary,
                               const std::string& fileList);

// The phoneme sequence trimmed and split at spaces (no empty tokens).
std::vector<std::string> SplitPhonemes(std::string_view phonemes);
// Whether the sequence names a phoneme to align: a token other than silB
// and silE. Without one the aligner could only put silB and silE over the
// whole recording.
bool HasPhonemes(std::string_view phonemes);
// The three-word grammar dictionary for the sequence: silB, the phonemes
// but silB and silE, silE; LF line ends.
std::string DictionaryText(std::string_view phonemes);

// The lines of a recogniser result file up to the first that contains
// "=== EndOfSentence ===" (not included); CR LF ends become LF. Empty when
// the file cannot be read.
std::vector<std::string> ReadLinesUntilEndOfSentence(const std::string& path);
// The lines joined, each followed by one space.
std::string JoinResultLines(const std::vector<std::string>& lines);

// One alignment line: "[ first last] score unit" from its first character.
struct AlignmentLine {
  std::uint64_t firstFrame = 0;  // of 10 ms; saturated at 2^64 - 1
  std::uint64_t lastFrame = 0;
  std::string unit;  // the rest of the line after the score and its spaces
};
// The line matched as the ECMAScript expression
// "\[ *(\d+) *(\d+)\] *[0-9.-]+ *(.*)$" would match it; no line end inside.
std::optional<AlignmentLine> MatchAlignmentLine(std::string_view line);

// The boundary times and unit names a segmentation applies.
struct Segmentation {
  std::vector<double> times;  // seconds
  std::vector<std::string> units;
  int alignedUnits = 0;  // how many came from alignment lines
};
// The time of a phoneme that starts at `frame`: 10 ms frames, shifted by
// 12.5 ms except the first.
double FrameStartTime(std::uint64_t frame);
// The time of the final mark of a recording of `frameCount` frames.
double FinalMarkTime(std::int64_t frameCount, std::uint32_t sampleRate);
// The aligner's output read line by line (LF ends, CR removed, empty lines
// skipped); the final mark of the recording is added with an empty name.
Segmentation ParseAlignerOutput(std::string_view output, std::int64_t frameCount, std::uint32_t sampleRate);

// The frame of a time, truncated toward zero and held to 0 .. frameCount.
std::int64_t TimeToFrame(double seconds, std::uint32_t sampleRate, std::int64_t frameCount);

}  // namespace SpeechTools
