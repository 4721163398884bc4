#pragma once

namespace keepframe {

// The two sidecars keepframe writes beside an exported file.
enum class SidecarKind { xmp, json };

}  // namespace keepframe
