#pragma once

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "base/fs.h"
#include "base/paths.h"
#include "platform/folder/folder_library.h"
#include "platform/folder/walk/identifiers.h"
#include "support/sample_media/sample_media.h"
#include "support/scratch_dir.h"

namespace keepframe::platform::folder::testing {

// A library directory in a scratch directory, with its metadata cache
// beside it and a count of the files whose contents were read.
class LibraryFixture : public ::testing::Test {
 protected:
  std::string root() const { return scratch_ / "library"; }
  std::string cacheDatabase() const { return scratch_ / "cache/library.sqlite"; }

  std::string image(const std::string& relative, SampleImage sample = {}) {
    if (sample.width == 640 && sample.height == 480) {  // small unless asked
      sample.width = 64;
      sample.height = 48;
    }
    std::string path = paths::join({root(), relative});
    EXPECT_TRUE(fs::mkdirAll(paths::dir(path), 0755));
    auto written = writeSampleImage(path, sample);
    EXPECT_TRUE(written) << (written ? "" : written.error().message);
    return path;
  }

  std::string file(const std::string& relative, const std::string& content) {
    return scratch_.write("library/" + relative, content);
  }

  // A fresh library over the same directory and cache, as a new run sees it.
  std::shared_ptr<FolderLibrary> open() {
    FolderLibraryOptions options;
    options.root = root();
    options.cacheDatabasePath = cacheDatabase();
    options.readMetadata = [this](const std::string& path, MediaKind kind) {
      ++reads_;
      return readFileMetadata(path, kind);
    };
    options.logSink = [this](std::string_view line) { logged_ += std::string(line) + "\n"; };
    return std::make_shared<FolderLibrary>(std::move(options));
  }

  keepframe::testing::ScratchDir scratch_;
  std::atomic<int> reads_{0};
  std::string logged_;
};

// Starts a request and waits for its handler's argument.
template <typename T, typename Start>
T await(Start start) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  start([promise](T value) { promise->set_value(std::move(value)); });
  return future.get();
}

// The album or folder of that title among `collections`.
inline const Collection* titled(const std::vector<Collection>& collections, const std::string& title) {
  for (const auto& c : collections) {
    if (c.localizedTitle == title) return &c;
  }
  return nullptr;
}

}  // namespace keepframe::platform::folder::testing
