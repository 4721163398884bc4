/*
 * Lists a run of albums ahead of their consumer on a small pool of threads. Each worker claims the
 * next album index under the mutex, lists it unlocked and parks the result in that album's slot;
 * next() waits for the slots in order, moves each out, and wakes the workers held back by the
 * look-ahead window.
 */
#include "engine/album_listing.h"

#include <algorithm>

namespace keepframe {

namespace {

// Beyond this the library, not the processor, sets the pace.
constexpr size_t kMaxThreads = 4;

Result<AssetList> listUnlessCancelled(Bridge& bridge, const std::string& albumID) {
  if (bridge.IsCancelled()) return Error{"cancelled"};
  return bridge.ListAssets(albumID);
}

}  // namespace

// hardware_concurrency may report 0, which the clamp turns into 1; eight cores give 4.
size_t albumListingThreads() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads); }

AlbumListings::AlbumListings(Bridge& bridge, std::vector<std::string> albumIDs, size_t threads)
    : bridge_(bridge),
      albumIDs_(std::move(albumIDs)),
      window_(threads * kAheadPerThread),
      listings_(albumIDs_.size()) {
  // One album, or one thread, gains nothing from a thread of its own.
  if (threads <= 1 || albumIDs_.size() <= 1) return;
  for (size_t i = 0; i < std::min(threads, albumIDs_.size()); ++i) workers_.emplace_back([this] { work(); });
}

AlbumListings::~AlbumListings() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void AlbumListings::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    // With 4 threads the window is 32: when the taker is at 10, workers start albums up to 41 and
    // then wait.
    changed_.wait(lock, [&] { return stopped_ || listed_ >= albumIDs_.size() || listed_ < taken_ + window_; });
    if (stopped_ || listed_ >= albumIDs_.size()) return;
    const size_t index = listed_++;
    lock.unlock();
    Result<AssetList> listing = listUnlessCancelled(bridge_, albumIDs_[index]);
    lock.lock();
    listings_[index].emplace(std::move(listing));
    changed_.notify_all();
  }
}

Result<AssetList> AlbumListings::next() {
  // Without workers the caller lists each album itself, one at a time.
  if (workers_.empty()) return listUnlessCancelled(bridge_, albumIDs_[taken_++]);
  std::unique_lock lock(mutex_);
  const size_t index = taken_;
  changed_.wait(lock, [&] { return listings_[index].has_value(); });
  Result<AssetList> listing = std::move(*listings_[index]);
  listings_[index].reset();
  ++taken_;
  lock.unlock();
  changed_.notify_all();
  return listing;
}

}  // namespace keepframe
