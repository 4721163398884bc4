#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace keepframe::platform::folder::testing {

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
