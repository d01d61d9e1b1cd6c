#pragma once

// The named-options record of a native method, {count, reserved, options},
// the form MetaObject::MethodData's extra word takes: made once per member
// table and kept for the life of the process.

#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <tuple>

namespace NativeNamedOptions {

template <uint32_t N>
struct Options {
    uint32_t count = N;
    uint32_t reserved = 0;
    MetaObject::MethodData::NamedOption options[N];
};

// Each entry: the name id a call carries the option under, its name, its
// type word.
template <uint32_t N>
const void* makeOptions(std::initializer_list<std::tuple<uint32_t, const char*, uint64_t>> entries)
{
    auto* record = new Options<N>;
    uint32_t i = 0;
    for (const auto& [id, name, type] : entries) {
        record->options[i].id = id;
        record->options[i].name = TypeRegistry::encodeNativeType(name);
        record->options[i].typeWord = type;
        ++i;
    }
    return record;
}

// Gives a method record's first parameter the type of a component whose
// root has the class of rootType (a factory type: the component class, the
// root's class, the end), in the process's own table and named relative to
// the record, the form a native sequence takes.
inline void setComponentParameter(MetaObject::PropertyData& method, uint64_t componentType, uint64_t rootType)
{
    auto* data = reinterpret_cast<MetaObject::MethodData*>(method.typeWord);
    if (!data || data->parameterCount < 1)
        return;
    // Kept for the life of the process, like the record, in a table that
    // holds them as pointers: a block reached only through its distance from
    // the record does not escape for the optimiser, which then drops the
    // stores into it as dead (the sequence read back as whatever the
    // allocator had left there).
    static auto* sequences = new std::deque<std::array<uint64_t, 3>>;
    sequences->push_back({componentType, rootType, 0});
    uint64_t* sequence = sequences->back().data();
    auto* parameters = const_cast<MetaObject::MethodData::Parameter*>(data->parameters());
    parameters[0].typeWord = uint64_t(reinterpret_cast<char*>(sequence) - reinterpret_cast<char*>(data)) + 1;
}

} // namespace NativeNamedOptions
