#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_system.h"
#include "native/bounded_wait.h"
#include "platform/photo_library.h"

// What the preview and the original export share: argument checks and the
// asset lookup, the slot's life cycle, file naming and writing, and the
// result documents.
namespace keepframe::native {

// The progress slot of one export call. Constructed at the top of the call,
// so every return path resets the slot when it goes out of scope. Progress
// reports that arrive after that (from a request the call gave up on) are
// dropped, so they cannot mark a slot that a later export is using.
class ExportSlot {
 public:
  explicit ExportSlot(int index);
  ~ExportSlot();
  ExportSlot(const ExportSlot&) = delete;
  ExportSlot& operator=(const ExportSlot&) = delete;

  void activate();
  // A handler for the platform that stores each reported fraction.
  platform::ProgressHandler progressHandler() const;

 private:
  struct Feed {
    std::mutex mutex;
    bool open = true;
    int index = -1;
  };
  std::shared_ptr<Feed> feed_;
};

// A platform request that an export waits on. Its progress reports feed the
// slot and the watch of its silence, so only a request that stops moving
// times out; giving up on it (time-out or cancellation) cancels it, so that
// the platform stops its work and removes what it wrote.
class WatchedRequest {
 public:
  WatchedRequest();

  // For the request's options: stores each fraction in the slot and counts
  // it as a sign of life.
  platform::ProgressHandler progressHandler(const ExportSlot& slot) const;
  // For the request's options.
  const std::shared_ptr<platform::RequestCancellation>& cancellation() const { return cancellation_; }

  // Waits for `done` while the request goes no longer than `silenceLimit`
  // without progress; false, with the request cancelled, when it gives up.
  bool wait(Semaphore& done, std::chrono::milliseconds silenceLimit) const;

 private:
  std::shared_ptr<ProgressWatch> watch_;
  std::shared_ptr<platform::RequestCancellation> cancellation_;
};

// The checked arguments of an export and the asset they name.
struct ExportTarget {
  std::string assetID;
  std::string outputDir;
  platform::PhotoAsset asset;
};

// Argument checks, creation of the output directory and the asset lookup;
// the error's message is the error document's text.
Result<ExportTarget> prepare_export(platform::PhotoLibrary& library, const char* assetID, const char* outputDir);

// Creates the directory and its missing parents; logs the reason on failure.
bool ensure_directory(platform::PhotoLibrary& library, const std::string& path);

// `dir` joined with `name`, or, when something already exists there, with
// the index-prefixed name (not checked again).
std::string unique_path_for_filename(const std::string& dir, const std::string& name, int index);

// The name split at its extension: ("a.b", "jpg") for "a.b.jpg"; a name
// starting or ending with its only dot has no extension.
struct NameParts {
  std::string base;
  std::string extension;
};
NameParts splitExtension(std::string_view name);

// The size of a non-empty regular file at `path` (symbolic links not
// followed), which an export treats as already done.
std::optional<int64_t> existingFileSize(const std::string& path);
// The size of the file at `path`, or 0 when it cannot be read.
int64_t fileSizeOrZero(const std::string& path);
// Sets the file's modification time (its access time is left alone).
Result<void> setModificationTime(const std::string& path, platform::Date modified);
// The AtomicFile temporary name pattern for a file placed at `path`.
std::string tempPatternFor(const std::string& path);
// Writes `data` through AtomicFile: a temporary file beside `path`, flushed
// and renamed into place, so the file is absent, as it was, or complete and
// on disk before anyone records it.
// With `modified`, the file's modification time is set to it before it
// takes its name.
Result<void> writeFileAtomically(FileSystem& fs, const std::string& path, std::string_view data,
                                 std::optional<platform::Date> modified = std::nullopt);

// What became of one resource write.
struct ResourceWrite {
  bool finished = false;                        // false: timed out or cancelled
  std::optional<platform::PlatformError> error;  // the platform's, when it failed
};

// Has the platform copy `resource` to `destination` (which must not exist),
// reporting progress to the slot. Only silence times out: a large resource
// that keeps copying is waited for.
ResourceWrite writeResource(platform::PhotoLibrary& library, const platform::PhotoResource& resource,
                            const std::string& destination, const ExportSlot& slot);

// The documents of photos_export_preview_json and
// photos_export_original_json, the files placed through `fs` (the entry
// points hand the plain calls).
char* exportPreviewJson(FileSystem& fs, const char* asset_id, const char* output_dir, int target_size, int quality,
                        int index, int slot_index);
char* exportOriginalJson(FileSystem& fs, const char* asset_id, const char* output_dir, int index, int slot_index);

// Result documents of an export.
char* exportWritten(const std::string& filename, int64_t size, const std::string& cloud);
char* exportSkipped(const std::string& filename, int64_t size, const std::string& cloud);
char* exportError(std::string_view message);
char* exportError(std::string_view message, const std::string& cloud);

}  // namespace keepframe::native
