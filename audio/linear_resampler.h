#pragma once
// Streaming linear-interpolation resampler of the format converter: each call
// turns a packet into its resampled continuation, keeping the input samples
// not yet used and the fractional position between packets, so a stream
// resampled packet by packet equals the stream resampled in one call, bit for
// bit. Output sample J lies at input index J / ratio; positions are counted
// from the start of the stream, so no rounding accumulates across packets.
//
// A resampler belongs to one thread at a time; in addition every Process call
// of every resampler runs under one process-wide lock.

#include <cstdint>

#include "audio/wave_packet2.h"

namespace Wave {

// One stream's resampling state: the inputs not yet used and where the next
// output lies among them.
class CLinearResampler {
 public:
  CLinearResampler() { Reset(); }

  // Output samples per input sample.
  void SetRatio(double ratio) { ratio_ = ratio; }
  double GetRatio() const { return ratio_; }
  // The fractional index, in the history, of the next output sample.
  double GetPosition() const { return position_; }
  // The input samples not yet consumed.
  const CWavePacket2& GetHistory() const { return history_; }
  // Forgets the history and starts a new stream at position 0.
  void Reset();

  // With samples: appends them to the history (taking the packet's channel
  // count, averaging 2 to 1) and replaces the packet by every output sample
  // that lies at least one output step before the history's last sample.
  // Without samples (the end of the stream): the packet becomes the history
  // as it is, and the history is emptied; false when there was none.
  // False when the ratio is not positive or a packet cannot be sized.
  bool Process(CWavePacket2& packet);

 private:
  // Starts counting anew at `origin`, the fractional index of the next output.
  void Restart(double origin);

  CWavePacket2 history_;
  double position_ = 0.0;
  double ratio_ = 1.0;
  // Since the last restart: the fractional index of the first output, the
  // outputs produced and the inputs dropped from the history's front.
  double origin_ = 0.0;
  std::int64_t produced_ = 0;
  std::int64_t dropped_ = 0;
};

}  // namespace Wave
