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

// A monotonic clock: one that cannot be set keeps a wait from stretching or
// collapsing when someone changes the system time.
using Clock = std::chrono::steady_clock;

// Waits in slices of at most a second, to look at the cancel flag between
// them, until the signal (true), cancellation or `deadline()` (false).
template <typename Deadline>
bool waitUntil(Semaphore& semaphore, const Deadline& deadline) {
  while (true) {
    if (isCancelled()) return false;
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline() - Clock::now());
    if (remaining <= std::chrono::milliseconds::zero()) return false;
    if (semaphore.waitFor(std::min<std::chrono::milliseconds>(remaining, std::chrono::seconds(1)))) return true;
  }
}

}  // namespace

bool semaphore_wait_with_timeout(Semaphore& semaphore, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  return waitUntil(semaphore, [deadline] { return deadline; });
}

bool semaphore_wait_with_timeout(Semaphore& semaphore, int64_t timeoutSeconds) {
  return semaphore_wait_with_timeout(semaphore, std::chrono::seconds(timeoutSeconds));
}

ProgressWatch::ProgressWatch() : last_(Clock::now()) {}

void ProgressWatch::report(double fraction) {
  std::lock_guard lock(mutex_);
  if (!(fraction > best_)) return;
  best_ = fraction;
  last_ = Clock::now();
}

Clock::time_point ProgressWatch::lastProgress() const {
  std::lock_guard lock(mutex_);
  return last_;
}

bool semaphore_wait_while_progressing(Semaphore& semaphore, std::chrono::milliseconds silenceLimit,
                                      const ProgressWatch& watch) {
  return waitUntil(semaphore, [&] { return watch.lastProgress() + silenceLimit; });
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
