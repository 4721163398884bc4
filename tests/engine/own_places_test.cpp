// A writing run reaches the files the backup keeps for itself without
// following a link: a link planted there ends the run before anything is
// written, and nothing outside the backup changes. The lock stays held
// until the run's stores are flushed.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/backup_lock.h"
#include "engine/backup_all.h"
#include "manifest/jsonl/store.h"
#include "support/fakes/fake_bridge.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"
#include "support/tree_snapshot.h"

namespace keepframe {
namespace {

using testing::FakeBridge;
using testing::makeAsset;

void linkTo(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// Gives the file a modification time an hour back: what a killed run's
// staging would have, and what the sweep removes.
void makeOld(const std::string& path) {
  timeval old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::lutimes(path.c_str(), old), 0) << path;
}

// A library of one photo, a backup directory and a directory outside it.
struct Scene {
  Scene() {
    bridge.addAlbum("A1", "Trips", {makeAsset("P1", "a.jpg")});
    dir.write("outside/victim.txt", "not keepframe's");
    dir.write("outside/photos/old.jpg", "an older photo");
    makeOld(dir / "outside/photos/old.jpg");
    ::mkdir(outDir().c_str(), 0755);
  }

  testing::FaultyFileSystem fs;

  int backupAll() {
    err.str("");
    return cmdBackupAll({"--out", outDir()}, out, err, bridge, fs);
  }

  std::string outDir() const { return dir / "out"; }
  std::string outside() const { return dir / "outside"; }

  testing::ScratchDir dir;
  FakeBridge bridge;
  std::ostringstream out, err;
};

class OwnPlacesTest : public ::testing::Test, public Scene {};

TEST(OwnPlaces, ALinkWhereTheBackupKeepsItsOwnFilesEndsTheRunChangingNothingOutside) {
  const std::string isLink = " is a symbolic link; keepframe keeps its own files there and follows no link: remove it";
  struct Case {
    const char* where;  // relative to the backup
    const char* target;  // relative to the outside directory
  };
  const Case cases[] = {
      {".keepframe-tmp", "photos"},     {".keepframe", "photos"},      {".keepframe/lock", "victim.txt"},
      {".keepframe/lock", "new-file"},  {"downloads.jsonl", "victim.txt"}, {"failures.jsonl", "victim.txt"},
      {"downloads.db", "victim.txt"},   {"export.log", "victim.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where) + " -> " + c.target);
    Scene scene;
    const std::string where = scene.outDir() + "/" + c.where;
    // A backup already, unless the link takes the place of what says so.
    if (std::string(c.where) != ".keepframe") ::mkdir((scene.outDir() + "/.keepframe").c_str(), 0755);
    linkTo(scene.outside() + "/" + c.target, where);
    const auto before = testing::treeSnapshot(scene.outside());

    EXPECT_EQ(scene.backupAll(), 1);
    const std::string said = scene.err.str();
    EXPECT_EQ(said.substr(std::min(said.rfind("error: "), said.size())), "error: " + where + isLink + "\n");
    EXPECT_TRUE(scene.bridge.exportCalls().empty());
    EXPECT_EQ(testing::treeSnapshot(scene.outside()), before);
  }
}

TEST_F(OwnPlacesTest, TheStagingSweepRemovesLinksInsideAsLinks) {
  dir.write("out/downloads.jsonl", "");
  dir.write("out/.keepframe-tmp/P9-x1/0001_P9.jpg", "partial");
  linkTo(outside() + "/photos", outDir() + "/.keepframe-tmp/P9-x2");
  linkTo(outside() + "/photos", outDir() + "/.keepframe-tmp/P9-x1/inner");
  for (const char* old : {"/.keepframe-tmp/P9-x1", "/.keepframe-tmp/P9-x2", "/.keepframe-tmp/P9-x1/inner"}) {
    makeOld(outDir() + old);
  }
  const auto before = testing::treeSnapshot(outside());

  ASSERT_EQ(backupAll(), 0) << err.str();
  EXPECT_EQ(testing::treeSnapshot(outside()), before);
  EXPECT_FALSE(dir.exists("out/.keepframe-tmp/P9-x1"));
  EXPECT_FALSE(dir.exists("out/.keepframe-tmp/P9-x2"));
  EXPECT_TRUE(dir.exists("out/Trips/a.jpg"));
}

TEST_F(OwnPlacesTest, TheNextRunSweepsTheAtomicWritersTemporariesOnly) {
  const char* leftovers[] = {"Trips/.1234.xmp.tmp", "Trips/2024/05/.5678.json.tmp", ".failures.jsonl-42",
                             ".downloads.jsonl.tmp-77", ".downloads.db.tmp-78"};
  const char* others[] = {"Trips/.abc.xmp.tmp", "Trips/notes.xmp.tmp", "Trips/.1234.xmp",
                          "Trips/.failures.jsonl-42", ".failures.jsonl-x", "Trips/.12.xmp.tmp.bak"};
  dir.write("out/downloads.jsonl", "");
  for (const char* name : leftovers) dir.write(std::string("out/") + name, "half");
  for (const char* name : others) dir.write(std::string("out/") + name, "kept");
  // One made after the run began is another writer's, not a leftover.
  dir.write("out/Trips/.9999.xmp.tmp", "in use");
  timeval later[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
  ASSERT_EQ(::lutimes((outDir() + "/Trips/.9999.xmp.tmp").c_str(), later), 0);
  // An album directory behind a link is not searched.
  dir.write("outside/photos/.4321.xmp.tmp", "elsewhere");
  makeOld(outside() + "/photos/.4321.xmp.tmp");
  linkTo(outside() + "/photos", outDir() + "/Linked");
  for (const char* name : leftovers) makeOld(outDir() + "/" + name);
  for (const char* name : others) makeOld(outDir() + "/" + name);
  const auto before = testing::treeSnapshot(outside());

  ASSERT_EQ(backupAll(), 0) << err.str();
  for (const char* name : leftovers) EXPECT_FALSE(dir.exists(std::string("out/") + name)) << name;
  for (const char* name : others) EXPECT_EQ(dir.read(std::string("out/") + name), "kept") << name;
  EXPECT_EQ(dir.read("out/Trips/.9999.xmp.tmp"), "in use");
  EXPECT_EQ(testing::treeSnapshot(outside()), before);
}

TEST_F(OwnPlacesTest, TheLockIsHeldUntilTheManifestIsFlushed) {
  std::vector<std::string> attempts;
  fs.before(testing::FsCall::Sync, [&](const std::string& path) {
    if (path != outDir() + "/downloads.jsonl") return;
    auto second = lockBackup(testing::realFs(), outDir());
    attempts.push_back(second ? "taken" : second.error().message);
  });
  ASSERT_EQ(backupAll(), 0) << err.str();
  ASSERT_FALSE(attempts.empty());
  for (const std::string& attempt : attempts) {
    EXPECT_EQ(attempt, outDir() + " is in use by another keepframe run (pid " + std::to_string(::getpid()) + ")");
  }
}

}  // namespace
}  // namespace keepframe
