#include "manifest/jsonl/store.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/paths.h"
#include "base/text.h"
#include "manifest/jsonl/line.h"

namespace keepframe::manifest::jsonl {

bool FileExists(const std::string& path) {
  auto info = fs::statFile(path);
  return info.ok() && !info->isDir;
}

Store::Store(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

Store::~Store() = default;

void Store::Add(const std::string& id, const std::string& filename, int64_t size, const std::string& cloud) {
  AddEntry(NewEntry(id, filename, "", size, cloud));
}

void Store::index(const EntryView& e, uint64_t location, uint32_t length) {
  index_.put(e.ID, IndexedEntry{location, length, !e.ExtraFiles.empty(), e.SourceSize, e.SourceMtime,
                                hashPath(e.Path), e.Size});
}

void Store::AddEntry(const Entry& e) {
  EntryView entry = viewOf(e);
  if (entry.Path.empty()) entry.Path = entry.Filename;
  std::string line = encodeLine(entry);
  std::lock_guard lock(mu_);
  if (file_.isOpen()) {
    ++added_;
    auto written = file_.append(line);
    if (written && reader_.fd() >= 0) {
      // The line without its "\n", as loading reads it.
      index(entry, *written, static_cast<uint32_t>(line.size() - 1));
      inMemory_.erase(e.ID);
      return;
    }
    if (!written) {
      ++unwritten_;
      if (!writeError_) writeError_ = written.error();
    }
  }
  Entry kept = entryOf(entry);
  index(entry, kInMemory, 0);
  inMemory_.insert_or_assign(e.ID, std::move(kept));
}

void Store::Close() {
  std::lock_guard lock(mu_);
  file_.close();
}

std::optional<Entry> Store::entryAt(const IndexedEntry& where, std::string_view id) {
  if (where.location == kInMemory) {
    auto found = inMemory_.find(id);
    if (found == inMemory_.end()) return std::nullopt;
    return found->second;
  }
  std::string line(where.length, '\0');
  ssize_t n;
  do {
    n = ::pread(reader_.fd(), line.data(), line.size(), static_cast<off_t>(where.location));
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(line.size())) return std::nullopt;
  JsonParser parser;
  std::vector<ExtraFile> extraFiles;
  std::optional<EntryView> entry = decodeLine(parser, line, extraFiles);
  if (!entry || entry->ID != id) return std::nullopt;
  return entryOf(*entry);
}

std::optional<Entry> Store::Find(std::string_view id) {
  std::lock_guard lock(mu_);
  const IndexedEntry* where = index_.find(id);
  if (!where) return std::nullopt;
  return entryAt(*where, id);
}

std::optional<EntrySummary> Store::Summary(std::string_view id) {
  std::lock_guard lock(mu_);
  const IndexedEntry* where = index_.find(id);
  if (!where) return std::nullopt;
  return EntrySummary{where->sourceSize, where->sourceMtime, where->pathHash, where->size, where->hasExtraFiles};
}

bool Store::Has(std::string_view id) {
  std::lock_guard lock(mu_);
  return index_.find(id) != nullptr;
}

size_t Store::Count() {
  std::lock_guard lock(mu_);
  return index_.size();
}

size_t Store::indexBytes() {
  std::lock_guard lock(mu_);
  return index_.bytes();
}

EntryMap Store::Entries() {
  std::lock_guard lock(mu_);
  EntryMap entries;
  entries.reserve(index_.size());
  forEachLocked([&entries](const Entry& e) { entries.insert_or_assign(e.ID, e); });
  return entries;
}

void Store::ForEach(const std::function<void(const Entry&)>& each) {
  std::lock_guard lock(mu_);
  forEachLocked(each);
}

Result<void> Store::OpenAppend() {
  std::lock_guard lock(mu_);
  if (file_.isOpen()) return {};
  if (auto r = fs_.mkdirAll(paths::dir(path_), 0755); !r) return r;
  auto file = LineFile::open(fs_, path_);
  if (!file) return file.error();
  // Appended entries are read back from the file; where it cannot be
  // opened for reading they are kept in memory as well.
  if (reader_.fd() < 0) {
    if (auto reader = fs_.open(path_, O_RDONLY, 0)) reader_ = std::move(*reader);
  }
  file_ = std::move(*file);
  return {};
}

Result<void> Store::Save() {
  std::lock_guard lock(mu_);
  // An entry that never reached the file is not made durable by a flush.
  if (writeError_) {
    return errorf("{} of {} entries could not be recorded in {}: {}", unwritten_, added_, path_, writeError_->message);
  }
  // A run that appended nothing has nothing to flush: an unchanged rerun
  // leaves the manifest alone.
  if (added_ == 0) return {};
  if (file_.isOpen()) return file_.sync();
  return {};
}

namespace {

// Reads the file in blocks so that its text and the decoded entries are
// never in memory together; calls `line` with each piece between "\n"s and
// the offset where it begins. A read error ends the reading with that
// error, not as if the file ended.
template <typename LineFn>
Result<void> forEachLine(const fs::File& file, LineFn&& line) {
  constexpr size_t kBlock = 4 << 20;
  std::string buffer;
  std::string block(kBlock, '\0');
  uint64_t bufferStart = 0;  // the file offset of buffer[0]
  uint64_t offset = 0;       // where the next block is read
  while (true) {
    ssize_t n = ::pread(file.fd(), block.data(), block.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysError("read", file.path(), errno);
    if (n == 0) break;
    offset += static_cast<uint64_t>(n);
    buffer.append(block.data(), static_cast<size_t>(n));
    std::string_view rest(buffer);
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      line(rest.substr(0, end), bufferStart + static_cast<uint64_t>(rest.data() - buffer.data()));
    }
    const size_t consumed = buffer.size() - rest.size();
    bufferStart += consumed;
    buffer.erase(0, consumed);
  }
  line(std::string_view(buffer), bufferStart);
  return {};
}

}  // namespace

// The last line of an ID is its entry: a line stands for its entry when the
// index points at it. Lines are read again, one block at a time.
void Store::forEachLocked(const std::function<void(const Entry&)>& each) {
  if (reader_.fd() >= 0) {
    JsonParser parser;
    std::vector<ExtraFile> extraFiles;
    // A read error now leaves out what could not be read, as a store whose
    // file cannot be read holds nothing.
    (void)forEachLine(reader_, [&](std::string_view raw, uint64_t offset) {
      std::string_view text = trimWhiteSpace(raw);
      if (text.empty()) return;
      std::optional<EntryView> entry = decodeLine(parser, text, extraFiles);
      if (!entry) return;
      const IndexedEntry* where = index_.find(entry->ID);
      const uint64_t at = offset + static_cast<uint64_t>(text.data() - raw.data());
      if (where && where->location == at) each(entryOf(*entry));
    });
  }
  for (const auto& [id, entry] : inMemory_) each(entry);
}

std::shared_ptr<Store> loadFile(FileSystem& fs, const std::string& path) {
  auto store = std::make_shared<Store>(fs, path);
  auto file = fs.open(store->path_, O_RDONLY, 0);
  if (!file) {
    if (!file.error().isNotExist()) store->readError_ = file.error();
    return store;
  }
  JsonParser parser;
  std::vector<ExtraFile> extraFiles;
  auto read = forEachLine(*file, [&](std::string_view raw, uint64_t offset) {
    std::string_view text = trimWhiteSpace(raw);
    if (text.empty()) return;
    if (std::optional<EntryView> entry = decodeLine(parser, text, extraFiles)) {
      store->index(*entry, offset + static_cast<uint64_t>(text.data() - raw.data()),
                   static_cast<uint32_t>(text.size()));
    } else {
      ++store->unreadable_;
    }
  });
  if (!read) store->readError_ = read.error();
  store->reader_ = std::move(*file);
  return store;
}

std::shared_ptr<Store> Load(FileSystem& fs, const std::string& dir) {
  return loadFile(fs, paths::join({dir, kFileName}));
}

Result<void> writeManifestFile(FileSystem& fs, const std::string& path, const EntryMap& entries) {
  std::vector<const EntryMap::value_type*> ordered;
  ordered.reserve(entries.size());
  for (const auto& item : entries) ordered.push_back(&item);
  std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string content;
  for (const auto* item : ordered) {
    Entry e = item->second;
    e.ID = item->first;
    if (e.Path.empty()) e.Path = e.Filename;
    content += encodeLine(e);
  }
  auto file = fs.open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!file) return file.error();
  if (auto r = file->write(content); !r) return r;
  if (auto r = file->sync(); !r) return r;
  return file->close();
}

}  // namespace keepframe::manifest::jsonl
