/*
 * Implements EntryTable. store copies an entry's five texts end to end into large blocks and
 * appends a Record. put links that record into the slot table at once, while append leaves it for
 * index() to hash, sort and link in one pass. Lookups start at the top bits of the hash and probe
 * forward, comparing one-byte tags before reading slots. grow keeps the table at most half full,
 * so every probe ends at a free slot.
 */
#include "manifest/jsonl/entry_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace keepframe::manifest::jsonl {

namespace {

// The full 128-bit product folded with XOR, so the high half's bits also reach the result.
uint64_t mix(uint64_t a, uint64_t b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

constexpr uint64_t kSeed0 = 0xa0761d6478bd642full;
constexpr uint64_t kSeed1 = 0xe7037ed1a0b428dbull;
// A text longer than this gets a block of exactly its own size.
constexpr size_t kBlockSize = 1 << 20;

uint64_t load64(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

uint32_t load32(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

}  // namespace

// Every read is a fixed-size load from the ID itself. Copying a short tail
// into a local a byte at a time would make reading it back wait until the
// stores retire, and with them every earlier lookup still waiting on memory:
// lookups would then run one at a time instead of side by side.
uint64_t hashID(std::string_view id) {
  const char* p = id.data();
  size_t n = id.size();
  uint64_t h = kSeed0 ^ n;
  uint64_t tail = 0;
  // The loop stops with 1 to 8 bytes left. For 13 bytes it mixes bytes 0..7, then the tail loads
  // bytes 5..12.
  if (n > 8) {
    for (; n > 8; p += 8, n -= 8) h = mix(h ^ load64(p), kSeed1);
    tail = load64(p + n - 8);  // the last eight bytes, overlapping the word before
  } else if (n >= 4) {
    // Four to eight bytes: the first four and the last four, overlapping below eight (for 5 bytes:
    // 0..3 and 1..4).
    tail = (static_cast<uint64_t>(load32(p)) << 32) | load32(p + n - 4);
  } else if (n > 0) {
    // One to three bytes: the first, middle and last, which are the same byte when n is 1.
    tail = (static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
           (static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) | static_cast<unsigned char>(p[n - 1]);
  }
  return mix(h ^ tail, kSeed1 ^ (static_cast<uint64_t>(n) << 56));
}

EntryView viewOf(const Entry& e) {
  return EntryView{e.ID,   e.Filename, e.Path,       e.Cloud,        e.Checksum,
                   e.Size, e.Exported, e.SourceSize, e.SourceMtime, e.ExtraFiles};
}

// Blocks are never moved or freed, so Record::text, and the ID pointers kept in slots, stay valid.
// Room left in a full block is abandoned. Returns the new record's index.
uint32_t EntryTable::store(const EntryView& e) {
  const std::string_view texts[5] = {e.ID, e.Filename, e.Path, e.Cloud, e.Checksum};
  size_t total = 0;
  for (std::string_view t : texts) total += t.size();
  if (blocks_.empty() || blockSize_ - blockUsed_ < total) {
    blockSize_ = std::max(kBlockSize, total);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
    blockUsed_ = 0;
  }
  char* text = blocks_.back().get() + blockUsed_;
  blockUsed_ += total;
  Record r{text, {}, e.Size, e.Exported, e.SourceSize, e.SourceMtime, 0};
  if (!e.ExtraFiles.empty()) {
    extras_.emplace_back(e.ExtraFiles.begin(), e.ExtraFiles.end());
    r.extras = static_cast<uint32_t>(extras_.size());
  }
  for (int i = 0; i < 5; ++i) {
    // Skipped for empty texts, since memcpy from a null data() is undefined even for zero bytes.
    if (!texts[i].empty()) std::memcpy(text, texts[i].data(), texts[i].size());
    text += texts[i].size();
    r.lengths[i] = static_cast<uint32_t>(texts[i].size());
  }
  records_.push_back(r);
  return static_cast<uint32_t>(records_.size() - 1);
}

void EntryTable::append(const EntryView& e) { store(e); }

// Pending appends are linked first; otherwise a later index() would link them after this record
// and an older line would win.
void EntryTable::put(const EntryView& e) {
  index();
  link(store(e), hashID(e.ID));
  indexed_ = records_.size();
}

void EntryTable::index() {
  if (indexed_ == records_.size()) return;
  std::vector<std::pair<uint64_t, uint32_t>> pending;
  pending.reserve(records_.size() - indexed_);
  for (size_t i = indexed_; i < records_.size(); ++i) {
    const Record& r = records_[i];
    pending.emplace_back(hashID({r.text, r.lengths[0]}), static_cast<uint32_t>(i));
  }
  // By hash, and for one ID in the order appended, so the last one wins.
  std::sort(pending.begin(), pending.end());
  // Room for all pending IDs at once, so the links below never rehash.
  grow(live_ + pending.size());
  for (auto [hash, index] : pending) link(index, hash);
  indexed_ = records_.size();
}

// An empty ID matches on hash and length alone.
bool EntryTable::holds(const Slot& slot, std::string_view id, uint64_t hash) {
  if (slot.hash != hash || slot.length != id.size()) return false;
  const char* text = slot.id;
  if (id.size() > kInline) std::memcpy(&text, slot.id, sizeof text);
  return id.empty() || std::memcmp(text, id.data(), id.size()) == 0;
}

void EntryTable::fill(Slot& slot, const char* id, uint32_t length, uint64_t hash, uint32_t record) {
  slot.hash = hash;
  slot.record = record;
  slot.length = length;
  if (length > kInline) {
    std::memcpy(slot.id, &id, sizeof id);
  } else if (length > 0) {
    std::memcpy(slot.id, id, length);
  }
}

// A free slot counts a new ID. A matching ID only points at the newer record, leaving the old one
// unreferenced.
void EntryTable::link(uint32_t index, uint64_t hash) {
  grow(live_ + 1);
  const Record& r = records_[index];
  std::string_view id(r.text, r.lengths[0]);
  const uint8_t tag = tagOf(hash);
  size_t mask = slots_.size() - 1;
  for (size_t i = position(hash);; i = (i + 1) & mask) {
    if (tags_[i] == kFreeTag) {
      tags_[i] = tag;
      fill(slots_[i], r.text, r.lengths[0], hash, index);
      ++live_;
      return;
    }
    if (tags_[i] == tag && holds(slots_[i], id, hash)) {
      slots_[i].record = index;
      return;
    }
  }
}

// Nothing is ever removed, so a free slot means the ID is absent.
const EntryTable::Slot* EntryTable::find(std::string_view id, uint64_t hash) const {
  const uint8_t tag = tagOf(hash);
  size_t mask = slots_.size() - 1;
  for (size_t i = position(hash);; i = (i + 1) & mask) {
    if (tags_[i] == kFreeTag) return nullptr;
    if (tags_[i] == tag && holds(slots_[i], id, hash)) return &slots_[i];
  }
}

bool EntryTable::contains(std::string_view id) const {
  // Before the first put or index() there are no slots to probe.
  return !slots_.empty() && find(id, hashID(id)) != nullptr;
}

std::optional<Entry> EntryTable::find(std::string_view id) const {
  const Slot* slot = slots_.empty() ? nullptr : find(id, hashID(id));
  if (!slot) return std::nullopt;
  return entryOf(records_[slot->record]);
}

void EntryTable::grow(size_t atLeast) {
  if (atLeast * 2 <= slots_.size()) return;
  // Twice the need, rounded up to a power of two and at least 16. For 9 IDs: 18, then 32, and
  // shift_ becomes 59, so position() takes the top five bits.
  size_t count = std::bit_ceil(std::max<size_t>(16, atLeast * 2));
  std::vector<Slot> old = std::move(slots_);
  std::vector<uint8_t> oldTags = std::move(tags_);
  slots_.assign(count, Slot{});
  tags_.assign(count, kFreeTag);
  shift_ = 64 - std::countr_zero(count);
  size_t mask = count - 1;
  // The old slots come in position order, so the new ones fill front to back.
  for (size_t k = 0; k < old.size(); ++k) {
    if (oldTags[k] == kFreeTag) continue;
    // Old IDs are distinct, so each is placed at the first free slot without comparing.
    size_t i = position(old[k].hash);
    while (tags_[i] != kFreeTag) i = (i + 1) & mask;
    tags_[i] = oldTags[k];
    slots_[i] = old[k];
  }
}

Entry EntryTable::entryOf(const Record& r) const {
  Entry e;
  const char* text = r.text;
  std::string* fields[5] = {&e.ID, &e.Filename, &e.Path, &e.Cloud, &e.Checksum};
  for (int i = 0; i < 5; ++i) {
    fields[i]->assign(text, r.lengths[i]);
    text += r.lengths[i];
  }
  e.Size = r.size;
  e.Exported = r.exported;
  e.SourceSize = r.sourceSize;
  e.SourceMtime = r.sourceMtime;
  if (r.extras > 0) e.ExtraFiles = extras_[r.extras - 1];
  return e;
}

// Walking slots yields each live ID once, with its latest record; superseded records are skipped.
EntryMap EntryTable::toMap() const {
  EntryMap map;
  map.reserve(live_);
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (tags_[i] == kFreeTag) continue;
    Entry e = entryOf(records_[slots_[i].record]);
    // Copied out because e is moved in the same call, and argument evaluation order is
    // unspecified.
    std::string id = e.ID;
    map.emplace(std::move(id), std::move(e));
  }
  return map;
}

}  // namespace keepframe::manifest::jsonl
