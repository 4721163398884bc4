#include "native/bounded_wait.h"
#include "native/photos_native.h"
#include "platform/photo_library.h"

using keepframe::native::makeReplyBox;
using keepframe::native::semaphore_wait_with_timeout;
using keepframe::native::waitTimeouts;
using keepframe::platform::AuthorizationStatus;

namespace {

AuthorizationStatus currentAuthorization() {
  auto library = keepframe::platform::photoLibrary();
  const AuthorizationStatus status = library->authorizationStatus();
  if (status != AuthorizationStatus::NotDetermined) return status;
  auto box = makeReplyBox<AuthorizationStatus>();
  library->requestAuthorization([box](AuthorizationStatus answer) {
    box->value = answer;
    box->done.signal();
  });
  // A prompt left open, or a cancelled run, counts as refusal; a decision
  // that arrives later lands in the box and is ignored.
  if (!semaphore_wait_with_timeout(box->done, waitTimeouts.authorization)) return AuthorizationStatus::Denied;
  return box->value;
}

}  // namespace

extern "C" int photos_request_access(void) {
  try {
    // Limited access is not enough to back up the whole library.
    return currentAuthorization() == AuthorizationStatus::Authorized ? 0 : -1;
  } catch (...) {
    return -1;  // nothing may cross the C boundary
  }
}
