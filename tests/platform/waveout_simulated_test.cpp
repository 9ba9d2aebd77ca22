/*
 * Drives the simulated audio system through a clock that the tests move by hand with Advance. The
 * clock checks that queued buffers are played in write order, that the position counts only frames
 * actually played, and that pause, restart and reset keep their rules. The tests also cover
 * refused buffer misuse, per-device answers, one-shot injected failures and the call log.
 * OpenSpeaker gives most tests an opened device with an empty log. The last test runs a feed
 * thread against the clock to check completion order across threads.
 */
#include "platform/waveout/simulated_wave_out.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/waveout/alsa_wave_out.h"
#include "tests/platform/waveout_blocks.h"

namespace {

using namespace std::chrono_literals;
using Platform::CSimulatedWaveOutSystem;
using Platform::CWaveOutDevice;
using Platform::MakePcmFormat;
using Platform::WaveOutFormat;
using VadTest::DoneNames;
using VadTest::PrepareAndWrite;
using VadTest::WaveOutBlock;
namespace Error = Platform::WaveOutError;

using Blocks = std::vector<std::unique_ptr<WaveOutBlock>>;

std::uint64_t PositionOf(CWaveOutDevice& device) {
  // Starts from an all-ones value, so a GetPosition that fails without writing leaves a number
  // that no expected position matches.
  std::uint64_t frames = ~0ULL;
  EXPECT_EQ(device.GetPosition(frames), Error::kNoError);
  return frames;
}

// One simulated speaker, opened with `format`.
struct OpenSpeaker {
  explicit OpenSpeaker(const WaveOutFormat& format) {
    // Clears the open entry from the log, so tests that read the log see only their own calls.
    system.AddDevice({"Speakers", "", Error::kNoError, Error::kNoError, Error::kNoError});
    EXPECT_EQ(system.Open(0, format, device), Error::kNoError);
    system.TakeLog();
  }
  WaveOutBlock& Add(std::uint64_t frames) {
    // Sizes each block from the opened device's block align, so the frame counts passed in are
    // whole frames of the device's format.
    blocks.push_back(std::make_unique<WaveOutBlock>(frames, device->Format().blockAlign));
    return *blocks.back();
  }
  Blocks blocks;  // outlives the device, which may still hold them
  CSimulatedWaveOutSystem system;
  std::unique_ptr<CWaveOutDevice> device;
};

// At 16 frames per millisecond, the position is the floor of total time played times 16. After
// 63.9375 ms that is exactly 1023. A further 62.5 µs reaches 64 ms, which is 1024, and only then
// is A done. The 452-frame tail ends at 156.25 ms, which is 2500 frames.
TEST(SimulatedWaveOut, CompletesBuffersInOrderAndInterpolatesThePosition) {
  // A 2500-frame range fed as the player feeds it: 1024, 1024 and 452 frames
  // of 16 kHz mono; one millisecond is 16 frames.
  OpenSpeaker s(MakePcmFormat(1, 16000, 2, 16));
  for (std::uint64_t frames : {1024, 1024, 452}) ASSERT_EQ(PrepareAndWrite(*s.device, s.Add(frames)), Error::kNoError);

  struct Step {
    std::chrono::nanoseconds advance;
    std::uint64_t position;
    const char* done;
  } steps[] = {
      {0ns, 0, ""},
      {10ms, 160, ""},
      {53937500ns, 1023, ""},  // 1023.0 frames: the first buffer still lacks its last frame
      {62500ns, 1024, "A"},    // exactly its end
      {100us, 1025, "A"},      // 1.6 frames played, 0.6 carried
      {100us, 1027, "A"},      // 3.2
      {63750us, 2047, "A"},    // 2047.2
      {50us, 2048, "AB"},      // 2048.0
      {28250us, 2500, "ABC"},  // the last 452 frames
      {1s, 2500, "ABC"},       // nothing more to play: the position stays
  };
  for (const Step& step : steps) {
    s.system.Advance(step.advance);
    EXPECT_EQ(PositionOf(*s.device), step.position) << "after " << step.advance.count() << " ns";
    EXPECT_EQ(DoneNames(s.blocks), step.done) << "after " << step.advance.count() << " ns";
  }
}

TEST(SimulatedWaveOut, FractionsOfAFrameCarryOverBetweenAdvances) {
  // 44100 Hz: 10 microseconds are 0.441 frames.
  OpenSpeaker s(MakePcmFormat(2, 44100, 4, 16));
  ASSERT_EQ(PrepareAndWrite(*s.device, s.Add(1000)), Error::kNoError);
  const std::uint64_t expected[] = {0, 0, 1, 1, 2, 2, 3, 3, 3, 4};  // floor(0.441 * k)
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    s.system.Advance(10us);
    EXPECT_EQ(PositionOf(*s.device), expected[k]) << "step " << k + 1;
  }
}

// One frame per millisecond. Pause stops the position but not the clock. Reset returns the
// position to 0 and marks every queued buffer done, even one written while paused, and it also
// clears the pause. Writing a done buffer again clears its done flag until it plays through.
TEST(SimulatedWaveOut, PauseRestartAndResetFollowTheirRules) {
  // 1000 Hz, so one millisecond plays one frame.
  OpenSpeaker s(MakePcmFormat(1, 1000, 1, 8));
  for (std::uint64_t frames : {100, 100, 100, 20}) s.Add(frames);  // A B C D

  enum class Op { kWrite, kAdvanceMs, kPause, kRestart, kReset };
  struct Step {
    Op op;
    int arg;  // block index for kWrite, milliseconds for kAdvanceMs
    std::uint64_t position;
    const char* done;
    const char* what;
  } steps[] = {
      {Op::kWrite, 0, 0, "", "write A"},
      {Op::kWrite, 1, 0, "", "write B"},
      {Op::kAdvanceMs, 30, 30, "", "plays"},
      {Op::kPause, 0, 30, "", "pause keeps the position"},
      {Op::kAdvanceMs, 50, 30, "", "paused: the clock moves, the position does not"},
      {Op::kPause, 0, 30, "", "pause again does nothing"},
      {Op::kWrite, 2, 30, "", "write C while paused: queued"},
      {Op::kRestart, 0, 30, "", "restart"},
      {Op::kAdvanceMs, 70, 100, "A", "A is played through"},
      {Op::kRestart, 0, 100, "A", "restart while running does nothing"},
      {Op::kAdvanceMs, 10, 110, "A", "still running"},
      {Op::kReset, 0, 0, "ABC", "reset: B and C done, position 0"},
      {Op::kAdvanceMs, 50, 0, "ABC", "nothing queued after reset"},
      {Op::kPause, 0, 0, "ABC", "pause"},
      {Op::kWrite, 3, 0, "ABC", "write D while paused"},
      {Op::kAdvanceMs, 50, 0, "ABC", "paused"},
      {Op::kReset, 0, 0, "ABCD", "reset while paused: D done"},
      {Op::kWrite, 0, 0, "BCD", "A written again loses its done flag"},
      {Op::kAdvanceMs, 60, 60, "BCD", "reset cleared the pause"},
      {Op::kAdvanceMs, 40, 100, "ABCD", "A done again"},
  };
  for (const Step& step : steps) {
    int result = Error::kNoError;
    switch (step.op) {
      case Op::kWrite:
        result = PrepareAndWrite(*s.device, *s.blocks[static_cast<std::size_t>(step.arg)]);
        break;
      case Op::kAdvanceMs:
        s.system.Advance(std::chrono::milliseconds(step.arg));
        break;
      case Op::kPause:
        result = s.device->Pause();
        break;
      case Op::kRestart:
        result = s.device->Restart();
        break;
      case Op::kReset:
        result = s.device->Reset();
        break;
    }
    EXPECT_EQ(result, Error::kNoError) << step.what;
    EXPECT_EQ(PositionOf(*s.device), step.position) << step.what;
    EXPECT_EQ(DoneNames(s.blocks), step.done) << step.what;
  }
}

TEST(SimulatedWaveOut, ABufferWrittenAfterTheQueueRanDryStartsWhenWritten) {
  OpenSpeaker s(MakePcmFormat(1, 1000, 1, 8));
  ASSERT_EQ(PrepareAndWrite(*s.device, s.Add(100)), Error::kNoError);
  // A is 100 frames, so after 150 ms the last 50 ms and the 50 ms that follow are silence. B then
  // plays from its own write: 40 ms later the position is 100 + 40 = 140, and B is not yet done.
  s.system.Advance(150ms);
  EXPECT_EQ(PositionOf(*s.device), 100u);
  s.system.Advance(50ms);  // silence: not counted
  ASSERT_EQ(PrepareAndWrite(*s.device, s.Add(100)), Error::kNoError);
  s.system.Advance(40ms);
  EXPECT_EQ(PositionOf(*s.device), 140u);
  EXPECT_EQ(DoneNames(s.blocks), "A");
}

TEST(SimulatedWaveOut, EmptyAndRaggedBuffersKeepTheOrder) {
  // 16-bit mono: a buffer of 201 bytes holds 100 frames; its odd byte is
  // not played.
  OpenSpeaker s(MakePcmFormat(1, 1000, 2, 16));
  WaveOutBlock& empty = s.Add(0);
  ASSERT_EQ(PrepareAndWrite(*s.device, empty), Error::kNoError);
  EXPECT_EQ(DoneNames(s.blocks), "A") << "an empty buffer on an idle device is done at once";

  WaveOutBlock& ragged = s.Add(100);
  // Grows the block by one byte and points the record at the moved data. With a block align of 2,
  // 201 bytes give floor(201 / 2) = 100 frames.
  ragged.bytes.push_back(0);
  ragged.buffer.data = ragged.bytes.data();
  ragged.buffer.bytes = 201;
  ASSERT_EQ(PrepareAndWrite(*s.device, ragged), Error::kNoError);
  ASSERT_EQ(PrepareAndWrite(*s.device, s.Add(0)), Error::kNoError);
  ASSERT_EQ(PrepareAndWrite(*s.device, s.Add(50)), Error::kNoError);
  s.system.Advance(99ms);
  // B needs 100 ms, so after 99 ms both it and the empty C behind it are still pending. At 100 ms
  // both complete, and D's 50 frames bring the total to 150.
  EXPECT_EQ(DoneNames(s.blocks), "A") << "an empty buffer waits for the one before it";
  s.system.Advance(1ms);
  EXPECT_EQ(DoneNames(s.blocks), "ABC");
  s.system.Advance(1s);
  EXPECT_EQ(PositionOf(*s.device), 150u);
  EXPECT_EQ(DoneNames(s.blocks), "ABCD");
}

TEST(SimulatedWaveOut, BufferMisuseIsRefused) {
  OpenSpeaker s(MakePcmFormat(1, 1000, 1, 8));
  WaveOutBlock& a = s.Add(10);
  WaveOutBlock& nullData = s.Add(10);
  nullData.buffer.data = nullptr;

  // The order of calls is Prepare, then Write. Writing, preparing or unpreparing a buffer that is
  // still queued answers kStillPlaying. A buffer with null data is refused with kInvalidParameter.
  EXPECT_EQ(s.device->Write(a.buffer), Error::kUnprepared);
  ASSERT_EQ(s.device->Prepare(a.buffer), Error::kNoError);
  ASSERT_EQ(s.device->Write(a.buffer), Error::kNoError);
  EXPECT_EQ(s.device->Write(a.buffer), Error::kStillPlaying);
  EXPECT_EQ(s.device->Unprepare(a.buffer), Error::kStillPlaying);
  EXPECT_EQ(s.device->Prepare(a.buffer), Error::kStillPlaying);
  EXPECT_EQ(PrepareAndWrite(*s.device, nullData), Error::kInvalidParameter);

  s.system.Advance(10ms);
  ASSERT_TRUE(a.buffer.IsDone());
  EXPECT_EQ(s.device->Unprepare(a.buffer), Error::kNoError);
  // Unprepare leaves only the done flag set, so a later Write without a new Prepare is refused.
  EXPECT_EQ(a.buffer.flags.load(), Platform::CWaveOutBuffer::kDone);
  EXPECT_EQ(s.device->Write(a.buffer), Error::kUnprepared);
}

TEST(SimulatedWaveOut, DevicesKeepTheirIdsAndAnswerAsDescribed) {
  CSimulatedWaveOutSystem system;
  // Each description sets a device's name and its answers. The second makes GetDeviceCaps fail
  // with kError and leave the name empty. The third makes opens in the plain form fail with
  // kBadFormat, while the extensible form still opens.
  system.AddDevice({"Speakers", "Built-in", Error::kNoError, Error::kNoError, Error::kNoError});
  system.AddDevice({"Broken", "", Error::kError, Error::kNoError, Error::kNoError});
  system.AddDevice({"Headset", "", Error::kNoError, Error::kBadFormat, Error::kNoError});
  ASSERT_EQ(system.GetDeviceCount(), 3u);

  struct CapsCase {
    std::uint32_t id;
    int result;
    const char* name;
  } capsCases[] = {{0, Error::kNoError, "Speakers"}, {1, Error::kError, ""}, {2, Error::kNoError, "Headset"},
                   {3, Error::kBadDeviceId, ""}};
  for (const CapsCase& c : capsCases) {
    Platform::WaveOutCaps caps;
    EXPECT_EQ(system.GetDeviceCaps(c.id, caps), c.result) << c.id;
    EXPECT_EQ(caps.name, c.name) << c.id;
  }

  const WaveOutFormat mono = MakePcmFormat(1, 16000, 2, 16);
  const WaveOutFormat stereo = MakePcmFormat(2, 22050, 4, 16);
  WaveOutFormat twelveBits = mono;
  twelveBits.bitsPerSample = 12;
  struct OpenCase {
    std::uint32_t id;
    WaveOutFormat format;
    int result;
  } openCases[] = {
      {0, mono, Error::kNoError},
      {3, mono, Error::kBadDeviceId},
      {0, twelveBits, Error::kBadFormat},
      {2, mono, Error::kBadFormat},  // refuses the plain form
      {2, Platform::MakeExtensibleFormat(mono), Error::kNoError},
      {2, Platform::MakeExtensibleFormat(stereo), Error::kNoError},
  };
  // Each successfully opened device is destroyed at the end of its iteration. That is why the log
  // shows a close after each successful open, none after a failed one, and why no device is left
  // open afterwards.
  for (const OpenCase& c : openCases) {
    std::unique_ptr<CWaveOutDevice> device;
    EXPECT_EQ(system.Open(c.id, c.format, device), c.result) << c.id;
    EXPECT_EQ(device != nullptr, c.result == Error::kNoError) << c.id;
    if (device) {
      EXPECT_EQ(device->Format(), c.format);
    }
  }
  EXPECT_THAT(system.TakeLog(),
              testing::ElementsAre("open 0 pcm 1/16000/16 = 0", "close", "open 3 pcm 1/16000/16 = 2",
                                   "open 0 pcm 1/16000/12 = 32", "open 2 pcm 1/16000/16 = 32",
                                   "open 2 ext 1/16000/16/4 = 0", "close", "open 2 ext 2/22050/16/3 = 0", "close"));
  EXPECT_EQ(system.OpenDeviceCount(), 0u);
}

TEST(SimulatedWaveOut, InjectedFailuresHitTheNextCallOnly) {
  OpenSpeaker s(MakePcmFormat(1, 1000, 1, 8));
  // Each injected failure answers only the next call of its operation, and the device state is
  // left as it was before the call. The 10 ms played before the successful pause count, while the
  // 10 ms after the failed restart do not.
  s.system.FailNext(CSimulatedWaveOutSystem::Operation::kPause, Error::kError);
  s.system.FailNext(CSimulatedWaveOutSystem::Operation::kRestart, Error::kNoDriver);
  ASSERT_EQ(PrepareAndWrite(*s.device, s.Add(100)), Error::kNoError);
  EXPECT_EQ(s.device->Pause(), Error::kError);
  s.system.Advance(10ms);
  EXPECT_EQ(PositionOf(*s.device), 10u) << "a failed pause leaves the device playing";
  EXPECT_EQ(s.device->Pause(), Error::kNoError);
  EXPECT_EQ(s.device->Restart(), Error::kNoDriver);
  s.system.Advance(10ms);
  EXPECT_EQ(PositionOf(*s.device), 10u) << "a failed restart leaves the device paused";
  EXPECT_EQ(s.device->Restart(), Error::kNoError);
  // Destroying the device logs close and marks the still-queued buffer done, so the buffer may be
  // inspected after the device is gone.
  s.device.reset();
  EXPECT_THAT(s.system.TakeLog(), testing::ElementsAre("write 100 = 0", "pause = 1", "pause = 0", "restart = 6",
                                                       "restart = 0", "close"));
  EXPECT_TRUE(s.blocks[0]->buffer.IsDone()) << "closing marks queued buffers done";
}

TEST(SimulatedWaveOut, AnOpenDeviceMayOutliveItsSystem) {
  auto system = std::make_unique<CSimulatedWaveOutSystem>();
  system->AddDevice({"Speakers", "", Error::kNoError, Error::kNoError, Error::kNoError});
  std::unique_ptr<CWaveOutDevice> device;
  ASSERT_EQ(system->Open(0, MakePcmFormat(1, 1000, 1, 8), device), Error::kNoError);
  // The device is still used after its system is destroyed: it takes a write and marks the buffer
  // done when closed.
  system.reset();
  WaveOutBlock block(10, 1);
  EXPECT_EQ(PrepareAndWrite(*device, block), Error::kNoError);
  device.reset();
  EXPECT_TRUE(block.buffer.IsDone());
}

TEST(SimulatedWaveOut, CanStandInForTheProgramsSystem) {
  CSimulatedWaveOutSystem simulated;
  // SetWaveOutSystem answers the system that was set before it, which is nullptr when none was
  // set. Setting nullptr makes GetWaveOutSystem answer a CAlsaWaveOutSystem again.
  EXPECT_EQ(Platform::SetWaveOutSystem(&simulated), nullptr);
  EXPECT_EQ(&Platform::GetWaveOutSystem(), &simulated);
  EXPECT_EQ(Platform::SetWaveOutSystem(nullptr), &simulated);
  EXPECT_NE(dynamic_cast<Platform::CAlsaWaveOutSystem*>(&Platform::GetWaveOutSystem()), nullptr);
}

TEST(SimulatedWaveOut, AFeedThreadSeesBuffersCompleteInWriteOrder) {
  // A feed thread keeps eight buffers queued and refills the oldest once it
  // is done, as the player does, while this thread moves the clock.
  constexpr int kRing = 8;
  constexpr int kTotal = 64;
  constexpr std::uint64_t kFrames = 256;
  OpenSpeaker s(MakePcmFormat(1, 16000, 2, 16));
  for (int i = 0; i < kRing; ++i) s.Add(kFrames);

  std::atomic<bool> outOfOrder{false};
  std::atomic<bool> finished{false};
  std::thread feed([&] {
    int written = 0;
    // Fills the ring before waiting. Results are not checked here: a buffer that never completes
    // stalls the loop until the give-up time, and the test then fails on finished.
    for (; written < kRing; ++written) PrepareAndWrite(*s.device, *s.blocks[static_cast<std::size_t>(written)]);
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    for (int completed = 0; completed < kTotal && std::chrono::steady_clock::now() < giveUp;) {
      // Buffers complete in write order, so the oldest one in flight is always at slot completed
      // mod 8. Once that buffer is done, the slot is refilled by the next write.
      WaveOutBlock& oldest = *s.blocks[static_cast<std::size_t>(completed % kRing)];
      if (!oldest.buffer.IsDone()) {
        std::this_thread::sleep_for(100us);
        continue;
      }
      // Done flags of the buffers still in flight form a prefix of the
      // write order: nothing later is done while something earlier is not.
      bool seenPending = false;
      for (int k = completed; k < written; ++k) {
        const bool done = s.blocks[static_cast<std::size_t>(k % kRing)]->buffer.IsDone();
        if (done && seenPending) outOfOrder = true;
        seenPending = seenPending || !done;
      }
      ++completed;
      if (written < kTotal) {
        PrepareAndWrite(*s.device, *s.blocks[static_cast<std::size_t>(written % kRing)]);
        ++written;
      }
    }
    finished = true;
  });
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  // Each step moves 1 ms, which is 16 frames, and sleeps briefly so the feed thread can observe
  // completions between steps. The 60 s limit ends a stalled run instead of hanging the test.
  while (!finished && std::chrono::steady_clock::now() < giveUp) {
    s.system.Advance(1ms);
    std::this_thread::sleep_for(20us);
  }
  feed.join();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(outOfOrder);
  // 64 buffers of 256 frames each give a final position of 16384 frames.
  EXPECT_EQ(PositionOf(*s.device), kTotal * kFrames);
}

}  // namespace
