#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/folder/metadata_cache.h"
#include "support/scratch_dir.h"

namespace keepframe::platform::folder {
namespace {

// Every field, as one comparable text.
std::string describe(const std::optional<FileMetadata>& m) {
  if (!m) return "none";
  std::string location = m->location ? fmt::format("{},{},{},{}", m->location->latitude, m->location->longitude,
                                                   m->location->altitude, m->location->horizontalAccuracy)
                                     : "-";
  return fmt::format("{}x{} o{} c{} {} f{} [{}] [{}]", m->pixelWidth, m->pixelHeight, m->orientation,
                     m->creationUnix ? std::to_string(*m->creationUnix) : "-", location, m->favorite,
                     m->formatIdentifier.value_or("-"), m->formatVersion.value_or("-"));
}

TEST(MetadataCache, EveryFieldSurvivesAReopen) {
  keepframe::testing::ScratchDir scratch;
  std::string db = scratch / "nested/dir/cache.sqlite";
  auto ignore = [](const std::string&) {};

  FileMetadata full;
  full.pixelWidth = 4032;
  full.pixelHeight = 3024;
  full.orientation = 6;
  full.creationUnix = -86400;  // before the epoch
  full.location = Location{-33.8568, 151.2153, -12.5, 4.25};
  full.favorite = true;
  full.formatIdentifier = "com.apple.photo";
  full.formatVersion = "";
  FileMetadata empty;
  std::string oddName = "A/\xFF\xFEname.jpg";
  {
    MetadataCache cache(db, ignore);
    EXPECT_TRUE(cache.persistent());
    cache.store("A/full.jpg", 100, 1'700'000'000'123'456'789, full);
    cache.store(oddName, 0, 5, empty);
    cache.store("A/gone.jpg", 1, 1, empty);
    cache.flush();
    cache.retainOnly({"A/full.jpg", oddName});
  }  // the destructor flushes the removal

  MetadataCache cache(db, ignore);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(describe(cache.lookup("A/full.jpg", 100, 1'700'000'000'123'456'789)),
            "4032x3024 o6 c-86400 -33.8568,151.2153,-12.5,4.25 ftrue [com.apple.photo] []");
  EXPECT_EQ(describe(cache.lookup(oddName, 0, 5)), describe(empty));
  EXPECT_FALSE(cache.lookup("A/full.jpg", 101, 1'700'000'000'123'456'789));  // size changed
  EXPECT_FALSE(cache.lookup("A/full.jpg", 100, 1'700'000'000'123'456'788));  // time changed
  EXPECT_FALSE(cache.lookup("A/gone.jpg", 1, 1));
}

TEST(MetadataCache, WithoutAPathItLivesInMemory) {
  MetadataCache cache("", [](const std::string&) {});
  EXPECT_FALSE(cache.persistent());
  cache.store("x.jpg", 1, 2, FileMetadata{});
  cache.flush();
  EXPECT_TRUE(cache.lookup("x.jpg", 1, 2).has_value());
}

}  // namespace
}  // namespace keepframe::platform::folder
