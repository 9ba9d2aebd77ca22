#pragma once
// What the speech-tool tests share: recordings spoken by espeak-ng, the
// tools' command lines as the editor builds them, and the editor's reading of
// the aligner's output.

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/test_support.h"

namespace SpeechToolTest {

inline std::string BuildDir() {
  const char* dir = std::getenv("VAD_BUILD_DIR");
  return dir ? dir : ".";
}
inline std::string ProgramFolder() { return BuildDir() + "/"; }

// A 16000 Hz, 16-bit mono recording of `pieces` spoken one after another
// (each trimmed of its own silence; an empty piece is 0.3 s of silence),
// with `before` and `after` seconds of silence around them. `starts` gets the first sample of every piece and,
// last, the first sample of the trailing silence. False when espeak-ng or
// sox are missing or fail.
inline bool MakeSpokenRecording(const std::filesystem::path& folder, const std::vector<std::string>& pieces,
                                double before, double after, const std::filesystem::path& out,
                                std::vector<long>& starts) {
  // No dither anywhere ("-D"), so the same pieces always give the same recording.
  const std::vector<std::string> format = {"-r", "16000", "-c", "1", "-b", "16"};
  auto run = [](const std::vector<std::string>& argv) {
    const auto r = VadTest::RunTool(argv);
    return r && r->status == 0;
  };
  auto silence = [&](const std::string& name, double seconds) {
    std::vector<std::string> argv = {"sox", "-D", "-n"};
    argv.insert(argv.end(), format.begin(), format.end());
    argv.insert(argv.end(), {(folder / name).string(), "trim", "0", std::to_string(seconds)});
    return run(argv);
  };
  std::vector<std::string> concat = {"sox"};
  if (!silence("before.wav", before) || !silence("after.wav", after)) return false;
  concat.push_back((folder / "before.wav").string());
  long at = static_cast<long>(before * 16000 + 0.5);
  starts.clear();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].empty()) {
      const std::string pause = "pause" + std::to_string(i) + ".wav";
      if (!silence(pause, 0.3)) return false;
      starts.push_back(at);
      at += 4800;
      concat.push_back((folder / pause).string());
      continue;
    }
    const auto spoken = folder / ("spoken" + std::to_string(i) + ".wav");
    const auto trimmed = folder / ("piece" + std::to_string(i) + ".wav");
    if (!run({"espeak-ng", "-v", "ja", "-w", spoken.string(), pieces[i]})) return false;
    std::vector<std::string> argv = {"sox", "-D", spoken.string()};
    argv.insert(argv.end(), format.begin(), format.end());
    argv.insert(argv.end(), {trimmed.string(), "silence", "1", "0.01", "0.5%", "reverse", "silence", "1", "0.01",
                             "0.5%", "reverse"});
    if (!run(argv)) return false;
    const auto samples = VadTest::RunTool({"soxi", "-s", trimmed.string()});
    if (!samples || samples->status != 0) return false;
    starts.push_back(at);
    at += std::stol(samples->out);
    concat.push_back(trimmed.string());
  }
  starts.push_back(at);
  concat.push_back((folder / "after.wav").string());
  concat.push_back(out.string());
  return run(concat);
}

// The file list the editor writes: the recording's path, no line end.
inline std::filesystem::path WriteFileList(const std::filesystem::path& folder, const std::string& recording,
                                           const std::string& name = "1234.txt") {
  const auto list = folder / name;
  VadTest::WriteFile(list, recording);
  return list;
}

// The aligner's command line, placeholders filled in as the editor does.
inline std::vector<std::string> AlignerArguments(const std::string& dictionary, const std::string& fileList) {
  const std::string folder = ProgramFolder();
  return {"-h", folder + "hmmdefs_monof_mix16_gid.binhmm", "-dfa", folder + "segmentation.dfa", "-v", dictionary,
          "-palign", "-input", "rawfile", "-filelist", fileList};
}
inline std::vector<std::string> RecogniserArguments(const std::string& fileList) {
  const std::string folder = ProgramFolder();
  return {"-C", folder + "main.jconf", "-C", folder + "am-gmm.jconf", "-input", "rawfile", "-cutsilence",
          "-filelist", fileList};
}

inline Platform::ProcessResult RunTool(const std::string& name, const std::vector<std::string>& arguments) {
  Platform::ProcessOptions options;
  options.timeout = std::chrono::seconds(60);
  return Platform::RunProcessAndCapture(ProgramFolder() + name, arguments, options);
}

struct AlignmentLine {
  int first = 0;
  int last = 0;
  std::string unit;
};

// The lines of the output that the editor takes as alignment lines.
inline std::vector<AlignmentLine> AlignmentLines(const std::string& output) {
  static const std::regex line("\\[ *(\\d+) *(\\d+)\\] *[0-9.-]+ *(.*)$");
  std::vector<AlignmentLine> lines;
  std::size_t from = 0;
  while (from < output.size()) {
    std::size_t end = output.find('\n', from);
    if (end == std::string::npos) end = output.size();
    const std::string text = output.substr(from, end - from);
    std::smatch m;
    if (std::regex_search(text, m, line, std::regex_constants::match_continuous))
      lines.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3]});
    from = end + 1;
  }
  return lines;
}

}  // namespace SpeechToolTest
