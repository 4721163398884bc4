#include "photos/bridge.h"

namespace keepframe {

const char* const errAccessDenied =
    "photos access denied: grant Full Disk Access or Photos permission in System Settings > Privacy & Security";
const char* const errBridgeNil = "bridge returned nil";

}  // namespace keepframe
