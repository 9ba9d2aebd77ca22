// ALSA backend. Machines without a sound card still have ALSA's "null" PCM,
// which these tests play on; they skip only when even that cannot be opened.
#include "platform/waveout/alsa_wave_out.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "tests/platform/waveout_blocks.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Platform::AlsaPcmHint;
using Platform::CAlsaWaveOutSystem;
using Platform::CWaveOutDevice;
using Platform::MakePcmFormat;
using Platform::WaveOutFormat;
using VadTest::DoneNames;
using VadTest::PrepareAndWrite;
using VadTest::WaveOutBlock;
namespace Error = Platform::WaveOutError;

using Blocks = std::vector<std::unique_ptr<WaveOutBlock>>;

// Mono 16 kHz 16-bit with a block align of 2, so one frame is 2 bytes and 16000 frames last one
// second.
const WaveOutFormat kMono16k = MakePcmFormat(1, 16000, 2, 16);

std::uint64_t PositionOf(CWaveOutDevice& device) {
  // The position starts at all ones, so a GetPosition that fails without writing it gives an
  // obviously wrong value. The EXPECT records the failure.
  std::uint64_t frames = ~0ULL;
  EXPECT_EQ(device.GetPosition(frames), Error::kNoError);
  return frames;
}

// Frames a device at `rate` can have played since `start`, at most.
std::uint64_t FramesSince(Clock::time_point start, std::uint32_t rate) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  // The extra frame absorbs truncation. For example, 0.5 s at 16000 Hz gives 8000 + 1 = 8001.
  return static_cast<std::uint64_t>(static_cast<double>(ns) * rate / 1e9) + 1;
}

bool WaitFor(const std::function<bool()>& done) { return VadTest::WaitUntil(done, 15s); }

TEST(AlsaPlaybackDevices, HintsBecomePlaybackDevicesWithDefaultFirst) {
  struct Case {
    const char* what;
    std::vector<AlsaPcmHint> hints;
    std::vector<std::string> names;
  } cases[] = {
      {"no hints", {}, {}},
      {"only the null device", {{"null", "Discard all samples", ""}}, {"null"}},
      {"a card",
       {{"null", "Discard all samples", ""},
        {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nDirect hardware device", ""},
        {"default", "Default ALSA Output", "Output"},
        {"dsnoop:CARD=PCH,DEV=0", "Microphone", "Input"},
        {"front:CARD=PCH,DEV=0", "HDA Intel PCH\nFront output", "Output"},
        {"default", "again", ""},
        {"", "nameless", ""}},
       {"default", "hw:CARD=PCH,DEV=0", "front:CARD=PCH,DEV=0", "null"}},
  };
  // The expected lists put "default" first. They drop hints marked Input, a nameless hint and the
  // repeated "default", and keep the rest in hint order. Hints with no direction count as
  // playback.
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const auto& caps : Platform::SelectAlsaPlaybackDevices(c.hints)) names.push_back(caps.name);
    EXPECT_EQ(names, c.names) << c.what;
  }
  const auto devices = Platform::SelectAlsaPlaybackDevices(cases[2].hints);
  // The description keeps only the first line of the hint's text.
  EXPECT_EQ(devices[1].description, "HDA Intel PCH, ALC892 Analog");
  EXPECT_EQ(devices[0].description, "Default ALSA Output");
}

TEST(AlsaPlaybackDevices, TheSystemListIsReadableWhateverTheMachineHas) {
  CAlsaWaveOutSystem system;
  const std::uint32_t count = system.GetDeviceCount();
  std::set<std::string> names;
  for (std::uint32_t id = 0; id < count; ++id) {
    Platform::WaveOutCaps caps;
    ASSERT_EQ(system.GetDeviceCaps(id, caps), Error::kNoError) << id;
    EXPECT_FALSE(caps.name.empty()) << id;
    // Each name may appear only once.
    EXPECT_TRUE(names.insert(caps.name).second) << caps.name;
    if (caps.name == "default") {
      EXPECT_EQ(id, 0u);
    }
  }
  Platform::WaveOutCaps caps;
  // count is the first id that is out of range.
  EXPECT_EQ(system.GetDeviceCaps(count, caps), Error::kBadDeviceId);
  std::unique_ptr<CWaveOutDevice> device;
  EXPECT_EQ(system.Open(count, kMono16k, device), Error::kBadDeviceId);
  // A failed open leaves the device pointer null.
  EXPECT_EQ(device, nullptr);
}

// Devices "null" (id 0) and a PCM that does not exist (id 1).
class AlsaNullDevice : public testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<CWaveOutDevice> probe;
    // If the null PCM cannot be opened, the test is skipped rather than failed.
    if (system_.Open(0, kMono16k, probe) != Error::kNoError) {
      GTEST_SKIP() << "ALSA cannot open its \"null\" PCM on this machine";
    }
  }
  std::unique_ptr<CWaveOutDevice> Open(const WaveOutFormat& format) {
    std::unique_ptr<CWaveOutDevice> device;
    EXPECT_EQ(system_.Open(0, format, device), Error::kNoError);
    return device;
  }
  WaveOutBlock& Add(std::uint64_t frames, std::uint16_t blockAlign = 2) {
    // Blocks are held through unique_ptr, so references from Add and blocks already written stay
    // valid when the vector grows.
    blocks_.push_back(std::make_unique<WaveOutBlock>(frames, blockAlign));
    return *blocks_.back();
  }

  // The device list is given directly: id 0 is the null PCM, and id 1 is a name ALSA does not
  // have.
  CAlsaWaveOutSystem system_{std::vector<std::string>{"null", "vad_no_such_pcm"}};
  Blocks blocks_;
};

TEST_F(AlsaNullDevice, OpenAnswersAsTheOwnersExpect) {
  WaveOutFormat twelveBits = kMono16k;
  twelveBits.bitsPerSample = 12;
  struct Case {
    const char* what;
    std::uint32_t id;
    WaveOutFormat format;
    int result;
  } cases[] = {
      {"null, plain", 0, kMono16k, Error::kNoError},
      {"null through the converter", 0, Platform::MakeExtensibleFormat(kMono16k), Error::kNoError},
      {"null, 24-bit six channels", 0, MakePcmFormat(6, 48000, 18, 24), Error::kNoError},
      {"missing PCM, plain", 1, kMono16k, Error::kNoDriver},
      {"missing PCM through the converter", 1, Platform::MakeExtensibleFormat(kMono16k), Error::kNoDriver},
      {"no such id", 2, kMono16k, Error::kBadDeviceId},
      {"12 bits", 0, twelveBits, Error::kBadFormat},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CWaveOutDevice> device;
    EXPECT_EQ(system_.Open(c.id, c.format, device), c.result) << c.what;
    // A device comes back exactly when the open succeeds.
    EXPECT_EQ(device != nullptr, c.result == Error::kNoError) << c.what;
  }
}

TEST_F(AlsaNullDevice, PlaysNoFasterThanTheWallClockOnEitherRoute) {
  // The plain format and its extensible form take separate routes, and both must be paced.
  for (const WaveOutFormat& format : {kMono16k, Platform::MakeExtensibleFormat(kMono16k)}) {
    auto device = Open(format);
    ASSERT_NE(device, nullptr);
    // 160000 frames at 16 kHz is ten seconds, so the block is still playing when the position is
    // checked.
    WaveOutBlock& tenSeconds = Add(160000);
    const auto start = Clock::now();
    ASSERT_EQ(PrepareAndWrite(*device, tenSeconds), Error::kNoError);
    ASSERT_TRUE(WaitFor([&] { return PositionOf(*device) > 0; })) << "the position never moved";
    const std::uint64_t position = PositionOf(*device);
    EXPECT_LE(position, FramesSince(start, 16000)) << "tag " << format.tag;
    EXPECT_EQ(device->Reset(), Error::kNoError);
    // Reset marks the unfinished block done.
    EXPECT_TRUE(tenSeconds.buffer.IsDone());
  }
}

TEST_F(AlsaNullDevice, ResetMarksQueuedBuffersDoneAndStartsAgainAtZero) {
  auto device = Open(kMono16k);
  ASSERT_NE(device, nullptr);
  // Three one-second blocks are queued.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(PrepareAndWrite(*device, Add(16000)), Error::kNoError);
  EXPECT_EQ(device->Reset(), Error::kNoError);
  // Reset marks all three queued blocks done.
  EXPECT_EQ(DoneNames(blocks_), "ABC");
  EXPECT_EQ(PositionOf(*device), 0u);

  ASSERT_EQ(PrepareAndWrite(*device, Add(800)), Error::kNoError);
  ASSERT_TRUE(WaitFor([&] { return blocks_[3]->buffer.IsDone(); }));
  // 800 frames is 50 ms, and the count starts again from zero after the reset.
  EXPECT_EQ(PositionOf(*device), 800u) << "counted from the reset";
}

TEST_F(AlsaNullDevice, PauseHoldsThePositionAndRestartGoesOn) {
  auto device = Open(kMono16k);
  ASSERT_NE(device, nullptr);
  WaveOutBlock& block = Add(32000);
  ASSERT_EQ(PrepareAndWrite(*device, block), Error::kNoError);
  ASSERT_TRUE(WaitFor([&] { return PositionOf(*device) > 0; }));
  ASSERT_EQ(device->Pause(), Error::kNoError);
  const std::uint64_t paused = PositionOf(*device);
  std::this_thread::sleep_for(100ms);
  // The position stays fixed for 100 ms while paused.
  EXPECT_EQ(PositionOf(*device), paused);
  EXPECT_FALSE(block.buffer.IsDone());
  ASSERT_EQ(device->Restart(), Error::kNoError);
  EXPECT_TRUE(WaitFor([&] { return PositionOf(*device) > paused; })) << "restart did not resume";
  EXPECT_EQ(device->Reset(), Error::kNoError);
}

TEST_F(AlsaNullDevice, TheSoundCardPathWritesInOrderPausesAndResets) {
  // Played as ALSA reports it: the path a real card takes, minus the pacing.
  system_.SetClockForNullPcm(false);
  auto device = Open(kMono16k);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->Pause(), Error::kNoError);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(PrepareAndWrite(*device, Add(1024)), Error::kNoError);
  std::this_thread::sleep_for(20ms);
  // The device was paused before any write, so no frames have reached ALSA.
  EXPECT_EQ(PositionOf(*device), 0u) << "paused: nothing reaches ALSA";
  EXPECT_EQ(DoneNames(blocks_), "");

  ASSERT_EQ(device->Restart(), Error::kNoError);
  bool inOrder = true;
  ASSERT_TRUE(WaitFor([&] {
    const std::string done = DoneNames(blocks_);
    // At every poll the done set must be a prefix of ABCDEFGH, meaning blocks finish in the order
    // they were written.
    inOrder = inOrder && std::string("ABCDEFGH").starts_with(done);
    return done.size() == 8;
  }));
  EXPECT_TRUE(inOrder);
  // 8 × 1024 = 8192 frames.
  EXPECT_EQ(PositionOf(*device), 8192u);

  // Written after the first run ended: a new run continues the count.
  ASSERT_EQ(PrepareAndWrite(*device, Add(500)), Error::kNoError);
  ASSERT_TRUE(WaitFor([&] { return blocks_[8]->buffer.IsDone(); }));
  // 8192 + 500 = 8692 frames.
  EXPECT_EQ(PositionOf(*device), 8692u);

  ASSERT_EQ(device->Pause(), Error::kNoError);
  ASSERT_EQ(PrepareAndWrite(*device, Add(700)), Error::kNoError);
  // A reset while paused with a block queued.
  EXPECT_EQ(device->Reset(), Error::kNoError);
  EXPECT_EQ(PositionOf(*device), 0u);
  EXPECT_TRUE(blocks_[9]->buffer.IsDone());
  ASSERT_EQ(PrepareAndWrite(*device, Add(300)), Error::kNoError);
  ASSERT_TRUE(WaitFor([&] { return blocks_[10]->buffer.IsDone(); })) << "reset cleared the pause";
  // The 300 frames play, so the reset also ended the pause.
  EXPECT_EQ(PositionOf(*device), 300u);
}

TEST(AlsaKeptPcm, AReopenWithTheSameFormatTakesTheClosedPcmBack) {
  CAlsaWaveOutSystem system(std::vector<std::string>{"null"});
  // A closed PCM is kept for 60 s so that an open with the same format can reuse it.
  system.SetKeepOpenTime(60s);
  std::unique_ptr<CWaveOutDevice> device;
  if (system.Open(0, kMono16k, device) != Error::kNoError) GTEST_SKIP() << "ALSA cannot open its \"null\" PCM";
  device.reset();
  ASSERT_EQ(system.Open(0, kMono16k, device), Error::kNoError);
  // Two opens, but only one PCM was opened.
  EXPECT_EQ(system.PcmOpenCount(), 1u) << "same format: kept PCM";

  WaveOutBlock block(320, 2);  // 20 ms
  ASSERT_EQ(PrepareAndWrite(*device, block), Error::kNoError);
  EXPECT_TRUE(WaitFor([&] { return block.buffer.IsDone(); })) << "the kept PCM plays";
  device.reset();

  ASSERT_EQ(system.Open(0, MakePcmFormat(1, 22050, 2, 16), device), Error::kNoError);
  // The 22050 Hz format needs a new PCM, so the count is 2.
  EXPECT_EQ(system.PcmOpenCount(), 2u) << "another rate: a new PCM";
  device.reset();

  system.SetKeepOpenTime(0ms);
  const WaveOutFormat mono8k = MakePcmFormat(1, 8000, 2, 16);
  ASSERT_EQ(system.Open(0, mono8k, device), Error::kNoError);
  device.reset();
  ASSERT_EQ(system.Open(0, mono8k, device), Error::kNoError);
  // With a keep time of 0, both 8 kHz opens make a fresh PCM, so 2 + 2 = 4.
  EXPECT_EQ(system.PcmOpenCount(), 4u) << "nothing kept when the keep time is 0";
}

// Smoke test of real-time pacing: two seconds of buffers written the way the
// player starts (paused, eight buffers, restart) take about two seconds.
TEST_F(AlsaNullDevice, TwoSecondsOfBuffersTakeAboutTwoSeconds) {
  auto device = Open(kMono16k);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->Pause(), Error::kNoError);
  // 8 × 4000 = 32000 frames, which is two seconds at 16 kHz.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(PrepareAndWrite(*device, Add(4000)), Error::kNoError);
  const auto start = Clock::now();
  ASSERT_EQ(device->Restart(), Error::kNoError);

  std::uint64_t last = 0;
  bool monotonic = true;
  bool ahead = false;
  bool inOrder = true;
  const bool finished = WaitFor([&] {
    const std::uint64_t position = PositionOf(*device);
    monotonic = monotonic && position >= last;
    // ahead records whether the position ever ran past what the wall clock allows.
    ahead = ahead || position > FramesSince(start, 16000);
    last = position;
    const std::string done = DoneNames(blocks_);
    inOrder = inOrder && std::string("ABCDEFGH").starts_with(done);
    return done.size() == 8;
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("2 s of buffers on ALSA null played in %.3f s\n", seconds);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(monotonic);
  EXPECT_FALSE(ahead);
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(PositionOf(*device), 32000u);
  // The lower bound allows 50 ms of slack, and the 12 s upper bound tolerates slow machines.
  EXPECT_GE(seconds, 1.95);
  EXPECT_LE(seconds, 12.0);
}

}  // namespace
