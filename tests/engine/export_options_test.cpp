/*
 * Tests parseExportOptions, which turns an argument list into an options value or returns nothing
 * after writing one error line to the given stream. The Defaults test pins what an empty list
 * yields. A parameterised suite feeds one bad value per case and compares the whole error text, so
 * a second message would fail the case. AcceptedValues covers forms that must still pass, such as
 * spacing and repeats in --sidecar, a leading plus in --retry, and dots that stay inside --out.
 * The last test feeds values through the configuration file that the ConfigFileTest fixture's
 * useConfig sets up.
 */
#include "engine/export_options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/case_name.h"
#include "support/config_file.h"

namespace keepframe {
namespace {

using ExportOptionsTest = testing::ConfigFileTest;

// With no arguments and no configuration, most switches are off. rateFavorites is on, media is
// photos, the format is jpeg and the date template is empty. The stream stays empty on success.
TEST_F(ExportOptionsTest, Defaults) {
  std::ostringstream err;
  // An empty argument list, so every field comes from the parser's defaults.
  auto opts = parseExportOptions({}, err);
  ASSERT_TRUE(opts);
  EXPECT_FALSE(opts->dryRun);
  EXPECT_EQ(opts->retry, 0);
  EXPECT_EQ(opts->media, MediaSelection::photos);
  EXPECT_EQ(opts->format, PreviewFormat::jpeg);
  EXPECT_FALSE(opts->sidecars.xmp);
  EXPECT_FALSE(opts->sidecars.json);
  EXPECT_EQ(opts->checksum, ChecksumMode::none);
  EXPECT_EQ(opts->sidecars.privacy, XmpPrivacy::keep);
  EXPECT_EQ(opts->sidecars.keywords, XmpKeywords::albumPath);
  EXPECT_TRUE(opts->sidecars.rateFavorites);
  EXPECT_EQ(opts->dateTemplate, "");
  EXPECT_EQ(err.str(), "");
}

// One rejected argument list and the exact text it must produce, trailing newline included.
struct Invalid {
  std::vector<std::string> args;
  std::string message;
};

// Each case runs under the same ConfigFileTest fixture as the plain tests.
class ExportOptionsInvalid : public ExportOptionsTest, public ::testing::WithParamInterface<Invalid> {};

// The option value must be empty, and the stream must hold exactly the one expected message.
TEST_P(ExportOptionsInvalid, ReportsExactlyOneMessage) {
  std::ostringstream err;
  EXPECT_FALSE(parseExportOptions(GetParam().args, err));
  EXPECT_EQ(err.str(), GetParam().message);
}

// Matching is case-sensitive ("Photos", "XMP"). "none" cannot be combined with another sidecar,
// and a trailing comma is rejected. --retry rejects "-1" and "1e3"-style input but accepts "+2".
// The --format gif / --media x case reports media even though --format comes first, so checks run
// in the parser's own order rather than argument order.
INSTANTIATE_TEST_SUITE_P(
    Checks, ExportOptionsInvalid,
    ::testing::Values(
        Invalid{{"--media", "Photos"}, "error: --media must be photos, videos, or all, got \"Photos\"\n"},
        Invalid{{"--media", "x", "--include-videos"}, "error: --media must be photos, videos, or all, got \"x\"\n"},
        Invalid{{"--format", "gif"}, "error: --format must be jpeg, heic, png, or webp, got \"gif\"\n"},
        Invalid{{"--sidecar", ""}, "error: --sidecar must be none, xmp, json, or xmp,json, got \"\"\n"},
        Invalid{{"--sidecar", "none,xmp"}, "error: --sidecar must be none, xmp, json, or xmp,json, got \"none,xmp\"\n"},
        Invalid{{"--sidecar", "xmp,"}, "error: --sidecar must be none, xmp, json, or xmp,json, got \"xmp,\"\n"},
        Invalid{{"--sidecar", "XMP"}, "error: --sidecar must be none, xmp, json, or xmp,json, got \"XMP\"\n"},
        Invalid{{"--sidecar", " none"}, "error: --sidecar must be none, xmp, json, or xmp,json, got \" none\"\n"},
        Invalid{{"--checksum", "md5"}, "error: --checksum must be none or sha256, got \"md5\"\n"},
        Invalid{{"--xmp-privacy", "drop"},
                "error: --xmp-privacy must be keep, strip-location, or strip-address, got \"drop\"\n"},
        Invalid{{"--xmp-keywords", "all"}, "error: --xmp-keywords must be album-path, album, or none, got \"all\"\n"},
        Invalid{{"--xmp-rating", "stars"}, "error: --xmp-rating must be favorite or none, got \"stars\"\n"},
        Invalid{{"--metadata-only", "--no-manifest"},
                "error: --metadata-only requires --sidecar xmp, json, or xmp,json\n"},
        Invalid{{"--retry", "2a"}, "error: --retry must be a non-negative integer, got \"2a\"\n"},
        Invalid{{"--retry", "-1"}, "error: --retry must be a non-negative integer, got \"-1\"\n"},
        Invalid{{"--min-size", "1e3"}, "error: --min-size must be a non-negative integer, got \"1e3\"\n"},
        Invalid{{"--max-size", "-5"}, "error: --max-size must be a non-negative integer, got \"-5\"\n"},
        // Date folders that would leave --out, or take the place of the
        // backup's own files.
        Invalid{{"--date-template", "../YYYY"},
                "error: --date-template must name folders inside --out, got \"../YYYY\"\n"},
        Invalid{{"--date-template", "YYYY/../../MM"},
                "error: --date-template must name folders inside --out, got \"YYYY/../../MM\"\n"},
        Invalid{{"--date-template", "YYYY/.."},
                "error: --date-template must name folders inside --out, got \"YYYY/..\"\n"},
        Invalid{{"--date-template", "/tmp/YYYY"},
                "error: --date-template must name folders inside --out, got \"/tmp/YYYY\"\n"},
        Invalid{{"--date-template", "./Export.log/YYYY"},
                "error: --date-template must not begin with a name the backup uses for itself, got "
                "\"./Export.log/YYYY\"\n"},
        Invalid{{"--date-template", ".keepframe-tmp"},
                "error: --date-template must not begin with a name the backup uses for itself, got "
                "\".keepframe-tmp\"\n"},
        // The first failing check is the one reported.
        Invalid{{"--format", "gif", "--media", "x"}, "error: --media must be photos, videos, or all, got \"x\"\n"}),
    [](const auto& info) {
      // Builds a readable name from the arguments, each followed by a space, and passes it to
      // caseName together with the case index.
      std::string args;
      for (const std::string& arg : info.param.args) args += arg + " ";
      return testing::caseName(info.index, args);
    });

// Values that look unusual but are accepted, including --metadata-only, which passes here because
// a sidecar is chosen.
TEST_F(ExportOptionsTest, AcceptedValues) {
  std::ostringstream err;
  // " xmp , json,xmp" turns on both sidecars despite the spaces and the repeated xmp. "+2" reads
  // as 2, and a --max-size of 0 is allowed.
  auto opts = parseExportOptions({"--sidecar", " xmp , json,xmp", "--retry", "+2", "--min-size", "100", "--max-size",
                                  "0", "--metadata-only", "--media", "videos", "--date-template", "YYYY/MM"},
                                 err);
  ASSERT_TRUE(opts) << err.str();
  EXPECT_EQ(opts->retry, 2);
  EXPECT_EQ(opts->minSize, 100);
  EXPECT_TRUE(opts->metadataOnly);
  EXPECT_EQ(opts->media, MediaSelection::videos);
  EXPECT_TRUE(opts->sidecars.xmp);
  EXPECT_TRUE(opts->sidecars.json);
  EXPECT_EQ(opts->dateTemplate, "YYYY/MM");
  // A space after the comma is also accepted.
  ASSERT_TRUE(parseExportOptions({"--sidecar", "xmp, json"}, err));
  // Dots that stay inside, and the backup's names deeper down, are fine.
  for (const char* tmpl : {"./YYYY//MM/", "YYYY/.../MM", "..YYYY", "YYYY/export.log", "downloads"}) {
    // "./YYYY//MM/" has an empty segment and a trailing slash. "YYYY/.../MM" uses three dots,
    // which is an ordinary name. "..YYYY" merely starts with dots. The backup's own names only
    // count when they come first.
    EXPECT_TRUE(parseExportOptions({"--date-template", tmpl}, err)) << tmpl << ": " << err.str();
  }
}

// Configuration keys use the long option names without dashes. "yes" counts as true, and the sort
// line with a trailing # comment does not make the parse fail.
TEST_F(ExportOptionsTest, ConfigurationFileFeedsOptions) {
  useConfig("dry-run = yes\nsort = newest # latest first\nsidecar = json\nretry = 3\n");
  std::ostringstream err;
  auto opts = parseExportOptions({}, err);
  ASSERT_TRUE(opts) << err.str();
  EXPECT_TRUE(opts->dryRun);
  EXPECT_TRUE(opts->sidecars.json);
  EXPECT_FALSE(opts->sidecars.xmp);
  // The configuration's retry = 3 arrives as the integer 3, just as --retry would.
  EXPECT_EQ(opts->retry, 3);
}

}  // namespace
}  // namespace keepframe
