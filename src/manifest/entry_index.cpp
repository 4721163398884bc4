/*
 * Indexes manifest entries by ID without keeping the ID text: each ID is hashed twice into a
 * 128-bit key. Records are appended to fixed-size chunks in insertion order, and an open-addressed
 * table of record positions leads from a key to its record. put grows the table before it would
 * pass three-quarters full, then probes for the key and either overwrites the record's entry or
 * appends a new record. find probes the same way. grow rebuilds the table from the keys stored in
 * the records.
 */
#include "manifest/entry_index.h"

#include <cstring>

namespace keepframe::manifest {

namespace {

// The full 128-bit product is folded by XOR of its halves, so high input bits also reach the low
// result bits.
uint64_t mix(uint64_t a, uint64_t b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

constexpr uint64_t kSeed0 = 0xa0761d6478bd642full;
constexpr uint64_t kSeed1 = 0xe7037ed1a0b428dbull;
constexpr uint64_t kSeed2 = 0x8ebc6af09c88c6e3ull;
constexpr uint64_t kSeed3 = 0x589965cc75374cc3ull;

// memcpy allows a load at any alignment.
uint64_t load64(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

uint64_t load32(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// Every read is a fixed-size load from the ID itself: the last eight bytes
// overlap the word before, short IDs are read in two overlapping halves.
uint64_t hashWith(std::string_view id, uint64_t seed, uint64_t step) {
  const char* p = id.data();
  size_t n = id.size();
  uint64_t h = seed ^ n;
  uint64_t tail = 0;
  // For a 20-byte ID, the loop takes bytes 0-7 and 8-15 and stops with n == 4. The tail is then
  // bytes 12-19, overlapping the last word.
  if (n > 8) {
    for (; n > 8; p += 8, n -= 8) h = mix(h ^ load64(p), step);
    tail = load64(p + n - 8);
  } else if (n >= 4) {
    // The first and last four bytes are used, overlapping when n < 8: for n == 5 these are bytes
    // 0-3 and 1-4.
    tail = (load32(p) << 32) | load32(p + n - 4);
  } else if (n > 0) {
    tail = (static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
           (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) | static_cast<unsigned char>(p[n - 1]);
  }
  // The length enters both the starting value and the final multiplier.
  return mix(h ^ tail, step ^ (static_cast<uint64_t>(id.size()) << 56));
}

}  // namespace

uint64_t hashID(std::string_view id) { return hashWith(id, kSeed0, kSeed1); }

// The two seed pairs give two independent halves; `a` also picks where probing starts.
EntryIndex::Key EntryIndex::keyOf(std::string_view id) { return {hashID(id), hashWith(id, kSeed2, kSeed3)}; }

size_t EntryIndex::slotOf(const Key& key) const {
  const size_t mask = slots_.size() - 1;
  // The loop always ends, because the table is never more than three-quarters full. It needs a
  // non-empty table, which find checks and put ensures by growing first.
  for (size_t i = key.a & mask;; i = (i + 1) & mask) {
    if (slots_[i] == kFree || record(slots_[i]).key == key) return i;
  }
}

void EntryIndex::grow() {
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, kFree);
  for (uint32_t position : old) {
    // Records never move; only their positions are placed again under the new mask.
    if (position != kFree) slots_[slotOf(record(position).key)] = position;
  }
}

void EntryIndex::put(std::string_view id, const IndexedEntry& entry) {
  // 16 slots hold up to 12 IDs: the 13th gives 13 * 4 = 52 > 48 and doubles the table to 32. An
  // empty table always grows first.
  if ((static_cast<size_t>(count_) + 1) * 4 > slots_.size() * 3) grow();
  const Key key = keyOf(id);
  const size_t slot = slotOf(key);
  // An ID already present keeps its record and count; only the entry is replaced.
  if (slots_[slot] != kFree) {
    record(slots_[slot]).entry = entry;
    return;
  }
  // A chunk is added when count_ is a multiple of kChunk, including the first record.
  if (count_ % kChunk == 0) chunks_.push_back(std::make_unique<Record[]>(kChunk));
  slots_[slot] = count_;
  record(count_++) = {key, entry};
}

const IndexedEntry* EntryIndex::find(std::string_view id) const {
  if (slots_.empty()) return nullptr;
  const Key key = keyOf(id);
  const uint32_t position = slots_[slotOf(key)];
  return position == kFree ? nullptr : &record(position).entry;
}

// Whole allocated chunks and capacities are counted, so the unused tail of the last chunk is
// included.
size_t EntryIndex::bytes() const {
  return chunks_.size() * kChunk * sizeof(Record) + chunks_.capacity() * sizeof(chunks_[0]) +
         slots_.capacity() * sizeof(uint32_t);
}

}  // namespace keepframe::manifest
