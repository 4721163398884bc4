// An originals backup end to end, on a library whose photos have further
// resources: a Live Photo's movie, the RAW of a RAW+JPEG pair, an edit file
// and a sidecar of another program. Every one is copied byte for byte,
// recorded so that verify checks it and cleanup keeps it, and a second run
// copies nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "base/fs.h"
#include "base/paths.h"
#include "maintenance/library_ids.h"
#include "support/case_name.h"
#include "support/process.h"
#include "support/sample_media/sample_media.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

using testing::ProcessResult;
using testing::runProcess;

// Every regular file below `dir` (relative to it) with its bytes, the
// backup's own bookkeeping left out.
std::map<std::string, std::string> filesBelowButBookkeeping(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    if (!item.is_regular_file()) continue;
    const std::string rel = *paths::rel(dir, item.path().string());
    if (rel.starts_with(".keepframe/") || rel.starts_with("downloads.") || rel == "export.log") continue;
    auto content = fs::readFile(item.path().string());
    files[rel] = content ? *content : "<unreadable>";
  }
  return files;
}

class OriginalsResources : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    env = {{"KEEPFRAME_LIBRARY", scratch / "library"}, {"HOME", scratch / "home"},
           {"XDG_CACHE_HOME", scratch / "cache"}};
    ASSERT_TRUE(fs::mkdirAll(scratch / "library/Trips", 0755));
    int seed = 0;
    for (const char* photo : {"IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG", "IMG_4.JPG"}) {
      platform::folder::SampleImage sample;
      sample.width = 64;
      sample.height = 48;
      sample.seed = ++seed;
      ASSERT_TRUE(platform::folder::writeSampleImage(scratch / (std::string("library/Trips/") + photo), sample));
    }
    // The RAW's bytes do not matter to a copy: its extension pairs it.
    scratch.write("library/Trips/IMG_1.MOV", "the movie of a Live Photo");
    scratch.write("library/Trips/IMG_2.CR2", "raw sensor data of the pair");
    scratch.write("library/Trips/IMG_3.AAE",
                  "<plist><dict><key>adjustmentFormatIdentifier</key><string>com.example.edit</string>"
                  "<key>adjustmentFormatVersion</key><string>1.0</string></dict></plist>");
    scratch.write("library/Trips/IMG_4.xmp",
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>");
  }

  ProcessResult keepframe(std::vector<std::string> args) {
    args.insert(args.begin(), KEEPFRAME_BINARY);
    args.insert(args.end(), {"--manifest", GetParam()});
    return runProcess(args, env);
  }

  testing::ScratchDir scratch;
  const std::string out = scratch / "backup";
  std::map<std::string, std::string> env;
};

TEST_P(OriginalsResources, EveryResourceIsCopiedVerifiedKeptAndNotCopiedTwice) {
  const std::vector<std::string> run = {"backup-all", "--out", out, "--originals", "--checksum", "sha256"};
  ProcessResult first = keepframe(run);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find("\nexported 4 original files across "), std::string::npos) << first.err;

  // The library's album, file for file.
  const auto library = filesBelowButBookkeeping(scratch / "library/Trips");
  ASSERT_EQ(library.size(), 8u);
  const auto backedUp = filesBelowButBookkeeping(out);
  std::map<std::string, std::string> expected;
  for (const auto& [name, content] : library) expected["Trips/" + name] = content;
  EXPECT_EQ(backedUp, expected);

  ProcessResult deep = keepframe({"verify", "--out", out, "--deep"});
  EXPECT_EQ(deep.exitCode, 0) << deep.out << deep.err;
  EXPECT_EQ(deep.out, "verified\t4\n");

  // Each file gone is reported, under its own path.
  for (const auto& [path, content] : expected) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(fs::removeFile(paths::join({out, path})));
    ProcessResult verify = keepframe({"verify", "--out", out});
    EXPECT_EQ(verify.exitCode, 2) << verify.err;
    EXPECT_NE(verify.out.find("\t" + path + "\tmissing\n"), std::string::npos) << verify.out;
    EXPECT_EQ(std::count(verify.out.begin(), verify.out.end(), '\n'), 1) << verify.out;
    ASSERT_TRUE(fs::writeFile(paths::join({out, path}), content, 0644));
  }

  ProcessResult cleanup = keepframe({"cleanup", "--out", out});
  EXPECT_EQ(cleanup.exitCode, 0) << cleanup.err;
  EXPECT_EQ(cleanup.out, "removed\t0\nskipped\t0\n");
  EXPECT_EQ(filesBelowButBookkeeping(out), expected);

  ProcessResult second = keepframe(run);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.err.find("\nexported 0 original files across "), std::string::npos) << second.err;
  EXPECT_EQ(filesBelowButBookkeeping(out), expected);
}

// An asset's own .xmp (another program's edits) and keepframe's XMP
// sidecar would both be IMG_1.xmp beside IMG_1.JPG. The sidecar gives way
// (IMG_1.JPG.xmp), also when the asset's .xmp reads as a keepframe sidecar
// of the same asset (a restored backup's, say): a fresh backup keeps both
// byte for byte and verifies, a metadata refresh and cleanup leave the
// asset's .xmp alone, and restore gives the library's .xmp back.
TEST_P(OriginalsResources, AnAssetsOwnXmpAndKeepframesSidecarKeepApart) {
  const std::string ownOfImg1 =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:keepframe=\"urn:edited-elsewhere\" keepframe:assetID=\"" + testing::kTripsImg1 +
      "\" keepframe:album=\"edited elsewhere\"/></rdf:RDF></x:xmpmeta>";
  scratch.write("library/Trips/IMG_1.xmp", ownOfImg1);
  std::map<std::string, std::string> library;
  for (const auto& [name, content] : filesBelowButBookkeeping(scratch / "library/Trips")) library["Trips/" + name] = content;
  ASSERT_EQ(library.size(), 9u);

  const std::vector<std::string> run = {"backup-all", "--out", out, "--originals", "--sidecar", "xmp,json"};
  ProcessResult first = keepframe(run);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  auto backedUp = filesBelowButBookkeeping(out);
  for (const auto& [path, content] : library) EXPECT_EQ(backedUp[path], content) << path;
  for (const auto& [path, id] : {std::pair{"Trips/IMG_1.JPG.xmp", testing::kTripsImg1},
                                 std::pair{"Trips/IMG_4.JPG.xmp", testing::kTripsImg4}}) {
    EXPECT_NE(backedUp[path].find("keepframe:assetID=\"" + id + "\""), std::string::npos) << path;
    EXPECT_NE(backedUp[path].find("keepframe:sidecarGenerator=\"keepframe "), std::string::npos) << path;
  }
  // The others have no .xmp of their own and keep the plain name.
  EXPECT_TRUE(backedUp.contains("Trips/IMG_2.xmp"));
  EXPECT_TRUE(backedUp.contains("Trips/IMG_3.xmp"));
  EXPECT_FALSE(backedUp.contains("Trips/IMG_2.JPG.xmp"));
  EXPECT_EQ(backedUp.size(), library.size() + 8) << "one XMP and one JSON sidecar per asset";

  ProcessResult verify = keepframe({"verify", "--out", out, "--sidecar", "--strict"});
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  EXPECT_EQ(verify.out, "verified\t4\n");

  ProcessResult refresh = keepframe({"backup-all", "--out", out, "--originals", "--sidecar", "xmp,json", "--metadata-only"});
  ASSERT_EQ(refresh.exitCode, 0) << refresh.err;
  ProcessResult cleanup = keepframe({"cleanup", "--out", out});
  EXPECT_EQ(cleanup.out, "removed\t0\nskipped\t0\n") << cleanup.err;
  backedUp = filesBelowButBookkeeping(out);
  EXPECT_EQ(backedUp["Trips/IMG_1.xmp"], ownOfImg1);
  EXPECT_EQ(backedUp["Trips/IMG_4.xmp"], library.at("Trips/IMG_4.xmp"));
  EXPECT_EQ(keepframe({"verify", "--out", out, "--sidecar", "--strict"}).out, "verified\t4\n");

  const std::string restored = scratch / "restored";
  ProcessResult restore = keepframe({"restore", "--out", out, "--to", restored});
  EXPECT_EQ(restore.exitCode, 0) << restore.err;
  std::map<std::string, std::string> restoredFiles;
  for (const auto& [rel, content] : filesBelowButBookkeeping(restored)) restoredFiles[rel] = content;
  EXPECT_EQ(restoredFiles, library);
}

// Damage in the backup, as a failing disk or a clumsy hand leaves it: an
// original deleted, an extra file cut short, a byte of another flipped.
// doctor names what a stat can see, backup-all mends it (--deep also the
// flipped byte), verify --repair mends what verify finds, and the backup
// is the library again.
TEST_P(OriginalsResources, DamageIsReportedAndRepaired) {
  const std::vector<std::string> run = {"backup-all", "--out", out, "--originals", "--checksum", "sha256", "--json"};
  ASSERT_EQ(keepframe(run).exitCode, 0);
  std::map<std::string, std::string> expected;
  for (const auto& [name, content] : filesBelowButBookkeeping(scratch / "library/Trips")) expected["Trips/" + name] = content;
  ASSERT_EQ(filesBelowButBookkeeping(out), expected);

  auto damage = [&] {
    ASSERT_TRUE(fs::removeFile(out + "/Trips/IMG_1.JPG"));
    ASSERT_TRUE(fs::writeFile(out + "/Trips/IMG_2.CR2", "raw sensor", 0644));
    std::string aae = expected.at("Trips/IMG_3.AAE");
    aae[10] ^= 0x20;
    ASSERT_TRUE(fs::writeFile(out + "/Trips/IMG_3.AAE", aae, 0644));
  };
  damage();
  ProcessResult doctor = keepframe({"doctor", "--out", out, "--json"});
  EXPECT_EQ(doctor.exitCode, 2) << doctor.err;
  EXPECT_NE(doctor.out.find("\"files_missing\":1,\"files_wrong_size\":1,"), std::string::npos) << doctor.out;
  EXPECT_NE(doctor.out.find("\"problems\":2}"), std::string::npos) << doctor.out;
  EXPECT_NE(doctor.err.find("  ⚠ missing: Trips/IMG_1.JPG ("), std::string::npos) << doctor.err;
  EXPECT_NE(doctor.err.find("  ⚠ wrong-size: Trips/IMG_2.CR2 ("), std::string::npos) << doctor.err;

  ProcessResult healed = keepframe(run);
  EXPECT_EQ(healed.exitCode, 0) << healed.err;
  EXPECT_EQ(healed.out, "{\"exported\":2,\"failed\":0,\"total\":2,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,\"sounds_not_included\":0,\"repaired\":2}\n");
  EXPECT_NE(healed.err.find("\nexported 2 original files across 1 albums to " + out + " (repaired 2)\n"),
            std::string::npos)
      << healed.err;
  ProcessResult deep = keepframe({"verify", "--out", out, "--deep"});
  EXPECT_EQ(deep.exitCode, 2);
  EXPECT_NE(deep.out.find("\tTrips/IMG_3.AAE\tchecksum-mismatch\t"), std::string::npos) << deep.out;
  EXPECT_EQ(std::count(deep.out.begin(), deep.out.end(), '\n'), 1) << deep.out;

  std::vector<std::string> deepRun = run;
  deepRun.push_back("--deep");
  ProcessResult deepHealed = keepframe(deepRun);
  EXPECT_EQ(deepHealed.exitCode, 0) << deepHealed.err;
  EXPECT_EQ(deepHealed.out, "{\"exported\":1,\"failed\":0,\"total\":1,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,\"sounds_not_included\":0,\"repaired\":1}\n");
  deep = keepframe({"verify", "--out", out, "--deep"});
  EXPECT_EQ(deep.exitCode, 0) << deep.out;
  EXPECT_EQ(deep.out, "verified\t4\n");
  EXPECT_EQ(filesBelowButBookkeeping(out), expected);

  // verify --repair mends exactly what it reports, all three at once.
  damage();
  ProcessResult repair = keepframe({"verify", "--out", out, "--deep", "--repair", "--originals"});
  EXPECT_EQ(repair.exitCode, 0) << repair.out << repair.err;
  EXPECT_EQ(std::count(repair.out.begin(), repair.out.end(), '\n'), 4) << repair.out;
  EXPECT_NE(repair.err.find("\nrepaired 3 of 3 damaged assets\n"), std::string::npos) << repair.err;
  deep = keepframe({"verify", "--out", out, "--deep"});
  EXPECT_EQ(deep.out, "verified\t4\n");
  EXPECT_EQ(filesBelowButBookkeeping(out), expected);
}

// The backup restored into an empty directory is the library, file for
// file and modification time for modification time; a second restore
// copies nothing, and the restored library backs up into the same backup
// with nothing new to export: its assets keep their identifiers.
TEST_P(OriginalsResources, RestoreGivesTheLibraryBack) {
  const std::vector<std::string> run = {"backup-all", "--out", out, "--originals", "--checksum", "sha256", "--json"};
  ASSERT_EQ(keepframe(run).exitCode, 0);
  const std::string restored = scratch / "restored";
  ProcessResult first = keepframe({"restore", "--out", out, "--to", restored, "--json"});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(first.out.ends_with("{\"restored\":8,\"already_there\":0,\"failed\":0,\"total\":4}\n")) << first.out;

  const std::string library = scratch / "library";
  std::map<std::string, std::string> libraryFiles, restoredFiles;
  for (const auto& [rel, content] : filesBelowButBookkeeping(library)) libraryFiles[rel] = content;
  for (const auto& [rel, content] : filesBelowButBookkeeping(restored)) restoredFiles[rel] = content;
  EXPECT_EQ(restoredFiles, libraryFiles);
  for (const auto& [rel, content] : libraryFiles) {
    auto was = fs::statFile(library + "/" + rel), is = fs::statFile(restored + "/" + rel);
    ASSERT_TRUE(was && is) << rel;
    EXPECT_EQ(std::make_pair(is->mtimeSeconds, is->mtimeNanos), std::make_pair(was->mtimeSeconds, was->mtimeNanos))
        << rel;
  }

  ProcessResult second = keepframe({"restore", "--out", out, "--to", restored, "--json"});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, "{\"restored\":0,\"already_there\":8,\"failed\":0,\"total\":4}\n");

  env["KEEPFRAME_LIBRARY"] = restored;
  ProcessResult again = keepframe(run);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "{\"exported\":0,\"failed\":0,\"total\":0,\"remaining\":0,\"interrupted\":false,\"videos_not_included\":0,\"sounds_not_included\":0}\n");
}

INSTANTIATE_TEST_SUITE_P(Manifests, OriginalsResources, ::testing::Values("jsonl", "sqlite"), testing::ParamAsName());

}  // namespace
}  // namespace keepframe
