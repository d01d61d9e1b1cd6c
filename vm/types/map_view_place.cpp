#include "vm/types/map_view_place.h"

#include <ostream>
#include <sstream>

namespace Ruda::VM {

namespace {

template <class T>
KString streamedText(const T& value)
{
    std::ostringstream out;
    out << value;
    const std::string text = out.str();
    return KString::fromCString(text.data(), static_cast<int>(text.size()));
}

} // namespace

void MapViewPlace::clearBounds()
{
    hasBounds = false;
    for (double& side : bounds)
        side = 0;
}

void MapViewPlace::setLatitude(double value)
{
    latitude = value;
    clearBounds();
}

void MapViewPlace::setLongitude(double value)
{
    longitude = value;
    clearBounds();
}

std::ostream& operator<<(std::ostream& stream, const MapViewPlace& place)
{
    // The stream's default double form: six significant digits.
    return stream << "MapView.Place(\"" << place.fullName.toStdString() << "\" (" << place.latitude << ", "
                  << place.longitude << "))";
}

KString MapViewPlace::toString() const
{
    return streamedText(*this);
}

std::ostream& operator<<(std::ostream& stream, const MapViewFindPlaceResponse& response)
{
    return stream << "MapView.FindPlaceResponse(places: " << response.places << ")";
}

KString MapViewFindPlaceResponse::toString() const
{
    return streamedText(*this);
}

} // namespace Ruda::VM
