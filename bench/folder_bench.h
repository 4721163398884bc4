// What the folder library's benchmarks share: a scratch directory with a
// library and an output directory in it, the assets of files named there,
// and one preview rendered synchronously. A header: every bench/*.cpp is a
// benchmark program of its own.
#pragma once

#include <cstdlib>
#include <fmt/format.h>
#include <future>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "platform/folder/folder_library.h"
#include "platform/folder/walk/identifiers.h"

namespace keepframe::bench {

// A new directory /tmp/keepframe-bench-<what>-* holding library/ and out/;
// a benchmark that cannot set up has nothing to measure, so it aborts.
inline std::string makeWorkDir(const std::string& what) {
  auto dir = fs::mkdirTemp("/tmp", "keepframe-bench-" + what + "-*");
  if (!dir) std::abort();
  if (!fs::mkdirAll(paths::join({*dir, "library"}), 0755) || !fs::mkdirAll(paths::join({*dir, "out"}), 0755)) {
    std::abort();
  }
  return *dir;
}

inline std::string libraryPath(const std::string& workDir, const std::string& name) {
  return paths::join({workDir, "library", name});
}

// "IMG_0000.<extension>", "IMG_0001.<extension>", ... as a camera names them.
inline std::vector<std::string> numberedNames(int count, const std::string& extension) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(fmt::format("IMG_{:04}.{}", i, extension));
  return names;
}

// The assets of the files `names` in the library's root, in that order.
inline std::vector<platform::PhotoAsset> fetchNamed(platform::folder::FolderLibrary& library,
                                                     const std::vector<std::string>& names) {
  std::vector<std::string> ids;
  for (const auto& name : names) ids.push_back(platform::folder::assetIdentifier(name));
  return library.fetchAssets(ids);
}

// One preview fitted in a square of `side`, rendered on the calling thread.
inline platform::ImageResult renderPreview(platform::folder::FolderLibrary& library,
                                           const platform::PhotoAsset& asset, double side,
                                           platform::ImageRequestOptions request = {}) {
  request.synchronous = true;
  std::promise<platform::ImageResult> promise;
  library.requestImage(asset, platform::ImageSize{side, side}, platform::ContentMode::AspectFit, request,
                       [&](platform::ImageResult r) { promise.set_value(std::move(r)); });
  return promise.get_future().get();
}

}  // namespace keepframe::bench
