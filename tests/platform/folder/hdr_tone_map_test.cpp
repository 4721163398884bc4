// HDR frames to sRGB: each case's expected colour was worked out by hand
// from the curves' published formulas (ST 2084, ARIB STD-B67, the BT.2020 to
// BT.709 matrix, the sRGB code).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/folder/video/hdr_tone_map.h"

namespace keepframe::platform::folder::testing {
namespace {

TEST(HdrToneMap, CodedLightComesOutAsItLooksOnAnOrdinaryScreen) {
  struct Case {
    const char* what;
    HdrCurve curve;
    std::array<uint16_t, 3> coded;
    std::array<int, 3> srgb;
  };
  const Case cases[] = {
      {"black", HdrCurve::Pq, {0, 0, 0}, {0, 0, 0}},
      {"PQ grey at 100 nits, below the knee: kept", HdrCurve::Pq, {33297, 33297, 33297}, {186, 186, 186}},
      {"PQ reference white (203 nits): near white", HdrCurve::Pq, {38055, 38055, 38055}, {244, 244, 244}},
      {"PQ 10,000 nits: white, not past it", HdrCurve::Pq, {65535, 65535, 65535}, {255, 255, 255}},
      {"PQ BT.2020 red at 100 nits: BT.709 red, out-of-gamut parts clipped", HdrCurve::Pq, {33297, 0, 0},
       {233, 0, 0}},
      {"HLG 75% (reference white)", HdrCurve::Hlg, {49151, 49151, 49151}, {244, 244, 244}},
      {"HLG 50% grey", HdrCurve::Hlg, {32768, 32768, 32768}, {137, 137, 137}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<unsigned char> out =
        toneMapToSrgb(std::vector<uint16_t>(c.coded.begin(), c.coded.end()), c.curve);
    ASSERT_EQ(out.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.srgb[i], 1) << i;
  }
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
