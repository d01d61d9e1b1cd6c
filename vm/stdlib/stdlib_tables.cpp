#include "vm/stdlib/stdlib_tables.h"

#include "vm/interpreter/module_verifier.h"

namespace Ruda::VM {

namespace {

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
    m_records.push_back(record);
    m_first = m_records.data();
    registerSizes();
    return static_cast<uint32_t>(m_records.size() - 1);
}

template class StdlibTable<NativeConstant>;
template class StdlibTable<NativeMember>;
template class StdlibTable<NativeProperty>;

// Created on first use: other static initialisers may append.
StdlibTable<NativeConstant>& constantTable()
{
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

namespace Stdlib {
void registerStdlib()
{
    registerSizes();
}
} // namespace Stdlib

} // namespace Ruda::VM
