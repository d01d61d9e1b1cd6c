#pragma once

#include "compiler/components/compiler.h"
#include "compiler/components/ir_visitor.h"

#include <cstdint>

namespace Helium {

class CompoundUnit;

// Gives every object of a compound that declares members, every object whose
// native type has a compile hook, and the compound's root its compiled
// meta-object record in module data: checks member names, decides where
// each member's storage lives, and assigns records, indexes and flags. The
// compiler's meta-object data of each laid-out object keeps what the later
// passes need.
class MetaObjectPass : public Visitor {
public:
    MetaObjectPass(Compiler* compiler, CompoundUnit* compound)
        : Visitor(Reach::Objects), m_compiler(compiler), m_compound(compound)
    {
    }

    // Visits every root of the compound.
    void run();
    // The pass's entry point (see compound_pass.h).
    static void run(Compiler* compiler, CompoundUnit* compound);

    // Lays out the object when it needs a meta-object; component definitions
    // are not entered (their bodies are compounds of their own).
    bool visit(IR::Object* object) override;
    using Visitor::visit;

    // Whether object gets a meta-object of its own in this compound.
    bool needsMetaObject(const IR::Object* object);
    // Builds the record and the data of object and enters the data in the
    // compiler's tables; false when no base was found (nothing is built).
    bool buildMetaObject(IR::Object* object);

    // The frozen reference of an object's finished record with bit 0 set, or
    // 0 when it has none.
    static uint64_t finishedMetaObject(Compiler* compiler, const IR::Object* object);

private:
    Compiler* m_compiler;
    CompoundUnit* m_compound;
};

} // namespace Helium
