/*
 * Checks the JSON document that photos_list_assets_json builds for one album, using a fake photo
 * library that each test fills with albums, assets, resources and editing inputs. Each test adds
 * assets and lists the album. It then compares the whole document or single paths in it, and
 * sometimes also the requests and log lines the fake recorded. Probes stand for platform answers
 * that arrive, fail or never come, and delivery settings hold or drop answers so that the time-out
 * and cancellation paths are reached. The fixture runs under the UTC zone and creates the album
 * ALBUM that most tests list.
 */
#include <gtest/gtest.h>

#include "native/bounded_wait.h"
#include "native/photos_native.h"
#include "native_test_util.h"
#include "support/fakes/fake_photo_library.h"

namespace keepframe::testing {
namespace {

using platform::PhotoResource;
using platform::Probe;
using ResourcesProbe = Probe<std::vector<PhotoResource>>;

// Turns seconds since the Unix epoch into the platform date type, so expected timestamps can be
// set as plain numbers.
platform::Date at(int64_t unixSeconds) { return platform::Date{std::chrono::seconds(unixSeconds)}; }

// Builds a resource with a type, name, type identifier and two probes; each probe decides whether
// locality and size are answered, fail or stay silent.
PhotoResource resource(int64_t type, std::optional<std::string> name, std::optional<std::string> uti, Probe<bool> local,
                       Probe<int64_t> size) {
  PhotoResource r;
  r.type = type;
  r.originalFilename = std::move(name);
  r.uniformTypeIdentifier = std::move(uti);
  r.isLocallyAvailable = local;
  r.fileSize = size;
  return r;
}

class AssetListTest : public ::testing::Test {
 protected:
  // Lists the given album and returns the document as text through takeDocument.
  std::string list(const char* albumID = "ALBUM") { return takeDocument(photos_list_assets_json(albumID)); }

  ScopedFakeLibrary fake;
  ScopedTimeZone utc{"UTC"};
  // Initialised after the fake, since members are set up in declaration order and the album is
  // created inside the fake.
  platform::Collection album = fake->addAlbum("ALBUM", "Album");
};

TEST_F(AssetListTest, ArgumentAndLookupErrors) {
  // These bytes are not valid UTF-8, so the listing rejects them with its own message rather than
  // looking them up.
  const std::string invalidUtf8 = "\xff\xfe";
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, R"({"error":"album_id is required"})"},
      {invalidUtf8.c_str(), R"({"error":"invalid UTF-8 in album_id"})"},
      {"", R"({"error":"album not found"})"},
      {"NOPE", R"({"error":"album not found"})"},
  };
  // A null identifier is refused as missing and bad bytes as invalid, while an empty string passes
  // the checks and simply matches no album.
  for (const auto& [id, expected] : cases) EXPECT_EQ(takeDocument(photos_list_assets_json(id)), expected);
}

TEST_F(AssetListTest, FoldersAreNotAlbums) {
  // A folder is a collection too, but asking for it as an album fails exactly like an unknown
  // identifier.
  fake->addFolder("FOLDER", "Folder");
  EXPECT_EQ(list("FOLDER"), R"({"error":"album not found"})");
}

// Compared as a document, so spacing in the expected text need not match.
TEST_F(AssetListTest, EmptyAlbum) { EXPECT_DOCUMENT(list(), R"({"assets":[],"total":0})"); }

TEST_F(AssetListTest, AlbumTheLibraryCannotReadFailsWithItsReason) {
  // The album holds an asset, yet the read error replaces the whole listing.
  fake->addAsset(&album, "X/L0/001");
  const std::pair<const char*, const char*> cases[] = {
      {"cannot read directory Trips/Day 1: permission denied",
       R"({"error":"cannot read directory Trips/Day 1: permission denied"})"},
      {"", R"({"error":"album cannot be read"})"},
  };
  // The library's reason is passed through word for word, and an empty reason is replaced by a
  // fixed message.
  for (const auto& [reason, expected] : cases) {
    fake->setReadError(album, reason);
    EXPECT_EQ(list(), expected);
  }
  // Still listed, like any album.
  EXPECT_DOCUMENT(takeDocument(photos_list_albums_json()), R"({"albums":[{"id":"ALBUM","title":"Album"}]})");
}

TEST_F(AssetListTest, FullyDescribedAsset) {
  FakeAsset& a = fake->addAsset(&album, "X/L0/001");
  // The numeric codes set here come out under the names shown in the expected document; flag
  // fields become arrays or comma-joined names.
  a.asset.mediaType = 1;
  a.asset.mediaSubtypes = 10;
  a.asset.sourceType = 3;
  a.asset.playbackStyle = 3;
  a.asset.pixelWidth = 4032;
  a.asset.pixelHeight = 3024;
  a.asset.duration = 1.5;
  a.asset.isFavorite = true;
  a.asset.isHidden = true;
  a.asset.representsBurst = true;
  a.asset.burstSelectionTypes = 3;
  a.asset.burstIdentifier = "BURST";
  a.asset.hasAdjustments = true;
  // Consecutive seconds keep the asset's creation time, its modification time and the resource's
  // modification time apart in the output.
  a.asset.creationDate = at(1714559400);
  a.asset.modificationDate = at(1714559401);
  // Altitude 35.0 and accuracy 5.0 print as 35 and 5, since whole numbers drop their fraction.
  a.asset.location = platform::Location{48.5, 2.25, 35.0, 5.0};
  // Both cloud checks answer no and no cloud identifier is set, so the asset counts as local.
  a.asset.isCloudShared = Probe<bool>::answered(false);
  a.asset.isInCloud = Probe<bool>::answered(false);
  // The asset's filename comes from the first resource, IMG_1.HEIC, and each resource keeps its
  // own locality and size.
  a.resources = ResourcesProbe::answered({
      resource(1, "IMG_1.HEIC", "public.heic", Probe<bool>::answered(true), Probe<int64_t>::answered(2048)),
      resource(9, "IMG_1.MOV", "com.apple.quicktime-movie", Probe<bool>::answered(false),
               Probe<int64_t>::answered(4096)),
  });
  // A resource that says when its file changed carries it; one that does not, nothing.
  a.resources.value[1].modificationDate = at(1714559402);
  // Only the last component of the render path, IMG_1.HEIC, reaches adjustmentInfo as
  // baseFilename.
  a.editingInput =
      platform::ContentEditingInput{platform::AdjustmentData{"com.apple.photo", "1.5"}, "/library/renders/IMG_1.HEIC"};
  EXPECT_DOCUMENT(list(), R"({"assets":[{
      "id":"X/L0/001","filename":"IMG_1.HEIC","cloud":"local","mediaType":"image",
      "mediaSubtypes":["photoHDR","photoLive"],"sourceType":"userLibrary,cloudShared","playbackStyle":"livePhoto",
      "pixelWidth":4032,"pixelHeight":3024,"duration":1.5,"isFavorite":true,"isHidden":true,
      "representsBurst":true,"burstSelectionTypes":["autoPick","userPick"],
      "creationDate":"2024-05-01T10:30:00Z","modificationDate":"2024-05-01T10:30:01Z",
      "location":{"latitude":48.5,"longitude":2.25,"altitude":35,"horizontalAccuracy":5},
      "burstIdentifier":"BURST","hasAdjustments":true,
      "adjustmentInfo":{"formatIdentifier":"com.apple.photo","formatVersion":"1.5","baseFilename":"IMG_1.HEIC"},
      "resources":[
        {"type":"photo","filename":"IMG_1.HEIC","uti":"public.heic","local":true,"size":2048},
        {"type":"pairedVideo","filename":"IMG_1.MOV","uti":"com.apple.quicktime-movie","local":false,"size":4096,
         "modificationDate":"2024-05-01T10:30:02Z"}]
    }],"total":1})");
  // The editing input is asked for once for the one asset, without network access.
  ASSERT_EQ(fake->editingRequests().size(), 1u);
  EXPECT_FALSE(fake->editingRequests()[0].networkAccessAllowed);
}

TEST_F(AssetListTest, BareAssetHasOnlyTheAlwaysPresentKeys) {
  // A null identifier prints as an empty string, and with no resources the filename is empty too.
  FakeAsset& a = fake->addAsset(&album, std::nullopt);
  // A media type without a known name becomes unknown.
  a.asset.mediaType = 7;
  // An empty burst identifier is left out, and so are dates, location, resources and adjustment
  // info that were never set.
  a.asset.burstIdentifier = "";
  EXPECT_DOCUMENT(list(), R"({"assets":[{
      "id":"","filename":"","cloud":"local","mediaType":"unknown","mediaSubtypes":[],"sourceType":"unknown",
      "playbackStyle":"unknown","pixelWidth":0,"pixelHeight":0,"duration":0,"isFavorite":false,
      "isHidden":false,"representsBurst":false,"burstSelectionTypes":[],"hasAdjustments":false}],"total":1})");
}

TEST_F(AssetListTest, ResourceProbesThatFailOrGoUnansweredFallBack) {
  FakeAsset& a = fake->addAsset(&album, "X");
  // Type codes without a name print as other(N). A locality probe that fails or stays silent reads
  // as false, and such a size is left out rather than shown as zero.
  a.resources = ResourcesProbe::answered({
      resource(0, std::nullopt, std::nullopt, Probe<bool>::unanswered(), Probe<int64_t>::unanswered()),
      resource(13, "B.JPG", "public.jpeg", Probe<bool>::failed("boom"), Probe<int64_t>::failed("boom")),
  });
  const std::string doc = list();
  // The asset takes its filename from the first resource, whose missing name gives an empty
  // string.
  EXPECT_EQ(jsonPath(doc, "assets.0.filename"), R"("")");
  EXPECT_DOCUMENT(jsonPath(doc, "assets.0.resources"),
                  R"j([{"type":"other(0)","filename":"","uti":"","local":false},)j"
                  R"j({"type":"other(13)","filename":"B.JPG","uti":"public.jpeg","local":false}])j");
  // Failing or silent probes on single resources are absorbed without logging, unlike a failing
  // resource list.
  EXPECT_TRUE(fake->logLines().empty());
}

TEST_F(AssetListTest, ResourceListingThatFailsIsLoggedAndLeavesNoResources) {
  FakeAsset& failed = fake->addAsset(&album, "FAILS");
  // A failed list is logged with its reason, while one never answered is not. Both leave the
  // resources key out and the filename empty.
  failed.resources = ResourcesProbe::failed("resource store gone");
  FakeAsset& none = fake->addAsset(&album, "NONE");
  none.resources = ResourcesProbe::unanswered();
  const std::string doc = list();
  for (const char* index : {"0", "1"}) {
    EXPECT_EQ(jsonPath(doc, std::string("assets.") + index + ".filename"), R"("")");
    EXPECT_EQ(jsonPath(doc, std::string("assets.") + index + ".resources"), "<absent>");
  }
  EXPECT_EQ(fake->logLines(),
            std::vector<std::string>{"keepframe: exception getting resources for asset FAILS: resource store gone"});
}

TEST_F(AssetListTest, CloudStatusRules) {
  struct Case {
    Probe<bool> shared;
    Probe<std::string> cloudID;
    Probe<bool> inCloud;
    const char* expected;
  };
  using B = Probe<bool>;
  using S = Probe<std::string>;
  // The asset counts as cloud when any one check says so: shared answers true, a cloud identifier
  // answers, or in-cloud answers true. Every failed or silent outcome counts as no.
  const Case cases[] = {
      {B::answered(true), S::unanswered(), B::unanswered(), "cloud"},
      {B::answered(false), S::answered("CLOUD-ID"), B::unanswered(), "cloud"},
      {B::unanswered(), S::unanswered(), B::answered(true), "cloud"},
      {B::failed("no"), S::answered("CLOUD-ID"), B::unanswered(), "cloud"},
      {B::unanswered(), S::unanswered(), B::unanswered(), "local"},  // a null identifier answering nothing
      {B::answered(false), S::failed("no"), B::failed("no"), "local"},
      {B::failed("no"), S::unanswered(), B::answered(false), "local"},
  };
  for (const Case& c : cases) {
    // All cases use the identifier X, so each result is matched to its case by position in the
    // listing.
    FakeAsset& a = fake->addAsset(&album, "X");
    a.asset.isCloudShared = c.shared;
    a.asset.cloudIdentifier = c.cloudID;
    a.asset.isInCloud = c.inCloud;
  }
  const std::string doc = list();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(jsonPath(doc, "assets." + std::to_string(i) + ".cloud"), std::string("\"") + cases[i].expected + "\"")
        << "case " << i;
  }
  // Only a failing cloud-shared check is logged.
  EXPECT_EQ(fake->logLines(), (std::vector<std::string>{"keepframe: exception checking isCloudShared for X: no",
                                                        "keepframe: exception checking isCloudShared for X: no"}));
}

TEST_F(AssetListTest, AdjustmentInfoTakesWhatTheEditingInputGives) {
  struct Case {
    std::optional<platform::ContentEditingInput> input;
    const char* expected;
  };
  // Adjustment data with both fields missing gives empty strings and, with no render path, no
  // baseFilename. A render path alone gives only baseFilename. An empty path, an empty input or no
  // input leave adjustmentInfo out.
  const Case cases[] = {
      {platform::ContentEditingInput{platform::AdjustmentData{std::nullopt, std::nullopt}, std::nullopt},
       R"({"formatIdentifier":"","formatVersion":""})"},
      {platform::ContentEditingInput{std::nullopt, "/renders/base.jpg"}, R"({"baseFilename":"base.jpg"})"},
      {platform::ContentEditingInput{std::nullopt, ""}, "<absent>"},
      {platform::ContentEditingInput{}, "<absent>"},
      {std::nullopt, "<absent>"},
  };
  // Each case gets its own asset, all named X, so results are read back by position.
  for (const Case& c : cases) fake->addAsset(&album, "X").editingInput = c.input;
  const std::string doc = list();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(jsonPath(doc, "assets." + std::to_string(i) + ".adjustmentInfo"), canonicalJson(cases[i].expected))
        << "case " << i;
  }
}

TEST_F(AssetListTest, EditingInputTooLateIsLeftOutAndItsLateHandlerIsHarmless) {
  // Uses the short wait so that the held answer arrives only after the listing has given up.
  native::waitTimeouts.editingInput = kHeldAnswerWait;
  FakeAsset& late = fake->addAsset(&album, "LATE");
  late.editingInput = platform::ContentEditingInput{platform::AdjustmentData{"fmt", "1"}, "/x/y.jpg"};
  // Held answers come only when the test releases them, while the second asset's answers never
  // come at all.
  late.editingDelivery = Delivery::held();
  FakeAsset& never = fake->addAsset(&album, "NEVER");
  never.editingInput = late.editingInput;
  never.editingDelivery = Delivery::never();
  const std::string doc = list();
  EXPECT_EQ(jsonPath(doc, "assets.0.adjustmentInfo"), "<absent>");
  EXPECT_EQ(jsonPath(doc, "assets.1.adjustmentInfo"), "<absent>");
  // A missed editing input costs only the adjustment info, and the assets are still listed and
  // counted.
  EXPECT_EQ(jsonPath(doc, "total"), "2");
  // The late answers land after the listing ended; the next listing, its
  // own requests again held, still has no edit information to show.
  fake->releaseHeld();
  fake->waitForHandlers();
  EXPECT_EQ(list(), doc);
}

TEST_F(AssetListTest, OrderedByCreationDateOldestFirst) {
  // Added out of date order, so the result shows the listing orders by creation date and not by
  // insertion.
  fake->addAsset(&album, "NEW").asset.creationDate = at(3000);
  fake->addAsset(&album, "OLD").asset.creationDate = at(1000);
  fake->addAsset(&album, "MID").asset.creationDate = at(2000);
  const std::string doc = list();
  EXPECT_EQ(jsonPath(doc, "assets.0.id"), R"("OLD")");
  EXPECT_EQ(jsonPath(doc, "assets.1.id"), R"("MID")");
  EXPECT_EQ(jsonPath(doc, "assets.2.id"), R"("NEW")");
  EXPECT_EQ(jsonPath(doc, "total"), "3");
  // One fetch is made, and it asks the library for creation-date ascending order.
  ASSERT_EQ(fake->assetFetches().size(), 1u);
  EXPECT_EQ(fake->assetFetches()[0].order, platform::AssetOrder::CreationDateAscending);
}

TEST(AssetListCancelTest, CancelledListingStillListsEveryAssetWithoutEditInformation) {
  // Runs in a child process because the cancel flag stays set once raised and would reach later
  // tests.
  expectInChildProcess([]() -> std::string {
    ScopedFakeLibrary fake;
    platform::Collection album = fake->addAlbum("ALBUM", "Album");
    for (const char* id : {"A", "B"}) {
      fake->addAsset(&album, id).editingInput = platform::ContentEditingInput{std::nullopt, "/x/base.jpg"};
    }
    // With the flag raised before the call, every bounded wait fails at once, so the editing
    // inputs are not waited for.
    photos_request_cancel();
    const std::string doc = takeDocument(photos_list_assets_json("ALBUM"));
    // An empty string reports success, and any other text is the failure message.
    if (jsonPath(doc, "total") != "2" || jsonPath(doc, "assets.1.id") != R"("B")") return "assets missing: " + doc;
    if (jsonPath(doc, "assets.0.adjustmentInfo") != "<absent>") return "edit information after cancel: " + doc;
    return "";
  });
}

}  // namespace
}  // namespace keepframe::testing
