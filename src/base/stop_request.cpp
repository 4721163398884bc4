/*
 * One process-wide atomic flag that requestStop sets, clearStopRequest resets and stopRequested
 * reads.
 */
#include "base/stop_request.h"

#include <atomic>

namespace keepframe {

namespace {
std::atomic<bool> stop{false};
}  // namespace

void requestStop() { stop.store(true); }
bool stopRequested() { return stop.load(); }
void clearStopRequest() { stop.store(false); }

}  // namespace keepframe
