/*
 * Keeps a JSON-lines note in the backup's own directory, with one line per file a run placed. Each
 * line holds the asset ID, the path within the root, the extra flag, and the size, inode and
 * nanosecond mtime of the file. PlacementNote::add opens the note lazily, appends a record and
 * syncs it. readPlacementNote reads the records back, skipping lines it cannot use.
 * clearPlacementNote deletes the note. The root is opened by path; everything below it is reached
 * by name through directory descriptors.
 */
#include "engine/placement_note.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/backup_names.h"
#include "base/dir_fd.h"
#include "base/paths.h"
#include "base/text.h"

namespace keepframe {
namespace {

// Permission bits the note is created with.
constexpr uint32_t kFilePerm = 0644;
// A note names the files of one run; more than this is no note of ours.
constexpr int64_t kMaxNoteBytes = int64_t{1} << 30;

// Full path of the note, passed to openFileAt together with the name relative to the descriptor.
std::string notePath(const std::string& root) {
  return paths::join({root, kOwnDirName, kPlacementNoteName});
}

// The backup root itself is the user's choice, links and all (as for the
// lock); below it nothing is followed. Every descriptor opened below it
// reaches `fs`.
Result<fs::File> openOwnDir(FileSystem& fs, const std::string& root, bool make) {
  // Only the root is opened by path. The own directory and the note are then opened relative to
  // it.
  auto rootDir = fs.open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (!rootDir) return rootDir.error();
  const std::string shown = paths::join({root, kOwnDirName});
  return make ? dirfd::makeDir(*rootDir, kOwnDirName, shown, fs::kDirPerm)
              : dirfd::openDir(*rootDir, kOwnDirName, shown);
}

}  // namespace

std::optional<FileIdentity> identityOf(FileSystem& fs, const std::string& path) {
  auto info = fs.lstat(path);
  if (!info || !info->isRegular) return std::nullopt;
  // The mtime is folded into nanoseconds. For example, 1 s and 5 ns give 1000000005.
  return FileIdentity{info->size, info->inode, info->mtimeSeconds * 1'000'000'000 + info->mtimeNanos};
}

void writeJson(JsonWriter& w, const PlacementRecord& v) {
  w.beginObject()
      .field("id", v.ID)
      .field("path", v.Path)
      .fieldOmitEmpty("extra", v.Extra)
      .field("size", v.Identity.size)
      .field("inode", v.Identity.inode)
      .field("mtime_ns", v.Identity.mtimeNanos)
      .endObject();
}

// Unknown keys are ignored. Fields that are absent keep the record's defaults.
Result<void> readJson(const JsonValue& v, PlacementRecord& out) {
  return v.forEachField([&](std::string_view key, const JsonValue& field) -> Result<void> {
    if (key == "id") return readJson(field, out.ID);
    if (key == "path") return readJson(field, out.Path);
    if (key == "extra") return readJson(field, out.Extra);
    if (key == "size") return readJson(field, out.Identity.size);
    if (key == "inode") return readJson(field, out.Identity.inode);
    if (key == "mtime_ns") return readJson(field, out.Identity.mtimeNanos);
    return {};
  });
}

std::vector<PlacementRecord> readPlacementNote(FileSystem& fs, const std::string& root) {
  auto own = openOwnDir(fs, root, false);
  // A missing directory or note, a read error, or a note over kMaxNoteBytes all yield no records,
  // the same as a run that placed nothing.
  if (!own) return {};
  auto file = dirfd::openFileAt(*own, kPlacementNoteName, notePath(root), O_RDONLY, 0);
  if (!file) return {};
  auto content = file->readAll();
  if (!content || static_cast<int64_t>(content->size()) > kMaxNoteBytes) return {};
  std::vector<PlacementRecord> records;
  JsonParser parser;
  for (std::string_view line : nonBlankLines(*content)) {
    auto parsed = parser.parse(line);
    PlacementRecord record;
    // A torn last line fails to parse and is skipped. Records without an ID or a path are dropped
    // too.
    if (!parsed || !readJson(*parsed, record) || record.ID.empty() || record.Path.empty()) continue;
    records.push_back(std::move(record));
  }
  return records;
}

Result<void> clearPlacementNote(FileSystem& fs, const std::string& root) {
  auto own = openOwnDir(fs, root, false);
  // Without the own directory there is no note, so clearing succeeds.
  if (!own) return own.error().isNotExist() ? Result<void>() : Result<void>(own.error());
  auto info = dirfd::statAt(*own, kPlacementNoteName);
  if (!info) return info.error();
  // statAt gave no entry: the note is already gone.
  if (!*info) return {};
  return dirfd::unlinkFile(*own, kPlacementNoteName);
}

PlacementNote::PlacementNote(FileSystem& fs, std::string root) : fs_(fs), root_(std::move(root)) {}

Result<void> PlacementNote::open() {
  auto own = openOwnDir(fs_, root_, true);
  if (!own) return own.error();
  // O_APPEND places every write at the end of the file, after whatever earlier runs left.
  auto file = dirfd::openFileAt(*own, kPlacementNoteName, notePath(root_), O_RDWR | O_APPEND | O_CREAT, kFilePerm);
  if (!file) return file.error();
  // A kill during an append can leave a torn last line; the next line must
  // not be glued onto it.
  struct stat st {};
  if (::fstat(file->fd(), &st) != 0) return sysError("stat", notePath(root_), errno);
  char last = '\n';
  // Only the last byte is read. If a killed run left "...}\n{\"id" behind, the byte is not '\n',
  // so a newline is written first. The torn fragment then stays a line of its own, which the
  // reader skips.
  if (st.st_size > 0 && ::pread(file->fd(), &last, 1, st.st_size - 1) != 1) {
    return sysError("read", notePath(root_), errno);
  }
  if (last != '\n') {
    if (auto written = file->write("\n"); !written) return written;
  }
  file_ = std::move(*file);
  return {};
}

Result<void> PlacementNote::add(const std::string& assetID, const std::string& staged, const std::string& target,
                                bool extra) {
  // A target outside the root is not noted, and this is still a success.
  const std::optional<std::string> inside = paths::insideRoot(root_, target);
  if (!inside) return {};
  // The identity is taken from the staged file, and only a regular file can be noted.
  const std::optional<FileIdentity> identity = identityOf(fs_, staged);
  if (!identity) return errorf("cannot note the placement of {}: not a regular file", staged);
  // The lock serializes the lazy open with the appends on file_.
  std::lock_guard lock(mu_);
  if (file_.fd() < 0) {
    if (auto opened = open(); !opened) return opened;
  }
  if (auto written = file_.write(encodeJsonLine(PlacementRecord{assetID, *inside, extra, *identity})); !written) {
    return written;
  }
  // Each record is synced before add returns.
  return file_.sync();
}

}  // namespace keepframe
