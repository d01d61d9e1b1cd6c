// The members programs see on "MapView.Place" ("name", "fullName",
// "latitude", "longitude", all writable; a new coordinate clears the place's
// bounds) and on "MapView.FindPlaceResponse" ("places", read only). The
// receiver cell holds the value's address.

#include "vm/containers/typed_array.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"
#include "vm/types/map_view_place.h"

#include <bit>

namespace Ruda::VM::Stdlib {

namespace {

constexpr uint32_t PlaceType = idOf(ValueType::Place);
constexpr uint32_t ResponseType = idOf(ValueType::FindPlaceResponse);

// Adds one property to the shared table; a null setter makes it read only.
void addProperty(uint32_t receiver, std::string_view name, uint64_t word, uint64_t (*getter)(JSContext*, uint64_t*),
    void (*setter)(JSContext*, uint64_t*, const uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = receiver;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    record.setter = setter;
    propertyTable().append(record);
}

// One getter serves each text field, with the field chosen at compile time by its member pointer.
// A missing place reads as an empty text.
template <KString MapViewPlace::*Field>
uint64_t text(JSContext* call, uint64_t* receiver)
{
    const MapViewPlace* place = boxedReceiver<MapViewPlace>(receiver);
    return pooledString(call, place ? place->*Field : KString());
}

template <KString MapViewPlace::*Field>
void setText(JSContext*, uint64_t* receiver, const uint64_t* value)
{
    if (MapViewPlace* place = boxedReceiver<MapViewPlace>(receiver)) {
        KString owned = boxedAt<KString>(*value);
        // The place can outlive the call that passed the text, so the copy is made to own its
        // characters before it is stored.
        owned.ensureOwned();
        place->*Field = owned;
    }
}

// The cell carries the bits of the double, not a rounded integer. A missing place reads as 0.0.
template <double MapViewPlace::*Field>
uint64_t coordinate(JSContext*, uint64_t* receiver)
{
    const MapViewPlace* place = boxedReceiver<MapViewPlace>(receiver);
    return std::bit_cast<uint64_t>(place ? place->*Field : 0.0);
}

// The reverse of coordinate: the cell's bits are read back as a double. It calls the place's
// setter method instead of writing the field as setText does, because a direct write would leave
// the old bounds in place.
template <void (MapViewPlace::*Setter)(double)>
void setNumber(JSContext*, uint64_t* receiver, const uint64_t* value)
{
    if (MapViewPlace* place = boxedReceiver<MapViewPlace>(receiver))
        (place->*Setter)(std::bit_cast<double>(*value));
}

uint64_t places(JSContext* call, uint64_t* receiver)
{
    const MapViewFindPlaceResponse* response = boxedReceiver<MapViewFindPlaceResponse>(receiver);
    Array<MapViewPlace> list;
    if (response)
        list = response->places;
    // A missing response or a null array is replaced by the shared empty array, so programs can
    // take the length or loop without a null check.
    if (!list.get() || list.isNull())
        list = ArrayInterfaceT<MapViewPlace>::emptyReference();
    // The list is moved into the pool as an untyped array, and the cell receives its address; the
    // element type is known from the word the property was registered with.
    return reinterpret_cast<uintptr_t>(call->runtime->pool.make<ArrayVoid>(std::move(list)));
}

} // namespace

void registerPlaceMembers()
{
    const uint64_t string = typeWord(StringType);
    const uint64_t number = typeWord(FloatType);
    // Getter and setter must name the same field, as nothing else ties the pair together.
    addProperty(PlaceType, "name", string, &text<&MapViewPlace::name>, &setText<&MapViewPlace::name>);
    addProperty(PlaceType, "fullName", string, &text<&MapViewPlace::fullName>, &setText<&MapViewPlace::fullName>);
    addProperty(
        PlaceType, "latitude", number, &coordinate<&MapViewPlace::latitude>, &setNumber<&MapViewPlace::setLatitude>);
    addProperty(
        PlaceType, "longitude", number, &coordinate<&MapViewPlace::longitude>, &setNumber<&MapViewPlace::setLongitude>);
}

void registerFindPlaceResponseMembers()
{
    // The word describes an array of places, matching what the getter puts in the pool.
    addProperty(ResponseType, "places", arrayOfType(PlaceType), &places, nullptr);
}

} // namespace Ruda::VM::Stdlib
