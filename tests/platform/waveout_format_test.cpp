/*
 * Checks the format helpers: MakePcmFormat builds a plain PCM description from channels, rate,
 * block align and bits, and MakeExtensibleFormat wraps one in the extensible form.
 * CheckWaveOutFormat decides which descriptions may be played, and WaveOutErrorText gives each
 * result code a sentence. Each test is driven by a table, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/waveout/wave_out.h"

namespace {

using Platform::WaveOutFormat;
namespace Error = Platform::WaveOutError;

TEST(WaveOutFormat, PlainPcmCarriesTheFileFormat) {
  // The arguments are channels, rate, block align and bits. The average byte rate is derived as
  // rate times block align: 44100 × 6 = 264600.
  const WaveOutFormat f = Platform::MakePcmFormat(2, 44100, 6, 24);
  EXPECT_EQ(f.tag, 1);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.sampleRate, 44100u);
  EXPECT_EQ(f.avgBytesPerSecond, 264600u);
  EXPECT_EQ(f.blockAlign, 6);
  EXPECT_EQ(f.bitsPerSample, 24);
  EXPECT_EQ(f.extraSize, 0);
  EXPECT_EQ(f.channelMask, 0u);
}

TEST(WaveOutFormat, ExtensibleFormMasksSpeakersByChannelCount) {
  // These are the sub-format bytes that MakeExtensibleFormat must write. The last row of the
  // playability table changes the first of them to get a format that must be refused.
  const std::array<std::uint8_t, 16> pcmGuid = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  struct Case {
    std::uint16_t channels;
    std::uint32_t mask;
  } cases[] = {{1, 0x4}, {2, 0x3}, {3, 0x3F}, {6, 0x3F}, {8, 0x3F}};
  for (const Case& c : cases) {
    // Block align is two bytes per channel for 16-bit samples, so each case starts as a plain
    // format that passes the check.
    const WaveOutFormat pcm = Platform::MakePcmFormat(c.channels, 16000, static_cast<std::uint16_t>(c.channels * 2), 16);
    const WaveOutFormat ext = Platform::MakeExtensibleFormat(pcm);
    EXPECT_EQ(ext.tag, 0xFFFE) << c.channels;
    EXPECT_EQ(ext.channelMask, c.mask) << c.channels;
    EXPECT_EQ(ext.extraSize, 22) << c.channels;
    EXPECT_EQ(ext.validBitsPerSample, 16) << c.channels;
    EXPECT_EQ(ext.subFormat, pcmGuid) << c.channels;
    // The extensible form leaves every plain field as it was and only adds the tag, extra size,
    // valid bits, mask and sub-format.
    EXPECT_EQ(ext.channels, pcm.channels);
    EXPECT_EQ(ext.sampleRate, pcm.sampleRate);
    EXPECT_EQ(ext.avgBytesPerSecond, pcm.avgBytesPerSecond);
    EXPECT_EQ(ext.blockAlign, pcm.blockAlign);
    EXPECT_EQ(ext.bitsPerSample, pcm.bitsPerSample);
    EXPECT_EQ(Platform::CheckWaveOutFormat(ext), Error::kNoError) << c.channels;
  }
}

TEST(WaveOutFormat, OnlyWholeBytePcmWithAMatchingBlockAlignIsPlayable) {
  const WaveOutFormat mono16 = Platform::MakePcmFormat(1, 16000, 2, 16);
  // Takes the format by value, so each row edits its own copy and mono16 and ext stay as built.
  auto with = [](WaveOutFormat f, auto change) {
    change(f);
    return f;
  };
  const WaveOutFormat ext = Platform::MakeExtensibleFormat(mono16);
  // Block align must equal channels times bits over eight: mono 16-bit needs 2, so the row that
  // sets 4 is refused, and 12 bits is no whole number of bytes. Extensible rows must keep their 22
  // extra bytes and the expected sub-format. They may declare fewer valid bits than bits, but not
  // more.
  struct Case {
    const char* what;
    WaveOutFormat format;
    int result;
  } cases[] = {
      {"16-bit mono", mono16, Error::kNoError},
      {"8-bit stereo", Platform::MakePcmFormat(2, 8000, 2, 8), Error::kNoError},
      {"24-bit six channels", Platform::MakePcmFormat(6, 48000, 18, 24), Error::kNoError},
      {"32-bit", Platform::MakePcmFormat(1, 96000, 4, 32), Error::kNoError},
      {"float tag", with(mono16, [](WaveOutFormat& f) { f.tag = 3; }), Error::kBadFormat},
      {"12 bits", with(mono16, [](WaveOutFormat& f) { f.bitsPerSample = 12; }), Error::kBadFormat},
      {"block align too large", with(mono16, [](WaveOutFormat& f) { f.blockAlign = 4; }), Error::kBadFormat},
      {"no channels", with(mono16, [](WaveOutFormat& f) { f.channels = 0; }), Error::kBadFormat},
      {"rate 0", with(mono16, [](WaveOutFormat& f) { f.sampleRate = 0; }), Error::kBadFormat},
      {"extensible without its extra bytes", with(ext, [](WaveOutFormat& f) { f.extraSize = 0; }), Error::kBadFormat},
      {"extensible with another sub-format", with(ext, [](WaveOutFormat& f) { f.subFormat[0] = 3; }),
       Error::kBadFormat},
      {"valid bits above the bits", with(ext, [](WaveOutFormat& f) { f.validBitsPerSample = 20; }),
       Error::kBadFormat},
      {"fewer valid bits", with(ext, [](WaveOutFormat& f) { f.validBitsPerSample = 12; }), Error::kNoError},
  };
  for (const Case& c : cases) EXPECT_EQ(Platform::CheckWaveOutFormat(c.format), c.result) << c.what;
}

TEST(WaveOutErrorText, EachCodeHasItsOwnSentence) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {Error::kNoError, "The audio output operation succeeded."},
      {Error::kError, "The audio output failed."},
      {Error::kBadDeviceId, "The audio output device does not exist."},
      {Error::kAllocated, "The audio output device is in use."},
      {Error::kNoDriver, "No audio output device is available."},
      {Error::kNoMemory, "There is not enough memory for the audio output."},
      {Error::kInvalidParameter, "The audio output was given an invalid parameter."},
      {Error::kBadFormat, "The audio output device cannot play this sample format."},
      {Error::kStillPlaying, "The audio buffer is still queued for playback."},
      {Error::kUnprepared, "The audio buffer has not been prepared."},
      {99, "Unknown audio output error 99."},
      {-5, "Unknown audio output error -5."},
  };
  // Every sentence must be distinct and shorter than 256 characters. Codes without a sentence of
  // their own, negative ones included, get a sentence that carries the number.
  std::set<std::string> seen;
  for (const Case& c : cases) {
    const std::string text = Platform::WaveOutErrorText(c.code);
    EXPECT_EQ(text, c.text) << c.code;
    EXPECT_LT(text.size(), 256u) << c.code;
    // insert answers false for a sentence already seen, so two codes sharing text fail here.
    EXPECT_TRUE(seen.insert(text).second) << "shared sentence for " << c.code;
  }
}

}  // namespace
