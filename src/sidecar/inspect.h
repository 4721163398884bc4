#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"
#include "sidecar/sidecar_kind.h"

namespace keepframe {

// The largest sidecar read: ours are a few kilobytes.
inline constexpr int64_t kMaxSidecarBytes = int64_t{16} << 20;

// The bytes of a sidecar file, read through `fs`: only a regular file of at
// most kMaxSidecarBytes, so a FIFO or a device in its place fails at once
// instead of hanging.
Result<std::string> readSidecarFile(FileSystem& fs, const std::string& path);

// Every attribute in the keepframe namespace anywhere in an XML document,
// by local name (a later one replaces an earlier one). Reading stops at the
// first malformed token; what was collected before it is kept.
std::map<std::string, std::string> inspectXMP(std::string_view data);

// Whether a sidecar's text is one whole document of its kind: well-formed
// XML to its end, or JSON that parses in full. A sidecar cut short is not.
bool sidecarIsWhole(std::string_view text, SidecarKind kind);

// `sidecar inspect <file.xmp> [--json]`: the keepframe metadata of a
// sidecar as sorted name/value lines or one JSON object.
// The files are read through `fs`; without it, the plain calls.
int cmdSidecar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int cmdSidecar(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, FileSystem& fs);

}  // namespace keepframe
