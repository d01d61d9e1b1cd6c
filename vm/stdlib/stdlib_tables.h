#pragma once

// The three registries of the standard library: named constants, native
// members (callables) and native properties. Records are plain values,
// appended and never removed or reordered, so an index compiled into an
// instruction stays valid for the life of the process. Each holder keeps a
// cached pointer to its first record, so the interpreter reaches record i
// with one load.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ruda::VM {

struct JSContext;

// Who owns a record: a namespace or (TypeMembers) a type.
enum class StdlibOwner : uint32_t {
    Math = 0,
    System = 1,
    SystemDebug = 2,
    TypeMembers = 3,
    Autotest = 4,
};

struct NativeConstant {
    StdlibOwner owner = StdlibOwner::Math;
    uint32_t ownerType = 0; // value type id owning the constant; 0 for namespaces
    std::string_view name;
    std::string_view qualifiedName;
    uint32_t valueType = 0;
    double value = 0;
};

// One (type word, argument flags) pair of a signature: the result first,
// then one per parameter, ended by two zeros.
struct NativeSignatureEntry {
    uint64_t typeWord = 0;
    uint32_t flags = 0;
};

struct NativeMember {
    static constexpr uint32_t Const = 1;
    static constexpr uint32_t Hidden = 2;
    static constexpr uint32_t NeedsOrderedElements = 4;
    static constexpr uint32_t PassesEnumType = 8;
    static constexpr uint32_t Broadcast = 16; // carried by broadcastMessage of System only

    uint32_t receiverKind = 0; // type-kind code of a receiver known by its kind only
    uint32_t receiverType = 0; // value type id of an instance member's receiver
    StdlibOwner owner = StdlibOwner::Math;
    uint32_t staticOwnerType = 0; // value type id of a static member's type
    std::string_view name;
    uint32_t flags = 0;
    const NativeSignatureEntry* signature = nullptr;
    const void* namedArguments = nullptr; // {u32 count, {u32 key, name handle, type word}...}
    void (*implementation)(JSContext* call) = nullptr;
};
static_assert(sizeof(NativeMember) == 64);

struct NativeProperty {
    static constexpr uint32_t ReceiverResultType = 1;
    static constexpr uint32_t Hidden = 2;

    uint32_t receiverKind = 0;
    uint32_t receiverType = 0;
    StdlibOwner owner = StdlibOwner::Math;
    uint32_t staticOwnerType = 0;
    std::string_view name;
    uint32_t flags = 0;
    uint64_t typeWord = 0;
    // The value in register form, from the receiver cell's address.
    uint64_t (*getter)(JSContext* call, uint64_t* receiver) = nullptr;
    // Null when read-only.
    void (*setter)(JSContext* call, uint64_t* receiver, const uint64_t* value) = nullptr;
};

// A registry holder: the cached first record, then the records.
template <class Record>
class StdlibTable {
public:
    // Appends a record and answers its index.
    uint32_t append(const Record& record);
    const Record& operator[](int32_t index) const { return m_first[index]; }
    // A record to amend after registration (a type word that a higher layer
    // knows only later); its index does not change.
    Record& recordAt(int32_t index) { return m_records[size_t(index)]; }
    const Record* first() const { return m_first; }
    uint32_t size() const { return static_cast<uint32_t>(m_records.size()); }

private:
    const Record* m_first = nullptr;
    std::vector<Record> m_records;
};

// The process-wide registries. Appending to the member or property table
// registers the new sizes with the module verifier.
StdlibTable<NativeConstant>& constantTable();
StdlibTable<NativeMember>& nativeMemberTable();
StdlibTable<NativeProperty>& propertyTable();

// Display names. memberName: the bare name for a member of a type, else the
// owner's qualified name, a full stop and the name (Math.abs).
// memberDisplayName: for a member of a type, the receiver type's, static
// owner type's or receiver kind's name before the name (String.indexOf,
// Array.sort); otherwise as memberName. The property forms do the same
// without the static owner type.
std::string memberName(const NativeMember& record);
std::string memberDisplayName(const NativeMember& record);
std::string propertyName(const NativeProperty& record);
std::string propertyDisplayName(const NativeProperty& record);
std::string_view constantQualifiedName(const NativeConstant& record);
// The qualified name of a namespace owner; empty for members of a type and
// for Autotest, which is reached only by its name under the test option.
std::string_view ownerName(StdlibOwner owner);

namespace Stdlib {
// Fills the registries with the standard library's records, appending after
// any already present; runs once, from TypeDescriptor::setUpAll before the
// value types' set-up (later calls do nothing).
void registerStdlib();
} // namespace Stdlib

} // namespace Ruda::VM
