/*
 * Runs the listing commands (cmdAlbums, cmdPhotos, cmdTree) and the album resolver against a
 * FakeBridge filled per test with albums, assets, a tree or injected errors. Every command writes
 * its progress and errors to one stream and its listing to the other, and the tests check both
 * texts and the exit code: 0 for success, 1 for a bad argument or a failed listing, 3 for refused
 * access. makeAsset gives local images of 4032x3024 unless a test changes its fields.
 */
#include "cli/listing.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "photos/library_access.h"
#include "support/fakes/fake_bridge.h"

namespace keepframe {
namespace {

using testing::FakeBridge;
using testing::makeAsset;

// Fresh streams and a fresh fake per test, so no output or state is carried over between tests.
class ListingTest : public ::testing::Test {
 protected:
  std::ostringstream out, err;
  FakeBridge bridge;
};

TEST_F(ListingTest, AccessRefusedExitsThreeForEveryCommand) {
  bridge.accessError = Error{errAccessDenied};
  bridge.addAlbum("A1", "Trips", {});
  const std::string expected = "requesting photo library access...\nerror: " + std::string(errAccessDenied) + "\n";
  EXPECT_EQ(cmdAlbums({}, out, err, bridge), 3);
  EXPECT_EQ(err.str(), expected);
  // The error stream is emptied between commands so each one's text is compared alone.
  err.str("");
  // Album "X" does not exist, yet the exit is 3, not 1: access is requested and refused before the
  // album is looked up.
  EXPECT_EQ(cmdPhotos({"--album-id", "X"}, out, err, bridge), 3);
  EXPECT_EQ(err.str(), expected);
  err.str("");
  EXPECT_EQ(cmdTree(out, err, bridge), 3);
  EXPECT_EQ(err.str(), expected);
  EXPECT_EQ(out.str(), "");
}

TEST_F(ListingTest, AlbumsListsIdAndTitle) {
  bridge.addAlbum("A1", "Trips", {});
  bridge.addAlbum("A2", "Été <2024>", {});
  EXPECT_EQ(cmdAlbums({}, out, err, bridge), 0);
  // Titles are printed as they are in the plain listing, with no escaping of non-ASCII characters
  // or angle brackets, in the order the albums were added.
  EXPECT_EQ(out.str(), "A1\tTrips\nA2\tÉté <2024>\n");
  EXPECT_EQ(err.str(), "requesting photo library access...\naccess granted\nloading albums...\n");
}

// --json: one document on standard output and nothing else there.
TEST_F(ListingTest, JsonListings) {
  Asset clip = makeAsset("P2", "clip.mov");
  clip.MediaType = "video";
  clip.PixelWidth = 1920;
  clip.PixelHeight = 1080;
  bridge.addAlbum("A1", "Trips & <more>", {makeAsset("P1", "IMG_1.JPG"), clip});
  bridge.addAlbum("A2", "Home", {});
  EXPECT_EQ(cmdAlbums({"--json"}, out, err, bridge), 0);
  EXPECT_EQ(out.str(),
            "{\"albums\":[{\"id\":\"A1\",\"title\":\"Trips \\u0026 \\u003cmore\\u003e\"},"
            "{\"id\":\"A2\",\"title\":\"Home\"}]}\n");
  out.str("");
  EXPECT_EQ(cmdPhotos({"--album-id", "A1", "--json"}, out, err, bridge), 0);
  EXPECT_EQ(out.str(),
            "{\"assets\":[{\"id\":\"P1\",\"filename\":\"IMG_1.JPG\",\"cloud\":\"local\",\"mediaType\":\"image\","
            "\"pixelWidth\":4032,\"pixelHeight\":3024},"
            "{\"id\":\"P2\",\"filename\":\"clip.mov\",\"cloud\":\"local\",\"mediaType\":\"video\","
            "\"pixelWidth\":1920,\"pixelHeight\":1080}]}\n");
}

// What the library cannot list is one error line and exit 1, with nothing
// on standard output.
TEST(ListingFailure, IsAnErrorLineForEveryCommand) {
  struct Case {
    const char* name;
    std::function<void(FakeBridge&)> fail;
    std::function<int(std::ostream&, std::ostream&, Bridge&)> command;
    std::string err;
  };
  // cmdTree already has the signature the case needs and is passed as it is. The two other
  // commands are wrapped to supply their arguments.
  const Case cases[] = {
      {"albums", [](FakeBridge& b) { b.albumsError = Error{"bridge returned nil"}; },
       [](std::ostream& out, std::ostream& err, Bridge& b) { return cmdAlbums({}, out, err, b); },
       "requesting photo library access...\naccess granted\nloading albums...\nerror: bridge returned nil\n"},
      {"photos",
       [](FakeBridge& b) {
         b.addAlbum("A1", "Trips", {makeAsset("P1", "IMG_1.JPG")});
         b.assetErrors["A1"] = Error{"asset listing failed"};
       },
       [](std::ostream& out, std::ostream& err, Bridge& b) {
         return cmdPhotos({"--album-id", "Trips"}, out, err, b);
       },
       "requesting photo library access...\naccess granted\nerror: asset listing failed\n"},
      {"tree",
       [](FakeBridge& b) {
         b.addAlbum("A1", "Trips", {});
         b.treeError = Error{"tree failed"};
       },
       cmdTree, "requesting photo library access...\naccess granted\nerror: tree failed\n"},
  };
  for (const Case& c : cases) {
    FakeBridge bridge;
    c.fail(bridge);
    std::ostringstream out, err;
    EXPECT_EQ(c.command(out, err, bridge), 1) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
    EXPECT_EQ(out.str(), "") << c.name;
  }
}

TEST_F(ListingTest, EmptyLibraryPrintsNothing) {
  EXPECT_EQ(cmdAlbums({}, out, err, bridge), 0);
  EXPECT_EQ(cmdTree(out, err, bridge), 0);
  EXPECT_EQ(out.str(), "");
}

TEST_F(ListingTest, PhotosRequiresAlbumBeforeAccess) {
  // Without --album-id the command fails with exit 1 before asking for access, which the call
  // count of zero shows.
  EXPECT_EQ(cmdPhotos({}, out, err, bridge), 1);
  EXPECT_EQ(err.str(), "error: --album-id is required\n");
  EXPECT_EQ(bridge.requestAccessCalls(), 0);
}

TEST_F(ListingTest, PhotosPrintsOptionalColumns) {
  Asset full = makeAsset("P1", "clip.mov");
  full.MediaType = "video";
  full.PixelWidth = 1920;
  full.PixelHeight = 1080;
  full.CreationDate = "2024-05-01T12:00:00+02:00";
  full.Duration = 12.34;
  full.IsFavorite = true;
  Asset bare = makeAsset("P2", "IMG_1.JPG");
  bridge.addAlbum("A1", "Trips", {full, bare});
  EXPECT_EQ(cmdPhotos({"--album-id", "Trips"}, out, err, bridge), 0);
  // Optional columns follow the size: creation date, duration with one decimal (12.34 becomes
  // "12.3s") and "*" for a favourite. An asset without them ends right after the size, with no
  // trailing tabs.
  EXPECT_EQ(out.str(),
            "P1\tclip.mov\tlocal\tvideo\t1920x1080\t2024-05-01T12:00:00+02:00\t12.3s\t*\n"
            "P2\tIMG_1.JPG\tlocal\timage\t4032x3024\n");
}

TEST_F(ListingTest, PhotosReportsUnknownAlbum) {
  bridge.addAlbum("A1", "Trips", {});
  EXPECT_EQ(cmdPhotos({"--album-id", "Nope"}, out, err, bridge), 1);
  // Searched with find because the error stream also holds the progress lines before the error.
  EXPECT_NE(err.str().find("error: album not found: Nope\n"), std::string::npos);
  EXPECT_EQ(out.str(), "");
}

TEST_F(ListingTest, ResolveAlbumPrefersTitlesInListingOrder) {
  bridge.addAlbum("A1", "Same", {makeAsset("x1", "one.jpg")});
  bridge.addAlbum("A2", "Same", {makeAsset("x2", "two.jpg")});
  bridge.addAlbum("A3", "A1", {makeAsset("x3", "three.jpg")});
  // Titles are matched first, in listing order, so the first of two albums titled "Same" wins.
  // Identifiers are tried only when no title matches.
  EXPECT_EQ(resolveAlbumID(bridge, "Same").valueOr(""), "A1");
  // A title equal to another album's identifier wins over the identifier.
  EXPECT_EQ(resolveAlbumID(bridge, "A1").valueOr(""), "A3");
  EXPECT_EQ(resolveAlbumID(bridge, "A2").valueOr(""), "A2");
  // Matching is case-sensitive: "same" matches neither title nor identifier.
  auto missing = resolveAlbumID(bridge, "same");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "album not found: same");
}

TEST_F(ListingTest, ResolveAlbumPassesListingErrorOn) {
  bridge.albumsError = Error{"no albums"};
  auto resolved = resolveAlbumID(bridge, "Trips");
  ASSERT_FALSE(resolved);
  // A failure to list albums is passed on with its own message, not turned into "album not found".
  EXPECT_EQ(resolved.error().message, "no albums");
}

TEST_F(ListingTest, TreeIndentsTwoSpacesPerLevelAndCountsAlbums) {
  CollectionNode inner{"A2", "Inner", "album", {}};
  CollectionNode sub{"F2", "Sub", "folder", {inner}};
  CollectionNode album{"A1", "Trips", "album", {}};
  CollectionNode folder{"F1", "Family", "folder", {album, sub}};
  bridge.tree = {folder, {"S1", "Smart", "smartAlbum", {}}};
  EXPECT_EQ(cmdTree(out, err, bridge), 0);
  // Each level of nesting adds two blanks of indent, and children follow their folder in order.
  EXPECT_EQ(out.str(), "Family\n  Trips\n  Sub\n    Inner\nSmart\n");
  // Only nodes of kind "album" are counted: Trips and the nested Inner make 2, while the folders
  // and the smart album are not counted.
  EXPECT_EQ(countAlbums(bridge.tree), 2);
}

// A control character in a name would break the line-based outputs apart:
// such names are printed quoted, every other name as it is.
TEST_F(ListingTest, NamesWithControlCharactersArePrintedQuoted) {
  bridge.addAlbum("A1", "Trip\n2024", {makeAsset("P1", "IMG\t1.JPG"), makeAsset("P2", "IMG_2.JPG")});
  bridge.addAlbum("A2", "Plain \"title\"", {});
  EXPECT_EQ(cmdAlbums({}, out, err, bridge), 0);
  // A name with a control character is printed in double quotes with escapes such as \n. A name
  // with quotes but no control character is printed unchanged.
  EXPECT_EQ(out.str(), "A1\t\"Trip\\n2024\"\nA2\tPlain \"title\"\n");
  out.str("");
  EXPECT_EQ(cmdPhotos({"--album-id", "A1"}, out, err, bridge), 0);
  EXPECT_EQ(out.str(),
            "P1\t\"IMG\\t1.JPG\"\tlocal\timage\t4032x3024\n"
            "P2\tIMG_2.JPG\tlocal\timage\t4032x3024\n");
  out.str("");
  bridge.tree = {{"F1", "Family\r", "folder", {{"A1", "Trip\n2024", "album", {}}}}};
  EXPECT_EQ(cmdTree(out, err, bridge), 0);
  // Quoting also applies to tree names, a carriage return included, with the indent kept outside
  // the quotes.
  EXPECT_EQ(out.str(), "\"Family\\r\"\n  \"Trip\\n2024\"\n");
}

}  // namespace
}  // namespace keepframe
