#pragma once

#include "compiler/components/ir_visitor.h"

#include <cstddef>
#include <cstdint>

class ContextImageWriter;

namespace Helium {

class Compiler;
class CompoundUnit;

// Gives each compiled instance of a compound its compile-time hook: the
// instance's Object::precompile, called with a FreezeObjectPass::Context. A
// class that finishes its instance at compile time (data laid out from the
// IR object into the module image) does it there; the others keep the empty
// default.
class FreezeObjectPass : public Visitor {
public:
    // What precompile receives.
    struct Context {
        uint64_t instance = 0; // the instance's frozen pointer in the compound's instance image
        Compiler* compiler = nullptr;
        IR::Object* object = nullptr;
    };

    FreezeObjectPass(Compiler* compiler, CompoundUnit* compound)
        : Visitor(Reach::Objects), m_compiler(compiler), m_compound(compound)
    {
    }

    // Runs over the compound's root objects, its inline components and, for
    // a file whose states companion declares objects, those objects.
    static void run(Compiler* compiler, CompoundUnit* compound);

    bool visit(IR::Object* object) override;
    using Visitor::visit;

private:
    void noteNewModuleOffsets(ContextImageWriter* image, uint64_t at, size_t moduleBefore);

    Compiler* m_compiler;
    CompoundUnit* m_compound;
};

} // namespace Helium
