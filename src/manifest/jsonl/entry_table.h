#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "manifest/types.h"

namespace keepframe::manifest::jsonl {

// The fields of one entry, its texts owned elsewhere.
struct EntryView {
  std::string_view ID, Filename, Path, Cloud, Checksum;
  int64_t Size = 0;
  int64_t Exported = 0;
  int64_t SourceSize = 0;
  int64_t SourceMtime = 0;
  std::span<const ExtraFile> ExtraFiles{};
};

EntryView viewOf(const Entry& e);

// The entries of a store keyed by ID, laid out for manifests of millions of
// lines: every text lives in a few large blocks instead of one allocation
// per field, and an open-addressing table of slots carrying each ID's hash,
// length and text answers a lookup with one slot and one ID touched.
class EntryTable {
 public:
  EntryTable() = default;
  EntryTable(EntryTable&&) = default;
  EntryTable& operator=(EntryTable&&) = default;

  // Adds `e`, or replaces the entry with its ID.
  void put(const EntryView& e);
  // Adds `e` without looking it up; the last one appended for an ID wins.
  // Loading calls this for every line and then index() once: sorting the
  // new entries by slot position first turns a million scattered writes
  // into one sweep through the table.
  void append(const EntryView& e);
  void index();

  bool contains(std::string_view id) const;
  std::optional<Entry> find(std::string_view id) const;
  // The number of distinct IDs (after index()).
  size_t size() const { return live_; }
  EntryMap toMap() const;

 private:
  struct Record {
    const char* text;  // ID, Filename, Path, Cloud, Checksum, one after another
    uint32_t lengths[5];
    int64_t size;
    int64_t exported;
    int64_t sourceSize;
    int64_t sourceMtime;
    uint32_t extras;  // 1 + its position in extras_, or 0 for none
  };
  // One cache line: the ID is compared where it lies, so a lookup reads one
  // line of memory (IDs longer than kInline are compared in the blocks).
  static constexpr size_t kInline = 48;
  struct alignas(64) Slot {
    uint64_t hash = 0;
    uint32_t record = 0;
    uint32_t length = 0;
    char id[kInline];  // the ID, or a pointer to it when longer
  };
  // Each slot's tag, kept apart: a byte per slot stays in the processor's
  // caches, so probing past other IDs, or finding an ID absent, rarely waits
  // for main memory, and a slot is read only when its tag matches.
  static constexpr uint8_t kFreeTag = 0;
  static uint8_t tagOf(uint64_t hash) { return static_cast<uint8_t>(0x80 | (hash & 0x7F)); }
  static bool holds(const Slot& slot, std::string_view id, uint64_t hash);
  static void fill(Slot& slot, const char* id, uint32_t length, uint64_t hash, uint32_t record);

  uint32_t store(const EntryView& e);
  // Puts record `index` into the table, replacing a slot with the same ID.
  void link(uint32_t index, uint64_t hash);
  const Slot* find(std::string_view id, uint64_t hash) const;
  size_t position(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }
  void grow(size_t atLeast);
  Entry entryOf(const Record& r) const;

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = 0;
  size_t blockSize_ = 0;
  std::vector<Record> records_;  // superseded ones stay, unreferenced
  // The extra files of the records that have any (originals with companions).
  std::vector<std::vector<ExtraFile>> extras_;
  size_t indexed_ = 0;           // records_[indexed_..] await index()
  std::vector<Slot> slots_;      // a power of two, at most half full
  std::vector<uint8_t> tags_;    // one per slot
  int shift_ = 64;
  size_t live_ = 0;
};

// A fast 64-bit hash of an ID.
uint64_t hashID(std::string_view id);

}  // namespace keepframe::manifest::jsonl
