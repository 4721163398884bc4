/*
 * Lexical path handling on '/' separators. clean normalises a path by splitting it into elements
 * and rebuilding it; join, dir, rel and insideRoot all pass their results through clean, so their
 * outputs share one canonical form. rel walks the common leading elements of two cleaned paths and
 * then climbs out of what remains of the base. insideRoot accepts a target only when that relative
 * path does not climb above the root.
 */
#include "base/paths.h"

#include <vector>

namespace keepframe::paths {

std::string clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t next = path.find('/', i);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(i, next - i);
    i = next + 1;
    if (part.empty() || part == ".") continue;
    // A '..' cancels the previous element unless that element is itself '..'. With nothing to
    // cancel, it is kept in a relative path ("../a" stays) and dropped in a rooted one ("/../a"
    // becomes "/a").
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(parts[k]);
  }
  // A rooted path with no elements keeps its "/"; only an empty relative result becomes ".", so
  // "a/.." gives ".".
  return out.empty() ? "." : out;
}

std::string join(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (any) joined.push_back('/');
    joined.append(element);
    any = true;
  }
  return any ? clean(joined) : std::string();
}

std::string base(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string dir(std::string_view path) {
  size_t slash = path.rfind('/');
  // Keeping the slash lets "/a" yield "/" after cleaning; a path with no slash passes an empty
  // view, which cleans to ".".
  return clean(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string ext(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/') break;
    if (c == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

bool isAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> rel(std::string_view basePath, std::string_view target) {
  std::string base = clean(basePath);
  std::string targ = clean(target);
  if (targ == base) return std::string(".");
  // Without this, a base of "." and a target of "a" would differ at the first element and give
  // "../a" instead of "a".
  if (base == ".") base.clear();
  if (isAbs(base) != isAbs(targ)) {
    return Error{"Rel: can't make " + std::string(target) + " relative to " + std::string(basePath)};
  }
  // Walk the common leading elements.
  size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  while (true) {  // ends at the first difference: base != targ here
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && targ[ti] != '/') ++ti;
    if (std::string_view(targ).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // When the first differing base element is "..", climbing back would need the name above it,
  // which a lexical walk cannot know; for example, base "../a" against target "b" is an error.
  if (std::string_view(base).substr(b0, bi - b0) == "..") {
    return Error{"Rel: can't make " + std::string(target) + " relative to " + std::string(basePath)};
  }
  if (b0 != bl) {
    // Climb out of the rest of base, then down into the rest of target.
    size_t seps = 0;
    // Each separator left in the base is one more element to climb: a remainder of "x/y" has one
    // separator and gives "../..", and then the rest of the target is appended.
    for (size_t k = b0; k < bl; ++k) seps += base[k] == '/';
    std::string out = "..";
    for (size_t k = 0; k < seps; ++k) out += "/..";
    if (t0 != tl) out += "/" + targ.substr(t0);
    return out;
  }
  return targ.substr(t0);
}

bool isLocal(std::string_view path) {
  if (path.empty() || isAbs(path)) return false;
  std::string cleaned = clean(path);
  return cleaned != ".." && cleaned.rfind("../", 0) != 0;
}

std::optional<std::string> insideRoot(std::string_view root, std::string_view target) {
  auto relative = rel(clean(root), clean(target));
  if (!relative || !isLocal(*relative)) return std::nullopt;
  return std::move(*relative);
}

}  // namespace keepframe::paths
