/*
 * Gives native members what they need to be registered and to exchange values with a call.
 * Registration joins a name, a signature and an optional list of named arguments into a record for
 * the member table; the type words, signatures and lists it points to are kept for the whole
 * process. During a call, the readers decode 64-bit cells into C++ values, with a fallback or an
 * empty value for what is absent, and the return helpers write the result cell if there is one.
 * Strings and arrays are returned as addresses of objects in the runtime's pool.
 */
#include "vm/stdlib/stdlib_support.h"

#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace Ruda::VM::Stdlib {

namespace {

// The {outer, inner} pair of a compound type word, 16-aligned so that the
// low bits of its address are free for the tag.
struct alignas(16) CompoundType {
    uint64_t outer;
    uint64_t inner;
};

// Tags the address with 3 in its low bits, so a pair at 0x1000 gives 0x1003. The word points at
// the pair, which must therefore outlive it; the callers here pass statics.
uint64_t compoundWord(const CompoundType& pair)
{
    return reinterpret_cast<uintptr_t>(&pair) | 3;
}

struct NamedEntry {
    uint32_t key;
    const char* name;
    uint64_t typeWord;
};

struct NamedHeader {
    uint32_t count = 0;
    uint32_t reserved = 0;
};

struct NamedRecord {
    uint32_t key = 0;
    uint32_t reserved = 0;
    uint64_t name = 0;
    uint64_t typeWord = 0;
};
// The verifier and the call checks read these lists as records of named options.
static_assert(sizeof(NamedRecord) == sizeof(MetaObject::MethodData::NamedOption) &&
    offsetof(NamedRecord, typeWord) == offsetof(MetaObject::MethodData::NamedOption, typeWord));

// Lays out one word for the header, then three words per record: two entries take 7 words, 56
// bytes. The trailing () zeroes the memory, so the reserved fields read as 0.
const void* buildNamedList(std::initializer_list<NamedEntry> entries)
{
    // Lives for the process, reachable through the static that holds it.
    auto* words = new uint64_t[1 + entries.size() * 3]();
    auto* header = reinterpret_cast<NamedHeader*>(words);
    header->count = static_cast<uint32_t>(entries.size());
    auto* record = reinterpret_cast<NamedRecord*>(words + 1);
    for (const NamedEntry& entry : entries) {
        record->key = entry.key;
        record->name = TypeRegistry::encodeNativeType(entry.name);
        record->typeWord = entry.typeWord;
        ++record;
    }
    return words;
}

} // namespace

// This pair is separate from the table in arrayOfType, so the same array type can have two
// different words; equal types do not imply equal words.
uint64_t arrayOfStringType()
{
    static const CompoundType pair{typeWord(ArrayType), typeWord(StringType)};
    return compoundWord(pair);
}

// One slot per value type, so repeated calls for a type rewrite the same contents and return the
// same word. Types from 64 up have no slot and give 0.
uint64_t arrayOfType(uint32_t valueType)
{
    static CompoundType pairs[64];
    if (valueType >= 64)
        return 0;
    CompoundType& pair = pairs[valueType];
    pair.outer = typeWord(ArrayType);
    pair.inner = typeWord(valueType);
    return compoundWord(pair);
}

uint64_t taskOfType(uint32_t valueType)
{
    static CompoundType pairs[64];
    if (valueType >= 64)
        return 0;
    CompoundType& pair = pairs[valueType];
    pair.outer = typeWord(TaskType);
    pair.inner = typeWord(valueType);
    return compoundWord(pair);
}

uint64_t taskOfStringType()
{
    static const CompoundType pair{typeWord(TaskType), typeWord(StringType)};
    return compoundWord(pair);
}

uint64_t taskOfJsonType()
{
    static const CompoundType pair{typeWord(TaskType), typeWord(JsonType)};
    return compoundWord(pair);
}

// An inner word of 0 marks a task without a value.
uint64_t taskVoidType()
{
    static const CompoundType pair{typeWord(TaskType), 0};
    return compoundWord(pair);
}

// Allocates one entry more than given and leaves it value-initialised, since the returned pointer
// carries no count. Growing the vector moves only the owning pointers, so signatures handed out
// earlier stay where they are.
const NativeSignatureEntry* signature(std::initializer_list<NativeSignatureEntry> entries)
{
    static auto* kept = new std::vector<std::unique_ptr<NativeSignatureEntry[]>>;
    auto list = std::make_unique<NativeSignatureEntry[]>(entries.size() + 1);
    std::copy(entries.begin(), entries.end(), list.get());
    kept->push_back(std::move(list));
    return kept->back().get();
}

// Overwrites the fields set here and keeps the rest of the caller's record, notably receiverType
// or staticOwnerType, which must be set beforehand.
void appendTypeMember(NativeMember record, std::string_view name, uint32_t flags,
    std::initializer_list<NativeSignatureEntry> types, void (*implementation)(JSContext*), int namedList)
{
    record.owner = StdlibOwner::TypeMembers;
    record.name = name;
    record.flags = flags;
    record.signature = signature(types);
    record.namedArguments = namedArgumentList(namedList);
    record.implementation = implementation;
    nativeMemberTable().append(record);
}

// Builds a list on its first request and returns the same one afterwards; numbers outside 1 to 6
// give null, meaning no named arguments. Keys have meaning only within their list: "fromIndex" is
// key 2 in list 2 but key 1 in list 5, so an implementation must ask with the key of the list it
// was registered with.
const void* namedArgumentList(int list)
{
    static const void* lists[7] = {};
    if (list < 1 || list > 6)
        return nullptr;
    if (!lists[list]) {
        const uint64_t boolWord = typeWord(BoolType);
        const uint64_t intWord = typeWord(IntType);
        const uint64_t stringWord = typeWord(StringType);
        switch (list) {
        case 1:
            lists[1] = buildNamedList({{1, "caseSensitive", boolWord}});
            break;
        case 2:
            lists[2] = buildNamedList({{2, "fromIndex", intWord}, {1, "caseSensitive", boolWord}});
            break;
        case 3:
            lists[3] = buildNamedList({{3, "comment", stringWord}, {4, "context", stringWord},
                {5, "androidId", stringWord}, {6, "quantity", intWord}});
            break;
        case 4:
            lists[4] = buildNamedList({{7, "skipEmptyStrings", boolWord}, {8, "separator", stringWord}});
            break;
        case 5:
            lists[5] = buildNamedList({{1, "fromIndex", intWord}});
            break;
        case 6:
            lists[6] = buildNamedList({{1, "relativeTo", typeWord(UrlType)}, {2, "extension", stringWord}});
            break;
        }
    }
    return lists[list];
}

int32_t intArgument(const JSContext* call, uint32_t key, int32_t fallback)
{
    const uint64_t* cell = call ? call->namedArgument(key) : nullptr;
    if (!cell)
        return fallback;
    // Copies only the first four bytes of the cell, where a 32-bit value lies on a little-endian
    // machine.
    int32_t value = 0;
    std::memcpy(&value, cell, sizeof value);
    return value;
}

bool boolArgument(const JSContext* call, uint32_t key, bool fallback)
{
    const uint64_t* cell = call ? call->namedArgument(key) : nullptr;
    if (!cell)
        return fallback;
    return *reinterpret_cast<const unsigned char*>(cell) != 0;
}

KString stringArgument(const JSContext* call, uint32_t key, const KString& fallback)
{
    const uint64_t* cell = call ? call->namedArgument(key) : nullptr;
    // A zero cell counts as absent here, whereas intArgument returns a 0 that was passed.
    if (!cell || !*cell)
        return fallback;
    return *reinterpret_cast<const KString*>(uintptr_t(*cell));
}

const KString& stringAt(const JSContext* call, uint32_t index)
{
    // Static because the function returns a reference, which must stay valid after it returns.
    static const KString empty;
    const uint64_t cell = index < call->argumentCount ? call->arguments[index] : 0;
    return cell ? *reinterpret_cast<const KString*>(uintptr_t(cell)) : empty;
}

// Absent arguments read as 0; a caller that must tell them from a real 0 checks argumentCount
// first.
int32_t intAt(const JSContext* call, uint32_t index)
{
    if (!call || !call->arguments || index >= call->argumentCount)
        return 0;
    int32_t value = 0;
    std::memcpy(&value, &call->arguments[index], sizeof value);
    return value;
}

double floatAt(const JSContext* call, uint32_t index)
{
    if (!call || !call->arguments || index >= call->argumentCount)
        return 0;
    double value = 0;
    std::memcpy(&value, &call->arguments[index], sizeof value);
    return value;
}

KString& selfString(JSContext* call)
{
    // Here self is itself the string's address, not a cell that holds it.
    return *reinterpret_cast<KString*>(call->self);
}

void returnBool(JSContext* call, bool value)
{
    if (call->result)
        *call->result = value ? 1 : 0;
}

void returnInt(JSContext* call, int32_t value)
{
    // Zero-extends: -1 is stored as 0xFFFFFFFF with the upper half clear.
    if (call->result)
        *call->result = static_cast<uint32_t>(value);
}

void returnFloat(JSContext* call, double value)
{
    if (call->result)
        std::memcpy(call->result, &value, sizeof value);
}

void returnString(JSContext* call, KString value)
{
    // Without a result cell the string is dropped and nothing is added to the pool.
    if (call->result)
        *call->result = pooledString(call, std::move(value));
}

void returnArray(JSContext* call, ArrayVoid value)
{
    if (call->result)
        *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<ArrayVoid>(std::move(value)));
}

uint64_t pooledString(JSContext* call, KString value)
{
    return reinterpret_cast<uintptr_t>(call->runtime->pool.make<KString>(std::move(value)));
}

} // namespace Ruda::VM::Stdlib
