#pragma once

#include "compiler/components/ir_visitor.h"

#include <iosfwd>
#include <memory>
#include <vector>

namespace Helium {

class Compiler;
class CompoundUnit;
class ComponentCompoundUnit;
class ElementCompoundUnit;
struct SourceUnit;
struct TypeReference;

// The type stage of the script pass: starting from a source unit it finds
// every compound unit the program needs (one per source file used, one per
// component defined inside a file, one implicit static component per type
// named as a value), creates their records, checks how definitions and
// types are used, and lists the units in dependency order: a unit comes
// after the units whose types it uses.
//
// Units are processed depth first, but on an explicit work list: a chain of
// files each using the next, or definitions nested thousands deep, never
// nest native calls.
class CompileScriptPass : public Visitor {
public:
    explicit CompileScriptPass(Compiler* compiler);
    ~CompileScriptPass() override;
    CompileScriptPass(const CompileScriptPass&) = delete;
    CompileScriptPass& operator=(const CompileScriptPass&) = delete;

    // Creates, registers and processes the file unit of source (nothing when
    // it has one), then the units it made on the way.
    void createFileUnit(SourceUnit* source);
    // Processes one unit (nothing when it was processed before).
    void processUnit(CompoundUnit* unit);

    // The units in dependency order, each once.
    const std::vector<CompoundUnit*>& order() const;

    // One line per unit: the source path, ":line:column" of the definition
    // for a definition unit, " (machine N)" when the unit owns a machine.
    static void dumpOrder(const std::vector<CompoundUnit*>& units, std::ostream& out);

private:
    // The walk of the unit being processed: each visit records what the
    // object or name asks for, and the pass acts on the records in visiting
    // order (see the .cpp).
    bool visit(IR::Object* object) override;
    bool visit(IR::PropertyDeclaration* declaration) override;
    bool visit(IR::PropertyValue* value) override;
    bool visit(IR::GroupProperty* group) override;
    bool visit(IR::EventHandler* handler) override;
    using Visitor::visit;

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Helium
