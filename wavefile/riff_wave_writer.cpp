/*
 * Carries CRiffWaveWriter from Open to Close. Open copies the model, writes the "RIFF" head,
 * "WAVE", "fmt " and an open "data" head, and keeps the open chunk writers in context_. The caller
 * then appends sample bytes. Finalize closes "data", writes the remaining chunks and closes
 * "RIFF". Close runs Finalize, empties the model and closes the stream. context_ exists only
 * between a successful header write and Close, so IsOpen reads it.
 */
#include "wavefile/riff_wave_writer.h"

#include <cerrno>
#include <exception>

#include "wavefile/riff_wave_error.h"
#include "wavefile/save_failure.h"

namespace RiffWave {

CRiffWaveWriter::~CRiffWaveWriter() {
  try {
    // A destructor must not throw, so any failure raised by Close is swallowed here.
    Close();
  } catch (...) {
  }
}

bool CRiffWaveWriter::Open(const std::string& path, const CRiffWaveModel& model) {
  // A writer that is still open is finalized before its model and stream are replaced.
  Close();
  errorNumber_ = 0;
  try {
    model_ = model;
  } catch (const RiffWaveError&) {
    model_.Reset();
    return false;
  }
  if (!stream_.OpenShared(path, "wSc", WideUse::kShareDenyWrite)) {
    // errno is taken before Close, which could overwrite it.
    errorNumber_ = errno;
    Close();
    return false;
  }
  context_ = std::make_unique<CWriteContext>();
  bool ok = true;
  try {
    if (model_.riff.present) {
      stream_.SetPosition(0);
      // The chunk writer records the head's position, so the "RIFF" head lands at byte 0.
      model_.riff.position = 0;
      context_->riffChunk = std::make_unique<CChunkWriter>(stream_, model_.riff, kFourCCRiff);
      ok = stream_.WriteUInt32(kFourCCWave);
      model_.format.Write(stream_);
      if (model_.data.present) context_->dataChunk = std::make_unique<CChunkWriter>(stream_, model_.data, kFourCCData);
    }
  } catch (const CSaveFailure&) {
    ok = false;
  }
  // Flush sits before `&& ok`, so it runs even after a failed header write.
  ok = stream_.Flush() && ok;
  if (!ok) {
    Close();
    return false;
  }
  // The caller writes large blocks; a buffer would only add a copy.
  stream_.SetBuffered(false);
  return true;
}

bool CRiffWaveWriter::Finalize() {
  if (!context_) return true;
  bool ok = true;
  if (stream_.IsOpen()) {
    try {
      // The records are many small writes.
      stream_.SetBuffered(true);
      // "data" is sized before the records follow it, so its length counts only the sample bytes.
      if (context_->dataChunk) ok = context_->dataChunk->Close() && ok;
      model_.cue.Write(stream_);
      model_.playlist.Write(stream_);
      model_.adtl.Write(stream_);
      model_.voza.Write(stream_);
      for (CRawChunk& list : model_.lists) list.Write(stream_, kFourCCList);
      for (CRawChunk& other : model_.others) other.Write(stream_, other.code);
      if (context_->riffChunk) ok = context_->riffChunk->Close() && ok;
    } catch (const CSaveFailure&) {
      ok = false;
    } catch (const RiffWaveError&) {
      ok = false;
    }
    ok = stream_.Flush() && ok;
  }
  // Chunk writers not closed above patch their sizes as they go.
  context_->dataChunk.reset();
  context_->riffChunk.reset();
  return ok;
}

bool CRiffWaveWriter::Close() {
  bool ok = true;
  if (context_) {
    ok = Finalize();
    context_.reset();
  }
  model_.Reset();
  if (stream_.IsOpen()) {
    if (flushInterval > 0) ok = stream_.Flush() && ok;
    // The stream's error is read here because closing clears it.
    if (errorNumber_ == 0) errorNumber_ = stream_.GetErrorNumber();
    // The stream forgets its error as it closes; the close's own is in errno.
    if (!stream_.Close()) {
      if (errorNumber_ == 0) errorNumber_ = errno;
      ok = false;
    }
  }
  return ok;
}

}  // namespace RiffWave
