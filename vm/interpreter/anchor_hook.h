#pragma once

// What the interpreter's LoadAnchor asks of the item layer, which sits above
// the VM and registers the evaluation when it starts: the value of a
// compiled anchor record for an item, with the reads it makes recorded as
// dependencies of the binding under evaluation.

#include <cstdint>

class Context;
class Object;
struct BindingInstance;

namespace Ruda::VM {

// The size of an anchor record in module data.
constexpr uint64_t AnchorRecordBytes = 64;

// spec: the 64-byte record; self: the running function's scope object (not
// necessarily an item); axis and value kind: the instruction's two bytes;
// binding and context: the binding collecting dependencies (or null) and its
// evaluation's context.
using AnchorEvaluator = double (*)(
    const void* spec, Object* self, uint8_t axis, uint8_t valueKind, BindingInstance* binding, Context* context);

void setAnchorEvaluator(AnchorEvaluator evaluator);
// The registered evaluation, or null (LoadAnchor then answers 0).
AnchorEvaluator anchorEvaluator();

} // namespace Ruda::VM
