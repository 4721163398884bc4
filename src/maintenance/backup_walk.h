#pragma once

#include <functional>
#include <string>

// Walking the files of a backup directory, for the commands that must know
// what it holds.
namespace keepframe {

// The top-level files that belong to the backup itself, not to an asset.
bool isBookkeepingFile(const std::string& relPath);

// The copies manifest repair keeps of a damaged manifest (and of its log or
// journal) at the backup's root, for whoever wants to look at what was
// lost: "downloads.jsonl.damaged-<UTC time>", "downloads.db.damaged-...".
// Bookkeeping files too.
bool isDamagedCopy(const std::string& relPath);

// Calls `visit` with the path (relative to `root`, "/"-separated) of every
// non-directory below `root`, in byte order of names, depth first. Symbolic
// links are reported, never followed; the geocode cache's directory
// (.keepframe) is not entered. A directory that cannot be read is passed
// over. The walk stops early when `visit` returns false.
void walkBackupFiles(const std::string& root, const std::function<bool(const std::string& relPath)>& visit);

// Whether anything below `root` other than the bookkeeping files is there.
bool holdsBackupFiles(const std::string& root);

}  // namespace keepframe
