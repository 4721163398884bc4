/*
 * Holds the bridge's process-wide state shared with the C caller: a cancel flag and a fixed array
 * of progress slots that the caller reads directly through a pointer. Each access from this side
 * goes through std::atomic_ref with relaxed ordering on plain fields, so the layout stays a C
 * struct while each field is read and written whole. ScopedCancellation sets or clears the flag
 * for a scope and puts back the value it found, while photos_request_cancel only ever sets it.
 */
#include "native/bridge_state.h"

#include <atomic>
#include <cstdlib>

#include "native/photos_native.h"

namespace keepframe::native {
namespace {

// Zero at start; only ever moves to 1.
int photos_cancelled = 0;

// Indexes outside 0 to kProgressSlotCount - 1 are ignored by the setters below, not reported.
export_progress_t progress_slots[kProgressSlotCount];

static_assert(std::atomic_ref<int>::is_always_lock_free);
static_assert(std::atomic_ref<double>::is_always_lock_free);
static_assert(std::atomic_ref<int64_t>::is_always_lock_free);
// atomic_ref on the 64-bit byte counts needs this alignment; the build fails without it.
static_assert(alignof(export_progress_t) >= std::atomic_ref<int64_t>::required_alignment);

// Readers see each field whole; fields of one slot may come from different
// moments, which the progress display tolerates.
template <typename T>
void store(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

void storeSlot(export_progress_t& slot, int active) {
  store(slot.active, active);
  // Activating and resetting both clear progress and byte counts, so a reused slot does not show
  // the previous export's numbers.
  store(slot.progress, 0.0);
  store(slot.bytes_done, int64_t{0});
  store(slot.bytes_total, int64_t{0});
}

bool validSlot(int index) { return index >= 0 && index < kProgressSlotCount; }

}  // namespace

bool isCancelled() { return std::atomic_ref<int>(photos_cancelled).load(std::memory_order_relaxed) != 0; }

ScopedCancellation::ScopedCancellation(bool cancelled)
    : previous_(std::atomic_ref<int>(photos_cancelled).exchange(cancelled ? 1 : 0, std::memory_order_relaxed)) {}

ScopedCancellation::~ScopedCancellation() {
  std::atomic_ref<int>(photos_cancelled).store(previous_, std::memory_order_relaxed);
}

void activate_slot(int index) {
  if (validSlot(index)) storeSlot(progress_slots[index], 1);
}

void set_slot_progress(int index, double progress) {
  if (validSlot(index)) store(progress_slots[index].progress, progress);
}

void reset_slot(int index) {
  if (validSlot(index)) storeSlot(progress_slots[index], 0);
}

}  // namespace keepframe::native

using namespace keepframe::native;

extern "C" {

void photos_free_string(char* document) { std::free(document); }

// Sets the flag for the whole process; a ScopedCancellation that ends later puts back the value it
// saw when it began.
void photos_request_cancel(void) { std::atomic_ref<int>(photos_cancelled).store(1, std::memory_order_relaxed); }

int photos_request_is_cancelled(void) { return isCancelled() ? 1 : 0; }

export_progress_t* photos_get_progress_slots(void) { return progress_slots; }

int photos_get_progress_slot_count(void) { return kProgressSlotCount; }

void photos_reset_progress_slots(void) {
  for (export_progress_t& slot : progress_slots) storeSlot(slot, 0);
}

}  // extern "C"
