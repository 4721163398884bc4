#include "native/vocabulary.h"

#include <fmt/format.h>

#include <utility>

#include "base/rfc3339.h"

namespace keepframe::native {
namespace {

using BitName = std::pair<uint64_t, const char*>;

template <size_t N>
std::vector<std::string> bitNames(uint64_t bits, const BitName (&table)[N]) {
  std::vector<std::string> names;
  for (const auto& [bit, name] : table) {
    if ((bits & bit) != 0) names.emplace_back(name);
  }
  return names;
}

template <size_t N>
std::string nameOf(int64_t value, const char* const (&names)[N]) {
  if (value >= 1 && value <= static_cast<int64_t>(N)) return names[value - 1];
  return "unknown";
}

}  // namespace

std::string media_type_string(int64_t mediaType) {
  static const char* const names[] = {"image", "video", "audio"};
  return nameOf(mediaType, names);
}

std::vector<std::string> media_subtype_strings(uint64_t subtypes) {
  static const BitName table[] = {
      {1, "photoPanorama"},     {2, "photoHDR"},          {4, "photoScreenshot"},         {8, "photoLive"},
      {16, "photoDepthEffect"}, {65536, "videoStreamed"}, {131072, "videoHighFrameRate"}, {262144, "videoTimelapse"},
  };
  return bitNames(subtypes, table);
}

std::string source_type_string(uint64_t sourceType) {
  static const BitName table[] = {{1, "userLibrary"}, {2, "cloudShared"}, {4, "iTunesSynced"}};
  std::vector<std::string> names = bitNames(sourceType, table);
  if (names.empty()) return "unknown";
  std::string joined = names.front();
  for (size_t i = 1; i < names.size(); ++i) joined += "," + names[i];
  return joined;
}

std::string playback_style_string(int64_t style) {
  static const char* const names[] = {"image", "imageAnimated", "livePhoto", "video", "videoLooping"};
  return nameOf(style, names);
}

std::vector<std::string> burst_selection_type_strings(uint64_t types) {
  static const BitName table[] = {{1, "autoPick"}, {2, "userPick"}};
  return bitNames(types, table);
}

std::string resource_type_string(int64_t type) {
  static const char* const names[] = {
      "photo",
      "video",
      "audio",
      "alternatePhoto",
      "fullSizePhoto",
      "fullSizeVideo",
      "adjustmentData",
      "adjustmentBasePhoto",
      "pairedVideo",
      "fullSizePairedVideo",
      "adjustmentBasePairedVideo",
      "adjustmentBaseVideo",
  };
  if (type >= 1 && type <= static_cast<int64_t>(std::size(names))) return names[type - 1];
  return fmt::format("other({})", type);
}

std::optional<std::string> iso8601_string(const std::optional<platform::Date>& date) {
  if (!date) return std::nullopt;
  // Whole seconds, rounded down so a moment before 1970 keeps its second.
  const int64_t seconds = std::chrono::floor<std::chrono::seconds>(date->time_since_epoch()).count();
  return formatRFC3339Local(seconds);
}

}  // namespace keepframe::native
