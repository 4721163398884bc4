#pragma once

#include <memory>
#include <string>

#include "platform/folder/folder_library.h"

// Start-up wiring of the folder library as the process's photo library.
namespace keepframe::platform::folder {

// KEEPFRAME_LIBRARY, or $HOME/Pictures when that is unset or empty; made
// absolute against the working directory. Empty when neither is known.
std::string libraryLocationFromEnvironment();

// $XDG_CACHE_HOME/keepframe, or $HOME/.cache/keepframe; empty when neither
// is known (the metadata cache then lives in memory only).
std::string cacheDirectoryFromEnvironment();

// A folder library for `location` with its metadata cache in `cacheDirectory`.
std::shared_ptr<FolderLibrary> makeFolderLibrary(const std::string& location, const std::string& cacheDirectory);

// Installs the folder library named by the environment as the process's
// photo library, and returns it. Called once by main before any command runs.
std::shared_ptr<FolderLibrary> installFolderLibraryFromEnvironment();

}  // namespace keepframe::platform::folder
