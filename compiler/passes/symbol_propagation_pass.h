#pragma once

#include <cstdint>
#include <vector>

namespace Helium {

class Compiler;
class CompoundUnit;
struct EnvironmentEntry;

// Copies the symbols a compound cannot satisfy itself into the compounds
// that use or contain it. Constructing the pass runs it over one compound;
// added tells whether it gave that compound any new entry.
class SymbolPropagationPass {
public:
    SymbolPropagationPass(Compiler& compiler, CompoundUnit* unit, bool* added = nullptr);

    // Finds unit's entry for what entry names, else adds a copy with a slot
    // of its own (added set). Adding a non-local object or machine symbol to
    // an isolated unit, or anything while the compiler is not propagating,
    // reports an internal error; the entry is added all the same.
    static uint64_t propagateSymbol(Compiler& compiler, CompoundUnit* unit, const EnvironmentEntry& entry, bool* added);

    // When parent instantiates defined's component at instantiationSlot (an
    // offset in parent's image): every non-local entry of defined is
    // propagated into parent, and the cell at the entry's slot in defined's
    // image receives the propagated slot minus instantiationSlot, bit 0 set.
    // Nothing for an isolated unit.
    static void bindInstantiation(
        Compiler& compiler, CompoundUnit* parent, CompoundUnit* defined, uint64_t instantiationSlot);

    // A definition unit that may need nothing from outside: an attached-object
    // definition or a static component definition.
    static bool isIsolated(const CompoundUnit* unit);

    // Sweeps the pass over every unit of order until a whole sweep adds
    // nothing, then clears the compiler's propagating flag. Answers the number
    // of sweeps (also kept on the compiler); stops early when cancelled.
    static int propagateAll(Compiler& compiler, const std::vector<CompoundUnit*>& order);

private:
    void propagateFrom(CompoundUnit* source);

    Compiler& m_compiler;
    CompoundUnit* m_unit;
    bool m_added = false;
};

} // namespace Helium
