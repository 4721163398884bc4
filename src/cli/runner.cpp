#include "cli/runner.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>

#include "base/stop_request.h"
#include "cli/dispatch.h"

namespace keepframe {

void Notice::fire() {
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard lock(mutex_);
    if (fired_) return;
    fired_ = true;
    listeners.swap(listeners_);
  }
  for (auto& listener : listeners) listener();
}

bool Notice::fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

void Notice::onFire(std::function<void()> listener) {
  {
    std::lock_guard lock(mutex_);
    if (!fired_) {
      listeners_.push_back(std::move(listener));
      return;
    }
  }
  listener();
}

std::shared_ptr<Notice> defaultSignalChan() {
  auto notice = std::make_shared<Notice>();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked everywhere, the signals only ever reach the watcher's sigwait:
  // no worker is interrupted in the middle of a call.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, notice] {
    int signal = 0;
    if (sigwait(&set, &signal) == 0) notice->fire();
  }).detach();
  return notice;
}

int runMainWithSignal(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
                      std::shared_ptr<Notice> sigCh) {
  clearStopRequest();
  // Shared with the notices' listeners, which may outlive this call: the
  // signal notice belongs to the caller and can fire at any time.
  struct WaitState {
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    bool signalled = false;
  };
  auto state = std::make_shared<WaitState>();
  std::atomic<int32_t> result{0};

  sigCh->onFire([state] {
    std::lock_guard lock(state->mutex);
    state->signalled = true;
    state->wake.notify_all();
  });

  std::thread command([&, state] {
    result.store(static_cast<int32_t>(run(args, out, err, bridge)));
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->wake.notify_all();
  });

  std::unique_lock lock(state->mutex);
  state->wake.wait(lock, [&] { return state->finished || state->signalled; });
  if (!state->finished) {
    lock.unlock();
    bridge.Cancel();
    requestStop();
    err << "\nreceived signal, finishing current file...\n";
    err.flush();
    lock.lock();
    state->wake.wait(lock, [&] { return state->finished; });
  }
  lock.unlock();
  command.join();
  return result.load();
}

}  // namespace keepframe
