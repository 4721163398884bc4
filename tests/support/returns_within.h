#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace keepframe::testing {

// Runs `call` on a thread of its own and waits up to `limit` for it to
// return; false when it did not. A call still running then is helped to
// its end by calling `release` every few milliseconds (for instance
// releaseFifo on the FIFO it waits on), so that a failing test ends instead
// of hanging. Without `release` such a call is left running.
bool returnsWithin(std::chrono::milliseconds limit, std::function<void()> call,
                   const std::function<void()>& release = {});

// Opens the FIFO at `path` for writing and closes it again: a reader
// blocked in opening it gets through and then reads end of file.
void releaseFifo(const std::string& path);

}  // namespace keepframe::testing
