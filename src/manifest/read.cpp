#include "manifest/read.h"

#include <fmt/format.h>

namespace keepframe::manifest {

std::string unreadableEntries(int64_t count) {
  return fmt::format("{} unreadable {}", count, count == 1 ? "entry" : "entries");
}

Result<ManifestFile> ReadManifest(const Registry& reg, const std::string& dir, const Format& format,
                                  bool checkIntegrity) {
  auto requested = reg.adapter(format);
  if (!requested) return requested.error();
  std::shared_ptr<const Adapter> source;
  if ((*requested)->Exists(dir)) {
    source = *requested;
  } else {
    for (const auto& a : reg.adapters) {
      if (a->Format() != format && a->Exists(dir)) {
        source = a;
        break;
      }
    }
  }
  if (!source) return ManifestFile{};
  ManifestFile file{source->Format(), source->Path(dir), {}};
  auto reading = source->ReadFile(file.path, checkIntegrity);
  if (!reading) return reading.error();
  file.reading = std::move(*reading);
  return file;
}

}  // namespace keepframe::manifest
