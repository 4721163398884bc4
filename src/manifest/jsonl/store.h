#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/backup_names.h"
#include "base/error.h"
#include "base/fs.h"
#include "manifest/entry_index.h"
#include "manifest/jsonl/line.h"
#include "manifest/line_file.h"
#include "manifest/types.h"

// The JSON-lines manifest: downloads.jsonl, one compact object per exported
// asset, only ever appended to. While in use the store holds an index of
// the file (each ID's line and source stamp) and reads a whole entry from
// its line when asked for one.
namespace keepframe::manifest::jsonl {

inline constexpr std::string_view kFileName = kJsonlManifestName;

// Whether `path` can be inspected and is not a directory.
bool FileExists(const std::string& path);

class Store final : public Manifest {
 public:
  // Use Load.
  Store(FileSystem& fs, std::string path);
  ~Store() override;

  void Add(const std::string& id, const std::string& filename, int64_t size, const std::string& cloud) override;
  void AddEntry(const Entry& e) override;
  void Close() override;
  EntryMap Entries() override;
  bool Has(std::string_view id) override;
  std::optional<Entry> Find(std::string_view id) override;
  std::optional<EntrySummary> Summary(std::string_view id) override;
  size_t Count() override;
  void ForEach(const std::function<void(const Entry&)>& each) override;
  Result<void> OpenAppend() override;
  Result<void> Save() override;

  const std::string& path() const { return path_; }
  // The bytes the index holds, for measuring it.
  size_t indexBytes();
  // Non-blank lines of the file that could not be read into an entry.
  int64_t unreadable() const { return unreadable_; }
  // Why the file could not be read to its end, if it could not.
  const std::optional<Error>& readError() const { return readError_; }

 private:
  friend std::shared_ptr<Store> loadFile(FileSystem& fs, const std::string& path);

  // Where an entry recorded only in memory is: before OpenAppend, after
  // Close, or when its line could not be written.
  static constexpr uint64_t kInMemory = UINT64_MAX;
  void index(const EntryView& e, uint64_t location, uint32_t length);
  std::optional<Entry> entryAt(const IndexedEntry& where, std::string_view id);
  void forEachLocked(const std::function<void(const Entry&)>& each);

  FileSystem& fs_;
  std::mutex mu_;
  EntryIndex index_;
  EntryMap inMemory_;
  std::string path_;
  fs::File reader_;  // the file, read for whole entries; closed when there is none
  LineFile file_;    // open for appending, or closed
  int64_t unreadable_ = 0;
  std::optional<Error> readError_;
  // The first append that failed, and how many entries were not written.
  std::optional<Error> writeError_;
  int64_t unwritten_ = 0;
  int64_t added_ = 0;
};

// Reads the manifest file at `path` whole. An absent file is an empty
// manifest; unusable lines are skipped and counted; the last line for an ID
// wins; a file that cannot be read to its end keeps what was read and its
// read error. The file is read, and later written, through `fs`.
std::shared_ptr<Store> loadFile(FileSystem& fs, const std::string& path);
// loadFile of `dir`/downloads.jsonl.
std::shared_ptr<Store> Load(FileSystem& fs, const std::string& dir);

// Writes `entries` (each under its key as ID) as a new file at `path`,
// flushed to stable storage.
Result<void> writeManifestFile(FileSystem& fs, const std::string& path, const EntryMap& entries);

}  // namespace keepframe::manifest::jsonl
