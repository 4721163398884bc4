/*
 * Renders a sidecar record as a fixed-layout XMP packet and writes it through the shared
 * whole-file writer. renderXMP emits the packet wrapper and one rdf:Description. Its attributes
 * carry the scalar fields, with optional ones added only when present, and rdf:Seq child elements
 * follow for the non-empty lists. All text passes through appendXMLEscaped, which also turns
 * invalid UTF-8 and characters XML forbids into U+FFFD, so the output parses whatever strings the
 * record holds. keywordsFromAlbumPath turns an album and its folder path into deduplicated
 * keywords.
 */
#include "sidecar/xmp.h"

#include <fmt/format.h>

#include <cmath>
#include <set>

#include "base/text.h"
#include "base/utf8.h"
#include "sidecar/sidecar_file.h"

namespace keepframe {

namespace {

// The XML 1.0 Char production: tab, LF, CR and the ranges that exclude the other control
// characters, surrogates, U+FFFE and U+FFFF.
bool isXMLChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Fixed decimal counts, so a value always renders to the same bytes: 1.5 becomes 1.500 here and
// 1.50000000 below.
std::string fixed3(double v) { return fmt::format("{:.3f}", v); }
std::string fixed8(double v) { return fmt::format("{:.8f}", v); }
std::string boolText(bool v) { return v ? "true" : "false"; }

// "DDD,MM.mmmmmmmR": whole degrees, minutes to a ten-millionth (well under
// a centimetre on the ground), then the hemisphere letter.
std::string xmpCoordinate(double degrees, char positive, char negative) {
  constexpr int64_t kUnitsPerMinute = 10'000'000;
  constexpr int64_t kUnitsPerDegree = 60 * kUnitsPerMinute;
  // Rounding once on the total keeps minutes from ever printing as 60. Example: 52.5 gives
  // 31,500,000,000 units, which is 52 degrees, remainder 300,000,000, which is 30 minutes and 0
  // units, so the result is 52,30.0000000N.
  int64_t units = std::llround(std::fabs(degrees) * static_cast<double>(kUnitsPerDegree));
  return fmt::format("{},{:02}.{:07}{}", units / kUnitsPerDegree, (units % kUnitsPerDegree) / kUnitsPerMinute,
                     units % kUnitsPerMinute, degrees < 0 ? negative : positive);
}

// Builds the attribute list of the rdf:Description start tag.
class AttributeList {
 public:
  // Appends straight into the caller's document, so it must not outlive it; each attribute goes on
  // its own indented line.
  explicit AttributeList(std::string& doc) : doc_(doc) {}

  void add(std::string_view name, std::string_view value) {
    doc_.append("\n      ");
    doc_.append(name);
    doc_.append("=\"");
    appendXMLEscaped(doc_, value);
    doc_.push_back('"');
  }

 private:
  std::string& doc_;
};

// These are written for every record, even when empty, zero or false, so readers can count on the
// names. The three timestamps all repeat ExportedAt, and dc:title repeats the exported file name.
void writeFixedAttributes(AttributeList& attrs, const xmpSidecarData& d) {
  attrs.add("keepframe:xmpSchemaVersion", xmpSchemaVersion);
  attrs.add("keepframe:assetID", d.AssetID);
  attrs.add("keepframe:originalFilename", d.OriginalFilename);
  attrs.add("keepframe:exportedFilename", d.ExportedFilename);
  attrs.add("keepframe:album", d.Album);
  attrs.add("keepframe:albumPath", d.AlbumPath);
  attrs.add("keepframe:manifestPath", d.ManifestPath);
  attrs.add("keepframe:mediaType", d.MediaType);
  attrs.add("keepframe:sourceType", d.SourceType);
  attrs.add("keepframe:playbackStyle", d.PlaybackStyle);
  attrs.add("keepframe:pixelWidth", std::to_string(d.PixelWidth));
  attrs.add("keepframe:pixelHeight", std::to_string(d.PixelHeight));
  attrs.add("keepframe:duration", fixed3(d.Duration));
  attrs.add("keepframe:isFavorite", boolText(d.IsFavorite));
  attrs.add("keepframe:isHidden", boolText(d.IsHidden));
  attrs.add("keepframe:hasAdjustments", boolText(d.HasAdjustments));
  attrs.add("keepframe:cloud", d.Cloud);
  attrs.add("keepframe:burstIdentifier", d.BurstIdentifier);
  attrs.add("keepframe:representsBurst", boolText(d.RepresentsBurst));
  attrs.add("keepframe:exportMode", d.ExportMode);
  attrs.add("keepframe:keepframeVersion", d.KeepframeVersion);
  attrs.add("keepframe:exportedAt", d.ExportedAt);
  attrs.add("keepframe:size", std::to_string(d.Size));
  attrs.add("dc:title", d.ExportedFilename);
  attrs.add("xmp:MetadataDate", d.ExportedAt);
  attrs.add("keepframe:sidecarGeneratedAt", d.ExportedAt);
  attrs.add("keepframe:sidecarGenerator", "keepframe " + d.KeepframeVersion);
}

void writeConditionalAttributes(AttributeList& attrs, const xmpSidecarData& d) {
  // Only favourites get a rating; other assets carry no xmp:Rating rather than a zero.
  if (d.IsFavorite) attrs.add("xmp:Rating", "5");
  // An empty date means absent: the attributes are left out instead of written empty.
  if (!d.CreateDate.empty()) {
    attrs.add("xmp:CreateDate", d.CreateDate);
    attrs.add("photoshop:DateCreated", d.CreateDate);
  }
  if (!d.ModifyDate.empty()) attrs.add("xmp:ModifyDate", d.ModifyDate);
  if (const auto& loc = d.Location) {
    attrs.add("keepframe:latitude", fixed8(loc->Latitude));
    attrs.add("keepframe:longitude", fixed8(loc->Longitude));
    attrs.add("keepframe:altitude", fixed3(loc->Altitude));
    attrs.add("keepframe:horizontalAccuracy", fixed3(loc->HorizontalAccuracy));
    // The forms XMP prescribes for EXIF's GPS tags, which readers that
    // convert XMP to EXIF insist on; the keepframe values above stay decimal.
    if (std::isfinite(loc->Latitude) && std::isfinite(loc->Longitude)) {
      attrs.add("exif:GPSLatitude", xmpCoordinate(loc->Latitude, 'N', 'S'));
      attrs.add("exif:GPSLongitude", xmpCoordinate(loc->Longitude, 'E', 'W'));
    }
    if (std::isfinite(loc->Altitude)) {
      // Altitude becomes a rational in thousandths, with the sign carried by GPSAltitudeRef. For
      // example, -12.3456 gives 12346/1000 and ref 1.
      attrs.add("exif:GPSAltitude", fmt::format("{}/1000", std::llround(std::fabs(loc->Altitude) * 1000)));
      attrs.add("exif:GPSAltitudeRef", loc->Altitude < 0 ? "1" : "0");  // 1: below sea level
    }
  }
  if (const auto& pm = d.Placemark) {
    attrs.add("keepframe:addressName", pm->Name);
    attrs.add("keepframe:addressCountry", pm->Country);
    attrs.add("keepframe:addressCountryCode", pm->CountryCode);
    attrs.add("keepframe:addressRegion", pm->AdministrativeArea);
    attrs.add("keepframe:addressCity", pm->Locality);
    attrs.add("keepframe:addressSubLocality", pm->SubLocality);
    // Street and house number are joined by a space and trimmed, so a missing half leaves no stray
    // space.
    attrs.add("keepframe:addressStreet", trimWhiteSpace(pm->Thoroughfare + " " + pm->SubThoroughfare));
    attrs.add("keepframe:addressPostalCode", pm->PostalCode);
    attrs.add("keepframe:addressFormatted", pm->FormattedAddress);
    attrs.add("keepframe:reverseGeocoder", "MapKit");
  }
  if (const auto& adj = d.AdjustmentInfo) {
    attrs.add("keepframe:adjustmentFormatIdentifier", adj->FormatIdentifier);
    attrs.add("keepframe:adjustmentFormatVersion", adj->FormatVersion);
    attrs.add("keepframe:adjustmentBaseFilename", adj->BaseFilename);
  }
}

}  // namespace

void appendXMLEscaped(std::string& out, std::string_view text) {
  while (!text.empty()) {
    Utf8Rune rune = decodeUtf8(text);
    text.remove_prefix(rune.size);
    // Each decoded rune is consumed by its size. Invalid bytes and characters XML forbids become
    // U+FFFD instead of failing the render.
    char32_t c = rune.valid && isXMLChar(rune.code) ? rune.code : 0xFFFD;
    switch (c) {
      // Quotes become numeric references, and tab, LF and CR become hex references. Parsers
      // normalise literal whitespace in attribute values to spaces, so this preserves it.
      // sidecarDescribes escapes its needle with this same function, so changing any form here
      // stops existing sidecars from matching.
      case '"': out.append("&#34;"); break;
      case '\'': out.append("&#39;"); break;
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '\t': out.append("&#x9;"); break;
      case '\n': out.append("&#xA;"); break;
      case '\r': out.append("&#xD;"); break;
      default: appendUtf8(out, c);
    }
  }
}

std::vector<std::string> keywordsFromAlbumPath(std::string_view album, std::string_view albumPath) {
  std::vector<std::string> keywords;
  std::set<std::string, std::less<>> seen;
  auto add = [&](std::string_view keyword) {
    // Empty and "." parts are dropped, and each keyword is kept once in first-seen order. For
    // example, album "Trip" with path "Travel/Trip" gives Trip, Travel. The transparent comparator
    // lets string_view look up without building a string.
    if (keyword.empty() || keyword == "." || seen.contains(keyword)) return;
    seen.emplace(keyword);
    keywords.emplace_back(keyword);
  };
  add(trimWhiteSpace(album));
  if (albumPath.empty()) return keywords;
  size_t start = 0;
  while (true) {
    size_t slash = albumPath.find('/', start);
    // Each part between slashes is trimmed; a doubled or trailing slash yields an empty part that
    // add drops.
    add(trimWhiteSpace(albumPath.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return keywords;
}

void writeStringSeq(std::string& doc, std::string_view name, const std::vector<std::string>& items) {
  // The element opens on a new indented line, and all its items follow on that same line.
  doc.append("\n      <").append(name).append("><rdf:Seq>");
  for (const auto& item : items) {
    doc.append("<rdf:li>");
    appendXMLEscaped(doc, item);
    doc.append("</rdf:li>");
  }
  doc.append("</rdf:Seq></").append(name).append(">");
}

void writeResourceSeq(std::string& doc, const std::vector<AssetResource>& resources) {
  auto attr = [&](std::string_view name, std::string_view value) {
    doc.append(" ").append(name).append("=\"");
    appendXMLEscaped(doc, value);
    doc.push_back('"');
  };
  doc.append("\n      <keepframe:resources><rdf:Seq>");
  for (const auto& r : resources) {
    // Each resource is an inline rdf:Description with all five attributes, written even when
    // empty, and closed with a self-closing tag.
    doc.append("<rdf:li><rdf:Description");
    attr("keepframe:resourceType", r.Type);
    attr("keepframe:resourceFilename", r.Filename);
    attr("keepframe:resourceUTI", r.UTI);
    attr("keepframe:resourceLocal", boolText(r.Local));
    attr("keepframe:resourceSize", std::to_string(r.Size));
    doc.append(" /></rdf:li>");
  }
  doc.append("</rdf:Seq></keepframe:resources>");
}

std::string renderXMP(const xmpSidecarData& data) {
  std::string doc;
  doc.reserve(4096);
  // A fixed packet header and trailer bracket the document, so every sidecar starts and ends with
  // the same bytes.
  doc.append("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n");
  doc.append("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n");
  doc.append("  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n");
  doc.append("    <rdf:Description xmlns:keepframe=\"");
  doc.append(keepframeNamespaceURI);
  doc.append(
      "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
      " xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"");
  AttributeList attrs(doc);
  writeFixedAttributes(attrs, data);
  writeConditionalAttributes(attrs, data);
  // Closes the start tag after the last attribute; everything after it is child elements.
  doc.append(" >\n");

  // An empty list writes no element at all, whereas the JSON form writes null for empty keywords.
  if (!data.Keywords.empty()) writeStringSeq(doc, "dc:subject", data.Keywords);
  if (!data.MediaSubtypes.empty()) writeStringSeq(doc, "keepframe:mediaSubtypes", data.MediaSubtypes);
  if (!data.BurstSelectionTypes.empty()) {
    writeStringSeq(doc, "keepframe:burstSelectionTypes", data.BurstSelectionTypes);
  }
  // Areas of interest exist only within an address, so they appear only when a placemark was
  // looked up.
  if (data.Placemark && !data.Placemark->AreasOfInterest.empty()) {
    writeStringSeq(doc, "keepframe:areasOfInterest", data.Placemark->AreasOfInterest);
  }
  if (!data.Resources.empty()) writeResourceSeq(doc, data.Resources);
  // Each sequence starts a new line and the closing tag follows the last
  // one directly (so a document with sequences has a blank line after the
  // start tag): the layout is fixed to the byte, so sidecars written by
  // different runs compare equal when their metadata does.
  doc.append("    </rdf:Description>\n");
  doc.append("  </rdf:RDF>\n");
  doc.append("</x:xmpmeta>\n");
  doc.append("<?xpacket end=\"w\"?>\n");
  return doc;
}

Result<void> writeXMPSidecar(FileSystem& fs, const std::string& path, const xmpSidecarData& data) {
  // The temporary file is a hidden file beside the target, with a random part, so the rename stays
  // in one directory.
  return writeSidecarFile(fs, path, ".*.xmp.tmp", renderXMP(data));
}

}  // namespace keepframe
