/*
 * Table-driven tests of the naming helpers, which turn one title into one path component, choose
 * directories for sibling collections and suffix names that would collide, match titles against
 * exclusion patterns, and expand date templates below a base path. Each check streams its input on
 * failure, so a broken row can be told apart from the others.
 */
#include "engine/naming.h"

#include <gtest/gtest.h>

namespace keepframe {
namespace {

// Slashes and backslashes become underscores and blanks around the title are trimmed; a blank or
// empty title becomes Untitled. Dots inside a name are kept, but "." and ".." become underscores,
// even after trimming.
TEST(SanitizePathComponent, MakesOneSafeComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"  AC/DC \\ Live  ", "AC_DC _ Live"},
      {"   ", "Untitled"},
      {"", "Untitled"},
      {"Trips", "Trips"},
      {"a:b.c", "a:b.c"},
      {"...", "..."},
      {"a..b", "a..b"},
      {"//", "__"},
      {"\t2024\xe3\x80\x80", "2024"},
      // Names that would address the album's own base or its parent.
      {".", "_"},
      {"..", "__"},
      {"  ..  ", "__"},
      {"./..", "._.."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(sanitizePathComponent(in), want) << in;
}

// Builds a collection node; kind defaults to album, and the last member is left empty.
CollectionNode node(std::string id, std::string name, std::string kind = "album") {
  return CollectionNode{std::move(id), std::move(name), std::move(kind), {}};
}

// Names that collide get the node's ID in parentheses, sanitized like a name ("A/1" becomes
// "A_1"). Folders and albums share one namespace, and the node with an empty ID keeps the bare
// name. The second call has one child, so it gets no suffix.
TEST(CollectionDirectories, DisambiguatesSharedNamesAtOneLevel) {
  std::vector<CollectionNode> level = {
      node("A/1", "Trip"),      node("B/2", "Trip"),         node("F/9", "Family", "folder"),
      node("A/3", "Family"),    node("", "Family"),          node("C/4", "Solo"),
      node("D/5", " .. "),      node("E/6", "AC/DC"),
  };
  std::vector<std::string> want = {
      "out/Trip (A_1)", "out/Trip (B_2)", "out/Family (F_9)", "out/Family (A_3)",
      "out/Family",     "out/Solo",       "out/__",           "out/AC_DC",
  };
  EXPECT_EQ(collectionDirectories("out", level, true), want);
  EXPECT_EQ(collectionDirectories("out/Family (F_9)", {node("x", "Inner")}, false),
            (std::vector<std::string>{"out/Family (F_9)/Inner"}));
}

// Names are compared as the directories they become, and as a
// case-insensitive disk compares them; at the backup's root the backup's own
// names count as taken.
TEST(CollectionDirectories, TellsApartNamesThatWouldShareADirectory) {
  struct Case {
    const char* why;
    std::vector<CollectionNode> level;
    bool backupRoot;
    std::vector<std::string> want;
  };
  // "Trip " trims to Trip, "a\\b" sanitizes to a_b, and a blank title becomes Untitled, so each
  // pair collides. Letter case is ignored, also for non-ASCII letters. At the root the reserved
  // names take a suffix even when alone; "downloads" is not reserved.
  const Case cases[] = {
      {"trailing blank", {node("A", "Trip"), node("B", "Trip ")}, false, {"out/Trip (A)", "out/Trip (B)"}},
      {"backslash", {node("A", "a\\b"), node("B", "a_b")}, false, {"out/a_b (A)", "out/a_b (B)"}},
      {"blank title", {node("A", "   "), node("B", "Untitled")}, false, {"out/Untitled (A)", "out/Untitled (B)"}},
      {"letter case",
       {node("A", "Trip"), node("B", "TRIP", "folder"), node("C", "\xc3\x89t\xc3\xa9"), node("D", "\xc3\xa9T\xc3\xa9"),
        node("E", "Solo")},
       false,
       {"out/Trip (A)", "out/TRIP (B)", "out/\xc3\x89t\xc3\xa9 (C)", "out/\xc3\xa9T\xc3\xa9 (D)", "out/Solo"}},
      {"the backup's own names at its root",
       {node("A", "downloads.jsonl"), node("B", "Downloads.DB"), node("C", "export.log"), node("D", "failures.jsonl"),
        node("E", ".keepframe", "folder"), node("F", ".keepframe-tmp"), node("G", "downloads.db-wal"),
        node("H", "downloads"), node("I", " export.log ")},
       true,
       {"out/downloads.jsonl (A)", "out/Downloads.DB (B)", "out/export.log (C)", "out/failures.jsonl (D)",
        "out/.keepframe (E)", "out/.keepframe-tmp (F)", "out/downloads.db-wal (G)", "out/downloads",
        "out/export.log (I)"}},
      {"the backup's own names below its root", {node("A", "export.log"), node("B", ".keepframe")}, false,
       {"out/export.log", "out/.keepframe"}},
  };
  for (const Case& c : cases) EXPECT_EQ(collectionDirectories("out", c.level, c.backupRoot), c.want) << c.why;
}

// A pattern must match the whole title: "My Temp" fails "Temp*", and " Temp" is not trimmed. "*"
// does not match across "/", a malformed pattern still matches by equality, and an empty list
// excludes nothing.
TEST(IsExcluded, MatchesTitlesByEqualityOrPattern) {
  struct Case {
    const char* title;
    std::vector<std::string> patterns;
    bool excluded;
  };
  const Case cases[] = {
      {"Temp", {"Temp*"}, true},
      {"Temporary", {"Temp*"}, true},
      {"My Temp", {"Temp*"}, false},
      {"Temp[", {"Temp["}, true},        // malformed: equality still applies
      {"Temp[x", {"Temp["}, false},
      {"Temp[x]", {"Temp[x"}, false},
      {"Screenshots", {"Nope", "Screen?hots"}, true},
      {"Trip 2023", {"Trip [0-9]*"}, true},
      {"a/b", {"a*"}, false},
      {"Anything", {}, false},
      {" Temp", {"Temp*"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isExcluded(c.title, c.patterns), c.excluded) << c.title;
}

TEST(PathWithDateTemplate, ExpandsTokensInTheDatesOwnOffset) {
  struct Case {
    const char* base;
    std::optional<std::string> created;
    const char* tmpl;
    const char* want;
  };
  // YYYY, MM and DD are read in the date's own offset, so 23:00-04:00 stays on the 9th. Lowercase
  // and single letters stay literal: YYYYY gives 2024Y and MMM gives 05M. Years are padded to four
  // digits. Empty and "." segments are dropped, and ".." removes the base's last segment. A
  // missing or unparsable date, or an empty template, leaves the base unchanged.
  const Case cases[] = {
      {"out/Trips", "2024-03-05T23:30:00+01:00", "YYYY/MM", "out/Trips/2024/03"},
      {"out", "2023-07-09T10:00:00-04:00", "YYYY-MM", "out/2023-07"},
      {"out", "2023-07-09T23:00:00-04:00", "YYYY/MM/DD", "out/2023/07/09"},
      {"out", "2024-05-17T08:00:00Z", "misc", "out/misc"},
      {"out", "2024-05-17T08:00:00Z", "yyyy/M/YYYYMMDD", "out/yyyy/M/20240517"},
      {"out", "2024-05-17T08:00:00Z", "YYYYY", "out/2024Y"},
      {"out", "2024-05-17T08:00:00Z", "MMM", "out/05M"},
      {"out", "0099-01-02T00:00:00Z", "YYYY", "out/0099"},
      {"out/", "2024-05-17T08:00:00Z", "//YYYY/./MM/", "out/2024/05"},
      {"out/a", "2024-05-17T08:00:00Z", "../YYYY", "out/2024"},
      {"out", "2024-05-17T08:00:00Z", "", "out"},
      {"out", std::nullopt, "YYYY", "out"},
      {"out", "May 2024", "YYYY", "out"},
  };
  for (const Case& c : cases) {
    // Only the creation date is set; the rest of the asset keeps its defaults.
    Asset a;
    a.CreationDate = c.created;
    EXPECT_EQ(pathWithDateTemplate(c.base, a, c.tmpl), c.want) << c.tmpl << " " << c.created.value_or("-");
  }
}

}  // namespace
}  // namespace keepframe
