/*
 * Assembles a minimal little-endian TIFF-structured DNG in memory. TiffBuilder packs typed entries
 * and lays out the header, each IFD followed by its spilled values, then the blobs; dngBytes makes
 * the mosaic and JPEG blobs and supplies a callback listing the IFDs. Entries must point at IFDs
 * and blobs whose positions depend on the layout, so build calls the callback twice, the second
 * time with the offsets found by the first.
 */
#include "support/sample_media/sample_raw.h"

#include <vector>

namespace keepframe::platform::folder {
namespace {

class TiffBuilder {
 public:
  // One IFD entry: tag, TIFF field type code, number of values, and the values already packed as
  // bytes.
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::string values;  // little-endian
  };
  using Ifd = std::vector<Entry>;

  // Only the low 16 bits of v are written; le32 is the low half followed by the high half.
  static std::string le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
  static std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
  static Entry shorts(uint16_t tag, std::vector<uint32_t> values) {
    std::string bytes;
    for (uint32_t v : values) bytes += le16(v);
    return {tag, 3, static_cast<uint32_t>(values.size()), bytes};
  }
  static Entry longs(uint16_t tag, std::vector<uint32_t> values) {
    std::string bytes;
    for (uint32_t v : values) bytes += le32(v);
    return {tag, 4, static_cast<uint32_t>(values.size()), bytes};
  }
  static Entry ascii(uint16_t tag, const std::string& text) {
    return {tag, 2, static_cast<uint32_t>(text.size() + 1), text + '\0'};
  }
  static Entry bytes(uint16_t tag, std::string values) {
    return {tag, 1, static_cast<uint32_t>(values.size()), values};
  }
  static Entry rationals(uint16_t tag, uint16_t type, std::vector<int32_t> numerators) {
    std::string bytes;
    for (int32_t n : numerators) bytes += le32(static_cast<uint32_t>(n)) + le32(1);
    return {tag, type, static_cast<uint32_t>(numerators.size()), bytes};
  }

  // The file: header, the IFDs one after another (values that do not fit
  // an entry after each), then the blobs. `makeIfds` is given where the
  // IFDs and blobs start, and called again once those are known.
  template <typename MakeIfds>
  static std::string build(MakeIfds makeIfds, const std::vector<std::string>& blobs) {
    // ifdStarts has room for eight IFDs, so makeIfds may return at most eight; both vectors start
    // zeroed for the first pass.
    std::vector<uint32_t> ifdStarts(8, 0), blobStarts(blobs.size(), 0);
    std::string file;
    // The first pass lays everything out with zero offsets; entry sizes do not depend on offset
    // values, so the second pass puts every IFD and blob at the offsets the first recorded.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<Ifd> ifds = makeIfds(ifdStarts, blobStarts);
      file = std::string("II*\0", 4) + le32(8);
      for (size_t i = 0; i < ifds.size(); ++i) {
        ifdStarts[i] = static_cast<uint32_t>(file.size());
        // Spilled values start after this IFD's table: the count, 12 bytes per entry and the
        // next-IFD link. For 19 entries at offset 8 that is 8 + 2 + 228 + 4 = 242.
        uint32_t extra = static_cast<uint32_t>(file.size() + 2 + 12 * ifds[i].size() + 4);
        std::string table = le16(static_cast<uint32_t>(ifds[i].size())), outside;
        for (const Entry& e : ifds[i]) {
          table += le16(e.tag) + le16(e.type) + le32(e.count);
          if (e.values.size() <= 4) {
            table += e.values + std::string(4 - e.values.size(), '\0');
          } else {
            table += le32(extra + static_cast<uint32_t>(outside.size()));
            outside += e.values;
            // Padding to an even length keeps each following value and the next IFD on an even
            // offset.
            if (outside.size() % 2) outside += '\0';
          }
        }
        // The next-IFD link is always 0; IFDs after the first are reached only through the sub-IFD
        // list.
        file += table + le32(0) + outside;
      }
      for (size_t i = 0; i < blobs.size(); ++i) {
        blobStarts[i] = static_cast<uint32_t>(file.size());
        file += blobs[i];
      }
    }
    return file;
  }
};

}  // namespace

std::string dngBytes(const DngSample& s) {
  using T = TiffBuilder;
  std::string mosaic;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      // With a crop, sensels outside it take fixed values instead of the sample's colours.
      bool outside = s.cropWidth > 0 && (x < s.cropLeft || y < s.cropTop || x >= s.cropLeft + s.cropWidth ||
                                         y >= s.cropTop + s.cropHeight);
      uint16_t red = outside ? 2000 : s.red, green = outside ? 8000 : s.green, blue = outside ? 60000 : s.blue;
      // Even rows alternate red and green, odd rows green and blue, with red at (0, 0); each
      // sensel is 16-bit little-endian, row by row.
      mosaic += T::le16(y % 2 == 0 ? (x % 2 == 0 ? red : green) : (x % 2 == 0 ? green : blue));
    }
  }
  std::vector<std::string> blobs{s.thumbnail, mosaic};
  // Blob order is thumbnail, optional preview, mosaic, so the mosaic is always last and rawBlob
  // indexes it.
  if (!s.preview.empty()) blobs.insert(blobs.begin() + 1, s.preview);
  const size_t rawBlob = blobs.size() - 1;
  auto jpegIfd = [](uint32_t subfile, int width, int height, uint32_t offset, size_t length) {
    return T::Ifd{T::longs(254, {subfile}),
                  T::longs(256, {static_cast<uint32_t>(width)}),
                  T::longs(257, {static_cast<uint32_t>(height)}),
                  T::shorts(258, {8, 8, 8}),
                  T::shorts(259, {7}),
                  T::shorts(262, {6}),
                  T::longs(273, {offset}),
                  T::shorts(277, {3}),
                  T::longs(278, {static_cast<uint32_t>(height)}),
                  T::longs(279, {static_cast<uint32_t>(length)})};
  };
  auto makeIfds = [&](const std::vector<uint32_t>& ifdStarts, const std::vector<uint32_t>& blobStarts) {
    T::Ifd ifd0 = jpegIfd(1, s.thumbnailWidth, s.thumbnailHeight, blobStarts[0], s.thumbnail.size());
    // The sub-IFDs are the raw IFD and, with a preview, the preview IFD, matching the order of
    // ifds below.
    std::vector<uint32_t> subIfds{ifdStarts[1]};
    if (!s.preview.empty()) subIfds.push_back(ifdStarts[2]);
    // Inserting at 6 and then at 9 keeps ifd0's entries in ascending tag order around the shared
    // JPEG entries.
    ifd0.insert(ifd0.begin() + 6, {T::ascii(271, "Keepframe"), T::ascii(272, "Test")});
    ifd0.insert(ifd0.begin() + 9, T::shorts(274, {static_cast<uint32_t>(s.orientation)}));
    ifd0.push_back(T::longs(330, subIfds));
    ifd0.push_back(T::bytes(50706, std::string("\1\4\0\0", 4)));
    ifd0.push_back(T::ascii(50708, "Keepframe Test"));
    ifd0.push_back(T::rationals(50721, 10, {1, 0, 0, 0, 1, 0, 0, 0, 1}));
    ifd0.push_back(T::rationals(50728, 5, {1, 1, 1}));
    ifd0.push_back(T::shorts(50778, {21}));
    T::Ifd raw{T::longs(254, {0}),
               T::longs(256, {static_cast<uint32_t>(s.width)}),
               T::longs(257, {static_cast<uint32_t>(s.height)}),
               T::shorts(258, {16}),
               T::shorts(259, {1}),
               T::shorts(262, {32803}),
               T::longs(273, {blobStarts[rawBlob]}),
               T::shorts(277, {1}),
               T::longs(278, {static_cast<uint32_t>(s.height)}),
               T::longs(279, {static_cast<uint32_t>(blobs[rawBlob].size())}),
               T::shorts(284, {1}),
               T::shorts(33421, {2, 2}),
               T::bytes(33422, std::string("\0\1\1\2", 4)),
               T::longs(50717, {65535})};
    if (s.cropWidth > 0) {
      raw.push_back(T::longs(50719, {static_cast<uint32_t>(s.cropLeft), static_cast<uint32_t>(s.cropTop)}));
      raw.push_back(T::longs(50720, {static_cast<uint32_t>(s.cropWidth), static_cast<uint32_t>(s.cropHeight)}));
    }
    std::vector<T::Ifd> ifds{ifd0, raw};
    if (!s.preview.empty()) {
      ifds.push_back(jpegIfd(1, s.previewWidth, s.previewHeight, blobStarts[1], s.preview.size()));
    }
    return ifds;
  };
  return T::build(makeIfds, blobs);
}

}  // namespace keepframe::platform::folder
