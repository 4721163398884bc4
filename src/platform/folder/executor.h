#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The library's own threads, on which request handlers run (as a platform
// framework runs its completion handlers on threads of its choosing).
namespace keepframe::platform::folder {

// A pool that grows up to `maxThreads` while every thread is busy, so as
// many requests run at once as callers make (each export worker waits on
// one request). Destruction runs the queued tasks, then joins.
class Executor {
 public:
  explicit Executor(size_t maxThreads);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  void run(std::function<void()> task);

 private:
  void work();

  size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace keepframe::platform::folder
