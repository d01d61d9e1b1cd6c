/*
 * Holds lookup tables from a type id, plus a key index for dictionaries, to the functions that
 * handle such container slots. Each setter stores one pointer and ignores ids outside the table;
 * each lookup answers null for such ids and for rows nobody filled. The tables keep the pointers
 * as given, so the pointed-to records must outlive them.
 */
#include "vm/containers/container_ops.h"

#include "core/log/value_type.h"

namespace Ruda::VM::ContainerTables {

namespace {
constexpr uint32_t TypeIds = ValueTypeCount;
// Constant-initialised: the instantiating units fill them from their static
// initialisers, in whatever order those run.
constinit const ArrayCellFunctions* g_arrays[TypeIds] = {};
constinit const CellDispatchers* g_cells[TypeIds] = {};
constinit const DictionaryCellFunctions* g_dictionaries[TypeIds][KeyTypes] = {};

// Runs the enter functions during this unit's dynamic initialisation, after the tables above are
// already zeroed.
const bool g_entered = [] {
    enterArrays();
    enterValueCells();
    enterDictionariesBoolInt();
    enterDictionariesDatetimeDate();
    enterDictionariesDoubleString();
    enterDictionariesTimezoneColor();
    enterDictionariesUintFloat();
    enterDictionariesUrlObject();
    enterDictionariesVectorId();
    return true;
}();
} // namespace

const ArrayCellFunctions* arrayFunctions(uint32_t typeId)
{
    // Only lookups redirect Url; the setter stores under the id it is given, so the row that
    // counts is String's.
    if (typeId == idOf(ValueType::Url))
        typeId = idOf(ValueType::String); // Url values are Strings in containers
    return typeId < TypeIds ? g_arrays[typeId] : nullptr;
}

const DictionaryCellFunctions* dictionaryFunctions(uint32_t valueTypeId, int keyIndex)
{
    if (valueTypeId == idOf(ValueType::Url))
        valueTypeId = idOf(ValueType::String);
    // keyIndex is signed, so both ends need checking before it indexes the row.
    if (valueTypeId >= TypeIds || keyIndex < 0 || keyIndex >= KeyTypes)
        return nullptr;
    return g_dictionaries[valueTypeId][keyIndex];
}

const CellDispatchers* cellDispatchers(uint32_t typeId)
{
    return typeId < TypeIds ? g_cells[typeId] : nullptr;
}

void setCellDispatchers(uint32_t typeId, const CellDispatchers* dispatchers)
{
    if (typeId < TypeIds)
        g_cells[typeId] = dispatchers;
}

void setArrayFunctions(uint32_t typeId, const ArrayCellFunctions* functions)
{
    if (typeId < TypeIds)
        g_arrays[typeId] = functions;
}

void setDictionaryFunctions(uint32_t valueTypeId, int keyIndex, const DictionaryCellFunctions* functions)
{
    if (valueTypeId < TypeIds && keyIndex >= 0 && keyIndex < KeyTypes)
        g_dictionaries[valueTypeId][keyIndex] = functions;
}

} // namespace Ruda::VM::ContainerTables
