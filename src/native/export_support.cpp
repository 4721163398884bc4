/*
 * Provides what the export entry points share: checking the arguments and fetching the asset,
 * tracking progress and time-outs, writing files, and building the result documents. An export
 * creates an ExportSlot, calls prepare_export, and only then activates the slot. Each platform
 * request creates a WatchedRequest whose progress handler feeds both the slot and the request's
 * progress watch. WatchedRequest::wait cancels the request when progress goes silent for too long.
 * Every result document carries the asset's cloud status, apart from errors that occur before the
 * asset is known.
 */
#include "native/export_support.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "base/file_names.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "base/preview_names.h"
#include "base/utf8.h"
#include "native/bridge_state.h"
#include "native/documents.h"

namespace keepframe::native {

// The feed is held through a shared_ptr, so the handlers returned by progressHandler keep it alive
// after the slot itself is gone.
ExportSlot::ExportSlot(int index) : feed_(std::make_shared<Feed>()) { feed_->index = index; }

ExportSlot::~ExportSlot() {
  {
    // The feed is closed under the same mutex the handlers take. A handler that runs at the same
    // moment either finishes before the reset or sees open false, so no progress reaches the slot
    // after reset_slot.
    std::lock_guard lock(feed_->mutex);
    feed_->open = false;
  }
  reset_slot(feed_->index);
}

void ExportSlot::activate() { activate_slot(feed_->index); }

platform::ProgressHandler ExportSlot::progressHandler() const {
  return [feed = feed_](double progress) {
    std::lock_guard lock(feed->mutex);
    if (feed->open) set_slot_progress(feed->index, progress);
  };
}

WatchedRequest::WatchedRequest()
    : watch_(std::make_shared<ProgressWatch>()), cancellation_(std::make_shared<platform::RequestCancellation>()) {}

platform::ProgressHandler WatchedRequest::progressHandler(const ExportSlot& slot) const {
  // Each report goes to the slot for display and to the watch, which keeps the wait going.
  return [toSlot = slot.progressHandler(), watch = watch_](double progress) {
    toSlot(progress);
    watch->report(progress);
  };
}

bool WatchedRequest::wait(Semaphore& done, std::chrono::milliseconds silenceLimit) const {
  // If done is not signalled in time, the request's cancellation is triggered and false is
  // returned. Callers report that false as a time-out.
  if (semaphore_wait_while_progressing(done, silenceLimit, *watch_)) return true;
  cancellation_->cancel();
  return false;
}

Result<ExportTarget> prepare_export(platform::PhotoLibrary& library, const char* assetID, const char* outputDir) {
  if (assetID == nullptr || outputDir == nullptr) return Error{"asset_id and output_dir required"};
  // The asset is left empty here and filled in only after the fetch below finds it.
  ExportTarget target{assetID, outputDir, {}};
  if (!isValidUtf8(target.assetID) || !isValidUtf8(target.outputDir)) return Error{"invalid UTF-8 in arguments"};
  if (!ensure_directory(library, target.outputDir)) return Error{"failed to create output directory"};
  std::vector<platform::PhotoAsset> found = library.fetchAssets({target.assetID});
  if (found.empty()) return Error{"asset not found"};
  // Only the first match for the single identifier is used.
  target.asset = std::move(found.front());
  return target;
}

bool ensure_directory(platform::PhotoLibrary& library, const std::string& path) {
  Result<void> made = fs::mkdirAll(path, 0755);
  if (!made) library.log(fmt::format("ensure_directory failed: {}", made.error().message));
  return made.ok();
}

// With dir "/out", name "a.jpg" and index 7, the result is "/out/a.jpg" if lstat finds nothing
// there. Otherwise it is "/out/<indexPrefix(7)>_a.jpg", and that prefixed path is returned without
// being checked.
std::string unique_path_for_filename(const std::string& dir, const std::string& name, int index) {
  const std::string candidate = paths::join({dir, name});
  if (!fs::lstatFile(candidate).ok()) return candidate;
  const NameParts parts = splitExtension(name);
  const std::string prefixed = parts.extension.empty()
                                   ? fmt::format("{}_{}", indexPrefix(index), parts.base)
                                   : fmt::format("{}_{}.{}", indexPrefix(index), parts.base, parts.extension);
  return paths::join({dir, prefixed});
}

NameParts splitExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  // ".bashrc" and "a." keep their whole name with no extension. "a.tar.gz" splits into "a.tar" and
  // "gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::optional<int64_t> existingFileSize(const std::string& path) {
  Result<fs::FileInfo> info = fs::lstatFile(path);
  // Only a real file counts: a directory or link in the way is not an export
  // that was done before, and reporting it as one would hide a missing file.
  if (!info || !info->isRegular || info->size == 0) return std::nullopt;
  return info->size;
}

int64_t fileSizeOrZero(const std::string& path) {
  // statFile, unlike the lstat used elsewhere, is not limited to the link itself. A failure counts
  // as size 0.
  Result<fs::FileInfo> info = fs::statFile(path);
  return info ? info->size : 0;
}

std::string tempPatternFor(const std::string& path) {
  // Named after the final file so a leftover is recognisable; a name near
  // the length limit leaves no room for that and the random digits.
  constexpr size_t kRoom = kMaxNameBytes - 10 - 4;  // the digits at "*" and ".tmp"
  // For "/out/a.jpg" the pattern is ".a.jpg.*.tmp".
  std::string prefix = "." + paths::base(path) + ".";
  if (prefix.size() > kRoom) prefix = ".export.";
  return prefix + "*.tmp";
}

Result<void> setModificationTime(const std::string& path, platform::Date modified) {
  // Whole seconds rounded down, so a date before 1970 keeps a valid fraction.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(modified);
  // For a date 1.25 s before 1970, floor gives -2 s plus 750000000 ns. Truncating instead would
  // give a negative fraction.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(modified - seconds).count();
  // UTIME_OMIT leaves the access time unchanged. The flag 0 makes utimensat follow a symlink at
  // the path.
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds.time_since_epoch().count()), nanos}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    return sysError("set the modification time of", path, errno);
  }
  return {};
}

Result<void> writeFileAtomically(FileSystem& fs, const std::string& path, std::string_view data,
                                 std::optional<platform::Date> modified) {
  auto file = AtomicFile::begin(fs, path, tempPatternFor(path), 0666);
  if (!file) return file.error();
  if (auto written = file->write(data); !written) return written;
  if (modified) {
    // The date is set on the temporary file, so the file is already dated when it is committed
    // under its final name.
    if (auto dated = setModificationTime(file->tempPath(), *modified); !dated) return dated;
  }
  return file->commit();
}

ResourceWrite writeResource(platform::PhotoLibrary& library, const platform::PhotoResource& resource,
                            const std::string& destination, const ExportSlot& slot) {
  auto box = makeReplyBox<std::optional<platform::PlatformError>>();
  const WatchedRequest request;
  platform::ResourceRequestOptions options;
  options.networkAccessAllowed = true;
  options.progressHandler = request.progressHandler(slot);
  options.cancellation = request.cancellation();
  library.writeResourceData(resource, destination, options, [box](std::optional<platform::PlatformError> error) {
    box->value = std::move(error);
    box->done.signal();
  });
  // A time-out returns finished false with no error, and any later reply is ignored. Otherwise the
  // platform's error, if any, is passed back.
  if (!request.wait(box->done, waitTimeouts.resourceWrite)) return {false, std::nullopt};
  return {true, box->value};
}

namespace {

char* exportDocument(const std::string& filename, int64_t size, const std::string& cloud, bool skipped) {
  JsonWriter w;
  w.beginObject().field("filename", filename).field("size", size).field("cloud", cloud);
  // The skipped key appears only on skipped exports, so a written document has no such key.
  if (skipped) w.field("skipped", true);
  w.endObject();
  return json_from_object(w);
}

}  // namespace

char* exportWritten(const std::string& filename, int64_t size, const std::string& cloud) {
  return exportDocument(filename, size, cloud, false);
}

char* exportSkipped(const std::string& filename, int64_t size, const std::string& cloud) {
  return exportDocument(filename, size, cloud, true);
}

char* exportError(std::string_view message) { return json_from_object(make_error_dict(message)); }

// This variant is used once the asset is known, so even an error reports the asset's cloud status.
char* exportError(std::string_view message, const std::string& cloud) {
  JsonWriter w;
  w.beginObject().field("error", message).field("cloud", cloud).endObject();
  return json_from_object(w);
}

}  // namespace keepframe::native
