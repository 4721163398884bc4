/*
 * Runs a call on a thread of its own under a time limit, and unblocks FIFO readers by briefly
 * opening the FIFO for writing.
 */
#include "support/returns_within.h"

#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace keepframe::testing {

bool returnsWithin(std::chrono::milliseconds limit, std::function<void()> call, const std::function<void()>& release) {
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  // Shared ownership keeps the mutex and flag alive for a detached worker that outlives this call.
  auto state = std::make_shared<State>();
  std::thread worker([state, call = std::move(call)] {
    call();
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->done.notify_all();
  });
  std::unique_lock lock(state->mutex);
  bool inTime = state->done.wait_for(lock, limit, [&] { return state->finished; });
  if (!inTime && !release) {
    lock.unlock();
    worker.detach();
    return false;
  }
  // Release is retried every 10 ms until the worker ends, so join cannot hang; inTime still
  // reports only the first wait.
  while (!state->finished) {
    lock.unlock();
    release();
    lock.lock();
    state->done.wait_for(lock, std::chrono::milliseconds(10), [&] { return state->finished; });
  }
  lock.unlock();
  worker.join();
  return inTime;
}

void releaseFifo(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

}  // namespace keepframe::testing
