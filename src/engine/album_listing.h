#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "photos/bridge.h"

namespace keepframe {

// The listings of a run of albums, taken one after another in the order
// given while up to `threads` threads list the albums ahead. Listing a large
// library is most of a rerun's time, and albums list independently. The
// threads keep only a few albums ahead of the taker and start no listing
// once the bridge is cancelled (such an album's listing is the error
// "cancelled"). Destroying it stops the threads, waiting for the listings
// under way.
class AlbumListings {
 public:
  AlbumListings(Bridge& bridge, std::vector<std::string> albumIDs, size_t threads);
  ~AlbumListings();
  AlbumListings(const AlbumListings&) = delete;
  AlbumListings& operator=(const AlbumListings&) = delete;

  // The next album's listing; call it at most once per album.
  Result<AssetList> next();

  // Listings kept ready per thread, ahead of the one being taken: enough to
  // keep the threads busy while the taker loads the manifest.
  static constexpr size_t kAheadPerThread = 8;

 private:
  void work();

  Bridge& bridge_;
  const std::vector<std::string> albumIDs_;
  const size_t window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<Result<AssetList>>> listings_;
  size_t listed_ = 0;  // albums whose listing has started
  size_t taken_ = 0;   // albums handed over
  bool stopped_ = false;
  std::vector<std::thread> workers_;
};

// How many albums to list at once on this machine.
size_t albumListingThreads();

}  // namespace keepframe
