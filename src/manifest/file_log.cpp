/*
 * Provides a LogWriter that appends each log entry as one JSON line to a file opened by
 * NewFileLogWriter. A mutex serialises appends and closing, so lines from several threads stay
 * whole, and a Log after Close writes nothing.
 */
#include "manifest/file_log.h"

#include <mutex>

#include "manifest/line_file.h"

namespace keepframe::manifest {

namespace {

class fileLogWriter final : public LogWriter {
 public:
  explicit fileLogWriter(LineFile file) : file_(std::move(file)) {}

  void Log(const LogEntry& e) override {
    // The entry is encoded before the lock is taken, so only the append is serialised.
    std::string line = encodeJsonLine(e);
    std::lock_guard lock(mu_);
    if (file_.isOpen()) (void)file_.append(line);  // a lost log line is not worth failing the export over
  }

  void Close() override {
    std::lock_guard lock(mu_);
    file_.close();
  }

 private:
  std::mutex mu_;
  LineFile file_;
};

}  // namespace

Result<std::shared_ptr<LogWriter>> NewFileLogWriter(FileSystem& fs, const std::string& path) {
  auto file = LineFile::open(fs, path);
  if (!file) return file.error();
  return std::shared_ptr<LogWriter>(std::make_shared<fileLogWriter>(std::move(*file)));
}

}  // namespace keepframe::manifest
