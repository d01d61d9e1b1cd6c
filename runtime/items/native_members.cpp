// The method records of native classes: every built-in type's methods,
// events and handlers get their signatures here.

#include "runtime/items/native_members.h"

#include "vm/object/type_registry.h"

#include <vector>

namespace NativeMembers {

MetaObject::PropertyData methodRecord(
    uint32_t dispatcher, uint64_t result, uint32_t required, Parameters parameters, uint32_t flags, const void* options)
{
    std::vector<MetaObject::MethodData::Parameter> entries;
    entries.reserve(parameters.size());
    for (const auto& [name, type] : parameters)
        entries.push_back({TypeRegistry::encodeNativeType(name), type});
    MetaObject::PropertyData data;
    data.offset = ~uint64_t(0);
    data.handleOps = dispatcher;
    data.typeWord =
        reinterpret_cast<uint64_t>(MetaObject::MethodData::createSignature(result, required, entries, options));
    data.flags = flags;
    return data;
}

} // namespace NativeMembers
