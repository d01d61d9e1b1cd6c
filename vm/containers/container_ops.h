#pragma once

// The operator-table functions of typed array and dictionary slots, per value
// type (and key type): the pooled reference maker, in-place initialisation to
// the shared empty container, and release. The instantiating units fill these
// tables before main; the value types' set-up registers them.

#include "vm/interpreter/intrinsic_operators.h"

#include <cstdint>
#include <string_view>

namespace Ruda::VM {

class ArrayInterface;
class DictionaryInterface;

struct ArrayCellFunctions {
    std::string_view label; // "Array<" native type ">"
    NullaryOperator newPooledArray = nullptr;
    NullaryOperator initArrayCell = nullptr;
    NullaryOperator destroyArrayCell = nullptr;
    ArrayInterface* (*emptyInstance)() = nullptr;
};

struct DictionaryCellFunctions {
    NullaryOperator newOp = nullptr;
    NullaryOperator destroyOp = nullptr;
    NullaryOperator initOp = nullptr;
    DictionaryInterface* (*emptyInstance)() = nullptr;
};

namespace ContainerTables {
constexpr int KeyTypes = 14;
// By value-type id; null for ids without typed containers (Url uses String's).
const ArrayCellFunctions* arrayFunctions(uint32_t typeId);
const DictionaryCellFunctions* dictionaryFunctions(uint32_t valueTypeId, int keyIndex);
void setArrayFunctions(uint32_t typeId, const ArrayCellFunctions* functions);
void setDictionaryFunctions(uint32_t valueTypeId, int keyIndex, const DictionaryCellFunctions* functions);
} // namespace ContainerTables

} // namespace Ruda::VM
