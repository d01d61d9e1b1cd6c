#pragma once

#include "compiler/codegen/compile_driver.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_visitor.h"

#include <cstdint>

namespace Silver::AST {
class Node;
}

namespace Helium {

class CompoundUnit;

// Runs after the object layout of a compound: fills the alias storage of
// each compiled instance and compiles the static initialisers and member
// functions of each meta-object through the code generator, moving its
// diagnostics to the error list of the declaration's source unit.
class MetaObjectResolvePass : public Visitor {
public:
    MetaObjectResolvePass(Compiler* compiler, CompoundUnit* compound);
    virtual ~MetaObjectResolvePass() = default;

    // Runs the pass over the root objects of compound.
    static void run(Compiler* compiler, CompoundUnit* compound);

    bool visit(IR::Object* object) override;
    using Visitor::visit;

protected:
    // The code generator's entries. A static initialiser of the member at
    // memberIndex of the meta-object (an image offset with tag bit 0)
    // answers its function cell's image offset, 0 on failure; a member
    // function is compiled into its cell for the owner instance (0 for a
    // static function).
    virtual uint64_t compileInitialiser(Ruda::CompileContext& context, uint64_t metaObject, uint32_t memberIndex,
        Silver::AST::Node* initialiser, ErrorList& errors);
    virtual bool compileFunction(Ruda::CompileContext& context, uint64_t cell, uint64_t owner, uint64_t metaObject,
        Silver::AST::Node* function, ErrorList& errors);

private:
    void writeAliases(IR::Object* object, Compiler::MetaObjectData* data, uint64_t instance);

    Compiler* m_compiler;
    CompoundUnit* m_compound;
    Ruda::CompileContext m_context;
};

} // namespace Helium
