#pragma once

// The values "MapView.Place" and "MapView.FindPlaceResponse": a place found
// by a map view's place search (or made by a program) and the list of places
// one search found. A place is a plain record copied by value; a response
// holds its places in a shared array.

#include "core/string/kstring.h"
#include "vm/containers/array_interface.h"

#include <iosfwd>

namespace Ruda::VM {

struct MapViewPlace {
    KString name;
    KString fullName;
    double latitude = 0;
    double longitude = 0;
    bool hasBounds = false;
    // South-west latitude and longitude, then north-east latitude and longitude.
    double bounds[4] = {0, 0, 0, 0};

    // A new coordinate makes the bounds meaningless: writing either clears them.
    void setLatitude(double value);
    void setLongitude(double value);
    void clearBounds();

    // "MapView.Place(\"Paris, France\" (48.85, 2.35))".
    KString toString() const;

    // The names and the coordinates decide; fullName and bounds do not.
    friend bool operator==(const MapViewPlace& a, const MapViewPlace& b)
    {
        return a.name == b.name && a.latitude == b.latitude && a.longitude == b.longitude;
    }
    friend bool operator!=(const MapViewPlace& a, const MapViewPlace& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& stream, const MapViewPlace& place);
};
static_assert(sizeof(MapViewPlace) == 104);

struct MapViewFindPlaceResponse {
    // An array of MapViewPlace, in the order the service gave them.
    ArrayVoid places;

    // "MapView.FindPlaceResponse(places: [...])".
    KString toString() const;

    friend bool operator==(const MapViewFindPlaceResponse& a, const MapViewFindPlaceResponse& b)
    {
        return a.places.equals(b.places);
    }
    friend bool operator!=(const MapViewFindPlaceResponse& a, const MapViewFindPlaceResponse& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& stream, const MapViewFindPlaceResponse& response);
};
static_assert(sizeof(MapViewFindPlaceResponse) == 8);

} // namespace Ruda::VM
