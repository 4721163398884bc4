#pragma once

#include <utility>

namespace keepframe {

// Gives a process-wide value another value for as long as it lives, and puts
// the previous one back when it goes, even when a test fails half way.
template <class T>
class ScopedOverride {
 public:
  ScopedOverride(T& slot, T value) : slot_(slot), saved_(std::exchange(slot, std::move(value))) {}
  ~ScopedOverride() { slot_ = std::move(saved_); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  T& slot_;
  T saved_;
};

}  // namespace keepframe
