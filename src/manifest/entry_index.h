#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// The in-memory index of a manifest: for each recorded asset a fixed-size
// record, a few dozen bytes whatever the entry holds, saying where its
// whole entry lies and what a run needs to tell whether its source changed.
// The entries themselves stay in the file and are read when asked for.
namespace keepframe::manifest {

// A fast 64-bit hash of an ID.
uint64_t hashID(std::string_view id);

struct IndexedEntry {
  uint64_t location = 0;  // where the backend keeps the whole entry (a byte offset, a row)
  uint32_t length = 0;    // its length there, where the backend needs one
  bool hasExtraFiles = false;
  int64_t sourceSize = 0;   // as Entry::SourceSize
  int64_t sourceMtime = 0;  // as Entry::SourceMtime
  uint64_t pathHash = 0;    // hashPath of its main file
  int64_t size = 0;         // as Entry::Size
};

// IDs are kept as 128-bit keys, two independent 64-bit hashes of the text,
// not as text: two IDs of one manifest share a key with a chance of about
// n^2 / 2^129 (below 10^-25 for ten million entries), and every lookup
// costs the same whatever the IDs look like.
class EntryIndex {
 public:
  // Adds the entry of `id`, or replaces the one recorded before.
  void put(std::string_view id, const IndexedEntry& entry);
  // The entry of `id`, or null; valid until the next put.
  const IndexedEntry* find(std::string_view id) const;
  // The number of distinct IDs.
  size_t size() const { return count_; }
  // The bytes the index holds, for measuring it.
  size_t bytes() const;

 private:
  struct Key {
    uint64_t a = 0;
    uint64_t b = 0;
    bool operator==(const Key&) const = default;
  };
  struct Record {
    Key key;
    IndexedEntry entry;
  };
  static Key keyOf(std::string_view id);
  // The slot holding `key`, or the free slot where it would go.
  size_t slotOf(const Key& key) const;
  void grow();
  Record& record(uint32_t position) const { return chunks_[position / kChunk][position % kChunk]; }

  // Records in chunks of a fixed size, so the index grows by one chunk at
  // a time and never holds twice what it needs, as a doubling array would.
  static constexpr uint32_t kChunk = 4096;
  std::vector<std::unique_ptr<Record[]>> chunks_;
  uint32_t count_ = 0;
  // Positions of records, kFree where none: a power of two, at most
  // three-quarters full, probed linearly from the key's own bits.
  static constexpr uint32_t kFree = UINT32_MAX;
  std::vector<uint32_t> slots_;
};

}  // namespace keepframe::manifest
