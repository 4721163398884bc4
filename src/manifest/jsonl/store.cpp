#include "manifest/jsonl/store.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/paths.h"
#include "base/text.h"
#include "manifest/jsonl/line.h"

namespace keepframe::manifest::jsonl {

SyncFn saveHook;

bool FileExists(const std::string& path) {
  auto info = fs::statFile(path);
  return info.ok() && !info->isDir;
}

Store::Store(std::string path) : path_(std::move(path)) {}

Store::~Store() = default;

void Store::Add(const std::string& id, const std::string& filename, int64_t size, const std::string& cloud) {
  AddEntry(NewEntry(id, filename, "", size, cloud));
}

void Store::AddEntry(const Entry& e) {
  EntryView entry = viewOf(e);
  if (entry.Path.empty()) entry.Path = entry.Filename;
  std::string line = encodeLine(entry);
  std::lock_guard lock(mu_);
  if (file_.isOpen()) (void)file_.append(line);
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

Result<void> Store::OpenAppend() {
  std::lock_guard lock(mu_);
  if (file_.isOpen()) return {};
  if (auto r = fs::mkdirAll(paths::dir(path_), 0755); !r) return r;
  auto file = LineFile::open(path_);
  if (!file) return file.error();
  file_ = std::move(*file);
  return {};
}

Result<void> Store::Save() {
  std::lock_guard lock(mu_);
  if (SyncFunc) return SyncFunc();
  if (saveHook) return saveHook();
  if (file_.isOpen()) return file_.sync();
  return {};
}

namespace {

// Reads the file in blocks so that its text and the decoded entries are
// never in memory together; calls `line` for each piece between "\n"s.
template <typename LineFn>
void forEachLine(int fd, LineFn&& line) {
  constexpr size_t kBlock = 4 << 20;
  std::string buffer;
  std::string block(kBlock, '\0');
  while (true) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(block.data(), static_cast<size_t>(n));
    std::string_view rest(buffer);
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      line(rest.substr(0, end));
    }
    buffer.erase(0, buffer.size() - rest.size());
  }
  line(buffer);
}

}  // namespace

std::shared_ptr<Store> Load(const std::string& dir) {
  auto store = std::make_shared<Store>(paths::join({dir, kFileName}));
  auto file = fs::openFile(store->path_, O_RDONLY, 0);
  if (!file) return store;
  JsonParser parser;
  forEachLine(file->fd(), [&](std::string_view raw) {
    std::string_view text = trimWhiteSpace(raw);
    if (text.empty()) return;
    if (std::optional<EntryView> entry = decodeLine(parser, text)) store->entries_.append(*entry);
  });
  store->entries_.index();
  return store;
}

}  // namespace keepframe::manifest::jsonl
