#include "base/file_names.h"

#include <gtest/gtest.h>

namespace keepframe {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(FitFileName, ShortensNamesPastTheLimitTheSameWayEveryTime) {
  struct Case {
    const char* why;
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"short", "IMG_1.jpg", "IMG_1.jpg"},
      {"exactly the limit", repeat("a", 251) + ".jpg", repeat("a", 251) + ".jpg"},
      {"one byte over", repeat("a", 252) + ".jpg", repeat("a", 242) + "~7d22c52d.jpg"},
      {"sidecar of a 255-byte name", repeat("a", 251) + ".json", repeat("a", 241) + "~e621c70c.json"},
      {"whole-name sidecar", repeat("a", 251) + ".jpg.xmp", repeat("a", 242) + "~652263cf.xmp"},
      // The cut would fall inside an "é": it moves before it.
      {"not inside a character", "a" + repeat("\xc3\xa9", 130) + ".xmp",
       "a" + repeat("\xc3\xa9", 120) + "~8e354f36.xmp"},
      {"no extension", repeat("x", 300), repeat("x", 246) + "~0d4e2ca9"},
      {"an extension too long to keep", repeat("b", 240) + "." + repeat("e", 20),
       repeat("b", 240) + "." + repeat("e", 5) + "~d87d360c"},
  };
  for (const Case& c : cases) {
    std::string fitted = fitFileName(c.name);
    EXPECT_EQ(fitted, c.want) << c.why;
    EXPECT_LE(fitted.size(), kMaxNameBytes) << c.why;
  }
}

// Only a name that stays one entry of the directory it is joined to is
// plain: no separator of either system, no NUL, not a step up or in place.
TEST(IsPlainFileName, RefusesEverySeparatorAndStep) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"IMG_1.jpg", true},
      {"...", true},
      {".hidden", true},
      {"", false},
      {".", false},
      {"..", false},
      {"sub/x.jpg", false},
      {"/x.jpg", false},
      {"sub\\x.jpg", false},
      {"x.jpg\\", false},
      {std::string("x\0.jpg", 6), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name;
}

}  // namespace
}  // namespace keepframe
