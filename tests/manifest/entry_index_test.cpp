#include "manifest/entry_index.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace keepframe::manifest {
namespace {

IndexedEntry at(uint64_t location) {
  return IndexedEntry{location,
                      static_cast<uint32_t>(location % 1000),
                      location % 2 == 1,
                      static_cast<int64_t>(location) * 3,
                      1700000000 + static_cast<int64_t>(location),
                      location * 0x9E3779B97F4A7C15ull,
                      static_cast<int64_t>(location) + 5};
}

void expectEntry(const IndexedEntry* found, const IndexedEntry& want, const std::string& id) {
  ASSERT_NE(found, nullptr) << id;
  EXPECT_EQ(found->location, want.location) << id;
  EXPECT_EQ(found->length, want.length) << id;
  EXPECT_EQ(found->sourceSize, want.sourceSize) << id;
  EXPECT_EQ(found->sourceMtime, want.sourceMtime) << id;
  EXPECT_EQ(found->hasExtraFiles, want.hasExtraFiles) << id;
  EXPECT_EQ(found->pathHash, want.pathHash) << id;
  EXPECT_EQ(found->size, want.size) << id;
}

TEST(EntryIndex, PutEntriesAreFoundAndTheLastOneWins) {
  EntryIndex index;
  std::vector<std::string> ids;
  // Short IDs, IDs of one word and IDs of several, across many growths.
  for (int i = 0; i < 3000; ++i) ids.push_back(std::string(static_cast<size_t>(i % 3 * 30), 'x') + std::to_string(i));
  for (size_t i = 0; i < ids.size(); ++i) index.put(ids[i], at(i));
  for (size_t i = 0; i < ids.size(); i += 2) index.put(ids[i], at(100000 + i));
  EXPECT_EQ(index.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) expectEntry(index.find(ids[i]), at(i % 2 == 0 ? 100000 + i : i), ids[i]);
  for (const char* absent : {"", "3000", "x", "0 ", "00"}) EXPECT_EQ(index.find(absent), nullptr) << absent;
}

TEST(EntryIndex, EmptyIndexEmptyIdAndIdsThatArePrefixes) {
  EntryIndex index;
  EXPECT_EQ(index.find("a"), nullptr);
  EXPECT_EQ(index.size(), 0u);
  index.put("", at(1));
  index.put("abc", at(2));
  index.put(std::string_view("ab\0c", 4), at(3));
  expectEntry(index.find(""), at(1), "empty");
  expectEntry(index.find("abc"), at(2), "abc");
  expectEntry(index.find(std::string_view("ab\0c", 4)), at(3), "with a NUL");
  EXPECT_EQ(index.find("ab"), nullptr);
  EXPECT_EQ(index.find("abcd"), nullptr);
  EXPECT_EQ(index.size(), 3u);
}

// The index's own bytes per entry stay the same however long the IDs and
// however many the entries.
TEST(EntryIndex, BytesPerEntryDoNotGrowWithTheManifest) {
  for (size_t count : {50000u, 200000u}) {
    EntryIndex index;
    for (size_t i = 0; i < count; ++i) {
      index.put(std::string(200, 'i') + std::to_string(i), at(i));
    }
    ASSERT_EQ(index.size(), count);
    EXPECT_LE(index.bytes(), count * 80 + 4096) << count;
  }
}

// The hash reads IDs in words, overlapping ones and partial ones by length;
// a byte it skipped would send IDs that differ only there to one slot chain.
TEST(HashID, EveryByteOfEveryLengthCounts) {
  for (size_t length = 0; length <= 40; ++length) {
    std::string id(length, 'a');
    std::set<uint64_t> seen = {hashID(id)};
    for (size_t pos = 0; pos < length; ++pos) {
      std::string changed = id;
      changed[pos] = 'b';
      EXPECT_TRUE(seen.insert(hashID(changed)).second) << "length " << length << ", byte " << pos;
    }
    EXPECT_EQ(hashID(id), hashID(std::string(length, 'a'))) << length;
    EXPECT_NE(hashID(id), hashID(id + 'a')) << length;
  }
}

}  // namespace
}  // namespace keepframe::manifest
