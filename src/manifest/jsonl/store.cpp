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

void Store::AddEntry(const Entry& e) {
  EntryView entry = viewOf(e);
  if (entry.Path.empty()) entry.Path = entry.Filename;
  std::string line = encodeLine(entry);
  std::lock_guard lock(mu_);
  if (file_.isOpen()) {
    ++added_;
    if (auto written = file_.append(line); !written) {
      ++unwritten_;
      if (!writeError_) writeError_ = written.error();
    }
  }
  entries_.put(entry);
}

void Store::Close() {
  std::lock_guard lock(mu_);
  file_.close();
}

EntryMap Store::Entries() {
  std::lock_guard lock(mu_);
  return entries_.toMap();
}

size_t Store::size() {
  std::lock_guard lock(mu_);
  return entries_.size();
}

bool Store::Has(std::string_view id) {
  std::lock_guard lock(mu_);
  return entries_.contains(id);
}

std::optional<Entry> Store::Find(std::string_view id) {
  std::lock_guard lock(mu_);
  return entries_.find(id);
}

Result<void> Store::OpenAppend() {
  std::lock_guard lock(mu_);
  if (file_.isOpen()) return {};
  if (auto r = fs_.mkdirAll(paths::dir(path_), 0755); !r) return r;
  auto file = LineFile::open(fs_, path_);
  if (!file) return file.error();
  file_ = std::move(*file);
  return {};
}

Result<void> Store::Save() {
  std::lock_guard lock(mu_);
  // An entry that never reached the file is not made durable by a flush.
  if (writeError_) {
    return errorf("{} of {} entries could not be recorded in {}: {}", unwritten_, added_, path_, writeError_->message);
  }
  if (file_.isOpen()) return file_.sync();
  return {};
}

namespace {

// Reads the file in blocks so that its text and the decoded entries are
// never in memory together; calls `line` for each piece between "\n"s. A
// read error ends the reading with that error, not as if the file ended.
template <typename LineFn>
Result<void> forEachLine(const fs::File& file, LineFn&& line) {
  constexpr size_t kBlock = 4 << 20;
  std::string buffer;
  std::string block(kBlock, '\0');
  while (true) {
    ssize_t n = ::read(file.fd(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sysError("read", file.path(), errno);
    if (n == 0) break;
    buffer.append(block.data(), static_cast<size_t>(n));
    std::string_view rest(buffer);
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      line(rest.substr(0, end));
    }
    buffer.erase(0, buffer.size() - rest.size());
  }
  line(buffer);
  return {};
}

}  // namespace

std::shared_ptr<Store> loadFile(FileSystem& fs, const std::string& path) {
  auto store = std::make_shared<Store>(fs, path);
  auto file = fs.open(store->path_, O_RDONLY, 0);
  if (!file) {
    if (!file.error().isNotExist()) store->readError_ = file.error();
    return store;
  }
  JsonParser parser;
  std::vector<ExtraFile> extraFiles;
  auto read = forEachLine(*file, [&](std::string_view raw) {
    std::string_view text = trimWhiteSpace(raw);
    if (text.empty()) return;
    if (std::optional<EntryView> entry = decodeLine(parser, text, extraFiles)) {
      store->entries_.append(*entry);
    } else {
      ++store->unreadable_;
    }
  });
  if (!read) store->readError_ = read.error();
  store->entries_.index();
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
