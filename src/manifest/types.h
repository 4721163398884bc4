#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"
#include "base/json_writer.h"

// The manifest model shared by every backend: what was exported where, the
// structured export events, and the interfaces a backend implements.
namespace keepframe::manifest {

// A further file of an asset placed beside its main one: with originals,
// the library's other resources of the asset (a Live Photo's video, the RAW
// of a RAW+JPEG pair, adjustment data, a sidecar of another program).
struct ExtraFile {
  std::string Path{};      // relative to the backup root
  int64_t Size = 0;        // bytes
  std::string Checksum{};  // lower-case hex SHA-256, or empty
  // The library's file it was copied from, as the entry's own source stamp:
  // size in bytes and modification time in Unix seconds; 0 when not
  // recorded (entries made before these were).
  int64_t SourceSize = 0;
  int64_t SourceMtime = 0;

  bool operator==(const ExtraFile&) const = default;
};

// One exported asset. Each backend decides how it is stored.
struct Entry {
  std::string ID{};        // library asset identifier; the key of the manifest
  std::string Filename{};  // final name of the exported file
  std::string Path{};      // relative to the backup root; readers use Filename when empty
  int64_t Size = 0;      // bytes
  std::string Cloud{};     // the asset's cloud state at export time
  std::string Checksum{};  // lower-case hex SHA-256, or empty
  int64_t Exported = 0;  // Unix seconds
  // The library's file as it was exported: its size in bytes and its
  // modification time in Unix seconds; 0 when not recorded (entries made
  // before these were). A source that differs is exported again.
  int64_t SourceSize = 0;
  int64_t SourceMtime = 0;
  // The asset's further files, in the order they were placed; empty for
  // previews and single-file originals.
  std::vector<ExtraFile> ExtraFiles{};

  bool operator==(const Entry&) const = default;
};

// What a store's index keeps of an entry, enough for a run to pass over an
// unchanged asset without reading its entry: its source stamp, and its main
// file by the hash of its path (hashPath) and its size.
struct EntrySummary {
  int64_t SourceSize = 0;
  int64_t SourceMtime = 0;
  uint64_t PathHash = 0;  // of Path, or Filename when Path is empty
  int64_t Size = 0;
  bool HasExtraFiles = false;  // its further files are known from the entry alone
};
EntrySummary summaryOf(const Entry& e);
// The hash of a recorded path, relative to the backup root, as written.
uint64_t hashPath(std::string_view path);

// Hashes by text so lookups can take a std::string_view without a copy.
struct IDHash {
  using is_transparent = void;
  size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};

// ID -> Entry. Unordered: callers that print sort for themselves.
using EntryMap = std::unordered_map<std::string, Entry, IDHash, std::equal_to<>>;

// One structured export event, as written to export.log (keys in field order,
// optional ones left out when empty or zero).
struct LogEntry {
  int64_t Timestamp = 0;  // "ts", Unix seconds
  std::string Level{};      // "level"
  std::string Event{};      // "event"
  std::string AssetID{};    // "asset_id"
  std::string Album{};      // "album"
  std::string Filename{};   // "filename"
  int64_t Size = 0;       // "size"
  std::string Cloud{};      // "cloud"
  int64_t DurationMs = 0; // "duration_ms"
  std::string Message{};    // "message"

  bool operator==(const LogEntry&) const = default;
};

void writeJson(JsonWriter& w, const LogEntry& e);

// A backend's canonical name: "jsonl" or "sqlite".
using Format = std::string;

// The store of one backup directory. Recording operations report nothing:
// what a backend cannot record is dropped.
class Manifest {
 public:
  virtual ~Manifest() = default;

  // Records NewEntry(id, filename, "", size, cloud).
  virtual void Add(const std::string& id, const std::string& filename, int64_t size, const std::string& cloud) = 0;
  // Records `e` under its ID, replacing an earlier entry with that ID.
  virtual void AddEntry(const Entry& e) = 0;
  // Releases the file or database; harmless when nothing is open or twice.
  virtual void Close() = 0;
  // A snapshot of every entry, owned by the caller (empty when nothing can
  // be read).
  virtual EntryMap Entries() = 0;
  virtual bool Has(std::string_view id) = 0;
  // The entry of `id`, or nothing. The default reads every entry; backends
  // look the one up.
  virtual std::optional<Entry> Find(std::string_view id);
  // What the index holds of the entry of `id`, or nothing. The default
  // reads the entry.
  virtual std::optional<EntrySummary> Summary(std::string_view id);
  // The number of entries. The default reads every entry; backends count
  // what they index.
  virtual size_t Count();
  // Calls `each` with every entry, one at a time, in no particular order.
  // The default reads every entry first; backends read one entry at a time,
  // so that walking a manifest does not hold all of it.
  virtual void ForEach(const std::function<void(const Entry&)>& each);
  // Prepares for writing (directory, file or database and schema);
  // a no-op on a prepared store.
  virtual Result<void> OpenAppend() = 0;
  // Makes the recorded entries durable. Fails when any entry added since
  // the store was opened could not be written, saying how many.
  virtual Result<void> Save() = 0;
};

// A sink for export events. Logging never fails towards the export.
class LogWriter {
 public:
  virtual ~LogWriter() = default;
  virtual void Close() = 0;
  virtual void Log(const LogEntry& e) = 0;
};

// A manifest file as read from disk. Lines or rows that could not be read
// into an entry are counted, not silently dropped: a command that deletes
// or certifies files must know that the manifest does not account for all
// of them.
// The entries are read from the store they were loaded into when asked for,
// or held whole where a backend reads them so.
class Reading {
 public:
  Reading() = default;
  Reading(EntryMap entries, int64_t unreadable);
  Reading(std::shared_ptr<Manifest> store, int64_t unreadable);

  size_t size() const;
  bool empty() const { return size() == 0; }
  std::optional<Entry> find(std::string_view id) const;
  // Every entry, one at a time, in no particular order.
  void forEach(const std::function<void(const Entry&)>& each) const;
  // Every entry at once, for the commands that need them all together.
  EntryMap entries() const;

  int64_t unreadable = 0;

 private:
  std::shared_ptr<Manifest> store_;
  EntryMap held_;  // when there is no store
};

// "1 unreadable entry", "3 unreadable entries".
std::string unreadableEntries(int64_t count);

// Describes one backend. Adapters carry no state.
class Adapter {
 public:
  virtual ~Adapter() = default;

  // Further names accepted for the backend.
  virtual std::vector<std::string> Aliases() const = 0;
  // Whether the backend's file exists in `dir` and is not a directory; a
  // failure to inspect it counts as absent.
  virtual bool Exists(const std::string& dir) const = 0;
  virtual manifest::Format Format() const = 0;
  // The manifest of `dir`, ready for reading (writing needs OpenAppend);
  // what it writes goes through `fs`, which must outlive it.
  virtual Result<std::shared_ptr<Manifest>> Open(FileSystem& fs, const std::string& dir) const = 0;
  // The backend's log writer for `dir`; `m` is the run's manifest or null.
  virtual Result<std::shared_ptr<LogWriter>> OpenLogWriter(FileSystem& fs, Manifest* m,
                                                           const std::string& dir) const = 0;
  // The backend's file in `dir`.
  virtual std::string Path(const std::string& dir) const = 0;
  // Reads the manifest file at `path` without creating or changing any
  // file. A missing file reads as empty; a file that cannot be read to its
  // end is an error. With `checkIntegrity` the backend also runs its own
  // consistency check where it has one.
  virtual Result<Reading> ReadFile(FileSystem& fs, const std::string& path, bool checkIntegrity) const = 0;
  // Writes a new manifest file at `path` (which may exist empty) holding
  // exactly `entries`, flushed to stable storage before it returns.
  virtual Result<void> WriteFile(FileSystem& fs, const std::string& path, const EntryMap& entries) const = 0;
};

// Path is the given path, or the filename when it is empty; no checksum;
// Exported is now.
Entry NewEntry(std::string id, std::string filename, std::string path, int64_t size, std::string cloud);
// NewEntry, then the checksum.
Entry entryWithChecksum(std::string id, std::string filename, std::string path, int64_t size,
                           std::string cloud, std::string checksum);

// A log writer that discards everything, shared by every run without a log.
extern const std::shared_ptr<LogWriter> NoopLogWriter;

}  // namespace keepframe::manifest
