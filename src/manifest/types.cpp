/*
 * Supplies the shared pieces of the manifest model: default Manifest lookups built on a full
 * Entries() snapshot, the Reading view, entry constructors, and the JSON form of a log event.
 * Find, Summary, Count and ForEach go through Entries() unless a backend overrides them, so each
 * such call reads every entry. Reading chooses its source by whether store_ is set: it asks the
 * store afresh on every call, or else walks the map it holds.
 */
#include "manifest/types.h"

#include <fmt/format.h>

#include <ctime>

#include "base/fs.h"
#include "manifest/entry_index.h"

namespace keepframe::manifest {
namespace {

class DiscardingLogWriter final : public LogWriter {
 public:
  void Close() override {}
  void Log(const LogEntry&) override {}
};

}  // namespace

// One instance shared by every run; its Close and Log do nothing, so closing it repeatedly is
// harmless.
const std::shared_ptr<LogWriter> NoopLogWriter = std::make_shared<DiscardingLogWriter>();


// ts, level and event are written even when empty or zero; every other key may be left out.
void writeJson(JsonWriter& w, const LogEntry& e) {
  w.beginObject();
  w.field("ts", e.Timestamp);
  w.field("level", e.Level);
  w.field("event", e.Event);
  w.fieldOmitEmpty("asset_id", e.AssetID);
  w.fieldOmitEmpty("album", e.Album);
  w.fieldOmitEmpty("filename", e.Filename);
  w.fieldOmitEmpty("size", e.Size);
  w.fieldOmitEmpty("cloud", e.Cloud);
  w.fieldOmitEmpty("duration_ms", e.DurationMs);
  w.fieldOmitEmpty("message", e.Message);
  w.endObject();
}

std::optional<Entry> Manifest::Find(std::string_view id) {
  EntryMap entries = Entries();
  auto found = entries.find(id);
  if (found == entries.end()) return std::nullopt;
  // The map is a local snapshot, so its entry is moved out rather than copied.
  return std::move(found->second);
}

EntrySummary summaryOf(const Entry& e) {
  // Path falls back to Filename as readers do, so an entry without a Path hashes its Filename;
  // HasExtraFiles is true as soon as one further file is recorded.
  return EntrySummary{e.SourceSize, e.SourceMtime, hashPath(e.Path.empty() ? e.Filename : e.Path), e.Size,
                      !e.ExtraFiles.empty()};
}

uint64_t hashPath(std::string_view path) { return hashID(path); }

std::optional<EntrySummary> Manifest::Summary(std::string_view id) {
  std::optional<Entry> e = Find(id);
  if (!e) return std::nullopt;
  return summaryOf(*e);
}

size_t Manifest::Count() { return Entries().size(); }

namespace {

// Each entry of `entries` with its key as its ID.
void forEachOf(const EntryMap& entries, const std::function<void(const Entry&)>& each) {
  for (const auto& [id, entry] : entries) {
    // An entry whose stored ID disagrees with its key is passed as a copy carrying the key, so
    // callers always see the key as the ID; matching entries go by reference, without a copy.
    if (entry.ID == id) {
      each(entry);
    } else {
      Entry keyed = entry;
      keyed.ID = id;
      each(keyed);
    }
  }
}

}  // namespace

void Manifest::ForEach(const std::function<void(const Entry&)>& each) { forEachOf(Entries(), each); }

Reading::Reading(EntryMap entries, int64_t unreadable) : unreadable(unreadable), held_(std::move(entries)) {}

Reading::Reading(std::shared_ptr<Manifest> store, int64_t unreadable)
    : unreadable(unreadable), store_(std::move(store)) {}

// A default-constructed Reading has no store and an empty map, so it reports size 0.
size_t Reading::size() const { return store_ ? store_->Count() : held_.size(); }

std::optional<Entry> Reading::find(std::string_view id) const {
  if (store_) return store_->Find(id);
  auto found = held_.find(id);
  if (found == held_.end()) return std::nullopt;
  return found->second;
}

void Reading::forEach(const std::function<void(const Entry&)>& each) const {
  if (store_) return store_->ForEach(each);
  forEachOf(held_, each);
}

EntryMap Reading::entries() const { return store_ ? store_->Entries() : held_; }

Entry NewEntry(std::string id, std::string filename, std::string path, int64_t size, std::string cloud) {
  Entry e;
  e.ID = std::move(id);
  // Reads filename before the next line moves it; swapping the two lines would copy a moved-from
  // filename into Path when no path was given.
  e.Path = path.empty() ? filename : std::move(path);
  e.Filename = std::move(filename);
  e.Size = size;
  e.Cloud = std::move(cloud);
  e.Exported = static_cast<int64_t>(std::time(nullptr));
  return e;
}

Entry entryWithChecksum(std::string id, std::string filename, std::string path, int64_t size,
                           std::string cloud, std::string checksum) {
  Entry e = NewEntry(std::move(id), std::move(filename), std::move(path), size, std::move(cloud));
  e.Checksum = std::move(checksum);
  return e;
}

std::string unreadableEntries(int64_t count) {
  // A count of 1 gives "1 unreadable entry"; 0 and every other count take the plural.
  return fmt::format("{} unreadable {}", count, count == 1 ? "entry" : "entries");
}

}  // namespace keepframe::manifest
