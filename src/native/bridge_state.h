#pragma once

// The bridge's process-wide state as the native code uses it: the
// cancellation flag and the progress slots.
namespace keepframe::native {

inline constexpr int kProgressSlotCount = 16;

bool isCancelled();

// Sets the cancellation flag to `cancelled` for as long as it lives and puts
// back the value it found. A run's flag only ever moves to set; this lets a
// test of cancelled requests run among others in one process.
class ScopedCancellation {
 public:
  explicit ScopedCancellation(bool cancelled = true);
  ~ScopedCancellation();
  ScopedCancellation(const ScopedCancellation&) = delete;
  ScopedCancellation& operator=(const ScopedCancellation&) = delete;

 private:
  int previous_;
};

// Each does nothing for an index outside 0..15.
void activate_slot(int index);
void set_slot_progress(int index, double progress);
void reset_slot(int index);

}  // namespace keepframe::native
