/*
 * Builds the default registry of both backends and resolves the --manifest option's value through
 * it, by canonical name or alias.
 */
#include "manifest/open.h"

#include "manifest/jsonl/adapter.h"
#include "manifest/sqlite/adapter.h"

namespace keepframe::manifest {

Registry makeDefaultRegistry() {
  return Registry{{std::make_shared<jsonl::Adapter>(), std::make_shared<sqlite::Adapter>()}};
}

Result<Format> formatOption(const Args& args) {
  return Default.ParseFormat(optionValue(args, "--manifest"));
}

}  // namespace keepframe::manifest
