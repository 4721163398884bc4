#include "base/json_writer.h"
#include "native/bounded_wait.h"
#include "native/documents.h"
#include "native/photos_native.h"
#include "platform/photo_library.h"

using namespace keepframe;
using namespace keepframe::native;

namespace {

// Asks the platform for the place at a position. Neither caches nor limits
// the rate: the core keeps its own cache.
char* reverseGeocode(double latitude, double longitude) {
  auto library = platform::photoLibrary();
  if (!library->reverseGeocodingAvailable()) {
    return json_from_object(make_error_dict("reverse geocoding requires macOS 26 or newer"));
  }

  struct Answer {
    std::optional<platform::PlatformError> error;
    std::optional<platform::MapItem> first;
  };
  auto box = makeReplyBox<Answer>();
  platform::CancelRequest cancel = library->reverseGeocode(latitude, longitude, [box](platform::GeocodeResult result) {
    box->value.error = std::move(result.error);
    if (!result.mapItems.empty()) box->value.first = std::move(result.mapItems.front());
    box->done.signal();
  });
  if (!semaphore_wait_with_timeout(box->done, waitTimeouts.reverseGeocode)) {
    if (cancel) cancel();
    return json_from_object(make_error_dict("timeout waiting for reverse geocode"));
  }

  const Answer& answer = box->value;
  if (answer.error || !answer.first) {
    std::string message = answer.error ? answer.error->localizedDescription : "";
    if (message.empty()) message = "reverse geocode failed";
    return json_from_object(make_error_dict(message));
  }

  const platform::MapItem& item = *answer.first;
  JsonWriter w;
  w.beginObject().key("placemark").beginObject();
  if (item.name) w.field("name", *item.name);
  if (item.address && item.address->fullAddress) w.field("formattedAddress", *item.address->fullAddress);
  // The short address goes out as given; no street is picked out of it.
  if (item.address && item.address->shortAddress) w.field("thoroughfare", *item.address->shortAddress);
  // The address's parts, where the platform gives them apart, so the
  // sidecars can fill city, region and country; readers that know only the
  // three keys above pass over them.
  if (item.address) {
    const platform::MapAddress& address = *item.address;
    if (address.locality) w.field("locality", *address.locality);
    if (address.administrativeArea) w.field("administrativeArea", *address.administrativeArea);
    if (address.country) w.field("country", *address.country);
    if (address.countryCode) w.field("countryCode", *address.countryCode);
  }
  w.endObject().endObject();
  return json_from_object(w);
}

}  // namespace

extern "C" char* photos_reverse_geocode_json(double latitude, double longitude) {
  return documentOrNull([&] { return reverseGeocode(latitude, longitude); });
}
