/*
 * Holds the registries of constants, members and properties, fills them family by family, and
 * turns their records into names for display. Each append refreshes the table's cached
 * first-record pointer and reports the member and property table sizes to the module verifier,
 * which uses them to check indices. Tables are created on first access, so registration may start
 * during static initialisation. The naming functions choose a prefix from the record's owner, and
 * for type members from its receiver or static owner fields.
 */
#include "vm/stdlib/stdlib_tables.h"

#include "vm/interpreter/module_verifier.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/types/type_descriptor.h"

namespace Ruda::VM {

namespace {

// Reading the sizes goes through the accessors, so this creates both tables if they do not exist
// yet. Constants are not reported.
void registerSizes()
{
    VerifierTables::setStdlibTableSizes(propertyTable().size(), nativeMemberTable().size());
}

// Registers the (empty) tables' sizes before main, so that the verifier
// checks every index from the start.
const bool s_sizesRegistered = (registerSizes(), true);

} // namespace

template <class Record>
uint32_t StdlibTable<Record>::append(const Record& record)
{
    // push_back may move the records to new storage, so the cached pointer has to be read again
    // after it. For the same reason a reference obtained from a table may dangle after the next
    // append.
    m_records.push_back(record);
    m_first = m_records.data();
    registerSizes();
    return static_cast<uint32_t>(m_records.size() - 1);
}

// append is defined only in this source file, so a table of a new record type needs its own
// instantiation here to link.
template class StdlibTable<NativeConstant>;
template class StdlibTable<NativeMember>;
template class StdlibTable<NativeProperty>;

// Created on first use: other static initialisers may append.
StdlibTable<NativeConstant>& constantTable()
{
    // The table is not deleted, so its records can still be read while other static objects are
    // destroyed at exit.
    static StdlibTable<NativeConstant>* table = new StdlibTable<NativeConstant>;
    return *table;
}

StdlibTable<NativeMember>& nativeMemberTable()
{
    static StdlibTable<NativeMember>* table = new StdlibTable<NativeMember>;
    return *table;
}

StdlibTable<NativeProperty>& propertyTable()
{
    static StdlibTable<NativeProperty>* table = new StdlibTable<NativeProperty>;
    return *table;
}

namespace {

// The owner name table: {id, parent id (3 = none), short name, qualified name}.
struct OwnerName {
    // Matches the numeric value of StdlibOwner; ownerName finds the row by it.
    uint32_t id;
    uint32_t parent;
    std::string_view shortName;
    std::string_view qualifiedName;
};
constexpr OwnerName s_ownerNames[] = {
    {0, 3, "Math", "Math"},
    {1, 3, "System", "System"},
    {2, 1, "Debug", "System.Debug"},
};

// The code generator's type-kind names, by code.
constexpr std::string_view s_kindNames[] = {"Undefined", "Value", "Enum", "Object", "Closure", "Task", "Array",
    "Dictionary", "PropRef", "Element", "Model", "Null", "NullArray", "Error", "Namespace", "Callable", "Var"};

std::string qualified(std::string_view prefix, std::string_view name)
{
    std::string out(prefix);
    out += '.';
    out += name;
    return out;
}

std::string typeName(uint32_t valueType)
{
    // The id is checked first because it indexes the descriptors; one out of range gives an empty
    // name.
    if (valueType >= uint32_t(TypeDescriptor::Count))
        return {};
    return TypeDescriptor::at(valueType).name.text;
}

template <class Record>
std::string namespacedName(const Record& record)
{
    // An owner without a row in s_ownerNames, such as Autotest, leaves the bare name.
    const std::string_view owner = ownerName(record.owner);
    return owner.empty() ? std::string(record.name) : qualified(owner, record.name);
}

template <class Record>
std::string typedName(const Record& record, uint32_t staticOwnerType)
{
    if (record.owner != StdlibOwner::TypeMembers)
        return namespacedName(record);
    // Zero means "not set" in each of these fields, and the first one set decides. A record with
    // receiver kind 7 and no types gets the prefix "Dictionary".
    if (record.receiverType)
        return qualified(typeName(record.receiverType), record.name);
    if (staticOwnerType)
        return qualified(typeName(staticOwnerType), record.name);
    if (record.receiverKind && record.receiverKind < std::size(s_kindNames))
        return qualified(s_kindNames[record.receiverKind], record.name);
    return std::string(record.name);
}

} // namespace

std::string_view ownerName(StdlibOwner owner)
{
    for (const OwnerName& row : s_ownerNames) {
        if (row.id == uint32_t(owner))
            return row.qualifiedName;
    }
    return {};
}

std::string memberName(const NativeMember& record)
{
    return record.owner == StdlibOwner::TypeMembers ? std::string(record.name) : namespacedName(record);
}

std::string memberDisplayName(const NativeMember& record)
{
    return typedName(record, record.staticOwnerType);
}

std::string propertyName(const NativeProperty& record)
{
    return record.owner == StdlibOwner::TypeMembers ? std::string(record.name) : namespacedName(record);
}

std::string propertyDisplayName(const NativeProperty& record)
{
    return typedName(record, 0);
}

std::string_view constantQualifiedName(const NativeConstant& record)
{
    return record.qualifiedName;
}

namespace Stdlib {
// The families in their registry order. Rows whose code does not exist are
// left out (docs/decisions/vm.md, "Standard library"); the rest keep their
// relative order.
void registerStdlib()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the families run, so a call made from within one of them returns at once instead
    // of appending everything twice.
    registered = true;
    // The order of these calls fixes the indices: moving a family shifts the records of the
    // families after it in the same table.
    registerNumberConstants();
    registerArrayMembers();
    registerDictionaryMembers();
    registerEnumMembers();
    registerStringMembers();
    registerStringStaticMembers();
    registerUrlMembers();
    registerIntMembers();
    registerIntRandom();
    registerUIntMembers();
    registerFloatMembers();
    registerFloatRandom();
    registerSystemMembers();
    registerAutotestMembers();
    registerTaskMembers();
    registerMathMembers();
    registerStringProperties();
    registerTaskProperties();
    registerSystemProperties();
    registerUrlProperties();
    registerArrayProperties();
    registerDictionaryProperties();
    registerSizes();
}
} // namespace Stdlib

} // namespace Ruda::VM
