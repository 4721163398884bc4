/*
 * Checks reading sidecars back. inspectXMP collects the attributes in the program's namespace, by
 * URI rather than prefix, into a name-to-value map. sidecarIsWhole tells whether a text is one
 * complete XMP or JSON document. cmdSidecar's inspect subcommand prints the map as sorted
 * tab-separated lines or JSON, and on failure writes one error line and returns 1. Sample records
 * are written with renderXMP and renderJSONSidecar, so these tests also check that writing and
 * reading agree.
 */
#include "sidecar/inspect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "base/fs.h"
#include "base/options.h"
#include "sidecar/json_sidecar.h"
#include "sidecar/xmp.h"
#include "support/config_file.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace keepframe {
namespace {

// The album holds &, ', < and >, so escaping must round-trip. The two resources let the later
// one's attributes be checked as the winner.
xmpSidecarData sampleRecord() {
  xmpSidecarData d;
  d.AssetID = "A1/L0/001";
  d.ExportedFilename = "IMG_1.jpg";
  d.Album = "Tom & Jerry's <best>";
  d.KeepframeVersion = "0.10.0";
  d.ExportedAt = "2024-07-01T10:00:00Z";
  d.IsFavorite = true;
  d.CreateDate = "2024-06-30T18:12:01+02:00";
  d.Location = AssetLocation{1.5, 2.5, 0, 0};
  d.Keywords = {"Trips"};
  d.Resources = {{"photo", "IMG_1.HEIC", "public.heic", true, 10}, {"pairedVideo", "IMG_1.MOV", "m", false, 20}};
  return d;
}

TEST(InspectXMP, ReadsBackEveryKeepframeAttribute) {
  auto found = inspectXMP(renderXMP(sampleRecord()));
  // These 25 names are expected even where the record leaves the field unset.
  const char* fixed[] = {"xmpSchemaVersion", "assetID",       "originalFilename", "exportedFilename",
                         "album",            "albumPath",     "manifestPath",     "mediaType",
                         "sourceType",       "playbackStyle", "pixelWidth",       "pixelHeight",
                         "duration",         "isFavorite",    "isHidden",         "hasAdjustments",
                         "cloud",            "burstIdentifier", "representsBurst", "exportMode",
                         "keepframeVersion", "exportedAt",    "size",             "sidecarGeneratedAt",
                         "sidecarGenerator"};
  for (const char* key : fixed) EXPECT_TRUE(found.contains(key)) << key;
  EXPECT_EQ(found["xmpSchemaVersion"], "2");
  EXPECT_EQ(found["assetID"], "A1/L0/001");
  EXPECT_EQ(found["album"], "Tom & Jerry's <best>");
  EXPECT_EQ(found["latitude"], "1.50000000");
  EXPECT_EQ(found["sidecarGenerator"], "keepframe 0.10.0");
  // Nested resource descriptions are in our namespace too; the last wins.
  EXPECT_EQ(found["resourceType"], "pairedVideo");
  EXPECT_EQ(found["resourceSize"], "20");
  // Standard properties are in other namespaces.
  EXPECT_FALSE(found.contains("title"));
  EXPECT_FALSE(found.contains("Rating"));
  EXPECT_FALSE(found.contains("CreateDate"));
  // 25 fixed, 4 location and 5 resource attributes. The count holds because a name is stored once,
  // with the second resource overwriting the first.
  EXPECT_EQ(found.size(), 25u + 4u + 5u);  // fixed, location, resource attributes
}

TEST(InspectXMP, KeepsWhatCameBeforeTheDamage) {
  std::string doc = renderXMP(sampleRecord());
  // The text is cut 40 bytes into the resources element. Attributes read before the cut are kept,
  // and no resource attribute is.
  std::string truncated = doc.substr(0, doc.find("<keepframe:resources>") + 40);
  auto found = inspectXMP(truncated);
  EXPECT_EQ(found["assetID"], "A1/L0/001");
  EXPECT_FALSE(found.contains("resourceType"));

  std::string broken = doc;
  // "<rdf:li>" becomes "<rdf:li <", a malformed tag. Reading stops there but keeps what came
  // before.
  broken.replace(broken.find("<rdf:li><rdf:Description"), 8, "<rdf:li <");
  found = inspectXMP(broken);
  EXPECT_EQ(found["assetID"], "A1/L0/001");
  EXPECT_FALSE(found.contains("resourceType"));
}

// A sidecar is whole only when it is one complete document of its kind.
TEST(SidecarIsWhole, OnlyACompleteDocumentOfItsKind) {
  const std::string xmp = renderXMP(sampleRecord());
  const std::string json = renderJSONSidecar(sampleRecord());
  struct Case {
    const char* why;
    std::string text;
    SidecarKind kind;
    bool whole;
  };
  // Ending after the last element still counts as whole. Extra content after the root, an empty
  // text or the wrong kind does not.
  const Case cases[] = {
      {"as written", xmp, SidecarKind::xmp, true},
      {"cut short", xmp.substr(0, xmp.size() / 2), SidecarKind::xmp, false},
      {"cut after the last element", xmp.substr(0, xmp.find("<?xpacket end")), SidecarKind::xmp, true},
      {"a malformed token near the end", xmp.substr(0, xmp.size() - 8) + "<<\n", SidecarKind::xmp, false},
      {"a second root", xmp + "<x:xmpmeta/>", SidecarKind::xmp, false},
      {"nothing", "", SidecarKind::xmp, false},
      {"JSON as written", json, SidecarKind::json, true},
      {"JSON cut short", json.substr(0, json.size() / 2), SidecarKind::json, false},
      {"JSON with a trailing brace", json + "}", SidecarKind::json, false},
      {"XMP read as JSON", xmp, SidecarKind::json, false},
      {"JSON read as XMP", json, SidecarKind::xmp, false},
  };
  for (const Case& c : cases) EXPECT_EQ(sidecarIsWhole(c.text, c.kind), c.whole) << c.why;
  // What the text search of the asset's ID sees: the half still names it.
  EXPECT_NE(cases[1].text.find("keepframe:assetID=\"A1/L0/001\""), std::string::npos);
}

struct NamespaceCase {
  std::string name;
  std::string document;
  std::map<std::string, std::string> found;
};

class InspectNamespaceTest : public ::testing::TestWithParam<NamespaceCase> {};

TEST_P(InspectNamespaceTest, CollectsByNamespaceNotByPrefix) {
  EXPECT_EQ(inspectXMP(GetParam().document), GetParam().found);
}

// The namespace URI the cases below bind to various prefixes.
const std::string kOurs = "https://keepframe.invalid/tools/shotvault/ns/1.0/";

INSTANTIATE_TEST_SUITE_P(
    Cases, InspectNamespaceTest,
    ::testing::Values(
        NamespaceCase{"OtherURISamePrefix",
                      "<r xmlns:keepframe=\"https://example.org/other/\" keepframe:assetID=\"X\"/>", {}},
        NamespaceCase{"OtherPrefixOurURI", "<r xmlns:kf=\"" + kOurs + "\" kf:assetID=\"X\"/>", {{"assetID", "X"}}},
        NamespaceCase{"DeclaredOnAncestor",
                      "<a xmlns:keepframe=\"" + kOurs + "\"><b keepframe:x=\"1\"><c keepframe:x=\"2\"/></b></a>",
                      {{"x", "2"}}},
        NamespaceCase{"RedeclaredInside",
                      "<a xmlns:keepframe=\"" + kOurs +
                          "\" keepframe:x=\"1\"><b xmlns:keepframe=\"urn:other\" keepframe:y=\"2\"/></a>",
                      {{"x", "1"}}},
        NamespaceCase{"CharacterReferences",
                      "<r xmlns:k=\"" + kOurs + "\" k:v=\"a&amp;b&#34;&#xA;&lt;\"/>", {{"v", "a&b\"\n<"}}},
        // An undeclared prefix is a namespace error: reading stops there.
        NamespaceCase{"UndeclaredPrefixEndsTheReading",
                      "<a xmlns:k=\"" + kOurs + "\" k:x=\"1\"><b keepframe:y=\"2\"/><c k:z=\"3\"/></a>",
                      {{"x", "1"}}},
        NamespaceCase{"NotXML", "not xml at all", {}},
        NamespaceCase{"Empty", "", {}}),
    [](const auto& info) { return info.param.name; });

class CmdSidecarTest : public ::testing::Test {
 protected:
  // The streams are cleared first, so a test can run several commands and check each one's output
  // alone.
  int run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    return cmdSidecar(args, out, err);
  }

  testing::ScratchDir dir;
  std::ostringstream out, err;
};

// Names sort by byte, so uppercase "C" comes before "a". Entities are decoded in the printed
// values.
TEST_F(CmdSidecarTest, PrintsSortedLines) {
  std::string path = dir.write("a.xmp", "<r xmlns:k=\"" + kOurs + "\" k:b=\"2\" k:a=\"x&amp;y\" k:C=\"3\"/>");
  EXPECT_EQ(run({"inspect", path}), 0);
  EXPECT_EQ(out.str(), "C\t3\na\tx&y\nb\t2\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(CmdSidecarTest, PrintsJSONWhenAskedAfterTheFile) {
  std::string path = dir.write("a.xmp", "<r xmlns:k=\"" + kOurs + "\" k:b=\"&lt;2&gt;\" k:a=\"1\"/>");
  EXPECT_EQ(run({"inspect", path, "--json"}), 0);
  EXPECT_EQ(out.str(), "{\"a\":\"1\",\"b\":\"\\u003c2\\u003e\"}\n");
}

TEST_F(CmdSidecarTest, JsonFromTheConfigurationFile) {
  std::string path = dir.write("a.xmp", "<r xmlns:k=\"" + kOurs + "\" k:a=\"1\"/>");
  // The configuration path comes from KEEPFRAME_CONFIG, and resetConfig makes it be read again.
  // The user configuration is switched off before the checks, so later tests run without this
  // file.
  setenv("KEEPFRAME_CONFIG", dir.write("config.toml", "json = yes\n").c_str(), 1);
  resetConfig();
  int code = run({"inspect", path});
  testing::useNoUserConfig();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.str(), "{\"a\":\"1\"}\n");
}

struct ErrorCase {
  std::string name;
  std::vector<std::string> args;
  std::string message;
};

class CmdSidecarErrorTest : public CmdSidecarTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(CmdSidecarErrorTest, FailsWithOneMessage) {
  std::vector<std::string> args = GetParam().args;
  // FOREIGN becomes a file whose "keepframe" prefix is bound to another URI, so nothing counts as
  // ours.
  for (auto& arg : args) {
    if (arg == "FOREIGN") arg = dir.write("foreign.xmp", "<r xmlns:keepframe=\"urn:x\" keepframe:a=\"1\"/>");
  }
  EXPECT_EQ(run(args), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), GetParam().message);
}

// Everything after "inspect" is taken in order, so "--json" before the file is opened as the file
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CmdSidecarErrorTest,
    ::testing::Values(
        ErrorCase{"NoSubcommand", {}, "error: expected sidecar inspect <file.xmp>\n"},
        ErrorCase{"WrongSubcommand", {"show", "x.xmp"}, "error: expected sidecar inspect <file.xmp>\n"},
        ErrorCase{"NoFile", {"inspect"}, "error: sidecar inspect requires <file.xmp>\n"},
        ErrorCase{"JsonBeforeFile", {"inspect", "--json", "x.xmp"},
                  "error: open --json: no such file or directory\n"},
        ErrorCase{"ForeignNamespace", {"inspect", "FOREIGN"}, "error: no keepframe metadata found\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CmdSidecarTest, ReadsThroughTheFileSystemHandedIn) {
  testing::FaultyFileSystem failing;
  // Reads of x.xmp fail with EIO. The message names the operation, the path and the error text.
  failing.failPath(testing::FsCall::Read, "x.xmp", EIO);
  EXPECT_EQ(cmdSidecar({"inspect", "x.xmp"}, out, err, failing), 1);
  EXPECT_EQ(err.str(), "error: read x.xmp: input/output error\n");
}

}  // namespace
}  // namespace keepframe
