#pragma once

#include "compiler/ast/visitor.h"
#include "compiler/codegen/codegen_unit.h"
#include "compiler/codegen/function_scan.h"
#include "compiler/components/ir_visitor.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Helium {

class Compiler;
class CompoundUnit;
struct EnvironmentEntry;
struct SourceUnit;
struct TypeReference;
namespace IR {
class NameScope;
}

// Fills one compound's environment: the outside objects, file types and
// state machines its script code and bindings name, each with a slot in the
// compound's image. Constructing the pass runs it over the compound.
class EnvironmentMapPass : public Silver::AST::Visitor, public Helium::Visitor, private Ruda::ComponentServices {
public:
    EnvironmentMapPass(Compiler& compiler, CompoundUnit* unit);
    // The pass's entry point (see compound_pass.h).
    static void run(Compiler* compiler, CompoundUnit* compound);
    ~EnvironmentMapPass() override;
    // The scans of a parsed file's bodies that the pass makes, taken from
    // the file's syntax alone so that they can be made on the thread that
    // parsed it; the pass replays them (SourceUnit::recordedScans). Made in
    // held, which must outlive every replay; null when the file has no tree.
    static const Ruda::RecordedScans* recordScans(const SourceUnit& unit, MemoryPool& held);
    EnvironmentMapPass(const EnvironmentMapPass&) = delete;
    EnvironmentMapPass& operator=(const EnvironmentMapPass&) = delete;

    // The slot of a symbol in unit's environment, the entry added when it is
    // missing. Adding a non-local symbol to an isolated unit, or any symbol
    // while the compiler is not propagating, reports an internal error; the
    // entry is added all the same.
    static uint64_t environmentSlot(Compiler& compiler, CompoundUnit* unit, IR::Object* object);
    static uint64_t environmentSlotForType(Compiler& compiler, CompoundUnit* unit, const TypeReference* type);
    static uint64_t machineSlot(Compiler& compiler, CompoundUnit* unit, CompoundUnit* machineUnit);

    // How the compiler's current compound reaches object. Without a referring
    // record (before the layout): a non-zero marker when the object lives in
    // the compound itself, else its environment slot (the symbol added).
    // With one: the reference from that record to the object's instance in
    // the compound (direct, bit 0 set), or to its environment slot (bit 0
    // clear: the slot's link leads on).
    // meta, when given, receives the meta-object a name of the object has.
    static uint64_t objectReference(
        Compiler& compiler, IR::Object* object, uint64_t referringRecord = 0, const MetaObject** meta = nullptr);

    // Looks for the unit whose state machine provides the conditional, from
    // the current compound outwards through the owning units, stopping at an
    // isolated one. A provider other than the current compound gets a machine
    // symbol there. With a referring record, reference receives the
    // self-relative reference to the provider's machine.
    static bool findConditionalProvider(
        Compiler& compiler, const KString& name, uint64_t referringRecord = 0, uint64_t* reference = nullptr);

    // After the layout: writes the slot of a local entry (an available
    // file's root instance, an object's instance, the unit's machine).
    // False when the unit has no position for it yet.
    static bool bindLocalSymbol(Compiler& compiler, const EnvironmentEntry& entry, CompoundUnit* unit);
    // Binds every local entry of unit that can be bound and removes it from
    // the list, the others keeping their order; answers how many it bound.
    static size_t bindLocalSymbols(Compiler& compiler, CompoundUnit* unit);
    // Reports an internal error about entry ("Internal error: " + its text +
    // tail) in the unit's source file, at its first root.
    static void reportEntryError(
        Compiler& compiler, CompoundUnit* unit, const EnvironmentEntry& entry, const char* tail);

    // Syntax visits.
    bool visit(Silver::AST::UiObjectDefinition* node) override;
    void endVisit(Silver::AST::UiObjectDefinition* node) override;
    bool visit(Silver::AST::UiPropertyDeclaration* node) override;
    bool visit(Silver::AST::UiFunctionDeclaration* node) override;
    bool visit(Silver::AST::UiEventHandler* node) override;
    bool visit(Silver::AST::UiScriptBinding* node) override;
    bool visit(Silver::AST::UiForEachStatement* node) override;
    bool visit(Silver::AST::UiConditionalList* node) override;
    using Silver::AST::Visitor::endVisit;
    using Silver::AST::Visitor::visit;

    // IR visits.
    bool visit(IR::Object* object) override;
    bool visit(IR::Constraint* constraint) override;
    using Helium::Visitor::endVisit;
    using Helium::Visitor::visit;

private:
    // What the identifier scan reports.
    bool resolveTypeReference(
        const Silver::AST::UiQualifiedId* name, bool elementTypesAllowed, Ruda::IR::Typed& type) override;
    void noteTypeUse(const Silver::AST::Node* node, KStringRef name) override;
    void noteNameUse(const Silver::AST::Node* node, KStringRef name) override;
    void noteDeviceStateUse(const Silver::AST::Node* node) override;
    void setObjectEnvironment(
        const Silver::AST::UiObjectDefinition* object, Ruda::IR::Environment* environment) override;
    void noteNewObject(const Silver::AST::NewObjectExpression* expression) override;
    void reserveForEachFormal(
        const Silver::AST::ForEachObjectExpression* expression, const FormalReservation& reservation) override;
    const MetaObject* commonBase(const MetaObject* a, const MetaObject* b) override;

    // A body of the unit's syntax (recorded: one recordScans made, replayed
    // when the file's scans hold it), or one apart from it.
    void scan(Silver::AST::Node* node, const std::vector<Ruda::ScanFunctions::OutsideFormal>* formals = nullptr,
        bool recorded = false);
    void noteDevice();
    void noteConstructedDefinition(IR::Object* definition);
    void mapParentObject();
    void mapStatesObjects();

    Compiler& m_compiler;
    CompoundUnit* m_unit;
    IR::Object* m_definition = nullptr;
    IR::Program* m_program = nullptr;
    IR::NameScope* m_scope = nullptr;
    std::vector<IR::NameScope*> m_scopes;
    // The unit every scan of the pass runs in, and its pool's empty mark.
    Ruda::CodegenUnit* m_scanUnit = nullptr;
    const MemoryPool::Mark* m_scanMark = nullptr;
    const Ruda::RecordedScans* m_recorded = nullptr;
    bool m_conditional = false;
    bool m_static = false;
};

} // namespace Helium
