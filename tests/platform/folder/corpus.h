#pragma once

#include <string>
#include <vector>

// The corpus of real camera and phone files that tools/fetch-test-media
// fetches from public packages into a cache outside the source tree.
namespace keepframe::platform::folder::testing {

struct Corpus {
  std::string dir;                 // where the files are
  std::vector<std::string> files;  // every file the list names, relative to dir
  std::string problem;             // why the corpus cannot be used; empty when it can
};

// $KEEPFRAME_TEST_MEDIA, else ${XDG_CACHE_HOME:-$HOME/.cache}/keepframe-test-media/<list version>,
// as the fetch script chooses it; the corpus is usable once the script has
// marked it complete.
Corpus findCorpus();

}  // namespace keepframe::platform::folder::testing
