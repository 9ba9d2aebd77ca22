#pragma once
// The discrete Fourier transform by its definition, in double precision: the
// reference the fast transforms are checked against.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace VadTest {

// The DFT of re + i·im over their length; sign -1 forward, +1 inverse
// (unscaled).
inline std::vector<std::complex<double>> NaiveDft(const std::vector<float>& re, const std::vector<float>& im,
                                                  int sign) {
  const int n = static_cast<int>(re.size());
  std::vector<double> wr(n), wi(n);
  for (int k = 0; k < n; ++k) {
    wr[k] = std::cos(2.0 * std::numbers::pi * k / n);
    wi[k] = sign * std::sin(2.0 * std::numbers::pi * k / n);
  }
  std::vector<std::complex<double>> out(n);
  for (int k = 0; k < n; ++k) {
    double sr = 0.0, si = 0.0;
    for (int j = 0, t = 0; j < n; ++j, t = (t + k) % n) {
      sr += re[j] * wr[t] - im[j] * wi[t];
      si += re[j] * wi[t] + im[j] * wr[t];
    }
    out[k] = {sr, si};
  }
  return out;
}

// The largest error of re + i·im against `ref` times `scale`, relative to
// the largest reference magnitude.
inline double RelativeError(const std::vector<float>& re, const std::vector<float>& im,
                            const std::vector<std::complex<double>>& ref, double scale = 1.0) {
  double err = 0.0, peak = 0.0;
  for (std::size_t k = 0; k < ref.size(); ++k) {
    const std::complex<double> expected = ref[k] * scale;
    err = std::max(err, std::abs(std::complex<double>(re[k], im[k]) - expected));
    peak = std::max(peak, std::abs(expected));
  }
  return err / peak;
}

}  // namespace VadTest
