#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How keepframe names the preview of an asset, and how a name is read back
// as one: the bridge writes it, a resumed run takes it up, restore and
// cleanup tell previews from originals by it.
namespace keepframe {

// The identifier made safe as one path component: "/" and "\" become "_".
std::string sanitizedAssetIdentifier(std::string_view identifier);

// "0007" for 7: the index as an unsigned decimal of at least four digits.
std::string indexPrefix(int index);

// The length of an index prefix ("0003_": four or more digits and "_") at
// the start of `name`, or 0.
size_t indexPrefixLength(std::string_view name);

// The preview of `assetID` exported at `index`:
// "<index prefix>_<sanitized identifier><extension>", shortened
// (fitFileName) when a long identifier takes it past the name limit.
std::string previewFileName(int index, std::string_view assetID, std::string_view extension);

// The identifier part of a preview's name ("0003_<id>.jpg" -> "<id>"); ""
// when the name has no index prefix, no identifier or no extension.
std::string_view previewIdentifierPart(std::string_view name);

// Whether `name` is the preview name of `assetID`, whatever its index and
// extension.
bool isPreviewNameOf(std::string_view name, std::string_view assetID);

}  // namespace keepframe
