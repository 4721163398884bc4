#pragma once

// The bridge's process-wide state as the native code uses it: the
// cancellation flag and the progress slots.
namespace keepframe::native {

inline constexpr int kProgressSlotCount = 16;

bool isCancelled();

// Each does nothing for an index outside 0..15.
void activate_slot(int index);
void set_slot_progress(int index, double progress);
void reset_slot(int index);

}  // namespace keepframe::native
