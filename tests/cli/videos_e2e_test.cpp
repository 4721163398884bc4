// Movies and sounds in the folder library, end to end through the built
// program: listed with their shown size, length and date, selected by
// their size, exported as poster previews, and a movie nothing here reads
// failing with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/time.h>

#include "base/fs.h"
#include "base/paths.h"
#include "support/process.h"
#include "support/sample_media/sample_media.h"
#include "support/sample_media/sample_video.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using platform::folder::SampleImage;
using platform::folder::SampleMovie;
using platform::folder::SampleSound;
using testing::ProcessResult;
using testing::runProcess;

class VideosEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    env = {{"KEEPFRAME_LIBRARY", scratch / "library"}, {"HOME", scratch / "home"},
           {"XDG_CACHE_HOME", scratch / "cache"}, {"TZ", "UTC"}};
    ASSERT_TRUE(fs::mkdirAll(scratch / "library/Trip", 0755));
    SampleMovie phone;
    phone.rotation = 90;
    phone.seconds = 2.5;
    phone.tags = {{"com.apple.quicktime.creationdate", "2021-07-04T10:20:30+0200"},
                  {"com.apple.quicktime.location.ISO6709", "+48.8577+002.2950+035.000/"}};
    ASSERT_TRUE(platform::folder::writeSampleMovie(scratch / "library/Trip/IMG_0001.MOV", phone));
    SampleSound memo;
    memo.tags = {{"creation_time", "2021-07-04T07:00:00Z"}};
    ASSERT_TRUE(platform::folder::writeSampleSound(scratch / "library/Trip/memo.m4a", memo));
    SampleImage photo;
    photo.width = 64;
    photo.height = 48;
    photo.dateTimeOriginal = "2021:07:04 09:00:00";
    photo.offsetTimeOriginal = "+00:00";
    ASSERT_TRUE(platform::folder::writeSampleImage(scratch / "library/Trip/photo.jpg", photo));
    scratch.write("library/Trip/broken.mp4", "not a movie at all");
    // 2020-01-01T00:00:00Z: the only date a movie without one has.
    struct timeval times[2] = {{1577836800, 0}, {1577836800, 0}};
    ASSERT_EQ(::utimes((scratch / "library/Trip/broken.mp4").c_str(), times), 0);
  }

  ProcessResult keepframe(std::vector<std::string> args) {
    args.insert(args.begin(), KEEPFRAME_BINARY);
    return runProcess(args, env);
  }

  keepframe::testing::ScratchDir scratch;
  std::map<std::string, std::string> env;
};

// Each line without its first column (the identifier).
std::vector<std::string> withoutIdentifiers(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    size_t tab = line.find('\t');
    lines.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

TEST_F(VideosEndToEnd, PhotosListsMoviesAndSoundsWithTheirLength) {
  ProcessResult listed = keepframe({"photos", "--album-id", "Trip"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(withoutIdentifiers(listed.out), (std::vector<std::string>{
                                                "broken.mp4\tlocal\tvideo\t0x0\t2020-01-01T00:00:00Z",
                                                "memo.m4a\tlocal\taudio\t0x0\t2021-07-04T07:00:00Z\t1.5s",
                                                "IMG_0001.MOV\tlocal\tvideo\t32x64\t2021-07-04T08:20:30Z\t2.5s",
                                                "photo.jpg\tlocal\timage\t64x48\t2021-07-04T09:00:00Z",
                                            }));
}

// --min-size and --max-size bound the pixel count: 32 x 64 = 2048 for the
// movie, 0 for the one nothing reads.
TEST_F(VideosEndToEnd, SizeBoundsSeeTheMoviesSize) {
  struct Case {
    std::string bound, value, expected;
  };
  const Case cases[] = {
      {"--min-size", "1", "dry-run: 1 assets would be exported"},
      {"--min-size", "2048", "dry-run: 1 assets would be exported"},
      {"--min-size", "2049", "dry-run: 0 assets would be exported"},
      {"--max-size", "2047", "dry-run: 1 assets would be exported"},
      {"--max-size", "2048", "dry-run: 2 assets would be exported"},
  };
  for (const auto& c : cases) {
    ProcessResult run = keepframe(
        {"export", "--album-id", "Trip", "--out", scratch / "out", "--media", "videos", c.bound, c.value, "--dry-run"});
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.bound << " " << c.value << "\n" << run.err;
  }
}

// A video-only export: the movie becomes a JPEG preview whose sidecar
// carries its shown size, length, date and place; the movie nothing reads
// fails alone, with the reason.
TEST_F(VideosEndToEnd, MoviesExportAsPostersAndAnUnreadableOneFailsWithTheReason) {
  ProcessResult run = keepframe({"export", "--album-id", "Trip", "--out", scratch / "out", "--media", "videos",
                                 "--size", "40", "--sidecar", "json"});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("broken.mp4: failed to render image: cannot read the container: Invalid data found when "
                         "processing input\n"),
            std::string::npos)
      << run.err;
  std::string sidecar, preview;
  for (const auto& item : std::filesystem::directory_iterator(scratch / "out")) {
    const std::string path = item.path().string();
    if (!path.ends_with(".json")) continue;
    auto content = fs::readFile(path);
    ASSERT_TRUE(content);
    if (content->find("\"OriginalFilename\": \"IMG_0001.MOV\"") == std::string::npos) continue;
    sidecar = *content;
    auto jpeg = fs::readFile(path.substr(0, path.size() - 5) + ".jpg");
    ASSERT_TRUE(jpeg);
    preview = *jpeg;
  }
  for (const char* field : {"\"MediaType\": \"video\"", "\"PixelWidth\": 32,", "\"PixelHeight\": 64,",
                            "\"Duration\": 2.5,", "\"CreateDate\": \"2021-07-04T08:20:30Z\"",
                            "\"latitude\": 48.8577,"}) {
    EXPECT_NE(sidecar.find(field), std::string::npos) << field << "\n" << sidecar;
  }
  EXPECT_EQ(preview.substr(0, 3), "\xFF\xD8\xFF");
}

// Photos, movies and sounds together: every asset is exported and the run
// succeeds. The sound is its own preview, byte for byte under the preview's
// name; the photo's preview is dated as the photo was taken. export does
// not skip what it exported before: a second run exports all three again,
// and the sound fails on no run.
TEST_F(VideosEndToEnd, AllMediaExportWithTheSoundAsItsOwnPreview) {
  std::filesystem::remove(scratch / "library/Trip/broken.mp4");
  const std::vector<std::string> args{"export", "--album-id", "Trip", "--out", scratch / "out", "--media", "all",
                                      "--size", "40", "--json"};
  ProcessResult run = keepframe(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "{\"exported\":3,\"failed\":0,\"total\":3,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,\"sounds_not_included\":0}\n");

  std::map<std::string, std::filesystem::path> byExtension;
  for (const auto& item : std::filesystem::directory_iterator(scratch / "out")) {
    if (item.is_regular_file()) byExtension[item.path().extension()] = item.path();
  }
  ASSERT_TRUE(byExtension.count(".m4a")) << "no copy of the sound";
  auto copy = fs::readFile(byExtension[".m4a"]);
  auto sound = fs::readFile(scratch / "library/Trip/memo.m4a");
  ASSERT_TRUE(copy && sound);
  EXPECT_EQ(*copy, *sound);
  EXPECT_TRUE(byExtension[".m4a"].filename().string().starts_with("0")) << byExtension[".m4a"];
  struct stat st {};
  bool photoSeen = false;
  for (const auto& item : std::filesystem::directory_iterator(scratch / "out")) {
    if (item.path().extension() != ".jpg") continue;
    ASSERT_EQ(::stat(item.path().c_str(), &st), 0);
    // The photo's preview (2021-07-04T09:00:00Z) or the movie's poster (08:20:30Z).
    EXPECT_TRUE(st.st_mtim.tv_sec == 1625389200 || st.st_mtim.tv_sec == 1625386830) << item.path();
    photoSeen = photoSeen || st.st_mtim.tv_sec == 1625389200;
  }
  EXPECT_TRUE(photoSeen);

  ProcessResult again = keepframe(args);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "{\"exported\":3,\"failed\":0,\"total\":3,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,\"sounds_not_included\":0}\n");
}

}  // namespace
}  // namespace keepframe
