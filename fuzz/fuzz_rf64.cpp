// The RF64 chunk-object model over arbitrary files: reading must end, stay
// inside the file and keep memory bounded; saving what was read, and reading
// that again, must not fault. Inputs that start with '[' are also taken as
// property descriptions.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/sector_file.h"
#include "wavefile/raw_wave_packet.h"
#include "wavefile/rf64_saucer.h"

namespace {

// An in-memory file reachable by path, reused across runs.
struct MemoryFile {
  explicit MemoryFile(const char* name) : fd(memfd_create(name, MFD_CLOEXEC)) {
    if (fd < 0) __builtin_trap();
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void Fill(const std::uint8_t* data, std::size_t size) const {
    if (ftruncate(fd, 0) != 0) __builtin_trap();
    if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) __builtin_trap();
  }
  int fd;
  std::string path;
};

void Check(RF64::CRF64Saucer& saucer, std::int64_t fileSize) {
  if (saucer.GetObjects().size() > RF64::CRF64Saucer::kMaxObjects) __builtin_trap();
  if (auto* data = saucer.GetDataObject()) {
    if (data->GetSize() > fileSize) __builtin_trap();
    Wave::CRawWavePacket2 packet;
    if (data->GetFrameCount() > 0 && data->GetFile(0).IsOpen()) {
      data->ReadFrames(data->GetFile(0), packet, data->GetFrameCount() - 3, -1);
      if (packet.GetSize() > static_cast<std::uint64_t>(fileSize)) __builtin_trap();
    }
    data->SetReadPosition(data->GetFrameCount() / 2);
  }
  if (auto* format = saucer.GetFormatObject()) {
    format->IsPCM();
    format->GetChannels();
  }
}

void SaveAndReread(RF64::CRF64Saucer& saucer, const MemoryFile& output) {
  output.Fill(nullptr, 0);
  WideUse::CSectorFile file;
  if (!file.Open(output.path, WideUse::CSectorFile::kAccessWrite, 0,
                 WideUse::CSectorFile::Disposition::kOpenExisting, WideUse::CSectorFile::kFlagNormal))
    __builtin_trap();
  saucer.Save(file);
  file.Close();
  RF64::CRF64Saucer reread;
  reread.Open(output.path);
  Check(reread, lseek(output.fd, 0, SEEK_END));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MemoryFile input("rf64-in");
  static const MemoryFile output("rf64-out");
  input.Fill(data, size);

  RF64::CRF64Saucer saucer;
  // Now and then through the sector-mode reads.
  saucer.SetUnbuffered(size % 8 == 3);
  saucer.Open(input.path, 7);
  Check(saucer, static_cast<std::int64_t>(size));
  SaveAndReread(saucer, output);

  if (size > 0 && data[0] == '[') {
    RF64::CRF64Saucer described;
    described.LoadProperties(std::string_view(reinterpret_cast<const char*>(data), size));
    SaveAndReread(described, output);
  }
  return 0;
}
