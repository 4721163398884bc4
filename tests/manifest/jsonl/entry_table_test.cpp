#include "manifest/jsonl/entry_table.h"

#include <gtest/gtest.h>

#include <set>

namespace keepframe::manifest::jsonl {
namespace {

Entry entry(std::string id, int64_t size) {
  return Entry{std::move(id), "f.jpg", "a/f.jpg", size, "local", std::string(64, 'c'), 1700000000 + size};
}

TEST(EntryTable, AppendedAndPutEntriesAreFoundAndTheLastOneWins) {
  // One by one, all in bulk, and bulk on top of entries already indexed.
  enum class Way { Put, Append, Mixed };
  for (Way way : {Way::Put, Way::Append, Way::Mixed}) {
    EntryTable table;
    std::vector<std::string> ids;
    // Short IDs, IDs that fit a slot, and IDs kept only in the blocks.
    for (int i = 0; i < 3000; ++i) ids.push_back(std::string(i % 3 * 30, 'x') + std::to_string(i));
    auto add = [&](const Entry& e, bool bulk) { bulk ? table.append(viewOf(e)) : table.put(viewOf(e)); };
    for (size_t i = 0; i < ids.size(); ++i) add(entry(ids[i], static_cast<int64_t>(i)), way == Way::Append);
    for (size_t i = 0; i < ids.size(); i += 2) add(entry(ids[i], -1), way != Way::Put);
    table.index();
    ASSERT_EQ(table.size(), ids.size());
    for (const std::string& id : ids) EXPECT_TRUE(table.contains(id)) << id;
    for (const char* absent : {"", "3000", "x", "0 ", "00"}) EXPECT_FALSE(table.contains(absent)) << absent;
    EntryMap map = table.toMap();
    ASSERT_EQ(map.size(), ids.size());
    EXPECT_EQ(map[ids[0]], entry(ids[0], -1));
    EXPECT_EQ(map[ids[1]], entry(ids[1], 1));
  }
}

TEST(EntryTable, EmptyTextsAndIdsThatArePrefixes) {
  EntryTable table;
  EXPECT_FALSE(table.contains("a"));
  EXPECT_TRUE(table.toMap().empty());
  table.put(EntryView{});
  table.put(viewOf(Entry{"abc", "", "", 1, "", "", 0}));
  table.put(viewOf(Entry{std::string("ab\0c", 4), "", "", 2, "", "", 0}));
  EXPECT_TRUE(table.contains(""));
  EXPECT_TRUE(table.contains("abc"));
  EXPECT_TRUE(table.contains(std::string_view("ab\0c", 4)));
  EXPECT_FALSE(table.contains("ab"));
  EXPECT_FALSE(table.contains("abcd"));
  EXPECT_EQ(table.toMap().at("abc"), (Entry{"abc", "", "", 1, "", "", 0}));
}

TEST(EntryTable, TextsLargerThanABlock) {
  EntryTable table;
  std::string huge(3 << 20, 'h');
  table.put(viewOf(Entry{"big", huge, huge, 1, "", "", 0}));
  table.put(viewOf(Entry{"small", "s", "s", 1, "", "", 0}));
  EntryMap map = table.toMap();
  EXPECT_EQ(map.at("big").Path, huge);
  EXPECT_EQ(map.at("small").Filename, "s");
}

// The hash reads IDs in words, overlapping ones and partial ones by length;
// a byte it skipped would send IDs that differ only there to one slot chain.
TEST(HashID, EveryByteOfEveryLengthCounts) {
  for (size_t length = 0; length <= 40; ++length) {
    std::string id(length, 'a');
    std::set<uint64_t> seen = {hashID(id)};
    for (size_t at = 0; at < length; ++at) {
      std::string changed = id;
      changed[at] = 'b';
      EXPECT_TRUE(seen.insert(hashID(changed)).second) << "length " << length << ", byte " << at;
    }
    EXPECT_EQ(hashID(id), hashID(std::string(length, 'a'))) << length;
    EXPECT_NE(hashID(id), hashID(id + 'a')) << length;
  }
}

}  // namespace
}  // namespace keepframe::manifest::jsonl
