/*
 * Turns environment variables into a library location and a cache directory, both made absolute.
 * From those it builds a FolderLibrary and installs it as the process's photo library.
 */
#include "platform/folder/install.h"

#include <cstdlib>
#include <unistd.h>

#include "base/paths.h"

namespace keepframe::platform::folder {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string absolute(const std::string& path) {
  // An empty path stays empty so callers can tell "unknown"; an absolute one is only cleaned.
  if (path.empty() || paths::isAbs(path)) return path.empty() ? path : paths::clean(path);
  char buffer[4096];
  // When the working directory cannot be read (for instance it is longer than the buffer), the
  // relative path is returned cleaned but still relative.
  if (!getcwd(buffer, sizeof buffer)) return paths::clean(path);
  return paths::join({buffer, path});
}

}  // namespace

std::string libraryLocationFromEnvironment() {
  std::string location = environment("KEEPFRAME_LIBRARY");
  if (location.empty()) {
    std::string home = environment("HOME");
    // With no HOME there is no default, and the caller gets an empty location.
    if (home.empty()) return {};
    location = paths::join({home, "Pictures"});
  }
  return absolute(location);
}

std::string cacheDirectoryFromEnvironment() {
  std::string base = environment("XDG_CACHE_HOME");
  if (base.empty()) {
    std::string home = environment("HOME");
    if (home.empty()) return {};
    base = paths::join({home, ".cache"});
  }
  return paths::join({absolute(base), "keepframe"});
}

std::shared_ptr<FolderLibrary> makeFolderLibrary(const std::string& location, const std::string& cacheDirectory) {
  FolderLibraryOptions options;
  options.root = location;
  // Without both a cache directory and a location, cacheDatabasePath stays empty and the cache
  // lives in memory only.
  if (!cacheDirectory.empty() && !location.empty()) {
    options.cacheDatabasePath = MetadataCache::databasePathFor(cacheDirectory, location);
  }
  return std::make_shared<FolderLibrary>(std::move(options));
}

std::shared_ptr<FolderLibrary> installFolderLibraryFromEnvironment() {
  auto library = makeFolderLibrary(libraryLocationFromEnvironment(), cacheDirectoryFromEnvironment());
  installPhotoLibrary(library);
  return library;
}

}  // namespace keepframe::platform::folder
