#pragma once

// Per-element-kind rules shared by the typed arrays and the dictionaries:
// the cell form, equality, natural order, garbage-collector marking and the
// JSON form. Everything here is a template over the native element type.

#include "core/color/color.h"
#include "core/eventloop/opaque_id.h"
#include "core/fs/kurl.h"
#include "core/geometry/vector2.h"
#include "core/json/json_value.h"
#include "core/string/kstring.h"
#include "core/time/kdatetime.h"
#include "vm/containers/dictionary_interface.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/task.h"
#include "vm/object/gc.h"
#include "vm/types/closure_setup.h"
#include "vm/types/stand_in_values.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

class Object;

namespace Ruda::VM {

// Values held directly in an 8-byte cell; every other type is held by address.
template <class T>
constexpr bool isInlineCell = std::is_same_v<T, bool> || std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> ||
    std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, Color> || std::is_pointer_v<T>;

template <class T>
inline const T& defaultValue()
{
    static const T value{};
    return value;
}

// The value a cell holds (for boxed kinds: what its address points to, the
// default for a null address).
template <class T>
inline T cellValue(const void* cell)
{
    uint64_t word;
    std::memcpy(&word, cell, 8);
    if constexpr (std::is_same_v<T, bool>)
        return (word & 0xFF) != 0;
    else if constexpr (std::is_same_v<T, int32_t>)
        return static_cast<int32_t>(static_cast<uint32_t>(word));
    else if constexpr (std::is_same_v<T, uint32_t>)
        return static_cast<uint32_t>(word);
    else if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(std::bit_cast<double>(word));
    else if constexpr (std::is_same_v<T, double>)
        return std::bit_cast<double>(word);
    else if constexpr (std::is_same_v<T, Color>)
        return Color(word);
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(static_cast<uintptr_t>(word));
    else {
        const T* value = reinterpret_cast<const T*>(static_cast<uintptr_t>(word));
        return value ? *value : defaultValue<T>();
    }
}

// For boxed kinds: the value the cell points to without copying it.
template <class T>
inline const T& cellReference(const void* cell)
{
    static_assert(!isInlineCell<T>);
    uint64_t word;
    std::memcpy(&word, cell, 8);
    const T* value = reinterpret_cast<const T*>(static_cast<uintptr_t>(word));
    return value ? *value : defaultValue<T>();
}

// The 8-byte word of an inline value.
template <class T>
inline uint64_t inlineWord(const T& value)
{
    static_assert(isInlineCell<T>);
    if constexpr (std::is_same_v<T, bool>)
        return value ? 1 : 0;
    else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>)
        return static_cast<uint32_t>(value);
    else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
        return std::bit_cast<uint64_t>(static_cast<double>(value));
    else if constexpr (std::is_same_v<T, Color>)
        return value.value();
    else
        return reinterpret_cast<uintptr_t>(value);
}

// Writes a value into a cell: inline values over the whole slot, boxed values
// by assignment into what the slot points to (nothing for a null address).
template <class T>
inline void storeCell(void* cell, const T& value)
{
    if constexpr (isInlineCell<T>) {
        const uint64_t word = inlineWord(value);
        std::memcpy(cell, &word, 8);
    } else {
        uint64_t word;
        std::memcpy(&word, cell, 8);
        if (T* target = reinterpret_cast<T*>(static_cast<uintptr_t>(word)))
            *target = value;
    }
}

template <class T>
struct ElementKind {
    // Equality of two elements.
    static bool equal(const T& a, const T& b)
    {
        if constexpr (std::is_same_v<T, FunctionObject>)
            return a.scope == b.scope && a.object == b.object && a.target == b.target;
        else if constexpr (std::is_same_v<T, ArrayVoid> || std::is_same_v<T, DictionaryVoid>)
            return a.equals(b);
        else if constexpr (std::is_same_v<T, ContinuationObject>)
            return false;
        else if constexpr (std::is_same_v<T, Range>)
            return a.first == b.first && a.last == b.last;
        else
            return a == b;
    }

    static constexpr bool ordered = std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_same_v<T, KString> ||
        std::is_same_v<T, KUrl> || std::is_same_v<T, KDateTime> || std::is_same_v<T, KDateTime::Date> ||
        std::is_same_v<T, _Vector2<float>>;
    static bool less(const T& a, const T& b)
    {
        if constexpr (std::is_same_v<T, KUrl>)
            return a.text() < b.text();
        else if constexpr (std::is_same_v<T, _Vector2<float>>)
            return a.x < b.x || (!(b.x < a.x) && a.y < b.y);
        else if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
        else if constexpr (ordered)
            return a < b;
        else
            return false;
    }

    static constexpr bool markable = std::is_pointer_v<T> || std::is_same_v<T, FunctionObject> ||
        std::is_same_v<T, TaskVoid> || std::is_same_v<T, ContinuationObject> || std::is_same_v<T, ArrayVoid> ||
        std::is_same_v<T, DictionaryVoid> || std::is_same_v<T, ForEachExpression> || std::is_same_v<T, NavigateEvent>;
    // Marks what the value keeps alive; true when it held something to mark.
    static bool mark(GC::Marker* marker, const T& value)
    {
        if constexpr (std::is_pointer_v<T>)
            return GC::markObject(marker, reinterpret_cast<Object*>(value));
        else if constexpr (std::is_same_v<T, FunctionObject>) // its scope chain and its object
            return markFunctionValue(marker, const_cast<FunctionObject*>(&value));
        else if constexpr (std::is_same_v<T, TaskVoid>)
            return value.privatePart() && value.privatePart()->mark(marker);
        else if constexpr (std::is_same_v<T, ContinuationObject>)
            return const_cast<ContinuationObject&>(value).mark(marker);
        else if constexpr (std::is_same_v<T, ArrayVoid>)
            return value.get() && value->mark(marker);
        else if constexpr (std::is_same_v<T, DictionaryVoid>)
            return value.mark(marker);
        else if constexpr (std::is_same_v<T, ForEachExpression>)
            return value.mark(marker);
        else {
            // The stand-in records mark through their own subsystems once
            // those land.
            (void)marker;
            (void)value;
            return false;
        }
    }

    static constexpr bool json = std::is_arithmetic_v<T> || std::is_same_v<T, KString> || std::is_same_v<T, KUrl> ||
        std::is_same_v<T, JsonValue> || std::is_same_v<T, ArrayVoid>;
    static JsonValue toJson(const T& value)
    {
        if constexpr (std::is_same_v<T, bool>)
            return JsonValue(value);
        else if constexpr (std::is_same_v<T, int32_t>)
            return JsonValue(int(value));
        else if constexpr (std::is_same_v<T, uint32_t>)
            return JsonValue(unsigned(value));
        else if constexpr (std::is_floating_point_v<T>)
            return JsonValue(double(value));
        else if constexpr (std::is_same_v<T, KString>)
            return JsonValue(value);
        else if constexpr (std::is_same_v<T, KUrl>)
            return JsonValue(value.text());
        else if constexpr (std::is_same_v<T, JsonValue>)
            return value;
        else if constexpr (std::is_same_v<T, ArrayVoid>)
            return value.get() ? value->toJson() : JsonValue(JsonValue::Array);
        else
            return JsonValue(JsonValue::Array);
    }
};

} // namespace Ruda::VM
