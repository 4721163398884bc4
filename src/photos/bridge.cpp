#include "photos/bridge.h"

namespace keepframe {

const char* const errAccessDenied =
    "photo library access denied: KEEPFRAME_LIBRARY (default ~/Pictures) must name a directory this user can read";
const char* const errBridgeNil = "bridge returned nil";

}  // namespace keepframe
