#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/folder/metadata.h"

namespace keepframe::platform::folder::testing {

// A date's Unix seconds.
inline int64_t unixOf(const std::optional<Date>& date) {
  return std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count();
}

// Runs a test body in a fixed local time zone, by default three hours east
// of UTC ("XYZ-3" in the POSIX TZ form).
class LocalZone {
 public:
  explicit LocalZone(const char* zone = "XYZ-3") {
    const char* old = std::getenv("TZ");
    if (old) saved_ = old;
    had_ = old != nullptr;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalZone() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

}  // namespace keepframe::platform::folder::testing
