#include "engine/work_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace keepframe {
namespace {

// Spins until the queue holds `count` items.
void waitForSize(WorkQueue<int>& queue, size_t count) {
  while (queue.size() < count) std::this_thread::yield();
}

// A bounded queue keeps its sender waiting while it is full, and lets it go
// once an item is taken or the bound is lifted; items keep their order.
TEST(WorkQueue, ABoundedQueueHoldsBackItsSenderUntilThereIsRoom) {
  struct Case {
    std::string name;
    bool liftInsteadOfPop;
    std::vector<int> drained;  // what the receiver then finds
  };
  const Case cases[] = {
      {"an item taken", false, {11, 12, 13}},
      {"the bound lifted", true, {10, 11, 12, 13}},
  };
  for (const Case& c : cases) {
    WorkQueue<int> queue(3);
    auto sender = std::async(std::launch::async, [&] {
      for (int item : {10, 11, 12, 13}) queue.push(item);
    });
    waitForSize(queue, 3);
    // A sender that was not held back would be done long before this.
    EXPECT_EQ(sender.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << c.name;
    EXPECT_EQ(queue.size(), 3u) << c.name;
    if (c.liftInsteadOfPop) {
      queue.liftBound();
    } else {
      EXPECT_EQ(queue.pop(), 10) << c.name;
    }
    sender.get();
    std::vector<int> drained;
    while (auto item = queue.tryPop()) drained.push_back(*item);
    EXPECT_EQ(drained, c.drained) << c.name;
  }
}

TEST(WorkQueue, AnUnboundedQueueNeverHoldsBackItsSender) {
  WorkQueue<int> queue;
  for (int i = 0; i < 1000; ++i) queue.push(i);
  queue.close();
  int expected = 0;
  while (auto item = queue.pop()) EXPECT_EQ(*item, expected++);
  EXPECT_EQ(expected, 1000);
}

}  // namespace
}  // namespace keepframe
