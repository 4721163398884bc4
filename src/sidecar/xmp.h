#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"
#include "photos/records.h"
#include "sidecar/sidecar_data.h"

namespace keepframe {

// The XMP packet of one sidecar. Pure: the same record always gives the
// same bytes.
std::string renderXMP(const xmpSidecarData& data);

// Keywords from the album label and the album's directory below the backup
// root: the trimmed label first, then each path piece once, in order.
std::vector<std::string> keywordsFromAlbumPath(std::string_view album, std::string_view albumPath);

// Appends `text` escaped for an XML attribute value or text node.
void appendXMLEscaped(std::string& out, std::string_view text);

// Pieces of renderXMP: one rdf:Seq property each.
void writeStringSeq(std::string& doc, std::string_view name, const std::vector<std::string>& items);
void writeResourceSeq(std::string& doc, const std::vector<AssetResource>& resources);

// Writes the sidecar through a temporary file renamed over `path`, so a
// reader sees the previous sidecar or the whole new one.
Result<void> writeXMPSidecar(FileSystem& fs, const std::string& path, const xmpSidecarData& data);

}  // namespace keepframe
