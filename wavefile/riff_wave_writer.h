#pragma once
// Writes a new WAVE file whose sample bytes are not known in advance: Open
// writes the header and the format and opens the "data" chunk, the caller
// appends sample bytes, and Close sizes the data chunk and writes the marks,
// labels and other chunks of the model given to Open after it. The format
// converter writes its working copies with it.
//
// One thread at a time. The file is held with a deny-write share while open.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "wavefile/chunk_writer.h"
#include "wavefile/file_stream.h"
#include "wavefile/riff_wave_chunk.h"

namespace RiffWave {

class CRiffWaveWriter {
 public:
  CRiffWaveWriter() = default;
  // Closes as Close does; a failure there is lost, so callers that care
  // call Close themselves.
  ~CRiffWaveWriter();
  CRiffWaveWriter(const CRiffWaveWriter&) = delete;
  CRiffWaveWriter& operator=(const CRiffWaveWriter&) = delete;

  // Copies `model`, creates or truncates `path` (write only, sequential,
  // committed to disk on close) unless another writer holds it, and writes
  // "RIFF" "WAVE" and "fmt " and opens "data" (each when present in the
  // model). The stream then stands at the first sample byte, unbuffered.
  // False when the model cannot be copied, the file cannot be opened, or the
  // header cannot be written; the writer is closed then. An open writer is
  // closed first.
  bool Open(const std::string& path, const CRiffWaveModel& model);

  // Appends sample bytes; the count the file took.
  std::size_t Write(const void* data, std::size_t count) { return stream_.Write(data, count); }
  // The output stream, for callers that write through it directly.
  WideUse::CFileStream& GetStream() { return stream_; }
  bool IsOpen() const { return context_ != nullptr; }
  // The writer's copy of the model; after Close the heads written hold their
  // file positions until the copy is replaced.
  const CRiffWaveModel& GetModel() const { return model_; }

  // Sizes the "data" chunk by the bytes written since Open, then writes
  // "cue ", "plst", "LIST" "adtl", voza, the other lists and the other
  // chunks, and sizes the "RIFF" chunk. False when anything could not be
  // written or copied. Safe without an open file (nothing is written).
  bool Finalize();
  // Finalize when open, then an empty model and the file closed (and synced).
  // False when Finalize failed or the file's last bytes could not be
  // written; true for a writer that was not open.
  bool Close();

  // errno of the first failure to make or write the file since the last
  // Open, kept after Close (ENOSPC: the folder had no room); 0 when none.
  int GetErrorNumber() const { return errorNumber_; }

  // For the caller: a writer of many steps may count its writes here and
  // flush every flushInterval writes (0: never). Close flushes when the
  // interval is positive.
  std::int32_t writeCounter = 0;
  std::int32_t flushInterval = 0;

 private:
  struct CWriteContext {
    std::unique_ptr<CChunkWriter> riffChunk;
    std::unique_ptr<CChunkWriter> dataChunk;
  };

  WideUse::CFileStream stream_;
  CRiffWaveModel model_;
  std::unique_ptr<CWriteContext> context_;
  int errorNumber_ = 0;
};

}  // namespace RiffWave
