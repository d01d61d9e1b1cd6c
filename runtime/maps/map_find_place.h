#pragma once

// Place search: "findPlace" asks the configured geocoder (a forward
// geocoding endpoint to which the prepared query text is appended) with an
// HTTP GET and reads its GeoJSON feature collection into places.

#include "core/json/json_value.h"
#include "core/string/kstring.h"
#include "vm/interpreter/typed_task.h"
#include "vm/types/map_view_place.h"

#include <string>

class Context;

namespace MapFindPlace {

// Where the geocoder is: KIVO_GEOCODER_URL when set, else the project's
// setting of this name.
inline constexpr const char* GeocoderSetting = "map.geocoder";
KString geocoderBase();

// The query as sent: its UTF-8 form without ";", cut to 256 bytes, then
// percent-encoded (ASCII letters, digits and "-._~" stay).
std::string preparedQuery(const KString& text);
// base + query + ".json?access_token=" + the token (percent-encoded).
KString requestUrl(const KString& base, const KString& text, const std::string& token);

// The places of a feature collection, in its order; none when "features"
// is no array (a failed exchange, a body that is no JSON).
Ruda::VM::MapViewFindPlaceResponse responseFrom(const JsonValue& body);

// Starts the search for a program running in context: the task completes
// with the places when the answer is in, at once (empty) when the request
// cannot start. The context's end cancels the exchange.
Ruda::Task<Ruda::VM::MapViewFindPlaceResponse> start(Context* context, const KString& text);

} // namespace MapFindPlace
