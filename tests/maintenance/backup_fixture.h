#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "manifest/types.h"
#include "support/scratch_dir.h"

namespace keepframe::testing {

// A backup directory under construction: files on disk and a manifest.
class BackupFixture {
 public:
  // Records entries in the backup's manifest of `format`.
  void record(const std::vector<manifest::Entry>& entries, const std::string& format = "jsonl");

  const std::string& path() const { return dir.path(); }

  ScratchDir dir;
};

// The SHA-256 of "hello", the content most fixtures write.
inline const std::string kHelloSHA = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

manifest::Entry makeEntry(const std::string& id, const std::string& path, int64_t size,
                          const std::string& checksum = "");

// A command's exit code and what it printed.
struct CommandRun {
  int code = -1;
  std::string out;
  std::string err;
};

template <typename Command, typename... Extra>
CommandRun runCommand(Command command, const std::vector<std::string>& args, Extra&... extra) {
  std::ostringstream out, err;
  CommandRun run;
  run.code = command(args, out, err, extra...);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// For a command with overloads: the one that takes exactly `extra` (pass a
// Bridge& or a FileSystem& as such).
template <typename... Extra>
CommandRun runCommand(int (*command)(const std::vector<std::string>&, std::ostream&, std::ostream&, Extra&...),
                      const std::vector<std::string>& args, Extra&... extra) {
  return runCommand<decltype(command), Extra...>(command, args, extra...);
}

}  // namespace keepframe::testing
