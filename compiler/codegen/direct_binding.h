#pragma once

// Bindings selected straight from their syntax tree. A binding whose body is
// one expression of Int properties of its object, Int literals and the
// operators + - * % (or a conditional of two such values chosen by an
// ordering comparison of two more), bound to an Int or Float property, needs
// no function scan, IR, block order or peephole: its records are emitted as
// the general path would give them (the same temps, evaluation order, block
// layout, constants and final fold) into the compile's selection.
// Any other body, and any compile with debug data, listings or suggestions,
// goes the general way.

#include "compiler/codegen/ir_types.h"

#include <cstdint>

class FrozenImageWriter;
class MemoryPool;
namespace Silver::AST {
class Node;
}

namespace Ruda {

class ComponentServices;
class InstructionSelection;

// What one binding's direct selection reads.
struct DirectBindingRequest {
    ComponentServices* services = nullptr;
    Silver::AST::Node* body = nullptr;
    // Where the names' property types are decoded, as the code generator
    // decodes them.
    MemoryPool* pool = nullptr;
    IR::CompilerContext irContext;
    FrozenImageWriter* image = nullptr;
    // The declared type of the bound property.
    IR::Typed expected;
};

// Appends the binding's function to selection and returns true; false, with
// nothing appended, when the body is not of the form above or a name does
// not resolve to an Int property of the binding's object. Only names are
// asked of the services, which the general path asks again.
bool selectDirectBinding(const DirectBindingRequest& request, InstructionSelection& selection);

// Whether compiles take the direct path: Checked also compiles each binding
// it takes the general way and compares the two selections, counting those
// that differ (the equality tests run with it).
enum class DirectBindingMode {
    Off,
    On,
    Checked
};
void setDirectBindingMode(DirectBindingMode mode);
DirectBindingMode directBindingMode();

struct DirectBindingCounts {
    uint64_t taken = 0; // bindings selected directly
    uint64_t checked = 0; // of them, compared with the general path
    uint64_t differing = 0; // of those, selected differently
};
DirectBindingCounts directBindingCounts();
void resetDirectBindingCounts();
// Called by the compile driver for each binding taken, and with the
// comparison's outcome in Checked mode.
void noteDirectBinding();
void noteDirectBindingChecked(bool same);

} // namespace Ruda
