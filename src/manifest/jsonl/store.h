#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "manifest/jsonl/entry_table.h"
#include "manifest/line_file.h"
#include "manifest/types.h"

// The JSON-lines manifest: downloads.jsonl, one compact object per exported
// asset, only ever appended to; every entry is held in memory while in use.
namespace keepframe::manifest::jsonl {

inline constexpr std::string_view kFileName = "downloads.jsonl";

// Whether `path` can be inspected and is not a directory.
bool FileExists(const std::string& path);

// The line written for `e`: keys "id", "filename", "path" (omitted when
// empty), "size", "cloud", "checksum" (omitted when empty), "exported",
// "source_size" and "source_mtime" (omitted when 0), "extra_files" (omitted
// when there are none), then "\n".
std::string encodeLine(const Entry& e);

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
  Result<void> OpenAppend() override;
  Result<void> Save() override;

  const std::string& path() const { return path_; }
  // The number of entries, without copying them.
  size_t size();
  // Non-blank lines of the file that could not be read into an entry.
  int64_t unreadable() const { return unreadable_; }
  // Why the file could not be read to its end, if it could not.
  const std::optional<Error>& readError() const { return readError_; }

 private:
  friend std::shared_ptr<Store> loadFile(FileSystem& fs, const std::string& path);

  FileSystem& fs_;
  std::mutex mu_;
  EntryTable entries_;
  std::string path_;
  LineFile file_;  // open for appending, or closed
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
