// A recording of arbitrary bytes opened the whole way the editor opens one
// (recovery, format, working copy, the two models, the player), without
// windows as vad_marks does: it must end, and write no more than a working
// copy of the frames the file can hold at the rate its header gives,
// whatever sizes, rates and channel counts the header claims. What the open
// leaves in the temporary folder goes when the document lets go of it.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/wave_format_converter.h"
#include "document/conversion_folder.h"
#include "document/message_box.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/riff_wave_reader.h"

namespace {

std::string g_folder;

// Bytes this process has handed to write calls, all threads.
std::int64_t WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::int64_t value = 0;
  while (io >> field >> value)
    if (field == "wchar:") return value;
  __builtin_trap();
}

// Files left below `folder`.
std::size_t FilesBelow(const std::string& folder) {
  std::error_code error;
  std::size_t count = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_directory()) ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/fuzz_wave_open-XXXXXX";
  if (!::mkdtemp(pattern.data())) std::abort();
  g_folder = pattern;
  std::atexit([] { WideUse::DeleteFolderTree(g_folder, false); });
  ::mkdir((g_folder + "/tmp").c_str(), 0700);
  // Working copies and everything else an open puts in the temporary folder
  // stay in here.
  ::setenv("TMPDIR", (g_folder + "/tmp").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = g_folder + "/in.wav";
  {
    std::ofstream out(in, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) __builtin_trap();
  }
  // The rate the header gives, read apart from the open; a header that does
  // not read opens nothing, and may write nothing much.
  std::int64_t rate = 0;
  try {
    rate = RiffWave::ReadRiffWave(in).format.nSamplesPerSec;
  } catch (RiffWave::RiffWaveError) {
  }
  // Every frame is at least a byte: the file holds no more frames than bytes.
  const std::int64_t copyFrames = rate > 0 ? Wave::ScaleToRate(static_cast<std::int64_t>(size), 16000, rate) + 1 : 0;
  const std::int64_t bound = 2 * copyFrames + 64 * 1024;

  Dialog::CScopedMessageBoxFunction messages([](const std::string&, Dialog::MessageBoxButtons buttons) {
    return buttons == Dialog::MessageBoxButtons::Ok ? Dialog::MessageBoxAnswer::Ok : Dialog::MessageBoxAnswer::No;
  });
  // No file written by the open may pass the bound either: a write past it
  // raises SIGXFSZ, which the fuzzer reports, long before a header's 4 GiB
  // would be written.
  rlimit oldLimit{};
  ::getrlimit(RLIMIT_FSIZE, &oldLimit);
  rlimit limit = oldLimit;
  limit.rlim_cur = std::min<rlim_t>(static_cast<rlim_t>(bound), oldLimit.rlim_max);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) __builtin_trap();
  const std::int64_t before = WrittenBytes();
  {
    // No host: the conversion is waited for without a dialog.
    CVuruzeDoc doc;
    doc.GetPictures().SetPictureCachesEnabled(false);
    // The working model is the copy, or the file itself at the working rate.
    if (doc.OnOpenDocument(in) &&
        doc.GetWorkWave().GetFrameCount() > std::max<std::int64_t>(copyFrames, static_cast<std::int64_t>(size))) {
      __builtin_trap();
    }
  }
  if (WrittenBytes() - before > bound) __builtin_trap();
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  // The document's end deleted its working copy.
  if (FilesBelow(g_folder + "/tmp/" + CConversionFolder::kFolderName) != 0) __builtin_trap();
  return 0;
}
