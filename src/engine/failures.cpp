#include "engine/failures.h"

#include <ctime>
#include <fcntl.h>
#include <limits>

#include "base/atomic_file.h"
#include "base/paths.h"

namespace keepframe {
namespace {

constexpr uint32_t kFilePerm = 0644;

}  // namespace

Result<void> saveFailures(FileSystem& fs, const std::string& dir, const FailureMap& failures) {
  if (auto made = fs.mkdirAll(dir, fs::kDirPerm); !made) return made;
  std::string content;
  for (const auto& [id, entry] : failures) content += encodeJsonLine(entry);
  return writeFileAtomically(fs, failuresPath(dir), ".failures.jsonl-*", content, kFilePerm);
}

ExportKind exportKindOf(const ExportPlan& plan) {
  if (plan.originals) return {kOriginalsMode, 0, 0, ""};
  return {kPreviewsMode, plan.size, plan.quality, std::string(previewFormatName(plan.options.format))};
}

FailureList::FailureList(FileSystem& fs, std::string dir) : fs_(fs), dir_(std::move(dir)) {}

void FailureList::record(const pendingAsset& pa, const Error& err, const ExportKind& kind) {
  load();
  failureEntry& entry = failures_[pa.asset.ID];
  entry.ID = pa.asset.ID;
  entry.Filename = pa.asset.Filename;
  entry.Album = pa.album;
  entry.Path = pa.path;
  entry.Error = err.message;
  entry.FailedAt = static_cast<int64_t>(std::time(nullptr));
  entry.Attempts += 1;
  entry.Kind = kind;
  dirty_ = true;
  if (!readable_) {
    unsaved_.insert(entry.ID);
    return;
  }
  if (auto appended = append(entry); !appended) {
    remember(appended.error());
    unsaved_.insert(entry.ID);
    return;
  }
  unsaved_.erase(entry.ID);
  unflushed_.insert(entry.ID);
}

void FailureList::resolve(const std::string& id) {
  load();
  if (failures_.erase(id) == 0) return;
  // An appended line of the record may already be in the file: only the
  // rewrite removes it.
  dirty_ = true;
  unsaved_.erase(id);
  unflushed_.erase(id);
}

void FailureList::compact() {
  if (!dirty_ || !readable_) return;
  // The appending descriptor would keep writing to the file the rename
  // replaces.
  (void)file_.close();  // its lines were written already; a close error adds nothing
  if (auto saved = saveFailures(fs_, dir_, failures_); !saved) {
    // Appended lines are flushed only by the rewrite: without it they may
    // not survive a crash.
    unsaved_.insert(unflushed_.begin(), unflushed_.end());
    return remember(saved.error());
  }
  unsaved_.clear();
  unflushed_.clear();
  dirty_ = false;
  needNewline_ = false;
}

void FailureList::load() {
  if (loaded_) return;
  loaded_ = true;
  // Refusing anything but a regular file keeps a FIFO or a device in the
  // list's place from stalling or flooding the run.
  auto content = fs_.readRegularFile(failuresPath(dir_), std::numeric_limits<int64_t>::max());
  if (!content) {
    if (content.error().isNotExist()) return;
    readable_ = false;
    remember(errorf("failure list not updated: {}", content.error().message));
    return;
  }
  failures_ = parseFailures(*content);
  needNewline_ = !content->empty() && content->back() != '\n';
}

Result<void> FailureList::append(const failureEntry& entry) {
  if (file_.fd() < 0) {
    if (auto made = fs_.mkdirAll(dir_, fs::kDirPerm); !made) return made;
    auto opened = fs_.open(failuresPath(dir_), O_WRONLY | O_APPEND | O_CREAT, kFilePerm);
    if (!opened) return opened.error();
    file_ = std::move(*opened);
  }
  std::string line;
  // After a crash or a failed write the file can end in a torn line; the
  // next record must not be glued onto it.
  if (needNewline_) line.push_back('\n');
  line += encodeJsonLine(entry);
  auto written = file_.write(line);
  needNewline_ = !written.ok();
  return written;
}

void FailureList::remember(const Error& err) {
  if (!firstError_) firstError_ = err;
}

}  // namespace keepframe
