#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// Lexical path operations with '/' separators: nothing here touches the disk.
namespace keepframe::paths {

// The shortest equivalent path: repeated separators collapsed, "." removed,
// "dir/.." removed, ".." at the root dropped; "" becomes ".".
std::string clean(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result; "" when all
// elements are empty.
std::string join(std::initializer_list<std::string_view> elements);

// The last element ("a/b.jpg" -> "b.jpg"); "." for "", "/" for "/".
std::string base(std::string_view path);
// Everything but the last element, cleaned ("a/b.jpg" -> "a").
std::string dir(std::string_view path);
// The extension with its dot ("b.jpg" -> ".jpg"), or "".
std::string ext(std::string_view path);
bool isAbs(std::string_view path);

// A relative path that joined to `basePath` names `target`; an error when
// there is none (one path absolute and the other not, or `basePath` climbs
// through ".." that `target` cannot follow).
Result<std::string> rel(std::string_view basePath, std::string_view target);

// Whether a cleaned relative path stays below its base (not "..", not
// "../x", not absolute).
bool isLocal(std::string_view path);

// `target` as a path below `root` ("." for `root` itself), or nothing when it
// lies outside. The one rule for whether a path stays inside the backup: an
// album directory may well be called "..dots".
std::optional<std::string> insideRoot(std::string_view root, std::string_view target);

}  // namespace keepframe::paths
