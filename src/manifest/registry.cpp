#include "manifest/registry.h"

#include "base/quote.h"

namespace keepframe::manifest {

namespace {

// Lower-cases a format name. Backend names are ASCII, so besides ASCII only
// the two characters whose lower case is an ASCII letter matter: U+0130
// (capital I with dot) and U+212A (Kelvin sign).
std::string lowerName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (name.substr(i, 2) == "\xC4\xB0") {
      out.push_back('i');
      ++i;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      out.push_back('k');
      i += 2;
    } else {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  return out;
}

Error unknownFormat(std::string_view name) {
  return errorf("unknown manifest format {} (use jsonl or sqlite)", quote(name));
}

}  // namespace

Result<Format> Registry::ParseFormat(std::string_view name) const {
  std::string lowered = lowerName(name);
  for (const auto& a : adapters) {
    Format format = a->Format();
    if (lowered == format) return format;
    for (const std::string& alias : a->Aliases()) {
      if (lowered == lowerName(alias)) return format;
    }
  }
  return unknownFormat(name);
}

Result<std::shared_ptr<const Adapter>> Registry::adapter(const Format& format) const {
  for (const auto& a : adapters) {
    if (a->Format() == format) return a;
  }
  return unknownFormat(format);
}

Result<std::shared_ptr<Manifest>> Registry::Open(const std::string& dir, const Format& format) const {
  auto dst = adapter(format);
  if (!dst) return dst.error();
  if ((*dst)->Exists(dir)) return (*dst)->Open(dir);
  for (const auto& src : adapters) {
    if (src->Format() == (*dst)->Format()) continue;
    if (src->Exists(dir)) return ConvertManifest(dir, *src, **dst);
  }
  return (*dst)->Open(dir);
}

Result<std::shared_ptr<LogWriter>> Registry::OpenLogWriter(Manifest* m, const std::string& dir,
                                                           const Format& format) const {
  auto a = adapter(format);
  if (!a) return a.error();
  return (*a)->OpenLogWriter(m, dir);
}

Result<std::shared_ptr<Manifest>> ConvertManifest(const std::string& dir, const Adapter& src, const Adapter& dst) {
  auto opened = src.Open(dir);
  if (!opened) return errorf("open {} for read: {}", src.Format(), opened.error().message);
  std::shared_ptr<Manifest> source = std::move(*opened);
  if (auto r = source->OpenAppend(); !r) {
    source->Close();
    return errorf("open {} for read: {}", src.Format(), r.error().message);
  }
  // The source is closed on every way out, and before its file is removed,
  // so no handle is left on a removed file (nor its journal beside it).
  struct Closer {
    Manifest* m;
    ~Closer() { m->Close(); }
  } closeSource{source.get()};

  auto created = dst.Open(dir);
  if (!created) return errorf("open {} for write: {}", dst.Format(), created.error().message);
  std::shared_ptr<Manifest> target = std::move(*created);
  if (auto r = target->OpenAppend(); !r) {
    target->Close();
    return errorf("open {} for write: {}", dst.Format(), r.error().message);
  }
  for (auto& [id, entry] : source->Entries()) {
    entry.ID = id;
    target->AddEntry(entry);
  }
  if (auto r = target->Save(); !r) {
    target->Close();
    return errorf("save {}: {}", dst.Format(), r.error().message);
  }
  source->Close();
  if (auto r = removeFile(src.Path(dir)); !r) {
    target->Close();
    return r.error();
  }
  return target;
}

}  // namespace keepframe::manifest
