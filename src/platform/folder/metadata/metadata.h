#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/folder/metadata/file_metadata.h"
#include "platform/folder/walk/media_types.h"

// What the folder library reads from inside a file. Every reader here looks
// at headers and metadata blocks only, never at the compressed pixels.
namespace keepframe::platform::folder {

// The creation date as Unix seconds, a date without an offset read in the
// machine's current time zone; absent when the file has none.
std::optional<int64_t> creationInstant(const FileMetadata& metadata);

// The file's status change time in nanoseconds (a chmod moves it, unlike
// the modification time); 0 when it cannot be read.
int64_t statusChangeNanos(const std::string& path);

// Whether files of this kind hold anything readFileMetadata reads.
bool carriesMetadata(MediaKind kind);

// Reads what the library needs from one file of the given kind. A file that
// cannot be read yields the empty record: listing never fails on a file.
FileMetadata readFileMetadata(const std::string& path, MediaKind kind);

// "2021:07:04 10:20:30" (+ "+02:00" when given) as Unix seconds; without an
// offset the time is read in the machine's local time zone. Absent when the
// text is not such a date.
std::optional<int64_t> parseExifDate(const std::string& dateTime, const std::string& offset);

}  // namespace keepframe::platform::folder
