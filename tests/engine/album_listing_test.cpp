#include "engine/album_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "support/fakes/fake_bridge.h"

namespace keepframe {
namespace {

using testing::FakeBridge;
using testing::makeAsset;

constexpr int kAlbums = 60;
constexpr int kAhead = static_cast<int>(AlbumListings::kAheadPerThread);

std::string albumID(int i) { return fmt::format("album-{}", i); }

// Sixty albums, album i holding i + 1 assets; album 7 fails to list.
std::vector<std::string> fillLibrary(FakeBridge& bridge) {
  std::vector<std::string> ids;
  for (int i = 0; i < kAlbums; ++i) {
    std::vector<Asset> assets;
    for (int k = 0; k <= i; ++k) assets.push_back(makeAsset(fmt::format("{}/{}", i, k), "IMG.jpg"));
    bridge.addAlbum(albumID(i), albumID(i), std::move(assets));
    ids.push_back(albumID(i));
  }
  bridge.assetErrors.emplace(albumID(7), Error{"album not found"});
  return ids;
}

// Cancels the run the moment album `at` (the index in `ids`) is listed, but
// only once every album before it has started listing. With threads, an
// earlier album may be claimed and yet look at the cancel flag after a later
// one set it; the test holds the cancel back so that what it expects does
// not depend on which thread gets there first.
class CancellingBridge : public FakeBridge {
 public:
  explicit CancellingBridge(size_t at) : at_(at) {}
  void setAlbums(std::vector<std::string> ids) { ids_ = std::move(ids); }

  Result<AssetList> ListAssets(const std::string& albumID) override {
    const size_t index = std::find(ids_.begin(), ids_.end(), albumID) - ids_.begin();
    {
      std::unique_lock lock(mutex_);
      if (index == at_) {
        earlierStarted_.wait(lock, [&] { return earlier_ == at_; });
        Cancel();
      } else if (index < at_) {
        ++earlier_;
        earlierStarted_.notify_all();
      }
    }
    return FakeBridge::ListAssets(albumID);
  }

 private:
  const size_t at_;
  std::vector<std::string> ids_;
  std::mutex mutex_;
  std::condition_variable earlierStarted_;
  size_t earlier_ = 0;
};

TEST(ConcurrentAlbumListings, HandsEveryListingOverInOrder) {
  for (size_t threads : {1, 2, 4}) {
    FakeBridge bridge;
    AlbumListings listings(bridge, fillLibrary(bridge), threads);
    for (int i = 0; i < kAlbums; ++i) {
      Result<AssetList> listing = listings.next();
      if (i == 7) {
        ASSERT_FALSE(listing) << threads;
        EXPECT_EQ(listing.error().message, "album not found");
        continue;
      }
      ASSERT_TRUE(listing) << threads << " threads, album " << i;
      ASSERT_EQ(listing->assets.size(), static_cast<size_t>(i + 1)) << threads << " threads, album " << i;
      EXPECT_EQ(listing->assets.back().ID, fmt::format("{}/{}", i, i));
    }
    EXPECT_EQ(bridge.listAssetsCalls(), kAlbums) << threads;
  }
}

TEST(ConcurrentAlbumListings, ListsOnlyAFewAlbumsAheadOfTheTaker) {
  FakeBridge bridge;
  {
    AlbumListings listings(bridge, fillLibrary(bridge), 2);
    ASSERT_TRUE(listings.next());
  }
  // One taken, and at most a window per thread beyond it.
  static_assert(1 + 2 * kAhead < kAlbums, "the library must be larger than what may be listed ahead");
  EXPECT_LE(bridge.listAssetsCalls(), 1 + 2 * kAhead);
}

TEST(ConcurrentAlbumListings, StartsNoListingOnceCancelled) {
  for (size_t threads : {1, 2}) {
    CancellingBridge bridge(3);
    std::vector<std::string> ids = fillLibrary(bridge);
    bridge.setAlbums(ids);
    AlbumListings listings(bridge, ids, threads);
    int cancelled = 0;
    for (int i = 0; i < kAlbums; ++i) {
      Result<AssetList> listing = listings.next();
      if (i <= 3) {
        EXPECT_TRUE(listing) << threads << " threads, album " << i;
      }
      if (!listing && listing.error().message == "cancelled") ++cancelled;
    }
    // Listings already under way when album 3 cancelled may finish.
    const int window = static_cast<int>(threads) * kAhead;
    EXPECT_LE(bridge.listAssetsCalls(), 4 + window) << threads;
    EXPECT_GE(cancelled, kAlbums - 4 - window) << threads;
  }
}

}  // namespace
}  // namespace keepframe
