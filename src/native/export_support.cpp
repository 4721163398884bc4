#include "native/export_support.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <cerrno>
#include <random>

#include "base/file_names.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "native/bridge_state.h"
#include "native/documents.h"

namespace keepframe::native {

ExportSlot::ExportSlot(int index) : feed_(std::make_shared<Feed>()) { feed_->index = index; }

ExportSlot::~ExportSlot() {
  {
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
  return [toSlot = slot.progressHandler(), watch = watch_](double progress) {
    toSlot(progress);
    watch->report(progress);
  };
}

bool WatchedRequest::wait(Semaphore& done, std::chrono::milliseconds silenceLimit) const {
  if (semaphore_wait_while_progressing(done, silenceLimit, *watch_)) return true;
  cancellation_->cancel();
  return false;
}

Result<ExportTarget> prepare_export(platform::PhotoLibrary& library, const char* assetID, const char* outputDir) {
  if (assetID == nullptr || outputDir == nullptr) return Error{"asset_id and output_dir required"};
  ExportTarget target{assetID, outputDir, {}};
  if (!isValidUtf8(target.assetID) || !isValidUtf8(target.outputDir)) return Error{"invalid UTF-8 in arguments"};
  if (!ensure_directory(library, target.outputDir)) return Error{"failed to create output directory"};
  std::vector<platform::PhotoAsset> found = library.fetchAssets({target.assetID});
  if (found.empty()) return Error{"asset not found"};
  target.asset = std::move(found.front());
  return target;
}

bool ensure_directory(platform::PhotoLibrary& library, const std::string& path) {
  Result<void> made = fs::mkdirAll(path, 0755);
  if (!made) library.log(fmt::format("ensure_directory failed: {}", made.error().message));
  return made.ok();
}

std::string sanitized_asset_identifier(std::string_view identifier) {
  std::string out(identifier);
  for (char& c : out) {
    if (c == '/' || c == '\\') c = '_';
  }
  return out;
}

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string indexPrefix(int index) {
  // The index is printed as the unsigned number the C format would show.
  return fmt::format("{:04}", static_cast<uint64_t>(static_cast<int64_t>(index)));
}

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
  Result<fs::FileInfo> info = fs::statFunc(path);
  return info ? info->size : 0;
}

Result<void> writeFileAtomically(const std::string& path, std::string_view data) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  const std::string dir = paths::dir(path);
  const std::string base = paths::base(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Shortened like the name it stands for, should that be near the limit.
    const std::string temp = paths::join({dir, fitFileName(fmt::format(".{}.{:016x}.tmp", base, random()))});
    Result<fs::File> file = fs::openFileFunc(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (!file) {
      if (file.error().sysErrno == EEXIST) continue;
      return file.error();
    }
    Result<void> written = file->write(data);
    if (written) written = file->close();
    if (written) written = fs::renameFunc(temp, path);
    if (!written) (void)fs::removeFunc(temp);  // best effort: the write error is the one to report
    return written;
  }
  return sysError("create", path, EEXIST);
}

namespace {

char* exportDocument(const std::string& filename, int64_t size, const std::string& cloud, bool skipped) {
  JsonWriter w;
  w.beginObject().field("filename", filename).field("size", size).field("cloud", cloud);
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

char* exportError(std::string_view message, const std::string& cloud) {
  JsonWriter w;
  w.beginObject().field("error", message).field("cloud", cloud).endObject();
  return json_from_object(w);
}

}  // namespace keepframe::native
