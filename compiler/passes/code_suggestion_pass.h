#pragma once

#include "compiler/components/code_suggestion.h"
#include "compiler/components/ir_visitor.h"

namespace Helium {

class Compiler;
class CompoundUnit;
class PropertyValue;

// Gives every object of a compound of the edited file its record, so that
// names and "this" resolve in suggestion mode as in a full compile. The
// ordinary object layout does this (an object of a type that cannot be made
// gets a plain Object marked as a placeholder, which no value store writes
// into); constructing the pass runs it.
class CodeSuggestionLayoutPass {
public:
    CodeSuggestionLayoutPass(CompoundUnit* compound, Compiler* compiler);
    // The pass's entry point (see compound_pass.h).
    static void run(Compiler* compiler, CompoundUnit* compound);
};

// Finds the pieces of script of a compound that hold the cursor (or, in
// symbol-information mode, the symbol span) and compiles each through the
// code generator, which makes the proposals and symbol reports. Also reports
// the property a binding names and the objects that constraints name.
// Constructing the pass runs it; the compilations' diagnostics are dropped
// (handlers report as they do in a full compile).
class CodeSuggestionPass : public Visitor {
public:
    CodeSuggestionPass(CompoundUnit* compound, Compiler* compiler);
    // The pass's entry point (see compound_pass.h).
    static void run(Compiler* compiler, CompoundUnit* compound);

    // The span covers the cursor, or with options 0x4 and 0x8 the symbol span.
    bool atPosition(const TextSpan& span) const;

    bool visit(IR::Object* object) override;
    using Visitor::visit;

private:
    void compileFunctionsAtPosition(IR::Object* object, uint64_t instance);
    // The initial values of the object's static properties that hold the position.
    void compileStaticInitialisersAtPosition(IR::Object* object);
    // The separately parsed piece of script the editor asks about (a
    // transition condition being edited), compiled as a condition of the
    // compound's root when the target names this compound.
    void compileCompletionTarget();
    void bindingStep(IR::Object* object, uint64_t instance, IR::PropertyValue* assignment, IR::Value* value);
    void reportBindingName(IR::Object* object, uint64_t instance, IR::PropertyValue* assignment);
    void handlerStep(uint64_t instance, IR::EventHandler* handler);
    void reportConstraintObject(IR::Object* object, const IR::Constraint* constraint);
    // The compound's own top-level handlers that hold the position.
    void compileUnitHandlers();

    Compiler* m_compiler;
    CompoundUnit* m_compound;
    TextSpan m_position;
};

} // namespace Helium
