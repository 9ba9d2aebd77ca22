/*
 * Range checks in front of the shared platform transforms. Fits rejects an n below 1 or vectors
 * shorter than n. The forward transform is unscaled; the inverse divides by n.
 */
#include "audio/fft.h"

#include <cstddef>

#include "platform/dsp/fft.h"

namespace Mark {

namespace {

bool Fits(const std::vector<float>& re, const std::vector<float>& im, int n) {
  return n >= 1 && re.size() >= static_cast<std::size_t>(n) && im.size() >= static_cast<std::size_t>(n);
}

}  // namespace

bool ForwardFFT(std::vector<float>& re, std::vector<float>& im, int n) {
  return Fits(re, im, n) &&
         Platform::Dsp::FftForward(re.data(), im.data(), n, Platform::Dsp::FftScale::None);
}

bool InverseFFT(std::vector<float>& re, std::vector<float>& im, int n) {
  return Fits(re, im, n) &&
         Platform::Dsp::FftInverse(re.data(), im.data(), n, Platform::Dsp::FftScale::ByN);
}

}  // namespace Mark
