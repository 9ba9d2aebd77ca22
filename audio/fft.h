#pragma once
// The complex FFT pair the analyses filter and take cepstra with: radix-2,
// decimation in frequency, twiddles computed in double and stored as float,
// the inverse divided by n. Thin checks over the shared core in platform/dsp,
// which computes exactly these numbers.

#include <vector>

namespace Mark {

// In-place forward DFT of the first n values of re and im, no scaling.
// False, nothing changed, when n is not a power of two from 1 up, or either
// vector holds fewer than n values. Any thread.
bool ForwardFFT(std::vector<float>& re, std::vector<float>& im, int n);
// In-place inverse DFT, every result divided by n; refuses as ForwardFFT.
bool InverseFFT(std::vector<float>& re, std::vector<float>& im, int n);

}  // namespace Mark
