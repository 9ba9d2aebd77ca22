// Cost of the playback feed. BM_FeedBuffer times what the feed thread does
// for one device buffer of 1024 output frames (read at the rate, resample,
// convert back to PCM) on the working format (16 kHz mono 16-bit) and on
// 48 kHz stereo 24-bit; the counters give the share of the buffer's play time
// (the deadline: 64 ms at 16 kHz, 21.3 ms at 48 kHz) that it takes:
//   us_per_buffer   microseconds per buffer
//   deadline_pct    us_per_buffer / play time of 1024 frames, in percent
// BM_PlayOnAlsaNull plays a 2-second range through the player on ALSA's
// "null" device and reports the wall time it took (about 2 s is right).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio/wave_player.h"
#include "platform/waveout/alsa_wave_out.h"
#include "tests/support/wave_builder.h"

namespace {

// A WAVE file of noise-like PCM in the temporary folder, removed at exit.
class TempWave {
 public:
  TempWave(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t frames) {
    path_ = (std::filesystem::temp_directory_path() /
             ("vad_bench_feed_" + std::to_string(::getpid()) + "_" + std::to_string(rate) + ".wav"))
                .string();
    std::string data(static_cast<std::size_t>(frames) * channels * bits / 8, '\0');
    std::uint32_t x = 12345;
    for (char& c : data) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    std::ofstream(path_, std::ios::binary) << VadTest::Riff(
        VadTest::Chunk("fmt ", VadTest::FormatBody(channels, rate, bits)) + VadTest::Chunk("data", data));
  }
  ~TempWave() { std::filesystem::remove(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void FeedBuffer(benchmark::State& state, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  const float playRate = static_cast<float>(state.range(0)) / 100.0f;
  const std::uint32_t frames = rate * 60;
  TempWave file(channels, rate, bits, frames);
  RiffWave::CSampleReader reader(&Wave::CDefaultWavePacketInterrupter::GetDefault());
  if (!reader.Open(file.Path())) {
    state.SkipWithError("cannot open the benchmark file");
    return;
  }
  const std::int64_t end = frames;
  const std::int64_t restart = playRate > 0 ? 0 : end;
  reader.Seek(restart);
  float fraction = 0.0f;
  Wave::CWavePacket packet;
  packet.SetChannelCount(channels);
  Wave::CRawWavePacket raw;
  const int align = channels * bits / 8;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int produced = Wave::ReadPlayBlock(reader, playRate, 0, end, fraction, packet);
    if (produced == 0) {
      reader.Seek(restart);
      fraction = 0.0f;
      produced = Wave::ReadPlayBlock(reader, playRate, 0, end, fraction, packet);
    }
    Wave::ConvertToRawWavePacket(packet, raw, channels, align);
    benchmark::DoNotOptimize(raw.GetData());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double perBuffer = seconds / static_cast<double>(state.iterations());
  const double deadline = static_cast<double>(Wave::kPlayBufferFrames) / rate;
  state.counters["us_per_buffer"] = perBuffer * 1e6;
  state.counters["deadline_pct"] = 100.0 * perBuffer / deadline;
}

void BM_FeedBuffer_16k_Mono16(benchmark::State& state) { FeedBuffer(state, 1, 16000, 16); }
void BM_FeedBuffer_48k_Stereo24(benchmark::State& state) { FeedBuffer(state, 2, 48000, 24); }

// Rates in hundredths: 1.0, 0.5, 1.7, -1.0.
BENCHMARK(BM_FeedBuffer_16k_Mono16)->Arg(100)->Arg(50)->Arg(170)->Arg(-100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FeedBuffer_48k_Stereo24)->Arg(100)->Arg(50)->Arg(170)->Arg(-100)->Unit(benchmark::kMicrosecond);

void BM_PlayOnAlsaNull(benchmark::State& state) {
  TempWave file(1, 16000, 16, 16000 * 3);
  Platform::CAlsaWaveOutSystem alsa(std::vector<std::string>{"null"});
  Platform::CWaveOutSystem* previous = Platform::SetWaveOutSystem(&alsa);
  Wave::CDefaultWavePlayer player(&Wave::CDefaultWavePacketInterrupter::GetDefault());
  if (!player.OpenFile(file.Path())) {
    state.SkipWithError("cannot open the benchmark file");
    Platform::SetWaveOutSystem(previous);
    return;
  }
  for (auto _ : state) {
    player.SetRange(0, 32000);  // 2 s
    player.SetPosition(0);
    const auto t0 = std::chrono::steady_clock::now();
    if (player.OpenDevice() != 0) {
      state.SkipWithError("ALSA cannot open its \"null\" device here");
      break;
    }
    while (player.IsPlaying()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    state.counters["wall_s"] = seconds;
    state.counters["end_frame"] = static_cast<double>(player.GetReaderPosition());
  }
  player.Close();
  Platform::SetWaveOutSystem(previous);
}
BENCHMARK(BM_PlayOnAlsaNull)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
