/*
 * Tests how the folder library's location and cache directory are derived from KEEPFRAME_LIBRARY,
 * HOME and XDG_CACHE_HOME, and that installing from the environment puts a FolderLibrary in place.
 * The Environment helper records each variable's previous value before changing it. It restores
 * the saved values in reverse order when destroyed, so each case runs with exactly the variables
 * it sets.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/folder/install.h"

namespace keepframe::platform::folder {
namespace {

// Sets environment variables for one test and puts them back afterwards.
class Environment {
 public:
  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    // The old value is copied before setenv runs, because a later setenv may overwrite the string
    // getenv returned.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~Environment() {
    // Restoring in reverse handles a variable set twice. With set("HOME","a") then
    // set("HOME","b"), "a" is written back first and the original value last, so the original
    // wins.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(InstallFromEnvironment, LocationAndCacheDirectory) {
  char cwd[4096];
  // The current directory is needed because a relative library path is expected to be resolved
  // against it.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  struct Case {
    std::optional<std::string> library, home, xdgCache;
    std::string location, cache;
  };
  // Cases: a trailing slash is dropped; an empty KEEPFRAME_LIBRARY behaves like an unset one and
  // falls back to HOME/Pictures; an empty XDG_CACHE_HOME falls back to HOME/.cache; without HOME
  // or XDG_CACHE_HOME the cache path is empty; with nothing set, both paths are empty.
  std::vector<Case> cases{
      {"/photos/lib/", "/home/u", std::nullopt, "/photos/lib", "/home/u/.cache/keepframe"},
      {"", "/home/u", "/var/cache", "/home/u/Pictures", "/var/cache/keepframe"},
      {std::nullopt, "/home/u", "", "/home/u/Pictures", "/home/u/.cache/keepframe"},
      {"relative/lib", std::nullopt, std::nullopt, std::string(cwd) + "/relative/lib", ""},
      {std::nullopt, std::nullopt, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    // The helper is declared inside the loop, so each case's variables are restored before the
    // next case sets its own.
    Environment env;
    env.set("KEEPFRAME_LIBRARY", c.library);
    env.set("HOME", c.home);
    env.set("XDG_CACHE_HOME", c.xdgCache);
    EXPECT_EQ(libraryLocationFromEnvironment(), c.location) << c.library.value_or("<unset>");
    EXPECT_EQ(cacheDirectoryFromEnvironment(), c.cache) << c.home.value_or("<unset>");
  }
}

TEST(InstallFromEnvironment, InstallsTheFolderLibrary) {
  Environment env;
  env.set("KEEPFRAME_LIBRARY", "/nonexistent/keepframe/library");
  env.set("XDG_CACHE_HOME", "/nonexistent/cache");
  installFolderLibraryFromEnvironment();
  auto library = photoLibrary();
  EXPECT_NE(dynamic_cast<FolderLibrary*>(library.get()), nullptr);
  // The library path does not exist, so the installed library reports Denied and lists no albums.
  EXPECT_EQ(library->authorizationStatus(), AuthorizationStatus::Denied);
  EXPECT_TRUE(library->fetchAlbums().empty());
  installPhotoLibrary(nullptr);
}

}  // namespace
}  // namespace keepframe::platform::folder
