/*
 * Runs queued tasks on a pool of threads that grows on demand. run() queues a task and starts a
 * new thread only while queued tasks outnumber idle threads and the cap still allows one. The
 * destructor sets stopping_, and the workers drain the queue before they return and are joined.
 */
#include "platform/folder/executor.h"

namespace keepframe::platform::folder {

// A cap of 0 is raised to 1 so that at least one thread can ever run tasks.
Executor::Executor(size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

Executor::~Executor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void Executor::run(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Example: with two idle threads and a third task queued, a new thread starts, up to
    // maxThreads_.
    if (idle_ < queue_.size() && threads_.size() < maxThreads_) threads_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
}

void Executor::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // The wait ends either on a task or on stopping_, so an empty queue here can only mean
    // shutdown.
    if (queue_.empty()) return;  // stopping, and nothing left to run
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace keepframe::platform::folder
