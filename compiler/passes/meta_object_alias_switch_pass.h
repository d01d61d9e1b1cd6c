#pragma once

#include "compiler/components/ir_visitor.h"

namespace Helium {

class Compiler;
class CompoundUnit;

// Switches the alias members of compiled meta-objects on or off: flag 0x4000
// of an alias's record in the module data is cleared (on) or set (off).
// Aliases are on while environments are mapped and symbols propagated, off
// while objects are laid out and frozen, and on in the finished module.
class MetaObjectAliasSwitchPass : public Visitor {
public:
    MetaObjectAliasSwitchPass(Compiler* compiler, bool enable)
        : Visitor(Reach::Objects), m_compiler(compiler), m_enable(enable)
    {
    }

    // Runs the pass over the root objects of compound.
    static void run(Compiler* compiler, CompoundUnit* compound, bool enable);

    bool visit(IR::Object* object) override;
    using Visitor::visit;

private:
    Compiler* m_compiler;
    bool m_enable;
};

// Clears the off flag of every alias member.
class MetaObjectAliasEnablePass final : public MetaObjectAliasSwitchPass {
public:
    explicit MetaObjectAliasEnablePass(Compiler* compiler) : MetaObjectAliasSwitchPass(compiler, true) { }
    static void run(Compiler* compiler, CompoundUnit* compound)
    {
        MetaObjectAliasSwitchPass::run(compiler, compound, true);
    }
};

// Sets the off flag of every alias member.
class MetaObjectAliasDisablePass final : public MetaObjectAliasSwitchPass {
public:
    explicit MetaObjectAliasDisablePass(Compiler* compiler) : MetaObjectAliasSwitchPass(compiler, false) { }
    static void run(Compiler* compiler, CompoundUnit* compound)
    {
        MetaObjectAliasSwitchPass::run(compiler, compound, false);
    }
};

} // namespace Helium
