#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/fs.h"
#include "base/paths.h"
#include "engine/backup_all.h"
#include "support/fakes/fake_bridge.h"
#include "support/scratch_dir.h"

// Every allocation of this program carries its size in a header, so that
// the allocations of one size can be counted while they live. The assets
// of the generated library below carry a burst identifier of a length no
// other text of a run has: the live allocations of that size are the Asset
// records alive, wherever the run keeps them.
namespace {

constexpr size_t kTagLength = 317;
constexpr size_t kHeader = alignof(std::max_align_t);

std::atomic<int64_t> liveTagged{0};
std::atomic<int64_t> peakTagged{0};

void noteTagged(size_t size, int64_t change) {
  if (size != kTagLength + 1) return;  // the text and its terminator
  const int64_t now = liveTagged.fetch_add(change) + change;
  int64_t peak = peakTagged.load();
  while (now > peak && !peakTagged.compare_exchange_weak(peak, now)) {
  }
}

void* allocateCounted(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  noteTagged(size, 1);
  return static_cast<char*>(block) + kHeader;
}

void releaseCounted(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  noteTagged(*static_cast<size_t*>(block), -1);
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return allocateCounted(size); }
void* operator new[](size_t size) { return allocateCounted(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocateCounted(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { releaseCounted(p); }
void operator delete[](void* p) noexcept { releaseCounted(p); }
void operator delete(void* p, size_t) noexcept { releaseCounted(p); }
void operator delete[](void* p, size_t) noexcept { releaseCounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { releaseCounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { releaseCounted(p); }

namespace keepframe {
namespace {

using testing::FakeBridge;

// A library of `albums` top-level albums of `perAlbum` assets each, made up
// whenever an album is listed, never held; every preview export answers
// that the file is there already, so nothing is written either.
class GeneratedLibrary : public FakeBridge {
 public:
  GeneratedLibrary(int albums, int perAlbum) : perAlbum_(perAlbum) {
    for (int a = 0; a < albums; ++a) tree.push_back({"A" + std::to_string(a), "Album " + std::to_string(a), "album", {}});
  }

  Result<CollectionTree> ListTree(const std::string&) override { return CollectionTree{tree, {}}; }

  Result<AssetList> ListAssets(const std::string& albumID) override {
    AssetList listing;
    listing.assets.reserve(static_cast<size_t>(perAlbum_));
    for (int i = 0; i < perAlbum_; ++i) {
      Asset asset;
      asset.ID = albumID + "-" + std::to_string(i) + "/L0/001";
      asset.Filename = "IMG_" + std::to_string(i) + ".JPG";
      asset.MediaType = "image";
      asset.CreationDate = "2024-01-01T00:00:00Z";
      asset.BurstIdentifier = std::string(kTagLength, 'b');
      listing.assets.push_back(std::move(asset));
    }
    return listing;
  }

  Result<ExportResult> Export(const std::string& assetID, const ExportDestination&, const ExportSpec&,
                              std::optional<int64_t>) override {
    exports.fetch_add(1);
    ExportResult result;
    result.Filename = assetID.substr(0, assetID.find('/')) + ".jpg";
    result.Skipped = true;
    return result;
  }

  std::atomic<int64_t> exports{0};

 private:
  const int perAlbum_;
};

// The real file system, except that a staging directory is only named,
// never made: the bridge above writes nothing into it, and 200,000 exports
// stay off the disk.
class StagingNamedOnly final : public FileSystem {
 public:
  Result<fs::FileInfo> stat(const std::string& path) override { return real_.stat(path); }
  Result<fs::FileInfo> lstat(const std::string& path) override { return real_.lstat(path); }
  Result<std::string> readFile(const std::string& path) override { return real_.readFile(path); }
  Result<std::string> readRegularFile(const std::string& path, int64_t maxBytes) override {
    return real_.readRegularFile(path, maxBytes);
  }
  Result<void> write(const fs::File& file, std::string_view data) override { return real_.write(file, data); }
  Result<void> sync(const fs::File& file) override { return real_.sync(file); }
  Result<void> rename(const std::string& from, const std::string& to) override { return real_.rename(from, to); }
  Result<void> remove(const std::string& path) override { return real_.remove(path); }
  Result<void> unlinkAt(const fs::File& dir, const std::string& name) override { return real_.unlinkAt(dir, name); }
  Result<std::string> mkdirTemp(const std::string& dir, const std::string&) override {
    return paths::join({dir, "not-made"});
  }
  Result<std::string> createTemp(const std::string& dir, const std::string& pattern) override {
    return real_.createTemp(dir, pattern);
  }
  Result<void> mkdirAll(const std::string& path, uint32_t perm) override { return real_.mkdirAll(path, perm); }

 protected:
  Result<fs::File> openFile(const std::string& path, int flags, uint32_t perm) override {
    return real_.open(path, flags, perm);
  }

 private:
  RealFileSystem real_;
};

// Listing runs at most four threads of eight albums ahead of the export:
// 32 albums of 250 (8,000 assets), the album in hand and a margin. A run
// that held the library's pending list would pass it with either size.
constexpr int64_t kAssetsAliveBound = 10'000;

struct LibrarySize {
  const char* name;
  int albums;
  int perAlbum;
  const char* indexed;
};

TEST(StreamedBackupTest, AssetsAliveDoNotGrowWithTheLibrary) {
  const LibrarySize sizes[] = {
      {"50,000 assets", 200, 250, "  indexed 50000 files (0 skipped), exporting to "},
      {"200,000 assets", 800, 250, "  indexed 200000 files (0 skipped), exporting to "},
  };
  for (const LibrarySize& size : sizes) {
    SCOPED_TRACE(size.name);
    testing::ScratchDir dir;
    GeneratedLibrary library(size.albums, size.perAlbum);
    std::ostringstream out, err;
    peakTagged.store(liveTagged.load());
    const int64_t before = liveTagged.load();
    StagingNamedOnly files;
    const int code = cmdBackupAll({"--out", dir / "out", "--no-manifest", "--concurrency", "2", "--quiet", "--json"},
                                  out, err, library, files);
    EXPECT_EQ(code, 0) << err.str();
    EXPECT_EQ(library.exports.load(), static_cast<int64_t>(size.albums) * size.perAlbum);
    EXPECT_LT(peakTagged.load() - before, kAssetsAliveBound);
    EXPECT_EQ(liveTagged.load(), before);
  }
}

// Albums are listed again as the export reaches them; one that lists at
// indexing and not then has its photos unexported, which the run says and
// its exit code tells, as for an album that never listed.
TEST(StreamedBackupTest, AnAlbumThatNoLongerListsWhenExportedIsReported) {
  class ListsOnce : public FakeBridge {
   public:
    Result<AssetList> ListAssets(const std::string& albumID) override {
      if (albumID == "A1" && listed_++ > 0) return Error{"cannot read directory Trips: gone"};
      return FakeBridge::ListAssets(albumID);
    }

   private:
    std::atomic<int> listed_{0};
  };
  testing::ScratchDir dir;
  ListsOnce bridge;
  bridge.addAlbum("A1", "Trips", {testing::makeAsset("T0", "T_0.JPG"), testing::makeAsset("T1", "T_1.JPG")});
  bridge.addAlbum("A2", "Home", {testing::makeAsset("H0", "H_0.JPG")});
  std::ostringstream out, err;
  EXPECT_EQ(cmdBackupAll({"--out", dir / "out", "--json"}, out, err, bridge), 2);
  EXPECT_NE(err.str().find("  indexed 3 files (0 skipped), exporting to "), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("  ⚠ album Trips: cannot read directory Trips: gone\n"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("\nexported 1 preview files across 2 albums to " + (dir / "out") +
                           " (1 album could not be listed)\n"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(out.str(),
            "{\"exported\":1,\"failed\":0,\"total\":1,\"remaining\":0,\"interrupted\":false,"
            "\"videos_not_included\":0,\"sounds_not_included\":0}\n");
  EXPECT_TRUE(dir.exists("out/Home/H_0.jpg"));
  EXPECT_FALSE(dir.exists("out/Trips"));
}

}  // namespace
}  // namespace keepframe
