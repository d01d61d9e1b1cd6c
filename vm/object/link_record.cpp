#include "vm/object/link_record.h"

#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/vme.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/type_descriptor.h"

#include <mutex>
#include <string_view>

using namespace Ruda::VM;

namespace {

// FNV-1a over the bytes of each part, with the part's length first so that
// neighbouring names cannot trade bytes.
struct Digest {
    uint32_t hash = 2166136261u;

    void bytes(const void* data, size_t count)
    {
        const auto* at = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < count; ++i) {
            hash ^= at[i];
            hash *= 16777619u;
        }
    }
    void word(uint64_t value) { bytes(&value, sizeof value); }
    void text(std::string_view value)
    {
        word(value.size());
        bytes(value.data(), value.size());
    }
};

} // namespace

namespace LinkRecord {

uint32_t handlerDigest(const int64_t* handlerWords)
{
    Digest d;
    for (uint32_t n = 0; n < OpcodeCount; ++n)
        d.word(uint64_t(handlerWords[n]));
    return d.hash;
}

uint32_t digest()
{
    // The tables only grow (a record's amendments change no part digested
    // here), so this process's digest stands while their sizes do: a
    // compile that asks several times hashes them once.
    TypeDescriptor::setUpAll();
    struct Sizes {
        uint32_t members = 0, properties = 0, constants = 0, types = 0;
        const ComponentTypeRegistry* registry = nullptr;
        bool operator==(const Sizes&) const = default;
    };
    const ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    const Sizes now{
        nativeMemberTable().size(), propertyTable().size(), constantTable().size(), registry->typeCount(), registry};
    static std::mutex guard;
    static Sizes kept;
    static uint32_t keptDigest = 0;
    std::lock_guard<std::mutex> lock(guard);
    if (keptDigest == 0 || !(kept == now)) {
        keptDigest = digest(VME::handlerTable());
        kept = now;
    }
    return keptDigest;
}

uint32_t digest(const int64_t* handlerWords)
{
    // The tables are filled by whoever asks first: a process that loads a
    // module before it compiled or ran anything compares the whole set too.
    TypeDescriptor::setUpAll();
    Digest d;
    d.word(handlerDigest(handlerWords));
    const StdlibTable<NativeMember>& members = nativeMemberTable();
    d.word(members.size());
    for (uint32_t i = 0; i < members.size(); ++i) {
        const NativeMember& m = members[int32_t(i)];
        d.word(uint64_t(m.owner) << 32 | m.receiverKind);
        d.word(uint64_t(m.receiverType) << 32 | m.staticOwnerType);
        d.text(m.name);
    }
    const StdlibTable<NativeProperty>& properties = propertyTable();
    d.word(properties.size());
    for (uint32_t i = 0; i < properties.size(); ++i) {
        const NativeProperty& p = properties[int32_t(i)];
        d.word(uint64_t(p.owner) << 32 | p.receiverKind);
        d.word(uint64_t(p.receiverType) << 32 | p.staticOwnerType);
        d.text(p.name);
    }
    const StdlibTable<NativeConstant>& constants = constantTable();
    d.word(constants.size());
    for (uint32_t i = 0; i < constants.size(); ++i)
        d.text(constants[int32_t(i)].qualifiedName);
    const ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    d.word(registry->typeCount());
    for (uint32_t i = 0; i < registry->typeCount(); ++i) {
        const ComponentType* type = registry->typeAt(i);
        const std::string name = type ? type->name.toStdString() : std::string();
        d.text(name);
    }
    return d.hash ? d.hash : 1;
}

} // namespace LinkRecord
