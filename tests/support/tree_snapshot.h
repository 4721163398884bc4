#pragma once

#include <map>
#include <string>

namespace keepframe::testing {

// Everything below `root`, by relative path: a file's bytes, "<dir>" for a
// directory, "<link:target>" for a symbolic link (not followed). Two equal
// snapshots mean nothing was created, removed or changed.
std::map<std::string, std::string> treeSnapshot(const std::string& root);

// Every path below `root` with its type, mode, size and modification time,
// by relative path: equal listings mean nothing was created, removed or
// touched, even where the bytes stayed the same.
std::map<std::string, std::string> treeListing(const std::string& root);

}  // namespace keepframe::testing
