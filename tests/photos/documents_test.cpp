/*
 * Exercises the parsers that turn the bridge's JSON documents into records. Each parser has two
 * kinds of failure. One is the document's own error text, when that text is a non-empty string.
 * The other is a JSON reader message for malformed or mistyped input, which expectReaderError
 * tells apart from the bridge's nil text. parseDocument sits in front of all of them and turns a
 * missing document into "bridge returned nil" before any parser runs.
 */
#include "photos/documents.h"

#include <gtest/gtest.h>

#include "photos/document_call.h"

namespace keepframe::testing {
namespace {

// A document that must fail with the JSON reader's message: not empty, and
// not one of the bridge's own texts.
void expectReaderError(const Error& error) {
  // Only that some reader message came back is checked, never its wording, so changes to the
  // reader's text don't break these tests.
  EXPECT_FALSE(error.message.empty());
  EXPECT_NE(error.message, errBridgeNil);
}

TEST(ParseAlbumsTest, ReadsTheListAndIgnoresAnyError) {
  // The album list has no error channel: an "error" field is never reported, and a missing or null
  // "albums" gives an empty list. Unknown fields such as "extra" are skipped.
  const std::pair<const char*, size_t> cases[] = {
      {R"({"albums":[{"id":"A","title":"Trip"},{"id":"B"}]})", 2},
      {R"({})", 0},
      {R"({"albums":null})", 0},
      {R"({"error":"album listing failed"})", 0},
      {R"({"albums":[{"id":"A","title":"Trip","extra":1}],"error":"ignored"})", 1},
  };
  for (const auto& [text, count] : cases) {
    Result<std::vector<Album>> albums = ParseAlbumsJSON(text);
    ASSERT_TRUE(albums.ok()) << text;
    EXPECT_EQ(albums->size(), count) << text;
  }
  // The second album has no title, which reads as the empty string rather than failing.
  Result<std::vector<Album>> albums = ParseAlbumsJSON(R"({"albums":[{"id":"A","title":"Trip"},{"id":"B"}]})");
  EXPECT_EQ((*albums)[0].Title, "Trip");
  EXPECT_EQ((*albums)[1].ID, "B");
  EXPECT_EQ((*albums)[1].Title, "");
}

TEST(ParseAlbumsTest, MalformedOrMistypedDocumentsFail) {
  // "[]" is valid JSON but not an object, and an id given as a number is a type mismatch. Both
  // fail just like text that is not JSON at all.
  for (const char* text : {"not json", R"({"albums":5})", R"({"albums":[{"id":7}]})", "[]", ""}) {
    Result<std::vector<Album>> albums = ParseAlbumsJSON(text);
    ASSERT_FALSE(albums.ok()) << text;
    expectReaderError(albums.error());
  }
}

TEST(ParseAssetsTest, ErrorDocumentWinsWhenItsErrorIsNonEmptyText) {
  // A non-empty error string fails the parse even beside a complete listing. Its text arrives
  // unescaped: the escaped quotes in the document become plain quote characters in the message.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"error":"album not found"})", "album not found"},
      {R"({"error":"album not found","assets":[{"id":"A"}],"total":1})", "album not found"},
      {R"({"error":"\"quoted\" text"})", "\"quoted\" text"},
  };
  for (const auto& [text, message] : failures) {
    Result<AssetList> list = ParseAssetsJSON(text);
    ASSERT_FALSE(list.ok()) << text;
    EXPECT_EQ(list.error().message, message);
  }
}

TEST(ParseAssetsTest, ListingIsReadWhenThereIsNoErrorText) {
  // An empty, null or non-string error is not an error document, so the listing is read. A missing
  // total reads as 0 even when assets are present, as the last row shows with one asset and total
  // 0.
  const std::tuple<const char*, size_t, int64_t> cases[] = {
      {R"({"error":"","assets":[{"id":"A"},{"id":"B"}],"total":2})", 2, 2},
      {R"({"error":null,"assets":[{"id":"A"}],"total":1})", 1, 1},
      {R"({"error":5,"assets":[{"id":"A"}],"total":1})", 1, 1},  // not an error document
      {R"({"assets":[],"total":0})", 0, 0},
      {R"({"assets":[{"id":"A"}]})", 1, 0},
  };
  for (const auto& [text, count, total] : cases) {
    Result<AssetList> list = ParseAssetsJSON(text);
    ASSERT_TRUE(list.ok()) << text << ": " << list.error().message;
    EXPECT_EQ(list->assets.size(), count) << text;
    EXPECT_EQ(list->total, total) << text;
  }
}

TEST(ParseAssetsTest, AssetFieldsAreRead) {
  // The longitude is written as the integer -2 and is still read into the location. Dates are kept
  // as the text given and are not reparsed.
  Result<AssetList> list = ParseAssetsJSON(R"({"assets":[{
      "id":"X","filename":"IMG.HEIC","cloud":"cloud","mediaType":"video","mediaSubtypes":["photoHDR"],
      "pixelWidth":10,"pixelHeight":20,"duration":2.5,"creationDate":"2024-05-01T10:30:00Z",
      "location":{"latitude":1.5,"longitude":-2,"altitude":3,"horizontalAccuracy":4},
      "adjustmentInfo":{"formatIdentifier":"f"},
      "resources":[{"type":"photo","filename":"IMG.HEIC","uti":"public.heic","local":true,"size":99},
                   {"type":"sidecar","filename":"IMG.xmp","uti":"com.adobe.xmp","local":true,"size":7,
                    "modificationDate":"2024-05-02T08:00:00Z"}]}],"total":1})");
  ASSERT_TRUE(list.ok()) << list.error().message;
  const Asset& a = list->assets[0];
  EXPECT_EQ(a.MediaType, "video");
  EXPECT_EQ(a.PixelHeight, 20);
  EXPECT_EQ(a.Duration, 2.5);
  EXPECT_EQ(a.CreationDate, "2024-05-01T10:30:00Z");
  // The asset has no modificationDate field, so the optional stays empty instead of taking a
  // default.
  EXPECT_EQ(a.ModificationDate, std::nullopt);
  ASSERT_TRUE(a.Location.has_value());
  EXPECT_EQ(a.Location->Longitude, -2);
  ASSERT_TRUE(a.AdjustmentInfo.has_value());
  EXPECT_EQ(a.AdjustmentInfo->FormatIdentifier, "f");
  ASSERT_EQ(a.Resources.size(), 2u);
  EXPECT_EQ(a.Resources[0].Size, 99);
  EXPECT_EQ(a.Resources[0].ModificationDate, std::nullopt);
  EXPECT_EQ(a.Resources[1].ModificationDate, "2024-05-02T08:00:00Z");
  // Written back as read, left out where the library gave none.
  EXPECT_EQ(encodeJson(a.Resources[0]), R"({"type":"photo","filename":"IMG.HEIC","uti":"public.heic","local":true,"size":99})");
  EXPECT_EQ(encodeJson(a.Resources[1]), R"({"type":"sidecar","filename":"IMG.xmp","uti":"com.adobe.xmp","local":true,)"
                                        R"("size":7,"modificationDate":"2024-05-02T08:00:00Z"})");
}

TEST(ParseAssetsTest, MalformedOrMistypedDocumentsFailWithTheReadersMessage) {
  // An integer field given 1.5, a total given as a string and assets given as an object all fail
  // with the reader's message. None of them is coerced or skipped.
  for (const char* text : {"{not json", R"({"assets":[{"pixelWidth":1.5}]})", R"({"assets":[{"id":"A"}],"total":"1"})",
                           R"({"assets":{}})"}) {
    Result<AssetList> list = ParseAssetsJSON(text);
    ASSERT_FALSE(list.ok()) << text;
    expectReaderError(list.error());
  }
}

TEST(ParseTreeTest, ErrorWinsOverCollections) {
  // As with assets, a non-empty error drops the collections that came with it.
  Result<CollectionTree> tree =
      ParseTreeJSON(R"({"error":"tree unavailable","collections":[{"name":"A","kind":"album"}]})");
  ASSERT_FALSE(tree.ok());
  EXPECT_EQ(tree.error().message, "tree unavailable");
}

TEST(ParseTreeTest, ReadsNestedNodes) {
  Result<CollectionTree> tree =
      ParseTreeJSON(R"({"error":"","collections":[{"id":"F","name":"Trips","kind":"folder","children":[)"
                    R"({"id":"A","name":"Rome","kind":"album","children":[]}]},{"name":"Shared","kind":"other"}]})");
  ASSERT_TRUE(tree.ok()) << tree.error().message;
  ASSERT_EQ(tree->nodes.size(), 2u);
  EXPECT_EQ(tree->nodes[0].Kind, "folder");
  ASSERT_EQ(tree->nodes[0].Children.size(), 1u);
  EXPECT_EQ(tree->nodes[0].Children[0].Name, "Rome");
  EXPECT_EQ(tree->nodes[1].ID, "");
  EXPECT_EQ(tree->nodes[1].Kind, "other");
  EXPECT_EQ(tree->skippedBackups, std::vector<std::string>{});
}

TEST(ParseTreeTest, ReadsTheBackupsLeftOut) {
  Result<CollectionTree> tree = ParseTreeJSON(
      R"({"collections":[{"id":"A","name":"Rome","kind":"album","children":[]}],)"
      R"("skippedBackups":["/library/Old backup","/library/Trips/Copy"]})");
  ASSERT_TRUE(tree.ok()) << tree.error().message;
  ASSERT_EQ(tree->nodes.size(), 1u);
  EXPECT_EQ(tree->skippedBackups, (std::vector<std::string>{"/library/Old backup", "/library/Trips/Copy"}));
  // skippedBackups must be an array; a single path given as a string fails the whole tree.
  EXPECT_FALSE(ParseTreeJSON(R"({"collections":[],"skippedBackups":"/library/Old"})").ok());
}

TEST(ParseTreeTest, MalformedDocumentsFail) {
  // "]" is not JSON, and children given as a number instead of an array fails the reader's type
  // check.
  for (const char* text : {"]", R"({"collections":[{"children":3}]})"}) {
    Result<CollectionTree> tree = ParseTreeJSON(text);
    ASSERT_FALSE(tree.ok()) << text;
    expectReaderError(tree.error());
  }
}

TEST(ParsePlacemarkTest, OutcomesOfTheOneRead) {
  // A placemark with only country set compares equal to one built with just that field, so absent
  // fields read as the record's defaults. {} gives an all-default placemark.
  Placemark countryOnly;
  countryOnly.Country = "France";
  Result<Placemark> country = ParsePlacemarkJSON(R"({"placemark":{"country":"France"}})");
  ASSERT_TRUE(country.ok());
  EXPECT_EQ(*country, countryOnly);

  Result<Placemark> empty = ParsePlacemarkJSON(R"({})");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, Placemark{});

  // The error text wins even when a placemark is also present.
  for (const char* text :
       {R"({"error":"reverse geocode failed"})", R"({"error":"reverse geocode failed","placemark":{"name":"x"}})"}) {
    Result<Placemark> failed = ParsePlacemarkJSON(text);
    ASSERT_FALSE(failed.ok()) << text;
    EXPECT_EQ(failed.error().message, "reverse geocode failed");
  }
  // In the asset list a numeric error is ignored, but here {"error":1} fails with the reader's
  // message. A placemark given as a string fails the same way.
  for (const char* text : {"nope", R"({"placemark":"x"})", R"({"error":1})"}) {
    Result<Placemark> failed = ParsePlacemarkJSON(text);
    ASSERT_FALSE(failed.ok()) << text;
    expectReaderError(failed.error());
  }
}

TEST(ParseExportResultTest, OutcomesOfTheOneRead) {
  // The error text fails the result even though a cloud field came with it.
  Result<ExportResult> failed = ParseExportResultJSON(R"({"error":"timeout waiting for image","cloud":"cloud"})");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "timeout waiting for image");

  Result<ExportResult> skipped =
      ParseExportResultJSON(R"({"filename":"0001_A.jpg","size":12,"cloud":"local","skipped":true})");
  ASSERT_TRUE(skipped.ok());
  EXPECT_TRUE(skipped->Skipped);
  EXPECT_EQ(skipped->Filename, "0001_A.jpg");
  EXPECT_EQ(skipped->Size, 12);
  EXPECT_EQ(skipped->Cloud, "local");

  // An empty error string is a success. The result keeps that empty Error, and Skipped reads false
  // when absent.
  Result<ExportResult> written = ParseExportResultJSON(R"({"filename":"B.HEIC","size":3,"cloud":"cloud","error":""})");
  ASSERT_TRUE(written.ok());
  EXPECT_FALSE(written->Skipped);
  EXPECT_EQ(written->Error, "");

  // An original with further files beside it.
  Result<ExportResult> withExtras = ParseExportResultJSON(
      R"({"filename":"IMG_1.HEIC","size":3,"cloud":"local","extra_files":[{"filename":"IMG_1.MOV","size":9}]})");
  ASSERT_TRUE(withExtras.ok());
  ASSERT_EQ(withExtras->ExtraFiles.size(), 1u);
  EXPECT_EQ(withExtras->ExtraFiles[0].Filename, "IMG_1.MOV");
  EXPECT_EQ(withExtras->ExtraFiles[0].Size, 9);
  // A result with no extra_files field reads as an empty list.
  EXPECT_TRUE(written->ExtraFiles.empty());

  // Each of these is a reader failure: empty input, a size given as text or as a fraction, a
  // boolean given as text, and extra_files or its sizes given in the wrong type.
  for (const char* text : {"", R"({"size":"12"})", R"({"size":1.5})", R"({"skipped":"yes"})",
                           R"({"extra_files":"IMG_1.MOV"})", R"({"extra_files":[{"size":"9"}]})"}) {
    Result<ExportResult> bad = ParseExportResultJSON(text);
    ASSERT_FALSE(bad.ok()) << text;
    expectReaderError(bad.error());
  }
}

TEST(ParseDocumentTest, NoDocumentIsBridgeReturnedNil) {
  // A null document is turned into the fixed nil message before any parser runs, with the same
  // text for each of the five parsers.
  EXPECT_EQ(parseDocument(nullptr, ParseAlbumsJSON).error().message, "bridge returned nil");
  EXPECT_EQ(parseDocument(nullptr, ParseAssetsJSON).error().message, "bridge returned nil");
  EXPECT_EQ(parseDocument(nullptr, ParseTreeJSON).error().message, "bridge returned nil");
  EXPECT_EQ(parseDocument(nullptr, ParsePlacemarkJSON).error().message, "bridge returned nil");
  EXPECT_EQ(parseDocument(nullptr, ParseExportResultJSON).error().message, "bridge returned nil");
}

}  // namespace
}  // namespace keepframe::testing
