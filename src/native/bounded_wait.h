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

// Waits until `semaphore` is signalled (true), or until `timeout` has
// passed or the process is cancelled (false). The cancel flag is checked
// first, then about once a second, so a cancelled process fails every wait
// at once, even one whose handler has already signalled.
bool semaphore_wait_with_timeout(Semaphore& semaphore, std::chrono::milliseconds timeout);
bool semaphore_wait_with_timeout(Semaphore& semaphore, int64_t timeoutSeconds);

// A request's signs of life: its progress handler reports here, and a wait
// on the request measures its silence from the last step forward. Shared by
// the waiting call and the handler, which may report after the call ended.
class ProgressWatch {
 public:
  ProgressWatch();
  // A fraction above every one reported before is progress; a repeated or
  // smaller one is not.
  void report(double fraction);
  // When the request last made progress (when the watch was made, before
  // any).
  std::chrono::steady_clock::time_point lastProgress() const;

 private:
  mutable std::mutex mutex_;
  double best_ = -1;
  std::chrono::steady_clock::time_point last_;
};

// Like semaphore_wait_with_timeout, but the time-out measures silence: it
// counts from the request's last progress, so a request that keeps moving
// is waited for however long it takes.
bool semaphore_wait_while_progressing(Semaphore& semaphore, std::chrono::milliseconds silenceLimit,
                                      const ProgressWatch& watch);

// The time-outs of the bridge's waits. Process-wide so tests can shorten
// them; resetWaitTimeouts puts the defaults back. The preview and resource
// waits measure silence (semaphore_wait_while_progressing).
struct WaitTimeouts {
  std::atomic<std::chrono::milliseconds> authorization{std::chrono::seconds(30)};
  std::atomic<std::chrono::milliseconds> editingInput{std::chrono::seconds(5)};
  std::atomic<std::chrono::milliseconds> reverseGeocode{std::chrono::seconds(10)};
  std::atomic<std::chrono::milliseconds> previewImage{std::chrono::seconds(120)};
  std::atomic<std::chrono::milliseconds> resourceWrite{std::chrono::seconds(120)};
  std::atomic<std::chrono::milliseconds> imageData{std::chrono::seconds(120)};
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
