#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "photos/pending_asset.h"

// Where a run takes its pending assets from, a batch at a time, so that it
// holds the assets it is working on rather than every one it will export.
namespace keepframe {

class PendingSource {
 public:
  virtual ~PendingSource() = default;

  // How many assets next() hands out in all, known before the first batch:
  // the footer's total and what a stopped run left undone are counted by it.
  virtual int64_t total() const = 0;
  // The backup root the run's bookkeeping lives in; "" when there is
  // nothing to export.
  virtual std::string root() const = 0;
  // The next assets in export order; empty once there are no more.
  virtual std::vector<pendingAsset> next() = 0;
};

// A list known whole (one album's export, a retry), handed out at once.
class PendingList final : public PendingSource {
 public:
  explicit PendingList(std::vector<pendingAsset> assets)
      : total_(static_cast<int64_t>(assets.size())),
        root_(assets.empty() ? std::string() : assets.front().backupRoot()),
        assets_(std::move(assets)) {}

  int64_t total() const override { return total_; }
  std::string root() const override { return root_; }
  std::vector<pendingAsset> next() override { return std::exchange(assets_, {}); }

 private:
  const int64_t total_;
  const std::string root_;
  std::vector<pendingAsset> assets_;
};

}  // namespace keepframe
