#include "audio/spectrogram_column.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

#include "platform/dsp/target_clones.h"
#include "platform/dsp/vector_ops.h"
#include "platform/dsp/window.h"

namespace Wave {

namespace Dsp = Platform::Dsp;

namespace {

// PowerToGrey without a logarithm. The grey reaches j + 1 exactly when
// p <= Q(j) = exp(-(j + 1) x 84 / 1275), so it is the number of thresholds
// Q(0) > Q(1) > ... > Q(254) at or above p. Positive floats order like their
// bits; a table over cells of the bits (an exponent and the top 6 bits of the
// mantissa) holds each cell's grey at its top and the one threshold it may
// contain: the cells are 4 times narrower than the thresholds' spacing. Two
// more cells stand for everything below 2^-25 (< Q(254): white) and from 1
// on (black), so the lookup has no branch and vectorises.
//
// An entry packs the grey (bits 0 to 7) and, from bit 8, one more than the
// threshold's low 17 bits (the cell gives the rest), 0 when the cell holds
// none: a power whose low bits lie below that number is one grey lighter.
class CPowerGreyTable {
 public:
  static constexpr int kShift = 23 - 6;
  static constexpr std::uint32_t kLowBits = (1u << kShift) - 1;
  static constexpr int kFirstCell = (127 - 25) << 6;  // the cell of 2^-25
  static constexpr int kCells = 25 << 6;              // up to 2^0

  CPowerGreyTable() {
    std::array<std::uint32_t, 255> thresholds{};
    for (int j = 0; j < 255; ++j) {
      const double q = std::exp(-(j + 1) * 84.0 / 1275.0);
      float f = static_cast<float>(q);
      if (static_cast<double>(f) > q) f = std::nextafter(f, 0.0f);  // the largest float <= q
      thresholds[j] = std::bit_cast<std::uint32_t>(f);
    }
    entries_[0] = 255;
    for (int c = 0; c < kCells; ++c) {
      const auto first = static_cast<std::uint32_t>(kFirstCell + c) << kShift;
      const std::uint32_t last = first + kLowBits;
      std::uint32_t grey = 0;
      std::uint32_t edge = 0;
      for (std::uint32_t t : thresholds) {
        grey += last <= t;
        if (t >= first && t < last) edge = (t & kLowBits) + 1;
      }
      entries_[c + 1] = grey | edge << 8;
    }
  }

  const std::uint32_t* Entries() const { return entries_.data(); }

 private:
  std::array<std::uint32_t, kCells + 2> entries_{};
};

const CPowerGreyTable& PowerGreyTable() {
  static const CPowerGreyTable table;
  return table;
}

// The lookup for `count` powers.
VAD_DSP_CLONES void PowersToGreys(const float* __restrict power, int count, const std::uint32_t* __restrict entries,
                                  std::uint8_t* __restrict greys) {
  for (int i = 0; i < count; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(power[i]);
    int cell = static_cast<int>(bits >> CPowerGreyTable::kShift) - CPowerGreyTable::kFirstCell + 1;
    cell = cell < 0 ? 0 : cell > CPowerGreyTable::kCells + 1 ? CPowerGreyTable::kCells + 1 : cell;
    const std::uint32_t entry = entries[cell];
    greys[i] = static_cast<std::uint8_t>(entry + ((bits & CPowerGreyTable::kLowBits) < (entry >> 8) ? 1u : 0u));
  }
}

// Squared magnitudes of interleaved complex values.
VAD_DSP_CLONES void Powers(const float* __restrict complex, int count, float* __restrict power) {
  for (int i = 0; i < count; ++i) {
    power[i] = complex[2 * i] * complex[2 * i] + complex[2 * i + 1] * complex[2 * i + 1];
  }
}

// Each grey as three equal bytes.
VAD_DSP_CLONES void ExpandGreys(const std::uint8_t* __restrict greys, int count, std::uint8_t* __restrict bytes) {
  for (int i = 0; i < count; ++i) {
    bytes[3 * i] = greys[i];
    bytes[3 * i + 1] = greys[i];
    bytes[3 * i + 2] = greys[i];
  }
}

// (a x (256 - d) + b x d) / 256 byte by byte.
VAD_DSP_CLONES void BlendBytes(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b, int count, int d,
                               std::uint8_t* __restrict out) {
  const auto wa = static_cast<std::uint16_t>(256 - d);
  const auto wb = static_cast<std::uint16_t>(d);
  for (int i = 0; i < count; ++i) {
    out[i] = static_cast<std::uint8_t>((a[i] * wa + b[i] * wb) >> 8);
  }
}

}  // namespace

std::uint8_t LevelToGrey(float level) {
  if (level <= kSpectrogramFloorLevel) return 255;
  return static_cast<std::uint8_t>(static_cast<int>(level / kSpectrogramFloorLevel * 255) % 256);
}

void LevelToGrey(const float* levels, int count, CSpectrogramPixel* pixels) {
  for (int i = 0; i < count; ++i) {
    const std::uint8_t g = LevelToGrey(levels[i]);
    pixels[i] = {{g, g, g}};
  }
}

std::uint8_t PowerToGrey(float power) {
  std::uint8_t grey = 0;
  PowersToGreys(&power, 1, PowerGreyTable().Entries(), &grey);
  return grey;
}

int GetLog2(int n) { return n >= 1 ? static_cast<int>(std::bit_width(static_cast<unsigned>(n))) - 1 : -1; }

namespace {

// The points of the transform of a frame of n samples: 2^GetLog2(n) when
// that is the whole frame and leaves a hop of at least one frame; 0 (no
// transform) otherwise.
int GetTransformPoints(int n) {
  const int order = GetLog2(n);
  return order >= 1 && n == 1 << order ? 1 << order : 0;
}

}  // namespace

CSpectrumColumn::CSpectrumColumn(int fftSize) : fft_(GetTransformPoints(fftSize)) {
  if (!fft_.IsValid()) return;
  const auto n = static_cast<std::size_t>(fftSize);
  if (!window_.Allocate(n) || !windowed_.Allocate(n) || !spectrum_.Allocate(n + 2) ||
      !magnitude_.Allocate(n / 2 + 1) || !greys_.Allocate(n / 2 + 1) ||
      !Dsp::FillHammingWindow(window_.data(), fftSize)) {
    window_.Release();
  }
}

bool CSpectrumColumn::Transform(const float* frame, int count) {
  if (!IsValid() || count != GetFftSize()) return false;
  Dsp::Multiply(frame, window_.data(), windowed_.data(), count);
  return fft_.Forward(windowed_.data(), spectrum_.data());
}

bool CSpectrumColumn::ComputeColumn(const float* frame, int count, float* levels) {
  if (!Transform(frame, count)) return false;
  const int bins = GetBinCount();
  Dsp::MagnitudeInterleaved(spectrum_.data(), magnitude_.data(), bins);
  Dsp::Ln(magnitude_.data(), levels, bins);
  Dsp::Scale(10.0f, levels, bins);
  return true;
}

bool CSpectrumColumn::ComputeGreyColumn(const float* frame, int count, CSpectrogramPixel* pixels) {
  if (!Transform(frame, count)) return false;
  const int bins = GetBinCount();
  Powers(spectrum_.data(), bins, magnitude_.data());
  PowersToGreys(magnitude_.data(), bins, PowerGreyTable().Entries(), greys_.data());
  ExpandGreys(greys_.data(), bins, reinterpret_cast<std::uint8_t*>(pixels));
  return true;
}

bool BlendColumns(const CSpectrogramPixels& a, const CSpectrogramPixels& b, float f, CSpectrogramPixels& out) {
  if (a.size() != b.size()) return false;
  const int d = static_cast<int>(static_cast<double>(f) * 256);
  out.resize(a.size());
  BlendBytes(reinterpret_cast<const std::uint8_t*>(a.data()), reinterpret_cast<const std::uint8_t*>(b.data()),
             static_cast<int>(a.size() * 3), d, reinterpret_cast<std::uint8_t*>(out.data()));
  return true;
}

}  // namespace Wave
