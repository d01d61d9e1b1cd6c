// The pass pipeline of a compile: the table of its steps, the driver that
// walks it, and the steps that are the driver's own.

#include "compiler/ast/ast.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/codegen/ahead_methods.h"
#include "compiler/codegen/compile_driver.h"
#include "compiler/components/compiler.h"
#include "compiler/components/image_records.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/components/unit_loader.h"
#include "compiler/driver/compile_pipeline.h"
#include "compiler/passes/anchor_constraint_pass.h"
#include "compiler/passes/code_suggestion_pass.h"
#include "compiler/passes/compile_script_pass.h"
#include "compiler/passes/environment_map_pass.h"
#include "compiler/passes/freeze_object_pass.h"
#include "compiler/passes/global_event_handler_pass.h"
#include "compiler/passes/meta_object_alias_switch_pass.h"
#include "compiler/passes/meta_object_pass.h"
#include "compiler/passes/meta_object_resolve_pass.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/passes/object_layout_pass.h"
#include "compiler/passes/pass_scratch.h"
#include "compiler/passes/property_assignment_pass.h"
#include "compiler/passes/symbol_propagation_pass.h"
#include "compiler/states/state_machine_compiler.h"
#include "core/fs/path.h"
#include "core/log/kdebug.h"
#include "vm/debug/debug_data.h"
#include "vm/models/system_model.h"
#include "vm/object/component_type.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/memory_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <unordered_set>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Helium {

namespace {

// The kind of the member offsets' correction scratch pool.
struct OffsetCorrection;

// The serial of every compile in the process, starting at 1.
std::atomic<uint32_t> g_compileSerial{0};

} // namespace

void returnFreePages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void Compiler::resolveParameterTypes(ComponentCompoundUnit* unit)
{
    const IR::Object* definition = unit->definition;
    if (!definition || !definition->node || !definition->node->parameters)
        return;
    const SourceUnit* source = unit->source;
    const KString path = source ? source->path : KString();
    int32_t index = 0;
    for (Silver::AST::FormalParameterList* f = definition->node->parameters; f; f = f->next, ++index) {
        // Declared types resolve as member types do: value types,
        // enumerations, built-in and compiled component types.
        KString message;
        const Ruda::IR::Typed type = f->type ? MetaObjectTypePass::resolveMemberType(*this, source, f->type, &message)
                                             : Ruda::IR::Typed(Ruda::IR::TypeKind::Var);
        const Silver::SourceLocation at = f->type ? f->type->firstLocation() : f->identifierLocation;
        if (type.kind == Ruda::IR::TypeKind::Undefined) {
            if (message.isEmpty())
                message =
                    KString::fromLiteral("Unknown type name '") + f->type->typeString() + KString::fromLiteral("'");
            unitRecord(source).errors.push_back(Error(path, at, message));
        }
        unit->parameters.push_back({index, f->name.toString(), type, at});
    }
}

// The pipeline of a compile, in order. Every later step walks the order list
// made by the script types step.
const std::vector<PipelineStep>& Compiler::pipeline()
{
    using Step = PipelineStep;
    static const std::vector<PipelineStep> steps = {
        {.name = "header", .once = &Compiler::writeHeaderStart},
        {.name = "earlier units", .once = &Compiler::noteEarlierUnits},
        {.name = "load", .once = &Compiler::loadProject},
        {.name = "script types", .once = &Compiler::createScriptTypes, .cancel = Step::Before},
        {.name = "state-machine links", .once = &Compiler::linkMachines},
        {.name = "imports", .once = &Compiler::checkImports},
        {.name = "meta-objects",
            .passes = {MetaObjectPass::run},
            .cancel = Step::Before | Step::AfterEachCompound,
            .endsStage = Stage::Types},
        {.name = "attachment links", .once = &Compiler::linkAttachments},
        {.name = "item roots", .once = &Compiler::markItemRoots, .cancel = Step::Before},
        {.name = "parameter types",
            .passes = {
                [](Compiler* c, CompoundUnit* u) { c->resolveParameterTypes(u->asComponent()); },
                // Element construction: the parameters become the compound's members.
                [](Compiler* c, CompoundUnit* u) { c->declareParameterMembers(u->asComponent()); },
            },
            .over = Step::Over::Definitions},
        {.name = "member types",
            .passes = {MetaObjectTypePass::runTypes, MetaObjectTypePass::runAliases, MetaObjectAliasEnablePass::run},
            .cancel = Step::Before},
        // Code suggestions: only the edited file's compounds, laid out and
        // searched for the cursor; no module is made.
        {.name = "code suggestions",
            .passes = {EnvironmentMapPass::run, CodeSuggestionLayoutPass::run, CodeSuggestionPass::run,
                [](Compiler* c, CompoundUnit*) { c->markStage(Stage::Suggestions); }},
            .over = Step::Over::MainUnit,
            .cancel = Step::Before | Step::BeforeEachCompound,
            .stopsWith = NoSuggestionPasses,
            .onlyWith = SuggestionMode,
            .propagating = true,
            .endsStage = Stage::MetaObjects},
        {.name = "environments", .passes = {EnvironmentMapPass::run}, .propagating = true},
        {.name = "symbol propagation", .once = &Compiler::propagateSymbols, .propagating = true},
        {.name = "offset correction", .once = &Compiler::correctMemberOffsets, .cancel = Step::Before},
        // Object layout: aliases off, instance records, resolve, the image
        // header, property assignment, freeze, aliases on, then the
        // environment binding of each compound.
        {.name = "object layout",
            .passes = {
                // A for-each body's loop variable, typed by the enclosing
                // compound's source binding.
                [](Compiler* c, CompoundUnit* u) { c->declareForEachVariable(u->asComponent()); },
                MetaObjectAliasDisablePass::run,
                ObjectLayoutPass::run,
                // State-machine binding: the machine instance record, laid
                // out with the compound's objects.
                [](Compiler* c, CompoundUnit* u) { c->allocateMachineInstance(u); },
                MetaObjectResolvePass::run,
                [](Compiler* c, CompoundUnit* u) { c->writeInstanceHeader(u); },
                [](Compiler* c, CompoundUnit* u) { c->assignProperties(u); },
                // Unit-level handlers: right after the compound's property
                // assignment, before anchors, freezing and environment binding.
                GlobalEventHandlerPass::run,
                // Anchors: after the property assignment and before the
                // instances are frozen.
                ConstraintPass::run,
                FreezeObjectPass::run,
                // State-machine binding: triggers, conditions and connections.
                [](Compiler* c, CompoundUnit* u) { c->bindStateMachine(u); },
                MetaObjectAliasEnablePass::run,
                [](Compiler* c, CompoundUnit* u) {
                    c->bindEnvironment(u);
                    c->markStage(Stage::Layout);
                },
                // Constructor code: a definition with parameters stores the
                // arguments of a `new` into the cells its body reads. Here,
                // in the compound's own piece of the layout, so that its
                // debug locations follow the compound's others.
                [](Compiler* c, CompoundUnit* u) {
                    ComponentCompoundUnit* unit = u->asComponent();
                    if (unit && !unit->parameters.empty())
                        c->compileConstructorCode(unit);
                },
                [](Compiler* c, CompoundUnit* u) { c->releaseTreeAfterLayout(u); },
            },
            .cancel = Step::BeforeEachCompound,
            .selectsMethodsAhead = true},
        // Constructor code, component records, fonts, the static part, the
        // string table and the image.
        {.name = "module", .once = &Compiler::writeModule},
    };
    return steps;
}

// How many compounds ahead of the one laid out a worker selects methods.
constexpr uint32_t MethodsAheadDepth = 8;

std::unique_ptr<Ruda::AheadMethodWindow> Compiler::aheadMethodWindow()
{
    // Only compiles whose methods may take the direct path, and only beside
    // a parse-ahead (a compile that keeps to one thread keeps to it here).
    if (m_compoundOrder.size() < 2 || (m_options & SuggestionMode) || !activeCache() || !activeCache()->parsesAhead() ||
        !Ruda::selectsMethodsAhead(*this))
        return nullptr;
    // Each compound's root objects' trees, in the layout's order.
    std::vector<Silver::AST::Node*> roots;
    std::vector<uint32_t> starts;
    starts.reserve(m_compoundOrder.size() + 1);
    for (const CompoundUnit* compound : m_compoundOrder) {
        starts.push_back(uint32_t(roots.size()));
        for (const IR::Object* root : compound->roots)
            roots.push_back(root->node);
    }
    starts.push_back(uint32_t(roots.size()));
    return std::make_unique<Ruda::AheadMethodWindow>(std::move(roots), std::move(starts), MethodsAheadDepth);
}

struct Compiler::LoadedRun {
    LoadedRun(Compiler& compiler, const FS::Path& at) : loader(compiler), path(at), run{loader, path, {}, std::nullopt}
    {
    }
    UnitLoader loader;
    FS::Path path;
    Debug::Data* debugData = nullptr; // the data the load filled
    PipelineRun run;
    // The first step not run yet.
    size_t next = 0;
};

std::optional<KString> Compiler::runPasses(UnitLoader& loader, const FS::Path& path)
{
    PipelineRun run{loader, path, {}, std::nullopt};
    return runPassesFrom(run, 0);
}

std::optional<KString> Compiler::runPassesFrom(PipelineRun& run, size_t first)
{
    const std::vector<PipelineStep>& steps = pipeline();
    for (size_t i = first; i < steps.size(); ++i) {
        if (!runStep(steps[i], run))
            return std::nullopt;
        // Propagation ends with the last step of a run of propagating steps.
        if (steps[i].propagating && (i + 1 == steps.size() || !steps[i + 1].propagating))
            setPropagating(false);
    }
    return std::move(run.module);
}

bool Compiler::runStep(const PipelineStep& step, PipelineRun& run)
{
    if (step.endsStage && (!step.onlyWith || (m_options & step.onlyWith) == step.onlyWith))
        markStage(*step.endsStage);
    if ((step.cancel & PipelineStep::Before) && isCancelled())
        return false;
    if (m_options & step.stopsWith)
        return false;
    if (step.onlyWith && (m_options & step.onlyWith) != step.onlyWith)
        return true;
    if (step.propagating)
        setPropagating(true);
    // Stopping inside a propagating step ends the propagation.
    auto stop = [&] {
        if (step.propagating)
            setPropagating(false);
        return false;
    };
    // What the step writes is its pieces: the module's for a step over the
    // whole compile, each compound's for its passes.
    const std::vector<PipelineStep>& steps = pipeline();
    const bool listed = &step >= steps.data() && &step < steps.data() + steps.size();
    m_pieceStep = listed ? uint32_t(&step - steps.data() + 1) * PieceStepsPerStep : 0;
    if (step.once) {
        m_image.beginPiece(m_pieceStep, 0);
        if (!(this->*step.once)(run))
            return stop();
    } else {
        // Joined when the step ends, however it ends.
        const std::unique_ptr<Ruda::AheadMethodWindow> ahead = step.selectsMethodsAhead ? aheadMethodWindow() : nullptr;
        for (size_t place = 0; place < m_compoundOrder.size(); ++place) {
            CompoundUnit* compound = m_compoundOrder[place];
            if ((step.over == PipelineStep::Over::MainUnit && compound->source != m_mainUnit) ||
                (step.over == PipelineStep::Over::Definitions && !compound->asComponent()))
                continue;
            if ((step.cancel & PipelineStep::BeforeEachCompound) && isCancelled()) {
                m_current = nullptr;
                return stop();
            }
            m_current = compound;
            m_instanceMember = {};
            m_image.beginPiece(m_pieceStep, uint32_t(place + 1));
            m_aheadMethods = ahead ? ahead->take(place) : nullptr;
            for (const CompoundPass pass : step.passes)
                pass(this, compound);
            m_aheadMethods = nullptr;
            if (ahead)
                ahead->release(place);
            if ((step.cancel & PipelineStep::AfterEachCompound) && isCancelled()) {
                m_current = nullptr;
                return stop();
            }
        }
        m_current = nullptr;
    }
    return step.onlyWith ? stop() : true;
}

// The header fields known before loading: the main file's folder, the
// compile serial and whether there is debug data.
bool Compiler::writeHeaderStart(PipelineRun& run)
{
    const KString& mainPath = run.path.path();
    m_current = nullptr;
    const int slash = mainPath.lastIndexOf(KChar('/'));
    m_image.setModuleName(slash < 0 ? mainPath : mainPath.left(slash + 1));
    // A load for a later compile takes its serial when that compile goes
    // on: a load that is never compiled takes none.
    const uint32_t serial = m_loadedRun ? 0 : g_compileSerial.fetch_add(1) + 1;
    ModuleHeaderWords header(m_image.dataPointer());
    const uint32_t headerFlags = header.flags();
    header.setSerial(serial);
    header.setFlags(
        m_debugData ? (headerFlags & ~ModuleHeaderWords::NoDebugData) : (headerFlags | ModuleHeaderWords::NoDebugData));
    if (m_debugData)
        m_debugData->setId(static_cast<int32_t>(serial));
    return true;
}

// Units compiled by an earlier compile on this object keep their compound
// units and are not redone.
bool Compiler::noteEarlierUnits(PipelineRun& run)
{
    for (const auto& [source, unit] : m_elementUnits)
        run.done.insert(source);
    return true;
}

bool Compiler::loadProject(PipelineRun& run)
{
    // Each compile asks the natives afresh.
    m_nativeNames.clear();
    startStageClock();
    m_machineTablesWait = run.done.empty();
    // The environments step reads the scans the workers make late.
    m_mainUnit = run.loader.loadProject(run.path, true);
    m_projectDirectory = run.loader.projectDirectory();
    m_extraUnits.clear();
    for (const KString& extra : extraUnitPaths()) {
        if (const SourceUnit* unit = run.loader.unitForPath(extra))
            m_extraUnits.push_back(unit);
    }
    m_projectStyle = run.loader.takeProjectStyle();
    markStage(Stage::Load);
    if (!m_mainUnit)
        return false;
    // A main file held back unparsed was read and is not empty.
    if (!run.loader.holdsMainBackUnparsed())
        reportUnreadableMainFile(run.path);
    dropSourceTexts(run.loader.units());
    return true;
}

// Script types: the compound units in dependency order.
bool Compiler::createScriptTypes(PipelineRun& run)
{
    // A first compile numbers its units in compile order, as the link does,
    // once the pass has ordered them.
    m_unitsInCompileOrder = run.done.empty();
    m_unitRecordsWait = m_unitsInCompileOrder;
    {
        CompileScriptPass pass(this);
        if (!run.done.count(m_mainUnit) && !run.loader.holdsMainBack())
            pass.createFileUnit(m_mainUnit);
        for (SourceUnit* unit : run.loader.units()) {
            if (!run.done.count(unit))
                pass.createFileUnit(unit);
        }
        m_compoundOrder = pass.order();
    }
    m_current = nullptr;
    // A compile of some files numbers the compounds it keeps as their
    // segments are numbered on their own: from 1 in its order.
    const bool subLoad = loadsCompiledFilesOnly();
    const size_t wholeOrder = subLoad ? m_recordedOrderSize : m_compoundOrder.size();
    std::unordered_set<const CompoundUnit*> dropped;
    if (!m_compiledFiles.empty()) {
        dropped.insert(m_compoundOrder.begin(), m_compoundOrder.end());
        m_wholeCompoundOrder = m_compoundOrder;
        keepCompiledFilesOnly();
        for (const CompoundUnit* kept : m_compoundOrder)
            dropped.erase(kept);
    }
    // A walk over fewer files may visit them in another order: each kept
    // compound takes its place in the whole compile's order, where its
    // dependencies come before it.
    if (subLoad) {
        std::vector<std::pair<size_t, CompoundUnit*>> placed;
        placed.reserve(m_compoundOrder.size());
        const size_t unplaced = m_recordedPlaces ? m_recordedPlaces->size() : 0;
        for (size_t i = 0; i < m_compoundOrder.size(); ++i) {
            size_t place = unplaced + i;
            if (m_recordedPlaces) {
                const std::string name = m_compoundOrder[i]->segmentName().toUtf8().toStdString();
                if (const auto found = m_recordedPlaces->find(name); found != m_recordedPlaces->end())
                    place = found->second;
            }
            placed.emplace_back(place, m_compoundOrder[i]);
        }
        // The caller's places are not kept past this load.
        m_recordedPlaces = nullptr;
        std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < placed.size(); ++i)
            m_compoundOrder[i] = placed[i].second;
    }
    if (m_unitsInCompileOrder)
        numberUnitsInCompileOrder(wholeOrder, dropped);
    return true;
}

void Compiler::keepCompiledFilesOnly()
{
    // The files asked for, then every file a type name of a kept one (or of
    // its states companion, or a longer name below it) resolves to.
    std::vector<const SourceUnit*> queue;
    std::unordered_set<const SourceUnit*> kept;
    for (const KString& path : m_compiledFiles) {
        for (const CompoundUnit* compound : m_compoundOrder) {
            if (compound->source && compound->source->path == path && kept.insert(compound->source).second)
                queue.push_back(compound->source);
        }
    }
    for (size_t i = 0; i < queue.size(); ++i) {
        const SourceUnit* unit = queue[i];
        std::vector<const TypeReference*> references;
        if (unit->program) {
            for (const IR::ProgramTypeReference& entry : unit->program->typeReferences) {
                if (entry.reference)
                    references.push_back(entry.reference);
            }
        }
        if (const Vador::MachineCompiler* machine = unitRecord(unit).machine) {
            for (const TypeReference* reference : machine->referencedTypes())
                references.push_back(reference);
        }
        for (size_t k = 0; k < references.size(); ++k) {
            for (const TypeReference* child : references[k]->children)
                references.push_back(child);
            const TypeRecord& record = typeRecord(references[k]);
            if (record.kind != TypeRecord::Component || !record.target)
                continue;
            const auto* target = static_cast<const SourceUnit*>(record.target);
            if (kept.insert(target).second)
                queue.push_back(target);
        }
    }
    std::vector<CompoundUnit*> order;
    for (CompoundUnit* compound : m_compoundOrder) {
        if (!compound->source || kept.count(compound->source))
            order.push_back(compound);
    }
    m_compoundOrder = std::move(order);
}

// State-machine links: each companion's machines to the compounds of its
// unit, by component name.
bool Compiler::linkMachines(PipelineRun&)
{
    linkStateMachines();
    return true;
}

bool Compiler::checkImports(PipelineRun& run)
{
    run.loader.checkImports();
    // The last step before the passes over every compound: the companions'
    // trees read by nothing more go before they run.
    releaseCodeFreeCompanionTrees(run);
    return true;
}

// Attachment links: the root's meta-object points at the attached object's
// (the word at offset 8, its two tag bits kept).
bool Compiler::linkAttachments(PipelineRun&)
{
    for (CompoundUnit* compound : m_compoundOrder) {
        const CompoundUnit* attached = compound->attachment;
        if (!attached || compound->roots.empty() || attached->roots.empty())
            continue;
        const MetaObjectData* own = metaObjectData(compound->roots.front());
        const MetaObjectData* other = metaObjectData(attached->roots.front());
        if (!own || !other || own->frozenMetaObject.isNull())
            continue;
        const uint64_t at = own->frozenMetaObject.offset();
        const uint64_t target = other->frozenMetaObject.isNull() ? 0 : other->frozenMetaObject.offset() - at;
        FrozenMetaObjectWords record(m_image, at);
        const uint64_t tags = record.attachedMetaObject() & FrozenMetaObjectWords::TagBits;
        record.setAttachedMetaObject((target & ~FrozenMetaObjectWords::TagBits) | tags);
        if (target)
            m_image.noteRelativeWord(size_t(at + FrozenMetaObjectWords::AttachedMetaObject), size_t(at),
                size_t(other->frozenMetaObject.offset()));
    }
    return true;
}

// With debug data, source files whose compounds are visual items.
bool Compiler::markItemRoots(PipelineRun&)
{
    if (m_debugData) {
        // The item layer registers the class of items (none in a compiler
        // without it).
        const MetaObject* itemMeta = MetaObject::itemClass();
        for (CompoundUnit* compound : m_compoundOrder) {
            const ComponentCompoundUnit* component = compound->asComponent();
            if (!itemMeta || (component && component->outer) || compound->roots.empty())
                continue;
            const MetaObjectData* data = metaObjectData(compound->roots.front());
            if (!data || !data->nativeBase || !data->nativeBase->inherits(itemMeta))
                continue;
            if (Debug::SourceFile* file = m_debugData->editableSourceFile(unitRecord(compound->source).sourceFileId))
                file->flags |= Debug::SourceFile::ItemRoot;
        }
    }
    return true;
}

// Environments are propagated through instantiations in sweeps until one
// adds nothing.
bool Compiler::propagateSymbols(PipelineRun& run)
{
    if (CompilerCache* cache = activeCache())
        cache->endLateFinishes();
    dropRecordedScans(run);
    SymbolPropagationPass::propagateAll(*this, m_compoundOrder);
    return true;
}

// The environments step was the recorded scans' one reader: a compile that
// lets its units go gives their pages back before the layout, whose start
// holds every tree and IR at once.
void Compiler::dropRecordedScans(PipelineRun& run)
{
    if (!m_releasesUnitsBeforeLink || !m_internalCache || activeCache() != m_internalCache)
        return;
    for (SourceUnit* unit : run.loader.units())
        unit->recordedScans = nullptr;
    if (m_mainUnit)
        m_mainUnit->recordedScans = nullptr;
    m_internalCache->releaseScanPools();
}

// Offset correction: storage offsets of members are made relative to the
// instance images of the compiled bases.
bool Compiler::correctMemberOffsets(PipelineRun&)
{
    markStage(Stage::MetaObjects);

    // The step's tables and walks are made in a scratch pool and go with it.
    const PassScratch<OffsetCorrection> scratch;
    std::unordered_map<const CompoundUnit*, uint64_t, std::hash<const CompoundUnit*>,
        std::equal_to<const CompoundUnit*>, Ruda::IR::PoolAllocator<std::pair<const CompoundUnit* const, uint64_t>>>
        instanceSizes(scratch.allocator());
    instanceSizes.reserve(m_compoundOrder.size());
    for (CompoundUnit* compound : m_compoundOrder) {
        const size_t size = compound->instanceImage ? compound->instanceImage->size() : 0;
        instanceSizes[compound] = size > InstanceHeaderWords::Size ? size - InstanceHeaderWords::Size : 0;
    }
    // The sum along a data's chain of bases, each chain walked once however
    // many data share it (a cycle ends the walk).
    std::unordered_map<const MetaObjectData*, uint64_t, std::hash<const MetaObjectData*>,
        std::equal_to<const MetaObjectData*>, Ruda::IR::PoolAllocator<std::pair<const MetaObjectData* const, uint64_t>>>
        sums(scratch.allocator());
    Ruda::IR::PoolVector<const MetaObjectData*> walk(scratch.allocator<const MetaObjectData*>());
    std::unordered_set<const MetaObjectData*, std::hash<const MetaObjectData*>, std::equal_to<const MetaObjectData*>,
        Ruda::IR::PoolAllocator<const MetaObjectData*>>
        seen(scratch.allocator());
    auto chainSum = [&](const MetaObjectData* data) {
        walk.clear();
        seen.clear();
        uint64_t sum = 0;
        for (const MetaObjectData* at = data; at; at = at->base) {
            auto known = sums.find(at);
            if (known != sums.end()) {
                sum = known->second;
                break;
            }
            if (!seen.insert(at).second)
                break;
            walk.push_back(at);
        }
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            if (const CompoundUnit* base = (*it)->baseCompound) {
                auto found = instanceSizes.find(base);
                if (found != instanceSizes.end())
                    sum += found->second;
            }
            sums[*it] = sum;
        }
        return sum;
    };
    for (auto& [object, data] : m_metaObjectData) {
        if (!data || data->memberIndices.empty())
            continue;
        const uint64_t sum = chainSum(data);
        if (sum != 0 && !data->frozenMetaObject.isNull()) {
            FrozenMetaObjectWords record(m_image, data->frozenMetaObject.offset());
            for (const int32_t index : data->memberIndices)
                record.setMemberStorageOffset(uint64_t(index), record.memberStorageOffset(uint64_t(index)) - sum);
        }
        data->memberIndices.clear();
    }
    return true;
}

// The header's root slot, and whether the module keeps placeholders of
// objects that failed to compile.
void Compiler::writeInstanceHeader(CompoundUnit* compound)
{
    const bool keepsErrors = m_options & (NoBehaviours | RootMode);
    ContextImageWriter* image = compound->instanceImage;
    if (image && image->size() >= InstanceHeaderWords::Size) {
        const IR::Object* root = compound->roots.empty() ? nullptr : compound->roots.front();
        const auto found = compound->instances.find(root);
        const uint64_t slot = found == compound->instances.end() ? 0 : found->second;
        InstanceHeaderWords header(image->data());
        header.setRootSlot(slot);
        const uint32_t flags = header.flags();
        header.setFlags(keepsErrors ? (flags | InstanceHeaderWords::KeepsPlaceholders)
                                    : (flags & ~InstanceHeaderWords::KeepsPlaceholders));
    }
}

// Property assignment: what the source says about each object is written
// into its laid-out instance.
void Compiler::assignProperties(CompoundUnit* compound)
{
    markStage(Stage::Layout);
    const auto assignmentStart = std::chrono::steady_clock::now();
    PropertyAssignmentPass::run(this, compound);
    m_assignmentSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - assignmentStart).count();
    markStage(Stage::Assignment);
}

// Module finalisation: constructor code, component records, fonts, the
// static part, the string table and the image.
bool Compiler::writeModule(PipelineRun& run)
{
    m_linkedThroughSegments = false;
    m_segmentsMadeInPlace = false;
    m_segments.reset();
    m_piecePositions.clear();
    m_unitBases.clear();
    m_linkLayout.clear();
    // The module data reads of the units only what readUnitsBeforeRelease
    // takes: the trees, IR, companions and the lexer's copies go (and their
    // pages back) before the module's records and instance copies are
    // written beside them.
    releaseUnitsBeforeLink();
    // The main file's image is encoded beside the rest of the module data;
    // on the release path that encoding starts once the units are freed.
    if (!m_unitsReleased)
        startMainImageEncoding();
    // Otherwise the trees the layout freed stay resident, and the module's
    // image and records would take fresh pages above them: given back first.
    if (!m_unitsReleased && treesReleasedInLayout() > 0)
        returnFreePages();
    if (finishModuleData())
        run.module = linkThroughSegments();
    else
        run.module.reset();
    // The release's teardown has ended on every path.
    if (m_unitsReleased && m_internalCache)
        m_internalCache->finishReleasing();
    m_unitsRead.reset();
    m_mainEncoding.reset();
    markStage(Stage::Finalisation);
    return true;
}

bool Compiler::releasesUnitsNow() const
{
    if (!m_releasesUnitsBeforeLink || m_debugData || !m_internalCache || m_cache)
        return false;
    // With an error the loader reads the units again to report it.
    bool errors = false;
    m_unitRecords.forEach(
        [&errors](const void*, const UnitRecord& record) { errors = errors || !record.errors.empty(); });
    return !errors;
}

void Compiler::releaseUnitsBeforeLink()
{
    if (m_unitsReleased || !releasesUnitsNow())
        return;
    readUnitsBeforeRelease();
    if (m_beforeUnitsRelease)
        m_beforeUnitsRelease();
    // The trees, IR and companions are read by nothing past the layout but
    // what readUnitsBeforeRelease took; the split's input drops each
    // instance image once it has its copy. The member records, keyed by the
    // IR's declarations, go once the module data's static bindings have read
    // them (linkThroughSegments).
    // The trees and IR were some ten thousand pool blocks among records that
    // live on. Freed, their pages stay resident, and the split and the link
    // that follow take fresh pages rather than those holes: one trim after
    // the release gives them back (a quarter of the peak at 2,000 files).
    // The parse-ahead builders' teardown, most of the release, and that trim
    // run on a thread of their own while this one writes the module data;
    // the split joins it before its own trim (linkThroughSegments).
    m_internalCache->releaseInternalUnitsApart(returnFreePages);
    m_droppedTextDigests.clear();
    m_unitsReleased = true;
    // The main file's image is encoded from here, beside the trim and the
    // definitions' images: started before the release, its output took
    // fresh pages while every pool was still held.
    startMainImageEncoding();
}

struct Compiler::TreeRelease {
    // The companions' trees let go before the passes.
    size_t companions = 0;
    // Each file's last compound in the compile order.
    std::unordered_map<const SourceUnit*, const CompoundUnit*> lastCompound;
    // The last compound of a file other than the main one: after its layout
    // no tree is freed any more.
    const CompoundUnit* lastFreed = nullptr;
    std::vector<SourceUnit*> laidOut;
    size_t released = 0;
    bool stopped = false;
};

namespace {

bool poolHolds(const MemoryPool& pool, const void* address)
{
    const char* at = static_cast<const char*>(address);
    for (const MemoryPool::Block* block = pool.current(); block; block = block->next) {
        if (at >= reinterpret_cast<const char*>(block) && at < block->top)
            return true;
    }
    return false;
}

} // namespace

void Compiler::releaseTreeAfterLayout(CompoundUnit* compound)
{
    TreeRelease* release = m_treeRelease.get();
    if (!release || release->stopped || !compound->source || compound->source == m_mainUnit)
        return;
    if (release->lastCompound.empty()) {
        for (const CompoundUnit* each : m_compoundOrder) {
            release->lastCompound[each->source] = each;
            if (each->source && each->source != m_mainUnit)
                release->lastFreed = each;
        }
    }
    if (release->lastCompound[compound->source] != compound)
        return;
    release->laidOut.push_back(compound->source);
    // The last such compound is its file's last too.
    const bool last = compound == release->lastFreed;
    // The error check reads every record: a batch of one file for each 256
    // records keeps the checks a few instructions a file however large the
    // project, and the trees waiting for it few (a sixty-fourth, 31 trees at
    // 2,000 files, rose above the layout's start). The first batches are
    // smaller (one file, then as many as went before), so that the trees
    // start going as soon as the layout starts: every tree is held up to
    // then, and the module's image and records growing over a whole first
    // batch were the compile's resident peak.
    const size_t batch = std::max<size_t>(1, std::min(release->released, m_unitRecords.size() / 256));
    if (release->laidOut.size() < batch && !last)
        return;
    // With an error the report reads the units again: from then on every
    // tree stays.
    bool errors = false;
    m_unitRecords.forEach(
        [&errors](const void*, const UnitRecord& record) { errors = errors || !record.errors.empty(); });
    if (errors) {
        release->stopped = true;
        release->laidOut.clear();
        return;
    }
    // The batch's trees lie mostly side by side: their pages go back
    // together, after the last.
    const MemoryPool::MappedPagesBatch together;
    for (SourceUnit* source : release->laidOut) {
        if (const MemoryPool* pool = m_internalCache->unitTreePool(source))
            std::erase_if(forEachVariableTypes, [pool](const auto& entry) { return poolHolds(*pool, entry.first); });
        m_internalCache->releaseUnitTree(source);
        ++release->released;
    }
    release->laidOut.clear();
    // The freed trees' blocks are resident in part, those parsed ahead in
    // their workers' arenas, which the main thread never reuses: given back
    // before the main file's layout, whose records and instance image are
    // the layout's largest.
    if (last && release->released > 0)
        returnFreePages();
}

size_t Compiler::treesReleasedInLayout() const
{
    return m_treeRelease ? m_treeRelease->released : 0;
}

size_t Compiler::companionTreesReleased() const
{
    return m_treeRelease ? m_treeRelease->companions : 0;
}

namespace {

// Whether a states companion holds no code: no transition and no behaviour,
// and objects (the machines and their states) with no member and no value
// but the literals its machine's compile read at the load (the machine's
// element name, each state's id and name). A transition's trigger and
// condition, a behaviour and a handler are compiled in the layout from the
// companion's tree, and a value's error reads its location there.
bool holdsNoCode(
    const SourceUnit& companion, const Vador::MachineCompiler* machine, std::vector<const IR::Object*>& walk)
{
    const IR::Program* program = companion.program;
    if (!program || !machine || !machine->transitions().empty() || !program->behaviors.empty() ||
        !program->inlineObjects.empty() || !program->imports.empty() || !program->importAliases.empty())
        return false;
    // One-part names only: the machine reads no dotted one.
    const auto readByMachine = [](const IR::NamedBase& name) {
        if (name.count != 1)
            return false;
        const KStringRef part = name.parts[0];
        switch (part.length()) {
        case 2:
            return part == "id";
        case 4:
            return part == "name";
        case 11:
            return part == "elementName";
        default:
            return false;
        }
    };
    walk.assign(program->roots.begin(), program->roots.end());
    while (!walk.empty()) {
        const IR::Object* object = walk.back();
        walk.pop_back();
        if (object->kind != IR::Object::Typed || object->asGroupProperty() || object->secondaryNode ||
            object->staticConfiguration || !object->enums.empty() || !object->propertyDeclarations.empty() ||
            !object->signals.empty() || !object->functions.empty() || !object->groupProperties.empty() ||
            !object->behaviors.empty() || !object->eventHandlers.empty() || !object->constraints.empty() ||
            !object->extensions.empty() || !object->inlineComponents.empty())
            return false;
        for (const IR::PropertyValue* value : object->propertyValues) {
            if (!value->value || !value->value->asScriptValue() || !value->conditionalValues.empty() ||
                !readByMachine(value->name))
                return false;
        }
        for (const IR::Object* child = object->firstChild; child; child = child->nextSibling)
            walk.push_back(child);
    }
    return true;
}

} // namespace

void Compiler::releaseCodeFreeCompanionTrees(PipelineRun& run)
{
    TreeRelease* release = m_treeRelease.get();
    if (!release || release->stopped || !m_internalCache || activeCache() != m_internalCache || !releasesUnitsNow())
        return;
    // Side by side in their threads' runs: their pages go back together.
    const MemoryPool::MappedPagesBatch together;
    std::vector<const IR::Object*> walk;
    for (const SourceUnit* unit : run.loader.units()) {
        const UnitRecord& record = unitRecord(unit);
        SourceUnit* companion = record.statesUnit;
        if (!companion || !m_internalCache->unitTreePool(companion) || !compoundsOfSource(companion).empty() ||
            !holdsNoCode(*companion, record.machine, walk))
            continue;
        m_internalCache->releaseCompanionTree(companion);
        ++release->companions;
    }
}

void Compiler::bindEnvironment(CompoundUnit* compound)
{
    // A local definition stands for the definition its first child
    // instantiates; the walk ends at the first other object.
    auto definitionTarget = [this](IR::Object* object) {
        for (int guard = 0; object && object->isLocalComponent() && guard < 10000; ++guard) {
            IR::Object* child = object->firstChild;
            if (!child || !child->typeReference)
                return static_cast<IR::Object*>(nullptr);
            const TypeRecord& record = typeRecord(child->typeReference);
            if (record.kind != TypeRecord::Element)
                return static_cast<IR::Object*>(nullptr);
            object = static_cast<IR::Object*>(const_cast<void*>(record.target));
        }
        return object;
    };
    ContextImageWriter* image = compound->instanceImage;
    for (const auto& [slot, definition] : compound->instantiations) {
        IR::Object* target = definitionTarget(definition);
        IR::Object* parent = target ? target->enclosing : nullptr;
        if (!parent || parent->isComponentDefinition() || !image || slot + 48 > image->size())
            continue;
        const uint64_t reference = EnvironmentMapPass::objectReference(*this, parent, slot);
        compound->writeInstanceWord(slot + 40, reference);
    }
    for (const auto& [slot, definition] : compound->instantiations) {
        CompoundUnit* defined = componentUnitFor(definition);
        if (defined && !SymbolPropagationPass::isIsolated(defined))
            SymbolPropagationPass::bindInstantiation(*this, compound, defined, slot);
    }
    EnvironmentMapPass::bindLocalSymbols(*this, compound);
}

SourceUnit* Compiler::loadForCompile(const FS::Path& path, Debug::Data* debugData)
{
    m_loadedRun.reset();
    if (path.path().isEmpty())
        return nullptr;
    prepareCompile(debugData);
    auto loaded = std::make_shared<LoadedRun>(*this, path);
    loaded->debugData = debugData;
    const std::vector<PipelineStep>& steps = pipeline();
    // Kept while its steps run (the header step looks for it) and dropped
    // when the load fails.
    m_loadedRun = loaded;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (!runStep(steps[i], loaded->run)) {
            m_loadedRun.reset();
            return nullptr;
        }
        if (steps[i].once == &Compiler::loadProject) {
            loaded->next = i + 1;
            return m_mainUnit;
        }
    }
    m_loadedRun.reset();
    return nullptr;
}

void Compiler::prepareCompile(Debug::Data* debugData)
{
    m_debugData = debugData;
    // A compile before that ended early may have left late finishes running.
    activeCache()->endLateFinishes();
    m_listings = Ruda::CodegenHost::listingsOfEnvironment();
    // Model children: without a base set by the caller, model properties
    // are those typed with the run time's list models.
    if (!m_modelBase)
        m_modelBase = SystemModel::staticMetaObject();

    // The release path's trees, each in a pool of its own, go after their
    // file's layout (a first compile only: later ones keep earlier units).
    m_treeRelease.reset();
    m_unitsRead.reset();
    m_unitsReleased = false;
    // The load lets the texts go on the same path (dropSourceTexts).
    activeCache()->setLoadCopiesReadTexts(m_releasesUnitsBeforeLink && !m_debugData && !m_cache);
    // A types-only compile writes no module and no record: nothing reads
    // its texts' digests.
    if (!m_cache)
        activeCache()->setDigestsTextsAhead(!(m_options & NoSuggestionPasses));
    if (m_releasesUnitsBeforeLink && !m_debugData && !m_cache && m_elementUnits.empty() &&
        !(m_options & SuggestionMode)) {
        m_treeRelease = std::make_shared<TreeRelease>();
        activeCache()->setTreePoolPerUnit(true);
    }
}

KString Compiler::compile(const FS::Path& path, Debug::Data* debugData)
{
    if (path.path().isEmpty())
        return KString();
    // A load kept by loadForCompile goes on where it stopped; it was made
    // for its path and its debug data, and serves no other compile.
    std::shared_ptr<LoadedRun> loaded = std::move(m_loadedRun);
    if (loaded &&
        (debugData != loaded->debugData || loaded->path.drive() != path.drive() ||
            loaded->path.path() != path.path())) {
        KDebug::error("Helium::Compiler::compile: refused, the project was loaded for another path or other "
                      "debug data: " +
            path.path().toUtf8().toStdString());
        return KString();
    }
    if (loaded)
        ModuleHeaderWords(m_image.dataPointer()).setSerial(g_compileSerial.fetch_add(1) + 1);
    std::optional<UnitLoader> fresh;
    if (!loaded) {
        prepareCompile(debugData);
        fresh.emplace(*this);
    }
    UnitLoader& loader = loaded ? loaded->loader : *fresh;
    const std::optional<KString> image = loaded ? runPassesFrom(loaded->run, loaded->next) : runPasses(loader, path);
    m_current = m_mainUnit ? fileUnitOf(m_mainUnit) : nullptr;
    if (!m_mainUnit) {
        // Cancelled while loading: no module, and whatever was gathered.
        m_errors = loader.gatherErrors();
        if (m_debugData)
            m_debugData->clearCompileData();
        return KString();
    }
    loader.propagateUnitErrors();
    m_errors = loader.gatherErrors();
    finishErrors();
    if (!m_errors.empty()) {
        if (m_debugData)
            m_debugData->clearCompileData();
        return KString();
    }
    if (!image)
        return KString();
    KString module = *image;
    module.ensureOwned();
    if (m_debugData)
        m_debugData->setModuleData(module);
    m_debugData = nullptr;
    return module;
}

} // namespace Helium
