#pragma once

#include <cstdint>
#include <vector>

// High dynamic range movie frames brought down to a standard sRGB picture,
// so that an HLG or PQ movie's poster looks as it does on an ordinary
// screen instead of grey and washed out.
namespace keepframe::platform::folder {

enum class HdrCurve { Pq, Hlg };

// 16-bit RGB triples with BT.2020 primaries, coded with `curve`, as 8-bit
// sRGB: decoded to light (HLG as shown on a 1,000-nit screen) in units of
// the reference white of 203 nits, kept below three quarters of it and
// rolled off towards white above (on the luminance, so hues stay),
// converted to BT.709 primaries and sRGB-coded.
std::vector<unsigned char> toneMapToSrgb(const std::vector<uint16_t>& rgb, HdrCurve curve);

}  // namespace keepframe::platform::folder
