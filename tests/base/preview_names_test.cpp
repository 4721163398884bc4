/*
 * Tests how preview files are named and read back. previewFileName joins a zero-padded index, an
 * underscore, the identifier with '/' and '\' replaced by '_', and an extension.
 * previewIdentifierPart and isPreviewNameOf parse such names back, while indexPrefix and
 * indexPrefixLength write and recognise the index part.
 */
#include "base/preview_names.h"

#include <gtest/gtest.h>

namespace keepframe {
namespace {

constexpr const char* kID = "FA98098C-138A-3FD4-3190-9E3EB50BB41B/L0/001";
// kID with each '/' replaced by '_', as previewFileName writes it.
constexpr const char* kSanitized = "FA98098C-138A-3FD4-3190-9E3EB50BB41B_L0_001";

TEST(PreviewNames, NameTheAssetByIndexAndSanitizedIdentifier) {
  EXPECT_EQ(previewFileName(7, kID, ".jpg"), std::string("0007_") + kSanitized + ".jpg");
  EXPECT_EQ(previewFileName(12345, "a\\b/c", ".png"), "12345_a_b_c.png");
  // Writing accepts an empty extension, though previewIdentifierPart rejects names without one.
  EXPECT_EQ(previewFileName(3, "clip", ""), "0003_clip");
  // Past the name limit the name is shortened like any other.
  const std::string longID(300, 'x');
  // A 300-character identifier plus prefix and extension would pass 255 bytes, so the name is
  // shortened to exactly 255.
  EXPECT_EQ(previewFileName(1, longID, ".jpg").size(), 255u);
}

TEST(PreviewNames, ReadTheIdentifierBackOnlyFromAPreviewsName) {
  struct Case {
    std::string name;
    std::string part;  // "" when the name is not a preview's
  };
  const Case cases[] = {
      {std::string("0003_") + kSanitized + ".jpg", kSanitized},
      {std::string("12345_") + kSanitized + ".heic", kSanitized},
      {"0003_a.b.jpg", "a.b"},                     // the last dot starts the extension
      {std::string("003_") + kSanitized + ".jpg", ""},  // three digits
      {std::string("0003_") + kSanitized, ""},          // no extension
      {"0003_clip.", ""},                          // an empty extension
      {"0003_.jpg", ""},                           // no identifier
      {"0003-clip.jpg", ""},                       // no "_" after the digits
      {"IMG_1.JPG", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(previewIdentifierPart(c.name), c.part) << c.name;
}

TEST(PreviewNames, TellWhoseAPreviewIs) {
  EXPECT_TRUE(isPreviewNameOf(std::string("0003_") + kSanitized + ".jpg", kID));
  EXPECT_TRUE(isPreviewNameOf("0042_a_b.webp", "a/b"));
  // Same shape but a different identifier, so it is not this asset's preview.
  EXPECT_FALSE(isPreviewNameOf("0003_546EBF84-72DB-CEC1-553C-988C392FD356_L0_001.jpg", kID));
  EXPECT_FALSE(isPreviewNameOf(std::string(kSanitized) + ".jpg", kID));  // no index
  // An empty identifier matches nothing, even a name with no identifier.
  EXPECT_FALSE(isPreviewNameOf("0003_.jpg", ""));
}

TEST(PreviewNames, IndexPrefixIsFourOrMoreDigitsAndAnUnderscore) {
  // Indexes are padded to at least four digits, and wider ones are written in full.
  EXPECT_EQ(indexPrefix(7), "0007");
  EXPECT_EQ(indexPrefix(123456), "123456");
  // The length includes the underscore, so 0005_ gives 5. Fewer than four digits, no underscore,
  // or a non-digit before the underscore gives 0.
  EXPECT_EQ(indexPrefixLength("0005_IMG_1.JPG"), 5u);
  EXPECT_EQ(indexPrefixLength("123456_x"), 7u);
  EXPECT_EQ(indexPrefixLength("123_x"), 0u);
  EXPECT_EQ(indexPrefixLength("0005"), 0u);
  EXPECT_EQ(indexPrefixLength("0005x_a"), 0u);
}

}  // namespace
}  // namespace keepframe
