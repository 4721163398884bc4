#include <array>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <sys/stat.h>
#include <vector>

#include "library_fixture.h"
#include "platform/folder/file_copy.h"
#include "platform/folder/stills/preview.h"
#include "platform/folder/stills/vips_library.h"
#include "platform/folder/stills/vips_message.h"

namespace keepframe::platform::folder::testing {
namespace {

class RequestsTest : public LibraryFixture {
 protected:
  PhotoAsset assetAt(FolderLibrary& library, const std::string& relative) {
    auto found = library.fetchAssets({assetIdentifier(relative)});
    EXPECT_EQ(found.size(), 1u) << relative;
    return found.empty() ? PhotoAsset{} : found[0];
  }

  ImageResult render(FolderLibrary& library, const PhotoAsset& asset, double side,
                     ContentMode mode = ContentMode::AspectFit) {
    ImageRequestOptions options;
    options.deliveryMode = DeliveryMode::HighQualityFormat;
    options.resizeMode = ResizeMode::Exact;
    options.synchronous = true;
    return await<ImageResult>(
        [&](auto done) { library.requestImage(asset, ImageSize{side, side}, mode, options, done); });
  }
};

TEST_F(RequestsTest, PreviewsAreFittedUprightJpegs) {
  SampleImage wide;
  wide.width = 400;
  wide.height = 200;
  SampleImage sideways = wide;
  sideways.orientation = 6;
  image("A/wide.jpg", wide);
  image("A/sideways.jpg", sideways);
  image("A/wide.png", wide);
  if (canWriteHeic()) image("A/wide.heic", wide);
  image("A/small.jpg");  // 64 x 48: never enlarged
  // Shrunk on load by 4, 1278 pixels give 319, not 319.5: the preview
  // must still be 256 wide.
  SampleImage odd;
  odd.width = 1278;
  odd.height = 720;
  image("A/odd.jpg", odd);

  auto library = open();
  struct Case {
    std::string file;
    double side;
    ContentMode mode;
    ImageSize expected;
  };
  std::vector<Case> cases{
      {"A/wide.jpg", 100, ContentMode::AspectFit, {100, 50}},
      {"A/wide.jpg", 30, ContentMode::AspectFit, {30, 15}},  // deep shrink-on-load
      {"A/wide.jpg", 100, ContentMode::AspectFill, {200, 100}},
      {"A/sideways.jpg", 100, ContentMode::AspectFit, {50, 100}},
      {"A/wide.png", 100, ContentMode::AspectFit, {100, 50}},
      {"A/small.jpg", 1024, ContentMode::AspectFit, {64, 48}},
      {"A/odd.jpg", 256, ContentMode::AspectFit, {256, 144}},
  };
  if (canWriteHeic()) cases.push_back({"A/wide.heic", 100, ContentMode::AspectFit, {100, 50}});
  for (const auto& c : cases) {
    auto result = render(*library, assetAt(*library, c.file), c.side, c.mode);
    ASSERT_TRUE(result.image) << c.file << ": " << (result.error ? result.error->localizedDescription : "");
    EXPECT_FALSE(result.error.has_value());
    ImageSize size = renderedSize(*result.image);
    EXPECT_EQ(size.width, c.expected.width) << c.file << " " << c.side;
    EXPECT_EQ(size.height, c.expected.height) << c.file << " " << c.side;

    auto jpeg = library->jpegData(*result.image, 0.85);
    ASSERT_TRUE(jpeg.has_value());
    ASSERT_GT(jpeg->size(), 4u);
    EXPECT_EQ(jpeg->substr(0, 3), "\xFF\xD8\xFF");
  }
}

// A preview is sRGB whatever profile its source carries: the colours come
// back as drawn before the source was converted into its profile. Both the
// JPEG shrink-on-load path (a big source) and the plain one are taken.
TEST_F(RequestsTest, PreviewsAreConvertedFromTheEmbeddedProfileToSrgb) {
  struct Case {
    std::string name, profile;
    std::array<int, 3> colour;
    int side;
    double tolerance;  // the conversion's own error, JPEG noise included
  };
  const Case cases[] = {
      // Untagged: taken as sRGB and left alone, saturated colours too.
      {"untagged", "", {0, 200, 0}, 64, 2},
      // Display P3 read as sRGB would come out about (80, 158, 96).
      {"p3", "p3", {40, 160, 90}, 64, 2},
      {"p3_big", "p3", {40, 160, 90}, 400, 2},
      {"cmyk", "cmyk", {180, 120, 60}, 64, 6},
  };
  for (const auto& c : cases) {
    SampleImage sample;
    sample.width = sample.height = c.side;
    sample.flatColour = c.colour;
    sample.colourProfile = c.profile;
    image("A/" + c.name + ".jpg", sample);
  }
  auto library = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = render(*library, assetAt(*library, "A/" + c.name + ".jpg"), 48);
    ASSERT_TRUE(result.image) << (result.error ? result.error->localizedDescription : "");
    auto mean = averageColour(*result.image);
    ASSERT_TRUE(mean.has_value());
    for (size_t band = 0; band < 3; ++band) EXPECT_NEAR((*mean)[band], c.colour[band], c.tolerance) << band;
  }
}

TEST_F(RequestsTest, QualityChangesTheEncoding) {
  SampleImage big;
  big.width = 300;
  big.height = 300;
  image("A/a.jpg", big);
  auto library = open();
  auto result = render(*library, assetAt(*library, "A/a.jpg"), 300);
  ASSERT_TRUE(result.image);
  auto low = library->jpegData(*result.image, 0.1);
  auto high = library->jpegData(*result.image, 1.0);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size(), high->size());
}

TEST_F(RequestsTest, BadFilesFailTheirRenderOnly) {
  SampleImage square;
  square.width = square.height = 200;
  std::string good = image("A/good.jpg", square);
  auto bytes = fs::readFile(good);
  ASSERT_TRUE(bytes);
  file("A/empty.jpg", "");
  file("A/garbage.jpg", "not a jpeg");
  file("A/truncated.jpg", bytes->substr(0, bytes->size() / 2));
  image("A/vanishing.jpg");
  file("A/movie.mov", "movie");

  auto library = open();
  ASSERT_EQ(library->fetchAlbums().size(), 1u);
  auto vanishing = assetAt(*library, "A/vanishing.jpg");
  ASSERT_TRUE(fs::removeFile(root() + "/A/vanishing.jpg"));

  for (const auto& name : {"A/empty.jpg", "A/garbage.jpg", "A/truncated.jpg", "A/movie.mov"}) {
    auto result = render(*library, assetAt(*library, name), 100);
    EXPECT_FALSE(result.image) << name;
    ASSERT_TRUE(result.error.has_value()) << name;
    EXPECT_FALSE(result.error->localizedDescription.empty());
  }
  auto gone = render(*library, vanishing, 100);
  EXPECT_FALSE(gone.image);
  EXPECT_TRUE(gone.error.has_value());
  EXPECT_TRUE(render(*library, assetAt(*library, "A/good.jpg"), 100).image);
}

// libvips keeps one error buffer for the whole process: a render's failure
// must carry what went wrong with its own file, on one line.
TEST_F(RequestsTest, AFailedRenderCarriesItsOwnErrorOnly) {
  SampleImage noisy;
  noisy.width = 300;
  noisy.height = 200;
  noisy.seed = 7;
  auto jpeg = fs::readFile(image("A/whole.jpg", noisy));
  ASSERT_TRUE(jpeg);
  file("A/cut.jpg", jpeg->substr(0, jpeg->size() / 3));
  if (canWriteHeic()) {
    auto heic = fs::readFile(image("A/whole.heic", noisy));
    ASSERT_TRUE(heic);
    file("A/broken.heic", heic->substr(0, heic->size() / 20));
  }
  auto library = open();
  const std::string cutPath = root() + "/A/cut.jpg";
  if (canWriteHeic()) {
    auto heic = render(*library, assetAt(*library, "A/broken.heic"), 100);
    EXPECT_FALSE(heic.image);
  }
  // Text left behind by a call on another thread, or by one that went well.
  const VipsLibrary& vips = **vipsLibrary();
  vips.error("VipsForeignLoad", "%s", "/elsewhere/IMG_9.HEIC: bad seek to 52332\n");

  auto cut = render(*library, assetAt(*library, "A/cut.jpg"), 100);
  EXPECT_FALSE(cut.image);
  ASSERT_TRUE(cut.error.has_value());
  const std::string& text = cut.error->localizedDescription;
  EXPECT_EQ(text.find("heic"), std::string::npos) << text;
  EXPECT_EQ(text.find("HEIC"), std::string::npos) << text;
  EXPECT_EQ(text.find("bad seek"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  const size_t named = text.find(cutPath);
  ASSERT_NE(named, std::string::npos) << text;
  EXPECT_EQ(text.find(cutPath, named + 1), std::string::npos) << text;
  EXPECT_NE(text.find("Premature end"), std::string::npos) << text;
}

TEST_F(RequestsTest, OriginalsAreCopiedByteForByteWithProgress) {
  std::string content(20 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + (i >> 13));
  file("A/IMG_1.JPG", content);
  file("A/IMG_1.CR2", "raw placeholder");
  auto library = open();
  auto asset = assetAt(*library, "A/IMG_1.JPG");
  auto resources = library->assetResources(asset).value;
  ASSERT_EQ(resources.size(), 2u);

  std::mutex mutex;
  std::vector<double> progress;
  ResourceRequestOptions options;
  options.progressHandler = [&](double p) {
    std::lock_guard lock(mutex);
    progress.push_back(p);
  };
  ASSERT_TRUE(fs::mkdirAll(scratch_ / "out", 0755));
  auto error = await<std::optional<PlatformError>>(
      [&](auto done) { library->writeResourceData(resources[0], scratch_ / "out/IMG_1.JPG", options, done); });
  EXPECT_FALSE(error.has_value()) << error->localizedDescription;
  EXPECT_EQ(scratch_.read("out/IMG_1.JPG"), content);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);

  error = await<std::optional<PlatformError>>(
      [&](auto done) { library->writeResourceData(resources[1], scratch_ / "out/IMG_1.CR2", {}, done); });
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(scratch_.read("out/IMG_1.CR2"), "raw placeholder");

  // An existing file is never overwritten; a vanished source is an error
  // that leaves nothing behind.
  error = await<std::optional<PlatformError>>(
      [&](auto done) { library->writeResourceData(resources[1], scratch_ / "out/IMG_1.CR2", {}, done); });
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->localizedDescription.find("file exists"), std::string::npos) << error->localizedDescription;
  ASSERT_TRUE(fs::removeFile(root() + "/A/IMG_1.CR2"));
  error = await<std::optional<PlatformError>>(
      [&](auto done) { library->writeResourceData(resources[1], scratch_ / "out/gone.CR2", {}, done); });
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->localizedDescription.find("no such file or directory"), std::string::npos);
  EXPECT_FALSE(scratch_.exists("out/gone.CR2"));
}

TEST_F(RequestsTest, CopyOfAnEmptyFileReportsCompletion) {
  std::string source = scratch_.write("empty.bin", "");
  double last = -1;
  ASSERT_TRUE(copyFileWithProgress(source, scratch_ / "copy.bin", [&](double p) { last = p; }));
  EXPECT_EQ(last, 1.0);
  EXPECT_EQ(scratch_.read("copy.bin"), "");
}

TEST_F(RequestsTest, CopyKeepsTheModificationTimeAndReadBits) {
  struct Case {
    mode_t source, copy;
  };
  const Case cases[] = {{0644, 0644}, {0640, 0640}, {0600, 0600}, {0444, 0644}, {0400, 0600}, {0755, 0644}};
  int n = 0;
  for (const auto& c : cases) {
    std::string source = scratch_.write(fmt::format("src{}.bin", n), "bytes");
    std::string copy = scratch_ / fmt::format("copy{}.bin", n++);
    ASSERT_EQ(::chmod(source.c_str(), c.source), 0);
    const struct timespec times[2] = {{1'500'000'000, 5}, {1'400'000'000, 123'456'789}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    ASSERT_TRUE(copyFileWithProgress(source, copy, {}));
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.copy) << std::oct << c.source;
    EXPECT_EQ(st.st_mtim.tv_sec, 1'400'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
  }
}

// Larger than one piece of the copy, so that a copy that went on after
// being cancelled would report again.
TEST_F(RequestsTest, CancelledCopyStopsAndLeavesNoFile) {
  const std::string source = scratch_.write("big.bin", std::string(20 << 20, 'x'));
  int reports = 0;
  auto copied = copyFileWithProgress(
      source, scratch_ / "copy.bin", [&](double) { ++reports; }, [&] { return reports > 0; });
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message, "copy cancelled");
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(scratch_.exists("copy.bin"));
}

TEST_F(RequestsTest, ResourceWriteOfACancelledRequestLeavesNoFile) {
  file("A/IMG_1.JPG", std::string(20 << 20, 'x'));
  auto library = open();
  auto resources = library->assetResources(assetAt(*library, "A/IMG_1.JPG")).value;
  ASSERT_EQ(resources.size(), 1u);
  ASSERT_TRUE(fs::mkdirAll(scratch_ / "out", 0755));
  // Given up on while it runs (at its first report), and before it starts.
  ResourceRequestOptions whileRunning;
  whileRunning.cancellation = std::make_shared<RequestCancellation>();
  whileRunning.progressHandler = [cancellation = whileRunning.cancellation](double) { cancellation->cancel(); };
  ResourceRequestOptions beforeStart;
  beforeStart.cancellation = std::make_shared<RequestCancellation>();
  beforeStart.cancellation->cancel();
  for (const ResourceRequestOptions& options : {whileRunning, beforeStart}) {
    auto error = await<std::optional<PlatformError>>(
        [&](auto done) { library->writeResourceData(resources[0], scratch_ / "out/IMG_1.JPG", options, done); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->localizedDescription, "copy cancelled");
    EXPECT_FALSE(scratch_.exists("out/IMG_1.JPG"));
  }
}

TEST_F(RequestsTest, ImageDataIsTheMainFileWithItsType) {
  SampleImage turned;  // big enough for exiv2 to find the EXIF block of a HEIF file
  turned.width = 400;
  turned.height = 300;
  turned.orientation = 8;
  std::string path = image("A/IMG_5.HEIC", turned);
  file("A/IMG_5.MOV", "movie");
  auto library = open();
  auto result = await<ImageDataResult>(
      [&](auto done) { library->requestImageData(assetAt(*library, "A/IMG_5.HEIC"), {}, done); });
  ASSERT_FALSE(result.error.has_value()) << result.error->localizedDescription;
  EXPECT_EQ(result.data, *fs::readFile(path));
  EXPECT_EQ(result.dataUTI, "public.heic");
  EXPECT_EQ(result.orientation, canWriteHeic() ? 8 : 1);

  EXPECT_EQ(library->preferredFilenameExtension("public.heic"), "heic");
  EXPECT_EQ(library->preferredFilenameExtension("public.jpeg"), "jpeg");
  EXPECT_EQ(library->preferredFilenameExtension("com.apple.quicktime-movie"), "mov");
  EXPECT_EQ(library->preferredFilenameExtension("com.example.unknown"), std::nullopt);
}

TEST_F(RequestsTest, ReverseGeocodingFindsTheNearestCityWithin50Km) {
  auto library = open();
  ASSERT_TRUE(library->reverseGeocodingAvailable());
  auto geocode = [&](double lat, double lon) {
    return await<GeocodeResult>([&](auto done) { library->reverseGeocode(lat, lon, done); });
  };

  auto paris = geocode(48.8530, 2.3499);  // Notre-Dame
  ASSERT_FALSE(paris.error.has_value());
  ASSERT_EQ(paris.mapItems.size(), 1u);
  const MapItem& item = paris.mapItems[0];
  EXPECT_EQ(item.name, "Paris");
  ASSERT_TRUE(item.address.has_value());
  EXPECT_EQ(item.address->locality, "Paris");
  EXPECT_EQ(item.address->countryCode, "FR");
  EXPECT_EQ(item.address->country, "France");
  ASSERT_TRUE(item.address->fullAddress.has_value());
  EXPECT_TRUE(item.address->fullAddress->starts_with("Paris, "));
  EXPECT_TRUE(item.address->fullAddress->ends_with(", France"));

  auto tokyo = geocode(35.6895, 139.6917);
  ASSERT_EQ(tokyo.mapItems.size(), 1u);
  EXPECT_EQ(tokyo.mapItems[0].address->countryCode, "JP");

  for (auto [lat, lon] : {std::pair{0.0, -30.0}, std::pair{-45.0, -140.0}, std::pair{91.0, 0.0}}) {
    auto nothing = geocode(lat, lon);
    EXPECT_TRUE(nothing.mapItems.empty()) << lat << "," << lon;
    EXPECT_FALSE(nothing.error.has_value());
  }
}

TEST(VipsMessage, OneLineEachMessageOnceWithoutThePathOrOtherFiles) {
  const std::string path = "/lib/A/IMG_1.HEIC";
  struct Case {
    std::string buffer;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"VipsJpeg: Premature end of input file\n", "VipsJpeg: Premature end of input file"},
      {"/lib/A/IMG_1.HEIC: bad seek to 52332\n/lib/A/IMG_1.HEIC: bad seek to 52142\n"
       "heif: Invalid input: Unexpected end of file\n (2.100)\n",
       "bad seek to 52332; bad seek to 52142; heif: Invalid input: Unexpected end of file (2.100)"},
      {"VipsForeignLoad: \"/lib/A/IMG_1.HEIC\" is not a known file format\n",
       "VipsForeignLoad: is not a known file format"},
      {"VipsJpeg: out of order read\nVipsJpeg: out of order read\n", "VipsJpeg: out of order read"},
      {"/lib/B/IMG_2.HEIC: bad seek to 9\nVipsForeignLoad: \"/lib/B/other.png\" is not a known file format\n"
       "  thumbnail: cannot shrink  \n",
       "thumbnail: cannot shrink"},
  };
  for (const Case& c : cases) EXPECT_EQ(vipsMessage(c.buffer, path), c.want) << c.buffer;
}

}  // namespace
}  // namespace keepframe::platform::folder::testing
