#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

// How the bridge waits for the platform's handlers: a counting semaphore,
// waits bounded by a time-out and ended by cancellation, and result boxes
// that the waiting call shares with the handler.
namespace keepframe::native {

class Semaphore {
 public:
  void signal();
  // Takes one count, waiting at most `limit`; false when none came in time.
  bool waitFor(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t count_ = 0;
};

// Waits until `semaphore` is signalled (true), or until `timeoutSeconds` have
// passed or the process is cancelled (false). The cancel flag is checked
// first, then about once a second, so a cancelled process fails every wait
// at once, even one whose handler has already signalled.
bool semaphore_wait_with_timeout(Semaphore& semaphore, int64_t timeoutSeconds);

// The time-outs of the bridge's waits, in whole seconds. Process-wide so
// tests can shorten them; resetWaitTimeouts puts the defaults back.
struct WaitTimeouts {
  std::atomic<int64_t> authorization{30};
  std::atomic<int64_t> editingInput{5};
  std::atomic<int64_t> reverseGeocode{10};
  std::atomic<int64_t> previewImage{120};
  std::atomic<int64_t> resourceWrite{120};
  std::atomic<int64_t> imageData{120};
};
inline WaitTimeouts waitTimeouts;
void resetWaitTimeouts();

// A request's answer, owned jointly by the waiting call and the handler, so a
// handler that runs after the call gave up writes into live memory. The
// handler fills `value` and then signals; the call reads `value` only after a
// successful wait.
template <typename T>
struct ReplyBox {
  T value{};
  Semaphore done;
};

template <typename T>
std::shared_ptr<ReplyBox<T>> makeReplyBox() {
  return std::make_shared<ReplyBox<T>>();
}

}  // namespace keepframe::native
