/*
 * Checks renderXMP byte for byte against expected sidecar text, along with the helpers it relies
 * on, appendXMLEscaped and keywordsFromAlbumPath. Expected documents are built from a shared
 * header, which opens the packet and declares the namespaces, and a shared footer that closes it.
 * minimalRecord supplies the fields every rendering test starts from, and each test sets more
 * fields to make conditional properties appear or to prove they stay absent. Parameterised suites
 * pair inputs with expected outputs for escaping and for keyword derivation.
 */
#include "sidecar/xmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"

namespace keepframe {
namespace {

// Everything up to the open rdf:Description tag. Each attribute follows on its own line, indented
// six spaces, and the tag is closed with " >".
const std::string kHeader =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "    <rdf:Description xmlns:keepframe=\"https://keepframe.invalid/tools/shotvault/ns/1.0/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
    "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"";
// Appended right after the last child element, or right after " >\n" when there are none.
const std::string kFooter =
    "    </rdf:Description>\n"
    "  </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>\n";

// Fills only fields used by unconditional attributes and leaves the rest at their defaults, so no
// conditional property appears.
xmpSidecarData minimalRecord() {
  xmpSidecarData d;
  d.AssetID = "A1/L0/001";
  d.OriginalFilename = "IMG_0001.HEIC";
  d.ExportedFilename = "IMG_0001.jpg";
  d.MediaType = "image";
  d.PixelWidth = 4032;
  d.PixelHeight = 3024;
  d.ExportMode = "preview";
  d.KeepframeVersion = "0.10.0";
  d.ExportedAt = "2024-07-01T10:00:00Z";
  d.Size = 123456;
  return d;
}

TEST(RenderXMP, MinimalRecordIsExactDocument) {
  // With defaults, strings render as empty attributes, duration as 0.000 and flags as false.
  // dc:title repeats the exported filename, MetadataDate and sidecarGeneratedAt both repeat
  // ExportedAt, and the generator is "keepframe " followed by the version.
  const std::string expected = kHeader +
                               "\n      keepframe:xmpSchemaVersion=\"2\""
                               "\n      keepframe:assetID=\"A1/L0/001\""
                               "\n      keepframe:originalFilename=\"IMG_0001.HEIC\""
                               "\n      keepframe:exportedFilename=\"IMG_0001.jpg\""
                               "\n      keepframe:album=\"\""
                               "\n      keepframe:albumPath=\"\""
                               "\n      keepframe:manifestPath=\"\""
                               "\n      keepframe:mediaType=\"image\""
                               "\n      keepframe:sourceType=\"\""
                               "\n      keepframe:playbackStyle=\"\""
                               "\n      keepframe:pixelWidth=\"4032\""
                               "\n      keepframe:pixelHeight=\"3024\""
                               "\n      keepframe:duration=\"0.000\""
                               "\n      keepframe:isFavorite=\"false\""
                               "\n      keepframe:isHidden=\"false\""
                               "\n      keepframe:hasAdjustments=\"false\""
                               "\n      keepframe:cloud=\"\""
                               "\n      keepframe:burstIdentifier=\"\""
                               "\n      keepframe:representsBurst=\"false\""
                               "\n      keepframe:exportMode=\"preview\""
                               "\n      keepframe:keepframeVersion=\"0.10.0\""
                               "\n      keepframe:exportedAt=\"2024-07-01T10:00:00Z\""
                               "\n      keepframe:size=\"123456\""
                               "\n      dc:title=\"IMG_0001.jpg\""
                               "\n      xmp:MetadataDate=\"2024-07-01T10:00:00Z\""
                               "\n      keepframe:sidecarGeneratedAt=\"2024-07-01T10:00:00Z\""
                               "\n      keepframe:sidecarGenerator=\"keepframe 0.10.0\""
                               " >\n" +
                               kFooter;
  EXPECT_EQ(renderXMP(minimalRecord()), expected);
}

TEST(RenderXMP, FullRecordIsExactDocument) {
  xmpSidecarData d = minimalRecord();
  d.Album = "Trips";
  d.AlbumPath = "/backup/Trips";
  d.ManifestPath = "Trips/IMG_0001.jpg";
  d.Keywords = {"Trips"};
  d.MediaSubtypes = {"photoLive"};
  d.BurstSelectionTypes = {"autoPick", "userPick"};
  // Checked below: three decimals turn -1.0005 into -1.000.
  d.Duration = -1.0005;
  d.IsFavorite = true;
  d.CreateDate = "2024-06-30T18:12:01+02:00";
  d.ModifyDate = "2024-07-01T08:00:00+02:00";
  // Latitude, longitude, altitude and accuracy. The negative longitude and altitude exercise the W
  // suffix and altitude reference 1.
  d.Location = AssetLocation{59.913868, -10.752245123, -3.25, 4.0};
  Placemark pm;
  pm.Name = "Oslo";
  // The leading space is trimmed in addressStreet.
  pm.Thoroughfare = " Karl Johans gate";
  pm.FormattedAddress = "Karl Johans gate, Oslo";
  // Not among the rendered address properties, so its text must appear nowhere.
  pm.SubAdministrativeArea = "not written";
  pm.AreasOfInterest = {"Slottsparken"};
  d.Placemark = pm;
  d.AdjustmentInfo = AdjustmentInfo{"com.apple.photo", "1.5", "Adjustments"};
  d.Resources = {{"photo", "IMG_0001.HEIC", "public.heic", true, 2048},
                 {"pairedVideo", "IMG_0001.MOV", "com.apple.quicktime-movie", false, 0}};
  const std::string doc = renderXMP(d);

  // Expected tail from sidecarGenerator onward. Latitude 59.913868 is 59 degrees plus 0.913868 x
  // 60 = 54.83208 minutes, written 59,54.8320800N. Longitude -10.752245123 gives 10 degrees and
  // 45.1347074 minutes with suffix W. Altitude -3.25 becomes 3250/1000 with reference 1. The
  // decimal latitude and longitude keep eight places, while altitude and accuracy keep three.
  const std::string conditional =
      "\n      keepframe:sidecarGenerator=\"keepframe 0.10.0\""
      "\n      xmp:Rating=\"5\""
      "\n      xmp:CreateDate=\"2024-06-30T18:12:01+02:00\""
      "\n      photoshop:DateCreated=\"2024-06-30T18:12:01+02:00\""
      "\n      xmp:ModifyDate=\"2024-07-01T08:00:00+02:00\""
      "\n      keepframe:latitude=\"59.91386800\""
      "\n      keepframe:longitude=\"-10.75224512\""
      "\n      keepframe:altitude=\"-3.250\""
      "\n      keepframe:horizontalAccuracy=\"4.000\""
      "\n      exif:GPSLatitude=\"59,54.8320800N\""
      "\n      exif:GPSLongitude=\"10,45.1347074W\""
      "\n      exif:GPSAltitude=\"3250/1000\""
      "\n      exif:GPSAltitudeRef=\"1\""
      "\n      keepframe:addressName=\"Oslo\""
      "\n      keepframe:addressCountry=\"\""
      "\n      keepframe:addressCountryCode=\"\""
      "\n      keepframe:addressRegion=\"\""
      "\n      keepframe:addressCity=\"\""
      "\n      keepframe:addressSubLocality=\"\""
      "\n      keepframe:addressStreet=\"Karl Johans gate\""
      "\n      keepframe:addressPostalCode=\"\""
      "\n      keepframe:addressFormatted=\"Karl Johans gate, Oslo\""
      "\n      keepframe:reverseGeocoder=\"MapKit\""
      "\n      keepframe:adjustmentFormatIdentifier=\"com.apple.photo\""
      "\n      keepframe:adjustmentFormatVersion=\"1.5\""
      "\n      keepframe:adjustmentBaseFilename=\"Adjustments\""
      " >\n"
      "\n      <dc:subject><rdf:Seq><rdf:li>Trips</rdf:li></rdf:Seq></dc:subject>"
      "\n      <keepframe:mediaSubtypes><rdf:Seq><rdf:li>photoLive</rdf:li></rdf:Seq></keepframe:mediaSubtypes>"
      "\n      <keepframe:burstSelectionTypes><rdf:Seq><rdf:li>autoPick</rdf:li><rdf:li>userPick</rdf:li>"
      "</rdf:Seq></keepframe:burstSelectionTypes>"
      "\n      <keepframe:areasOfInterest><rdf:Seq><rdf:li>Slottsparken</rdf:li></rdf:Seq>"
      "</keepframe:areasOfInterest>"
      "\n      <keepframe:resources><rdf:Seq>"
      "<rdf:li><rdf:Description keepframe:resourceType=\"photo\" keepframe:resourceFilename=\"IMG_0001.HEIC\""
      " keepframe:resourceUTI=\"public.heic\" keepframe:resourceLocal=\"true\" keepframe:resourceSize=\"2048\""
      " /></rdf:li>"
      "<rdf:li><rdf:Description keepframe:resourceType=\"pairedVideo\" keepframe:resourceFilename=\"IMG_0001.MOV\""
      " keepframe:resourceUTI=\"com.apple.quicktime-movie\" keepframe:resourceLocal=\"false\""
      " keepframe:resourceSize=\"0\" /></rdf:li>"
      "</rdf:Seq></keepframe:resources>" +
      kFooter;
  // Guards substr against a document shorter than the expected tail.
  ASSERT_GE(doc.size(), conditional.size());
  // Only the tail is compared here; the unconditional attributes before it are covered by the
  // minimal test and by the duration check below.
  EXPECT_EQ(doc.substr(doc.size() - conditional.size()), conditional);
  EXPECT_NE(doc.find("keepframe:duration=\"-1.000\""), std::string::npos) << doc;
  EXPECT_EQ(doc.find("not written"), std::string::npos);
  // A second render of the same record must give identical text.
  EXPECT_EQ(renderXMP(d), doc) << "rendering must be deterministic";
}

TEST(RenderXMP, KeywordsOnlyCloseOnTheSameLine) {
  xmpSidecarData d = minimalRecord();
  // Keywords are the only child element here, so the footer follows the subject line directly with
  // no newline between them.
  d.Keywords = {"2024"};
  const std::string doc = renderXMP(d);
  EXPECT_NE(doc.find(" >\n\n      <dc:subject><rdf:Seq><rdf:li>2024</rdf:li></rdf:Seq></dc:subject>"
                     "    </rdf:Description>\n"),
            std::string::npos)
      << doc;
}

TEST(RenderXMP, NonFavouriteAndUndatedAssetsLeaveOutConditionalProperties) {
  const std::string doc = renderXMP(minimalRecord());
  // Each name belongs to a group that needs a favourite, a date, a location, a placemark,
  // adjustment info, keywords or resources. The minimal record has none of these.
  for (const char* name : {"xmp:Rating", "xmp:CreateDate", "photoshop:DateCreated", "xmp:ModifyDate",
                           "keepframe:latitude", "keepframe:addressName", "keepframe:adjustmentFormatIdentifier",
                           "<dc:subject>", "<keepframe:resources>"}) {
    EXPECT_EQ(doc.find(name), std::string::npos) << name;
  }
}

TEST(RenderXMP, AreasOfInterestNeedAPlacemark) {
  xmpSidecarData d = minimalRecord();
  // A location without a placemark must not yield areasOfInterest.
  d.Location = AssetLocation{1, 2, 0, 0};
  EXPECT_EQ(renderXMP(d).find("areasOfInterest"), std::string::npos);
  Placemark pm;
  // A placemark whose only content is areas of interest is enough for the element to appear.
  pm.AreasOfInterest = {"Park"};
  d.Placemark = pm;
  EXPECT_NE(renderXMP(d).find("<keepframe:areasOfInterest>"), std::string::npos);
}

struct EscapeCase {
  std::string input;
  std::string escaped;
};

// Each case appends to an empty string, so the result is exactly the escaped form of the input.
class XMLEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(XMLEscapeTest, EscapesForAttributesAndText) {
  std::string out;
  appendXMLEscaped(out, GetParam().input);
  EXPECT_EQ(out, GetParam().escaped);
}

// Covers five kinds of cases: the five markup characters turned into references; tab, newline and
// carriage return as hex references, which survive attribute normalisation; NUL, control bytes,
// invalid bytes and the nonchar sequence each replaced by the same three bytes; and valid
// multi-byte text passed through unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, XMLEscapeTest,
                         ::testing::Values(EscapeCase{"Tom & Jerry's", "Tom &amp; Jerry&#39;s"},
                                           EscapeCase{"<a href=\"x\">", "&lt;a href=&#34;x&#34;&gt;"},
                                           EscapeCase{"tab\tnl\ncr\r", "tab&#x9;nl&#xA;cr&#xD;"},
                                           EscapeCase{std::string("nul\0bell\x07", 9),
                                                      "nul\xef\xbf\xbd"
                                                      "bell\xef\xbf\xbd"},
                                           EscapeCase{"bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"},
                                           EscapeCase{"nonchar\xef\xbf\xbe", "nonchar\xef\xbf\xbd"},
                                           EscapeCase{"caf\xc3\xa9 \xf0\x9f\x93\xb7", "caf\xc3\xa9 \xf0\x9f\x93\xb7"}),
                         [](const auto& info) { return testing::caseName(info.index, info.param.input); });

// The album label is escaped by the same rules in its attribute and, as a keyword, in its rdf:li
// text.
TEST(RenderXMP, EscapesAlbumLabelInAttributeAndKeyword) {
  xmpSidecarData d = minimalRecord();
  d.Album = "Tom & Jerry's";
  d.Keywords = {"Tom & Jerry's"};
  const std::string doc = renderXMP(d);
  EXPECT_NE(doc.find("keepframe:album=\"Tom &amp; Jerry&#39;s\""), std::string::npos);
  EXPECT_NE(doc.find("<rdf:li>Tom &amp; Jerry&#39;s</rdf:li>"), std::string::npos);
}

struct KeywordCase {
  std::string album;
  std::string albumPath;
  std::vector<std::string> keywords;
};

// keywordsFromAlbumPath puts the trimmed album label first. It then adds each path piece, split on
// slashes and trimmed, skipping empty pieces, "." and any string already present.
class KeywordsTest : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(KeywordsTest, LabelThenEachPathPieceOnce) {
  EXPECT_EQ(keywordsFromAlbumPath(GetParam().album, GetParam().albumPath), GetParam().keywords);
}

// Worked example: label "trips" and path " Trips / trips " give the pieces Trips and trips. trips
// repeats the label and is dropped, while Trips differs in case and is kept, so the result is
// {trips, Trips}. A label of "." is dropped just like a path piece.
INSTANTIATE_TEST_SUITE_P(Cases, KeywordsTest,
                         ::testing::Values(KeywordCase{"  Trips ", "Trips/2024/07", {"Trips", "2024", "07"}},
                                           KeywordCase{"", "2024/./07//07", {"2024", "07"}}, KeywordCase{".", "", {}},
                                           KeywordCase{"", "", {}}, KeywordCase{"Family", "", {"Family"}},
                                           KeywordCase{"trips", " Trips / trips ", {"trips", "Trips"}},
                                           KeywordCase{"A", "/A/B/", {"A", "B"}}),
                         [](const auto& info) {
                           // The album and the path, joined by a space, are passed with the case
                           // index to build the test name.
                           return testing::caseName(info.index, info.param.album + " " + info.param.albumPath);
                         });

}  // namespace
}  // namespace keepframe
