#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "manifest/types.h"

// A run's manifest and log kept in memory, for tests that watch what a run
// records.
namespace keepframe::testing {

// Keeps what it was given; Save fails with `saveError` when one is set.
class MemoryManifest : public manifest::Manifest {
 public:
  void Add(const std::string& id, const std::string& filename, int64_t size, const std::string& cloud) override {
    AddEntry(manifest::NewEntry(id, filename, "", size, cloud));
  }
  void AddEntry(const manifest::Entry& e) override { entries[e.ID] = e; }
  void Close() override {}
  manifest::EntryMap Entries() override { return entries; }
  bool Has(std::string_view id) override { return entries.find(id) != entries.end(); }
  Result<void> OpenAppend() override { return {}; }
  Result<void> Save() override {
    ++saves;
    if (saveError) return *saveError;
    return {};
  }

  manifest::EntryMap entries;
  std::optional<Error> saveError;
  int saves = 0;
};

class MemoryLog : public manifest::LogWriter {
 public:
  void Close() override {}
  void Log(const manifest::LogEntry& e) override { events.push_back(e); }
  std::vector<manifest::LogEntry> events;
};

}  // namespace keepframe::testing
