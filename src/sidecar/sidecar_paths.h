#pragma once

#include <string>
#include <string_view>

namespace keepframe {

// Whether the --sidecar value (a comma-separated list) names `kind`
// ("xmp" or "json").
bool sidecarEnabled(std::string_view option, std::string_view kind);

// The sidecar beside an exported file: the file's extension replaced by
// ".xmp" (IMG_1.JPG -> IMG_1.xmp, clip -> clip.xmp, a.b/c -> a.b/c.xmp).
std::string sidecarPath(std::string_view path);
// The same with ".json".
std::string jsonSidecarPath(std::string_view path);

}  // namespace keepframe
