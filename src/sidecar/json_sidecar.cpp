/*
 * Renders the record as pretty-printed JSON plus a trailing newline and writes it atomically
 * through the shared sidecar file writer.
 */
#include "sidecar/json_sidecar.h"

#include "sidecar/sidecar_file.h"

namespace keepframe {

std::string renderJSONSidecar(const xmpSidecarData& data) {
  std::string doc = encodeJson(data, JsonWriter::Style::Pretty);
  doc.push_back('\n');
  return doc;
}

Result<void> writeJSONSidecar(FileSystem& fs, const std::string& path, const xmpSidecarData& data) {
  return writeSidecarFile(fs, path, ".*.json.tmp", renderJSONSidecar(data));
}

}  // namespace keepframe
