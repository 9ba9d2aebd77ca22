// The WAVE reader on arbitrary bytes: it must end, stay within memory, and
// either raise a file-format error or give a model that a full save writes
// in exactly the predicted length and that reads back and saves again to
// the same bytes.

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "wavefile/file_stream.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/riff_wave_reader.h"
#include "wavefile/save_failure.h"

namespace {

std::string g_folder;

void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  WideUse::CFileStream out;
  if (!out.Open(path, "w")) __builtin_trap();
  if (size > 0 && out.Write(data, size) != size) __builtin_trap();
  if (!out.Close()) __builtin_trap();
}

std::string ReadAll(const std::string& path) {
  WideUse::CFileStream in;
  if (!in.Open(path, "r")) __builtin_trap();
  std::string bytes(static_cast<size_t>(in.GetSize()), '\0');
  if (in.Read(bytes) != bytes.size()) __builtin_trap();
  return bytes;
}

// Saves `model` to `path`; the file must be exactly as long as predicted.
std::string Save(RiffWave::CRiffWaveModel& model, const std::string& path) {
  const std::uint64_t predicted = model.GetFullSaveSize();
  WideUse::CFileStream out;
  if (!out.Open(path, "w")) __builtin_trap();
  try {
    model.SaveFull(out);
  } catch (const RiffWave::CSaveFailure&) {
    // A model just read from an unchanged file can give every byte.
    __builtin_trap();
  }
  if (!out.Close()) __builtin_trap();
  std::string bytes = ReadAll(path);
  if (bytes.size() != predicted) __builtin_trap();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/fuzz_wave_reader-XXXXXX";
  if (!::mkdtemp(pattern.data())) std::abort();
  g_folder = pattern;
  std::atexit([] { WideUse::DeleteFolderTree(g_folder, false); });
  // Anything a read or save might put in the temporary folder stays in here.
  ::setenv("TMPDIR", g_folder.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = g_folder + "/in.wav";
  const std::string first = g_folder + "/first.wav";
  const std::string second = g_folder + "/second.wav";
  WriteAll(in, data, size);
  try {
    RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(in);
    model.GetFrameCount();
    std::vector<RiffWave::CPositionedLabel> labels;
    model.GetPositionedLabels(labels);
    const std::string saved = Save(model, first);
    RiffWave::CRiffWaveModel again;
    try {
      again = RiffWave::ReadRiffWave(first);
    } catch (RiffWave::RiffWaveError) {
      __builtin_trap();  // a file we wrote must read
    }
    if (Save(again, second) != saved) __builtin_trap();
  } catch (RiffWave::RiffWaveError error) {
    if (RiffWave::GetEnglishErrorMessage(error) == nullptr) __builtin_trap();
  }
  return 0;
}
