/*
 * Locates the corpus of real media files used by the tests. It reads the media list from the
 * source tree, takes the version line and the target path of each "file" line, and picks a
 * directory from KEEPFRAME_TEST_MEDIA or the user's cache directory. The corpus is reported as a
 * problem until a .complete marker exists there.
 */
#include "corpus.h"

#include <cstdlib>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

#include "base/fs.h"
#include "base/paths.h"

namespace keepframe::platform::folder::testing {

Corpus findCorpus() {
  Corpus corpus;
  const std::string listPath = paths::join({KEEPFRAME_SOURCE_DIR, "tools/test-media.list"});
  auto list = fs::readFile(listPath);
  if (!list) {
    corpus.problem = "cannot read " + listPath + ": " + list.error().message;
    return corpus;
  }
  std::string version;
  std::istringstream lines(*list);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, archive, member, target;
    words >> kind;
    if (kind == "version") words >> version;
    // A file line needs all three words after its kind; shorter lines are skipped.
    if (kind == "file" && words >> archive >> member >> target) corpus.files.push_back(target);
  }

  const char* chosen = std::getenv("KEEPFRAME_TEST_MEDIA");
  if (chosen && *chosen) {
    corpus.dir = chosen;
  } else {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* user = getpwuid(getuid());
      // Without HOME the passwd entry is used. If that also fails, home is empty and the base
      // becomes "/.cache".
      home = user ? user->pw_dir : "";
    }
    std::string base = cache && *cache ? cache : std::string(home) + "/.cache";
    corpus.dir = base + "/keepframe-test-media/" + version;
  }
  if (!fs::statFile(paths::join({corpus.dir, ".complete"}))) {
    corpus.problem = "the corpus of real camera files is missing or incomplete in " + corpus.dir +
                     ": run tools/fetch-test-media (make check runs it; it needs the network once)";
  }
  return corpus;
}

}  // namespace keepframe::platform::folder::testing
