#pragma once
// Symmetric analysis windows. Coefficients are computed in double precision
// and stored as floats; applying a window multiplies each sample by its float
// coefficient, so a table filled once and applied with Multiply gives the same
// samples as the Apply functions.

namespace Platform::Dsp {

// Hamming: w(i) = 0.54 - 0.46 cos(2 pi i / (n - 1)), i = 0 .. n - 1.
// False (nothing written) when n < 2.
bool FillHammingWindow(float* w, int n);
bool ApplyHammingWindow(float* srcDst, int n);

// Optimal Blackman: w(i) = (a + 1)/2 - 0.5 cos(2 pi i/(n - 1)) - (a/2) cos(4 pi i/(n - 1))
// with a = -0.5 / (1 + cos(2 pi / (n - 1))); the choice of a makes w(1) = 0
// as well as w(0). False (nothing written) when n < 2, and for n = 3, where
// a is not defined.
bool FillOptimalBlackmanWindow(float* w, int n);
bool ApplyOptimalBlackmanWindow(float* srcDst, int n);

}  // namespace Platform::Dsp
