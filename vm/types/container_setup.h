#pragma once

#include <cstdint>

namespace Ruda::VM {

struct TypeDescriptor;

// The container stage of a value type's set-up: the operators of Array<T>
// slots (pooled reference, in-place initialisation to the shared empty array,
// release), the type's dictionary operation table, the value operations of the
// Array and Dictionary types themselves, and the marking routines of the
// markable types.
void setUpContainers(TypeDescriptor* self);

struct JSContext;

// The intrinsic unary entries of containers: "(json)" of an array (26), "="
// of arrays (32) and of dictionaries (33). Operand and out cells hold the
// references' addresses.
void arrayToJsonOperator(JSContext* js, uint64_t* out, const uint64_t* operand);
void arrayAssignOperator(JSContext* js, uint64_t* out, const uint64_t* operand);
void dictionaryAssignOperator(JSContext* js, uint64_t* out, const uint64_t* operand);
constexpr uint32_t ArrayAssignOperator = 32;
constexpr uint32_t DictionaryAssignOperator = 33;

// One entry of a value type's dictionary operation table (per key index).
struct DictionaryPoolOps {
    uint32_t newOp;
    uint32_t destroyOp;
    uint32_t assignOp;
    uint32_t initOp;
};

} // namespace Ruda::VM
