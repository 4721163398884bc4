/*
 * Delegates to isPreviewNameOf, judging only the entry's Filename and ID.
 */
#include "manifest/entry_kind.h"

#include "base/preview_names.h"

namespace keepframe::manifest {

bool isPreviewEntry(const Entry& e) { return isPreviewNameOf(e.Filename, e.ID); }

}  // namespace keepframe::manifest
