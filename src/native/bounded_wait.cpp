#include "native/bounded_wait.h"

#include <algorithm>

#include "native/bridge_state.h"

namespace keepframe::native {

void Semaphore::signal() {
  {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  changed_.notify_one();
}

bool Semaphore::waitFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

namespace {

// Whole seconds of a monotonic clock: the deadline arithmetic works in whole
// seconds, and a clock that cannot be set keeps a wait from stretching or
// collapsing when someone changes the system time.
int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool semaphore_wait_with_timeout(Semaphore& semaphore, int64_t timeoutSeconds) {
  const int64_t deadline = nowSeconds() + timeoutSeconds;
  while (true) {
    if (isCancelled()) return false;
    const int64_t remaining = deadline - nowSeconds();
    if (remaining <= 0) return false;
    if (semaphore.waitFor(std::chrono::seconds(std::min<int64_t>(remaining, 1)))) return true;
  }
}

void resetWaitTimeouts() {
  const WaitTimeouts defaults;
  waitTimeouts.authorization = defaults.authorization.load();
  waitTimeouts.editingInput = defaults.editingInput.load();
  waitTimeouts.reverseGeocode = defaults.reverseGeocode.load();
  waitTimeouts.previewImage = defaults.previewImage.load();
  waitTimeouts.resourceWrite = defaults.resourceWrite.load();
  waitTimeouts.imageData = defaults.imageData.load();
}

}  // namespace keepframe::native
