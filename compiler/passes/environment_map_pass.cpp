#include "compiler/passes/environment_map_pass.h"

#include "compiler/ast/ast.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/passes/symbol_propagation_pass.h"
#include "compiler/states/state_machine_compiler.h"
#include "vm/object/memory_pool.h"

#include <algorithm>
#include <memory>

namespace Helium {

using namespace Silver::AST;

namespace {

// The modifier of static members, made once rather than for each member.
const KString& staticModifier()
{
    static const KString text("static");
    return text;
}

// Adds entry (its symbol already known to be missing) with a new slot.
uint64_t addEntry(Compiler& compiler, CompoundUnit* unit, EnvironmentEntry entry, bool checkIsolated)
{
    entry.slot = compiler.allocateEnvironmentSlot(unit);
    entry.local = compiler.isLocalEntry(entry, unit);
    if (checkIsolated && !entry.local && SymbolPropagationPass::isIsolated(unit))
        EnvironmentMapPass::reportEntryError(compiler, unit, entry, " added to an isolated compound");
    if (!compiler.isPropagating())
        EnvironmentMapPass::reportEntryError(compiler, unit, entry, " added after environment mapping");
    Compiler::appendEnvironmentEntry(unit, entry);
    return entry.slot;
}

// The root record of a written type name: the file type it starts with.
const TypeReference* rootOf(const TypeReference* reference)
{
    while (reference && reference->parent)
        reference = reference->parent;
    return reference;
}

bool isComponentFileType(Compiler& compiler, const TypeReference* reference)
{
    return reference && compiler.typeRecord(reference).kind == TypeRecord::Component;
}

// Whether an id lookup from scope outwards can find anything: most objects
// are named by no id in any scope around them, and a name used there then
// needs no lookup.
bool idsAround(const IR::NameScope* scope)
{
    for (; scope; scope = scope->parent) {
        if (scope->objectIds.count() != 0)
            return true;
    }
    return false;
}

uint64_t selfRelative(uint64_t target, uint64_t from)
{
    return (target - from) | 1;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif

// The scans' pool: the passes run one after another on the compiling
// thread, so one pool per thread keeps its blocks from one compound to the
// next instead of taking them from the heap for each. A sanitized build
// gives each pass a pool of its own, freed at its end, so that a record
// read after its scan is seen.
MemoryPool& scanPoolFor(std::unique_ptr<MemoryPool>& own)
{
    static thread_local MemoryPool pool;
    if (!SanitizedBuild)
        return pool;
    own = std::make_unique<MemoryPool>();
    return *own;
}

// A handler's parameters, the formals of its body and target.
std::vector<Ruda::ScanFunctions::OutsideFormal> handlerFormals(const UiEventHandler* node)
{
    std::vector<Ruda::ScanFunctions::OutsideFormal> formals;
    for (IdentifierList* parameter = node->parameters; parameter; parameter = parameter->next)
        formals.push_back({parameter->name, parameter});
    return formals;
}

// Records the scan of each body the pass's syntax visits scan, anywhere in
// a file's syntax. The passes of nested compounds (component definitions, a
// `new` object or a for-each body inside code) scan the bodies inside them:
// the walk goes on in each object definition a scan met.
class ScanRecorder : public Silver::AST::Visitor {
public:
    ScanRecorder(Ruda::RecordedScans& scans, MemoryPool& scratch, const KString& path)
        : m_scans(scans), m_scratch(scratch), m_path(path)
    {
    }

    bool visit(UiPropertyDeclaration* node) override
    {
        record(node->statement);
        if (node->binding)
            node->binding->accept(this);
        return false;
    }
    bool visit(UiFunctionDeclaration* node) override
    {
        record(node->functionDeclaration);
        return false;
    }
    bool visit(UiEventHandler* node) override
    {
        const std::vector<Ruda::ScanFunctions::OutsideFormal> formals = handlerFormals(node);
        record(node->body, formals);
        if (node->targetExpression)
            record(node->targetExpression, formals);
        return false;
    }
    bool visit(UiScriptBinding* node) override
    {
        record(node->statement);
        return false;
    }
    bool visit(UiForEachStatement* node) override
    {
        record(node->expression);
        return false;
    }
    bool visit(UiConditionalList*) override { return false; }
    using Silver::AST::Visitor::visit;

private:
    void record(Node* body, const std::vector<Ruda::ScanFunctions::OutsideFormal>& formals = {})
    {
        if (!body)
            return;
        std::vector<const UiObjectDefinition*> nested;
        m_scans.record(body, formals, m_scratch, m_path, nested);
        // The tree is the unit's: the walk only reads it.
        for (const UiObjectDefinition* object : nested)
            const_cast<UiObjectDefinition*>(object)->accept(this);
    }

    Ruda::RecordedScans& m_scans;
    MemoryPool& m_scratch;
    const KString& m_path;
};

} // namespace

const Ruda::RecordedScans* EnvironmentMapPass::recordScans(const SourceUnit& unit, MemoryPool& held)
{
    if (!unit.program || !unit.program->node)
        return nullptr;
    auto* scans = held.make<Ruda::RecordedScans>();
    std::unique_ptr<MemoryPool> ownPool;
    ScanRecorder recorder(*scans, scanPoolFor(ownPool), unit.path);
    unit.program->node->accept(&recorder);
    scans->finish(&held);
    return scans;
}

void EnvironmentMapPass::run(Compiler* compiler, CompoundUnit* compound)
{
    EnvironmentMapPass pass(*compiler, compound);
}

EnvironmentMapPass::EnvironmentMapPass(Compiler& compiler, CompoundUnit* unit) : m_compiler(compiler), m_unit(unit)
{
    if (!unit)
        return;
    CompoundUnit* const saved = compiler.currentCompound();
    compiler.setCurrentCompound(unit);
    // Every scan's records are dropped once the scan has reported its
    // names: one unit and one pool serve all of them, the pool rewound to
    // empty after each scan, and the names refer to the tree's text.
    std::unique_ptr<MemoryPool> ownPool;
    MemoryPool& scanPool = scanPoolFor(ownPool);
    // A mark inside a block: the rewinds keep that block current.
    scanPool.ensureBlock();
    const MemoryPool::Mark empty = scanPool.mark();
    Ruda::CodegenUnit scanUnit;
    scanUnit.compiler = &compiler;
    scanUnit.pool = &scanPool;
    scanUnit.reportsOnly = true;
    scanUnit.sourcePath = unit->source ? unit->source->path : KString();
    scanUnit.options = compiler.options();
    scanUnit.services = this;
    m_scanUnit = &scanUnit;
    m_scanMark = &empty;
    m_program = unit->source ? unit->source->program : nullptr;
    m_recorded = unit->source ? unit->source->recordedScans.load(std::memory_order_acquire) : nullptr;
    if (!m_recorded && unit->source) {
        // Made late on a worker, or soon: taken when there, else not started
        // any more (this pass scans the bodies itself).
        if (CompilerCache* cache = compiler.activeCache()) {
            cache->claimLateFinish(unit->source);
            m_recorded = unit->source->recordedScans.load(std::memory_order_acquire);
        }
    }
    if (ComponentCompoundUnit* component = unit->asComponent())
        m_definition = component->definition;

    // 1-2: the syntax of the unit: a definition's own node, or a file's
    // whole tree after a symbol for every file type it names.
    m_conditional = false;
    if (m_definition) {
        m_scope = m_definition->enclosing ? m_definition->enclosing->nameScope() : nullptr;
        if (m_definition->node)
            m_definition->node->accept(this);
    } else if (m_program) {
        if (unit->source) {
            unit->source->typeReferences.forEach([&](const KString&, TypeReference* reference) {
                if (isComponentFileType(compiler, reference))
                    environmentSlotForType(compiler, unit, reference);
            });
        }
        m_scope = m_program->rootScope;
        if (m_program->node)
            m_program->node->accept(this);
    }

    // 3: the trigger and condition code of the compound's state machine.
    if (unit->stateMachine != -1 && unit->source) {
        if (const Vador::MachineCompiler* machines = compiler.unitRecord(unit->source).machine) {
            machines->scanScripts(unit, [this](Node* program, IdentifierList* receivers) {
                std::vector<Ruda::ScanFunctions::OutsideFormal> formals;
                for (IdentifierList* receiver = receivers; receiver; receiver = receiver->next) {
                    formals.push_back({receiver->name, receiver});
                    if (receiver->next == receivers)
                        break;
                }
                scan(program, &formals);
            });
        }
    }

    // 4: the syntax of a type-name request made in this unit.
    if (Node* request = compiler.typeNameRequestNode()) {
        if (unit->source && unit->source == compiler.mainUnit() && unit->name == compiler.typeNameRequestText())
            scan(request);
    }

    // 5: a named definition reaches the object it is defined in, and the
    // object its roots' constraints anchor to: the IR walk reads nothing
    // else, so a unit that is no definition is not walked.
    if (m_definition) {
        mapParentObject();
        for (IR::Object* root : unit->roots)
            root->accept(this);
    }

    // 6: a device conditional makes the objects of the file's states
    // available.
    if (m_conditional && m_definition)
        mapStatesObjects();

    m_scanUnit = nullptr;
    m_scanMark = nullptr;
    scanPool.rewindTo(empty);
    compiler.setCurrentCompound(saved);
}

EnvironmentMapPass::~EnvironmentMapPass() = default;

uint64_t EnvironmentMapPass::environmentSlot(Compiler& compiler, CompoundUnit* unit, IR::Object* object)
{
    if (const uint64_t slot = Compiler::environmentSlotOf(unit, object))
        return slot;
    EnvironmentEntry entry;
    entry.object = object;
    return addEntry(compiler, unit, entry, true);
}

uint64_t EnvironmentMapPass::environmentSlotForType(Compiler& compiler, CompoundUnit* unit, const TypeReference* type)
{
    const TypeRecord* record = &compiler.typeRecord(type);
    if (const uint64_t slot = Compiler::environmentSlotOf(unit, record))
        return slot;
    EnvironmentEntry entry;
    entry.type = record;
    return addEntry(compiler, unit, entry, false);
}

uint64_t EnvironmentMapPass::machineSlot(Compiler& compiler, CompoundUnit* unit, CompoundUnit* machineUnit)
{
    if (const uint64_t slot = Compiler::environmentSlotOf(unit, machineUnit))
        return slot;
    EnvironmentEntry entry;
    entry.machine = machineUnit;
    return addEntry(compiler, unit, entry, true);
}

uint64_t EnvironmentMapPass::objectReference(
    Compiler& compiler, IR::Object* object, uint64_t referringRecord, const MetaObject** meta)
{
    if (meta)
        *meta = object ? MetaObjectTypePass::objectMetaObject(compiler, object) : nullptr;
    CompoundUnit* unit = compiler.currentCompound();
    if (!unit || !object)
        return 0;
    if (referringRecord) {
        auto instance = unit->objectSlots.find(uint64_t(reinterpret_cast<uintptr_t>(object)));
        if (instance != unit->objectSlots.end())
            return selfRelative(instance->second, referringRecord);
        // Bit 0 clear: the word reaches the slot, whose link leads on.
        return environmentSlot(compiler, unit, object) - referringRecord;
    }
    EnvironmentEntry probe;
    probe.object = object;
    if (compiler.isLocalEntry(probe, unit)) {
        // The marker of an object of the unit itself: its scope, or the
        // object when it opens none.
        const IR::NameScope* scope = object->nameScope();
        return scope ? uint64_t(reinterpret_cast<uintptr_t>(scope)) : uint64_t(reinterpret_cast<uintptr_t>(object));
    }
    return environmentSlot(compiler, unit, object);
}

bool EnvironmentMapPass::findConditionalProvider(
    Compiler& compiler, const KString& name, uint64_t referringRecord, uint64_t* reference)
{
    (void)name; // every compiled machine answers the device and state tests
    CompoundUnit* const current = compiler.currentCompound();
    for (CompoundUnit* unit = current; unit;) {
        if (unit->stateMachine >= 0) {
            uint64_t target = unit->stateMachineSlot;
            if (unit != current)
                target = machineSlot(compiler, current, unit);
            if (reference && referringRecord)
                *reference = selfRelative(target, referringRecord);
            return true;
        }
        if (SymbolPropagationPass::isIsolated(unit))
            break;
        ComponentCompoundUnit* component = unit->asComponent();
        unit = component ? component->outer : nullptr;
    }
    return false;
}

bool EnvironmentMapPass::bindLocalSymbol(Compiler& compiler, const EnvironmentEntry& entry, CompoundUnit* unit)
{
    (void)compiler;
    if (!entry.local || !entry.slot)
        return false;
    uint64_t target = 0;
    if (entry.type) {
        const IR::Object* root = unit->roots.empty() ? nullptr : unit->roots.front();
        auto found = unit->objectSlots.find(uint64_t(reinterpret_cast<uintptr_t>(root)));
        target = found == unit->objectSlots.end() ? 0 : found->second;
    } else if (entry.object) {
        auto found = unit->objectSlots.find(uint64_t(reinterpret_cast<uintptr_t>(entry.object)));
        target = found == unit->objectSlots.end() ? 0 : found->second;
    } else if (entry.machine == unit) {
        target = unit->stateMachineSlot;
    }
    if (!target)
        return false;
    // The last link of a chain: the plain offset to the target (a link with
    // bit 0 set would hop to the context's creator instead).
    unit->writeInstanceWord(entry.slot, target - entry.slot);
    return true;
}

size_t EnvironmentMapPass::bindLocalSymbols(Compiler& compiler, CompoundUnit* unit)
{
    const size_t before = unit->environment.size();
    Compiler::removeEnvironmentEntries(
        unit, [&](const EnvironmentEntry& entry) { return bindLocalSymbol(compiler, entry, unit); });
    return before - unit->environment.size();
}

// ---- Syntax visits ----

bool EnvironmentMapPass::visit(UiObjectDefinition* node)
{
    IR::Object* object = m_program ? m_program->objectForDefinition(node) : nullptr;
    // A definition nested in this unit is a unit of its own, mapped by its
    // own pass.
    if (object && object->isComponentDefinition() && object != m_definition) {
        m_scopes.push_back(nullptr);
        return false;
    }
    m_scopes.push_back(m_scope);
    if (object && object->scope)
        m_scope = object->scope;
    return true;
}

void EnvironmentMapPass::endVisit(UiObjectDefinition*)
{
    if (m_scopes.empty())
        return;
    if (IR::NameScope* saved = m_scopes.back())
        m_scope = saved;
    m_scopes.pop_back();
}

bool EnvironmentMapPass::visit(UiPropertyDeclaration* node)
{
    m_static = node->findModifier(staticModifier()) != nullptr;
    scan(node->statement, nullptr, true);
    m_static = false;
    if (node->binding)
        node->binding->accept(this);
    return false;
}

bool EnvironmentMapPass::visit(UiFunctionDeclaration* node)
{
    m_static = node->findModifier(staticModifier()) != nullptr;
    if (node->functionDeclaration)
        scan(node->functionDeclaration, nullptr, true);
    m_static = false;
    return false;
}

bool EnvironmentMapPass::visit(UiEventHandler* node)
{
    const std::vector<Ruda::ScanFunctions::OutsideFormal> formals = handlerFormals(node);
    scan(node->body, &formals, true);
    if (node->targetExpression)
        scan(node->targetExpression, &formals, true);
    return false;
}

bool EnvironmentMapPass::visit(UiScriptBinding* node)
{
    if (node->conditions)
        node->conditions->accept(this);
    scan(node->statement, nullptr, true);
    return false;
}

bool EnvironmentMapPass::visit(UiForEachStatement* node)
{
    scan(node->expression, nullptr, true);
    return false;
}

bool EnvironmentMapPass::visit(UiConditionalList* node)
{
    for (UiConditionalList* condition = node; condition; condition = condition->next) {
        if (condition->name == "device")
            noteDevice();
    }
    return false;
}

// ---- IR visits ----

bool EnvironmentMapPass::visit(IR::Object* object)
{
    return !object->isComponentDefinition();
}

bool EnvironmentMapPass::visit(IR::Constraint* constraint)
{
    // A constraint of a definition's root anchored to "parent", or to no
    // target, reaches the object the definition is made in.
    if (!m_definition || !constraint->node || !constraint->node->expression)
        return false;
    bool ownRoot = false;
    for (IR::Object* root : m_unit->roots)
        ownRoot = ownRoot || root == constraint->owner;
    if (!ownRoot)
        return false;
    const ConstraintRightHandSide* value = constraint->node->expression->value;
    const UiQualifiedId* target = value ? value->reference : nullptr;
    if (!target || target->name == "parent") {
        IR::Object* parent = m_definition->enclosing;
        if (parent && !parent->isComponentDefinition())
            objectReference(m_compiler, parent);
    }
    return false;
}

// ---- The identifier scan's reports ----

bool EnvironmentMapPass::resolveTypeReference(const UiQualifiedId*, bool, Ruda::IR::Typed&)
{
    return false;
}

void EnvironmentMapPass::noteTypeUse(const Node* node, KStringRef name)
{
    const TypeReference* reference = rootOf(m_program ? m_program->typeForNode(node) : nullptr);
    if (isComponentFileType(m_compiler, reference)) {
        environmentSlotForType(m_compiler, m_unit, reference);
        return;
    }
    // `new Name(...)` of an element definition: code reaches its component
    // record in the compound that holds it.
    if (node && node->kind == Node::Kind_IdentifierExpression && m_scope)
        noteConstructedDefinition(m_scope->findElement(name.toString(), IR::NameScope::Mode::Outward));
}

void EnvironmentMapPass::noteNameUse(const Node*, KStringRef name)
{
    // Static code runs without an instance: it reaches no object.
    if (m_static)
        return;
    // The name is only looked up: read in place.
    IR::Object* object = idsAround(m_scope) ? IR::findObjectById(m_scope, KString::fromRawData(name), 2) : nullptr;
    if (object) {
        objectReference(m_compiler, object);
        return;
    }
    // A member of an enclosing compound (the loop variable of a for-each
    // whose delegate holds this one) is read through that compound's root.
    ComponentCompoundUnit* component = m_unit->asComponent();
    if (!component || SymbolPropagationPass::isIsolated(m_unit))
        return;
    for (CompoundUnit* unit = component->outer; unit;) {
        ComponentCompoundUnit* enclosing = unit->asComponent();
        if (!enclosing)
            return;
        const bool member = std::any_of(enclosing->members.begin(), enclosing->members.end(),
                                [&](const ComponentCompoundUnit::Member& m) { return m.name == name; }) ||
            std::any_of(enclosing->formalReservations.begin(), enclosing->formalReservations.end(),
                [&](const Ruda::ComponentServices::FormalReservation& f) { return f.name == name; });
        if (member) {
            if (!enclosing->roots.empty())
                environmentSlot(m_compiler, m_unit, enclosing->roots.front());
            return;
        }
        if (SymbolPropagationPass::isIsolated(unit))
            return;
        unit = enclosing->outer;
    }
}

void EnvironmentMapPass::noteDeviceStateUse(const Node*)
{
    noteDevice();
}

void EnvironmentMapPass::setObjectEnvironment(const UiObjectDefinition*, Ruda::IR::Environment*)
{
}

void EnvironmentMapPass::noteNewObject(const NewObjectExpression* expression)
{
    // `new T { ... }` makes the unnamed definition around the written object.
    const ComponentCompoundUnit* made = expression ? m_compiler.compoundOfNode(expression->object) : nullptr;
    if (made)
        noteConstructedDefinition(made->definition);
}

void EnvironmentMapPass::reserveForEachFormal(
    const ForEachObjectExpression* expression, const FormalReservation& reservation)
{
    // The repeated body is the compound of the expression's object; a body
    // scanned twice keeps one reservation per expression.
    ComponentCompoundUnit* body = expression ? m_compiler.compoundOfNode(expression->object) : nullptr;
    if (!body)
        return;
    for (const FormalReservation& reserved : body->formalReservations) {
        if (reserved.sourceStart == reservation.sourceStart && reserved.line == reservation.line)
            return;
    }
    body->formalReservations.push_back(reservation);
}

const MetaObject* EnvironmentMapPass::commonBase(const MetaObject*, const MetaObject*)
{
    return nullptr;
}

// ---- Steps ----

void EnvironmentMapPass::scan(Node* node, const std::vector<Ruda::ScanFunctions::OutsideFormal>* formals, bool recorded)
{
    if (!node || !m_scanUnit)
        return;
    if (recorded && m_recorded && m_recorded->replay(node, *this))
        return;
    // The scan's own diagnostics are the code generator's to report.
    static const std::vector<Ruda::ScanFunctions::OutsideFormal> none;
    Ruda::ScanFunctions::scanFunction(0, node, formals ? *formals : none, *m_scanUnit);
    m_scanUnit->environments.clear();
    m_scanUnit->errors.clear();
    m_scanUnit->pool->rewindTo(*m_scanMark);
}

void EnvironmentMapPass::noteDevice()
{
    m_conditional = true;
    findConditionalProvider(m_compiler, KString("device"));
}

void EnvironmentMapPass::noteConstructedDefinition(IR::Object* definition)
{
    // Static code has no instance to reach a record from; an isolated
    // definition is made from its module record and needs no slot.
    if (m_static || !definition || !definition->isComponentDefinition())
        return;
    const ComponentCompoundUnit* unit = m_compiler.compoundOfNode(
        definition->node ? static_cast<const void*>(definition->node) : static_cast<const void*>(definition));
    if (!unit || SymbolPropagationPass::isIsolated(unit) || SymbolPropagationPass::isIsolated(m_unit))
        return;
    objectReference(m_compiler, definition);
}

void EnvironmentMapPass::mapParentObject()
{
    // Only a named definition reaches its parent: static, attached,
    // anonymous and for-each definitions do not.
    if (m_definition->kind != IR::Object::Element || m_definition->isAttachedDeclaration)
        return;
    IR::Object* parent = m_definition->enclosing;
    if (parent && !parent->isComponentDefinition())
        objectReference(m_compiler, parent);
}

void EnvironmentMapPass::mapStatesObjects()
{
    const SourceUnit* states = m_unit->source ? m_compiler.unitRecord(m_unit->source).statesUnit : nullptr;
    if (!states || !states->program)
        return;
    for (IR::Object* object : IR::statesObjects(states->program))
        objectReference(m_compiler, object);
}

void EnvironmentMapPass::reportEntryError(
    Compiler& compiler, CompoundUnit* unit, const EnvironmentEntry& entry, const char* tail)
{
    const IR::Object* root = unit->roots.empty() ? nullptr : unit->roots.front();
    const KString path = unit->source ? unit->source->path : KString();
    KString message("Internal error: ");
    message += Compiler::environmentEntryText(entry);
    message += KString(tail);
    compiler.unitRecord(unit->source).errors.push_back(Compiler::errorAtRecord(path, root, message));
}

} // namespace Helium
