#include "platform/folder/video/hdr_tone_map.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace keepframe::platform::folder {
namespace {

constexpr double kReferenceWhiteNits = 203;
constexpr double kPeakNits = 1000;

// SMPTE ST 2084: a coded value to nits.
double pqToNits(double coded) {
  constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                   c3 = 2392.0 / 4096 * 32;
  const double p = std::pow(coded, 1 / m2);
  return 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// ARIB STD-B67: a coded value to scene light, 0..1.
double hlgToScene(double coded) {
  constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
  return coded <= 0.5 ? coded * coded / 3 : (std::exp((coded - c) / a) + b) / 12;
}

// Light in units of reference white for every 16-bit code, once per curve
// (for HLG, scene light; the screen's gamma is applied per pixel).
const std::vector<float>& lightOfCode(HdrCurve curve) {
  static const auto table = [](HdrCurve which) {
    std::vector<float> out(65536);
    for (size_t code = 0; code < out.size(); ++code) {
      const double coded = static_cast<double>(code) / 65535;
      out[code] = static_cast<float>(which == HdrCurve::Pq ? pqToNits(coded) / kReferenceWhiteNits
                                                           : hlgToScene(coded));
    }
    return out;
  };
  static const std::vector<float> pq = table(HdrCurve::Pq);
  static const std::vector<float> hlg = table(HdrCurve::Hlg);
  return curve == HdrCurve::Pq ? pq : hlg;
}

unsigned char srgbCode(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  const double coded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<unsigned char>(std::lround(coded * 255));
}

constexpr std::array<std::array<double, 3>, 3> kBt2020ToBt709{{
    {1.6604910, -0.5876411, -0.0728499},
    {-0.1245505, 1.1328999, -0.0083494},
    {-0.0181508, -0.1005789, 1.1187297},
}};

// Light up to the knee is kept; brighter light is rolled off towards white
// (continuous, with the same slope at the knee), so highlights keep detail.
constexpr double kKnee = 0.75;
double rollOff(double y) { return kKnee + (1 - kKnee) * (1 - std::exp(-(y - kKnee) / (1 - kKnee))); }

double luminance2020(double r, double g, double b) { return 0.2627 * r + 0.6780 * g + 0.0593 * b; }

}  // namespace

std::vector<unsigned char> toneMapToSrgb(const std::vector<uint16_t>& rgb, HdrCurve curve) {
  const std::vector<float>& light = lightOfCode(curve);
  constexpr double kPeak = kPeakNits / kReferenceWhiteNits;
  std::vector<unsigned char> out(rgb.size());
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    std::array<double, 3> c{light[rgb[i]], light[rgb[i + 1]], light[rgb[i + 2]]};
    if (curve == HdrCurve::Hlg) {
      // The reference screen's system gamma of 1.2 at 1,000 nits.
      const double scene = luminance2020(c[0], c[1], c[2]);
      const double gain = scene > 0 ? kPeak * std::pow(scene, 0.2) : 0;
      for (double& v : c) v *= gain;
    }
    const double y = luminance2020(c[0], c[1], c[2]);
    const double scale = y > kKnee ? rollOff(y) / y : 1;
    for (size_t row = 0; row < 3; ++row) {
      const auto& m = kBt2020ToBt709[row];
      out[i + row] = srgbCode((m[0] * c[0] + m[1] * c[1] + m[2] * c[2]) * scale);
    }
  }
  return out;
}

}  // namespace keepframe::platform::folder
