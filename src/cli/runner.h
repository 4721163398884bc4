#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "photos/bridge.h"

namespace keepframe {

// A one-shot notification: fired once, observed by whoever listens.
class Notice {
 public:
  void fire();
  bool fired() const;
  // Calls `listener` once the notice fires (at once if it already has).
  void onFire(std::function<void()> listener);

 private:
  mutable std::mutex mutex_;
  bool fired_ = false;
  std::vector<std::function<void()>> listeners_;
};

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it
// starts later) and starts a watcher thread that fires the returned notice on
// the first of them. Later signals stay blocked and are absorbed.
std::shared_ptr<Notice> defaultSignalChan();

// Runs the command on a task of its own. When `sigCh` fires first, cancels the
// bridge, tells the user, and waits for the command to wind down; the
// command's exit code is returned either way.
int runMainWithSignal(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Bridge& bridge,
                      std::shared_ptr<Notice> sigCh);

}  // namespace keepframe
