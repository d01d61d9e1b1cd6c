#pragma once

// Helpers of the meta-object builders of native classes: where a member cell
// lies in its object, the property record of a cell, the record of a method,
// and Members, which adds one member per line (type words:
// vm/object/type_words.h).

#include "core/geometry/vector2.h"
#include "core/log/value_type.h"
#include "core/string/kstring.h"
#include "vm/object/enum_type.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_words.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

class Color;
class KUrl;

namespace NativeMembers {

// The object of class P that member offsets are measured on, made once for
// the process: member access through a pointer to raw bytes is undefined.
template <class P>
const P* probeObject()
{
    static const P* const object = new P();
    return object;
}

// The offset of a member of class C, measured on P's probe object (P is C or
// a class derived from it).
template <class P, class C, class M>
uint64_t offsetOnProbe(M C::*member)
{
    const P* object = probeObject<P>();
    return static_cast<uint64_t>(
        reinterpret_cast<const char*>(&(object->*member)) - reinterpret_cast<const char*>(object));
}

template <class C, class M>
uint64_t offsetIn(M C::*member)
{
    return offsetOnProbe<C, C, M>(member);
}

// The record of a cell at offset, served by the dispatcher, of a type word.
inline MetaObject::PropertyData cell(uint64_t offset, uint32_t dispatcher, uint64_t type,
    uint32_t flags = MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::DesignerSimple)
{
    MetaObject::PropertyData data;
    data.offset = offset;
    data.handleOps = dispatcher;
    data.typeWord = type;
    data.flags = flags;
    return data;
}

// The parameters of a method record: each one's name and type word.
using Parameters = std::initializer_list<std::pair<const char*, uint64_t>>;
// The required count of a method whose every parameter must be given (a
// signature keeps at most its parameter count).
constexpr uint32_t AllRequired = ~uint32_t(0);

// A method record served by the dispatcher: its signature (result type word,
// the first required parameters must be given, named options or null) and
// flags. The caller adds it under its name; an event's caller then sets the
// offset of its dependents word.
MetaObject::PropertyData methodRecord(uint32_t dispatcher, uint64_t result, uint32_t required, Parameters parameters,
    uint32_t flags = MetaObject::PropertyData::Method, const void* options = nullptr);

// The value type a cell holding T stands for, when T says it alone (Object*
// cells and ints that hold enumerations name their type word).
template <class T>
constexpr Ruda::ValueType cellValueType()
{
    using Ruda::ValueType;
    if constexpr (std::is_same_v<T, bool>)
        return ValueType::Bool;
    else if constexpr (std::is_same_v<T, int32_t>)
        return ValueType::Int;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return ValueType::UInt;
    else if constexpr (std::is_same_v<T, float>)
        return ValueType::Float;
    else if constexpr (std::is_same_v<T, double>)
        return ValueType::Double;
    else if constexpr (std::is_same_v<T, KString>)
        return ValueType::String;
    else if constexpr (std::is_same_v<T, KUrl>)
        return ValueType::Url;
    else if constexpr (std::is_same_v<T, Color>)
        return ValueType::Color;
    else if constexpr (std::is_same_v<T, _Vector2<float>>)
        return ValueType::Vec2;
    else
        return ValueType::Undefined;
}

// The value a native cell class holds (KHandle<T, Config>).
template <class Cell>
struct CellValue;
template <template <class, class> class H, class T, class Config>
struct CellValue<H<T, Config>> {
    using Type = T;
};

// A member record's type word, given where the cell's value does not say it.
struct TypeWord {
    uint64_t word = 0;
};
inline TypeWord objectType(const MetaObject* meta)
{
    return {objectTypeWordOf(meta)};
}
inline TypeWord enumType(const EnumType* type)
{
    return {MetaObject::enumTypeId(type->index())};
}
constexpr TypeWord valueType(Ruda::ValueType type)
{
    return {typeWordOf(type)};
}

// The flags of a plain cell: a value the designer edits.
constexpr uint32_t DefaultCellFlags = MemberFlag::ValueProperty | MemberFlag::DesignerSimple;

// The flags of a cell's member record: those its HandleConfig names, else a
// plain cell's.
template <class Cell>
constexpr uint32_t cellFlagsOf()
{
    return Cell::Config::flags ? Cell::Config::flags : DefaultCellFlags;
}

// The member builder of class C: one line a member. A cell's offset is
// measured on C's probe object, its dispatcher is its class's, its type word
// comes from the value it holds and its flags from its HandleConfig unless
// given.
template <class C>
class Members {
public:
    explicit Members(MetaObject* meta) : m_meta(meta) { }
    MetaObject* meta() const { return m_meta; }

    // A cell of C (or of a base class of C).
    template <class Owner, class Cell>
    MetaObject::PropertyData* cell(const char* name, Cell Owner::*member)
    {
        return cell(name, member, cellFlagsOf<Cell>());
    }
    template <class Owner, class Cell>
    MetaObject::PropertyData* cell(const char* name, Cell Owner::*member, uint32_t flags)
    {
        using T = typename CellValue<Cell>::Type;
        static_assert(cellValueType<T>() != Ruda::ValueType::Undefined,
            "the cell's value names no type word: give it as the third argument");
        return cell(name, member, valueType(cellValueType<T>()), flags);
    }
    template <class Owner, class Cell>
    MetaObject::PropertyData* cell(const char* name, Cell Owner::*member, TypeWord type)
    {
        return cell(name, member, type, cellFlagsOf<Cell>());
    }
    template <class Owner, class Cell>
    MetaObject::PropertyData* cell(const char* name, Cell Owner::*member, TypeWord type, uint32_t flags)
    {
        static_assert(std::is_base_of_v<Owner, C>);
        return add(
            name, NativeMembers::cell(offsetOnProbe<C, Owner, Cell>(member), Cell::dispatcherId(), type.word, flags));
    }
    // Element i of an array of cells of C, by its own name.
    template <class Owner, class Cell, size_t N>
    MetaObject::PropertyData* element(const char* name, Cell (Owner::*member)[N], size_t i)
    {
        return element(name, member, i, valueType(cellValueType<typename CellValue<Cell>::Type>()));
    }
    template <class Owner, class Cell, size_t N>
    MetaObject::PropertyData* element(const char* name, Cell (Owner::*member)[N], size_t i, uint32_t flags)
    {
        return element(name, member, i, valueType(cellValueType<typename CellValue<Cell>::Type>()), flags);
    }
    template <class Owner, class Cell, size_t N>
    MetaObject::PropertyData* element(
        const char* name, Cell (Owner::*member)[N], size_t i, TypeWord type, uint32_t flags = cellFlagsOf<Cell>())
    {
        static_assert(std::is_base_of_v<Owner, C>);
        const C* object = probeObject<C>();
        const auto offset = static_cast<uint64_t>(
            reinterpret_cast<const char*>(&(object->*member)[i]) - reinterpret_cast<const char*>(object));
        return add(name, NativeMembers::cell(offset, Cell::dispatcherId(), type.word, flags));
    }
    // A member whose record is made by hand (a method, an event, a cell with
    // a dispatcher of its own).
    MetaObject::PropertyData* add(const char* name, const MetaObject::PropertyData& data)
    {
        return m_meta->addProperty(KString::fromLiteral(name), data);
    }
    // The offset of a member of C that a hand-made record names.
    template <class Owner, class M>
    static uint64_t offsetOf(M Owner::*member)
    {
        return offsetOnProbe<C, Owner, M>(member);
    }

private:
    MetaObject* m_meta;
};

} // namespace NativeMembers
