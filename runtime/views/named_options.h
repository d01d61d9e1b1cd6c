#pragma once

// The named-options record of a native method, {count, reserved, options},
// the form MetaObject::MethodData's extra word takes: made once per member
// table and kept for the life of the process.

#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <cstdint>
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

} // namespace NativeNamedOptions
