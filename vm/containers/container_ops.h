#pragma once

// The operator-table functions of typed array and dictionary slots, per value
// type (and key type): the pooled reference maker, in-place initialisation to
// the shared empty container, and release. The instantiating units fill these
// tables before main; the value types' set-up registers them.

#include "vm/interpreter/intrinsic_operators.h"

#include <cstdint>
#include <string_view>

class Object;
struct MemberReference;

namespace Ruda::VM {

class ArrayInterface;
struct ElementTag;
class DictionaryInterface;

struct ArrayCellFunctions {
    std::string_view label; // "Array<" native type ">"
    NullaryOperator newPooledArray = nullptr;
    NullaryOperator initArrayCell = nullptr;
    NullaryOperator destroyArrayCell = nullptr;
    ArrayInterface* (*emptyInstance)() = nullptr;
    // The list cell's dispatcher (null for types without property storage).
    void* (*listDispatch)(uint32_t, Object*, const MemberReference*, void*) = nullptr;
    // The tag of the native element type.
    const ElementTag* elementTag = nullptr;
};

struct DictionaryCellFunctions {
    NullaryOperator newOp = nullptr;
    NullaryOperator destroyOp = nullptr;
    NullaryOperator initOp = nullptr;
    DictionaryInterface* (*emptyInstance)() = nullptr;
};

// Full, item and compact cell dispatchers of a boxed value type.
struct CellDispatchers {
    void* (*full)(uint32_t, Object*, const MemberReference*, void*) = nullptr;
    void* (*item)(uint32_t, Object*, const MemberReference*, void*) = nullptr;
    void* (*compact)(uint32_t, Object*, const MemberReference*, void*) = nullptr;
};

namespace ContainerTables {
constexpr int KeyTypes = 14;
// By value-type id; null for ids without typed containers (Url uses String's).
const ArrayCellFunctions* arrayFunctions(uint32_t typeId);
const DictionaryCellFunctions* dictionaryFunctions(uint32_t valueTypeId, int keyIndex);
void setArrayFunctions(uint32_t typeId, const ArrayCellFunctions* functions);
void setDictionaryFunctions(uint32_t valueTypeId, int keyIndex, const DictionaryCellFunctions* functions);
// The instantiating units' entries, called once before main by the tables
// (so that every unit is linked and its shared empty instances built).
void enterArrays();
// Whether a container's elements, keys or values of the tag may be read or
// written by code that names their type by its default operation (0: a
// number, Bool or colour held in the cell itself). A null tag (the null array) fits any; a default
// that makes no container element fits none. Once the value types are set up.
bool elementsFit(const ElementTag* tag, uint32_t defaultOp);
void enterValueCells();
const CellDispatchers* cellDispatchers(uint32_t typeId);
void setCellDispatchers(uint32_t typeId, const CellDispatchers* dispatchers);
void enterDictionariesBoolInt();
void enterDictionariesDatetimeDate();
void enterDictionariesDoubleString();
void enterDictionariesTimezoneColor();
void enterDictionariesUintFloat();
void enterDictionariesUrlObject();
void enterDictionariesVectorId();
} // namespace ContainerTables

} // namespace Ruda::VM
