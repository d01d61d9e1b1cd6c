// The pass pipeline of a compile: loading, the script types pass and its
// order list, and the passes that run over that list.

#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/components/unit_loader.h"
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
#include "compiler/passes/property_assignment_pass.h"
#include "compiler/passes/symbol_propagation_pass.h"
#include "core/fs/path.h"
#include "vm/debug/debug_data.h"
#include "vm/models/system_model.h"
#include "vm/object/component_type.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <unordered_set>

namespace Helium {

namespace {

// The fixed header in front of every compound's instance image.
constexpr size_t InstanceHeaderSize = Context::HeaderSize;

// The serial of every compile in the process, starting at 1.
std::atomic<uint32_t> g_compileSerial{0};

} // namespace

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
                message = KString("Unknown type name");
            unitRecord(source).errors.push_back(Error(path, at, message));
        }
        unit->parameters.push_back({index, f->name.toString(), type, at});
    }
}

std::optional<KString> Compiler::runPasses(UnitLoader& loader, const FS::Path& path)
{
    const KString& mainPath = path.path();

    // 1. The header fields known before loading: the main file's folder,
    // the compile serial and whether there is debug data.
    m_current = nullptr;
    const int slash = mainPath.lastIndexOf(KChar('/'));
    m_image.setModuleName(slash < 0 ? mainPath : mainPath.left(slash + 1));
    const uint32_t serial = g_compileSerial.fetch_add(1) + 1;
    uint32_t headerFlags = 0;
    std::memcpy(&headerFlags, m_image.dataPointer() + 4, 4);
    headerFlags = m_debugData ? (headerFlags & ~1u) : (headerFlags | 1u);
    std::memcpy(m_image.dataPointer(), &serial, 4);
    std::memcpy(m_image.dataPointer() + 4, &headerFlags, 4);
    if (m_debugData)
        m_debugData->setId(static_cast<int32_t>(serial));

    // 2. Units compiled by an earlier compile on this object keep their
    // compound units and are not redone.
    std::unordered_set<const SourceUnit*> done;
    for (const auto& [source, unit] : m_elementUnits)
        done.insert(source);

    // 3, 4. Load.
    startStageClock();
    m_mainUnit = loader.loadProject(path);
    m_projectDirectory = loader.projectDirectory();
    m_projectStyle = loader.takeProjectStyle();
    markStage(Stage::Load);
    if (!m_mainUnit)
        return std::nullopt;
    reportUnreadableMainFile(path);
    if (isCancelled())
        return std::nullopt;

    // 5. Script types: the compound units in dependency order.
    {
        CompileScriptPass pass(this);
        if (!done.count(m_mainUnit))
            pass.createFileUnit(m_mainUnit);
        for (SourceUnit* unit : loader.units()) {
            if (!done.count(unit))
                pass.createFileUnit(unit);
        }
        m_compoundOrder = pass.order();
    }
    m_current = nullptr;

    // 6. State-machine links: each companion's machines to the compounds of
    // its unit, by component name.
    linkStateMachines();

    // 7, 8.
    loader.checkImports();
    if (isCancelled())
        return std::nullopt;

    // 9. Meta-objects of every compound's objects.
    for (CompoundUnit* compound : m_compoundOrder) {
        m_current = compound;
        MetaObjectPass(this, compound).run();
        if (isCancelled()) {
            m_current = nullptr;
            return std::nullopt;
        }
    }
    m_current = nullptr;

    // 10. Attachment links: the root's meta-object points at the attached
    // object's (the word at offset 8, its two tag bits kept).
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
        const uint64_t word = m_image.readWord(size_t(at + 8));
        m_image.writeWord(size_t(at + 8), (target & ~uint64_t(3)) | (word & 3));
    }

    // 11. With debug data, source files whose compounds are visual items.
    if (isCancelled())
        return std::nullopt;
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
            if (Debug::SourceFile* file = m_debugData->sourceFile(unitRecord(compound->source).sourceFileId))
                file->flags |= Debug::SourceFile::ItemRoot;
        }
    }

    // 12. Parameter types of every definition unit.
    for (CompoundUnit* compound : m_compoundOrder) {
        if (ComponentCompoundUnit* unit = compound->asComponent()) {
            m_current = unit;
            resolveParameterTypes(unit);
            // Element construction: the parameters become the compound's members.
            declareParameterMembers(unit);
        }
    }
    m_current = nullptr;

    // 13. Member types and signatures, then aliases, then aliases on.
    if (isCancelled())
        return std::nullopt;
    for (CompoundUnit* compound : m_compoundOrder) {
        m_current = compound;
        MetaObjectTypePass::run(this, compound, MetaObjectTypePass::TypesPhase);
        MetaObjectTypePass::run(this, compound, MetaObjectTypePass::AliasPhase);
        MetaObjectAliasEnablePass::run(this, compound);
    }
    m_current = nullptr;

    // 14.
    if (isCancelled() || (m_options & NoSuggestionPasses))
        return std::nullopt;

    // 15-17. Environments, then propagation until a sweep adds nothing.
    setPropagating(true);
    if (m_options & SuggestionMode) {
        // Code suggestions: only the edited file's compounds, laid out and
        // searched for the cursor; no module is made.
        for (CompoundUnit* compound : m_compoundOrder) {
            if (compound->source != m_mainUnit)
                continue;
            if (isCancelled())
                break;
            m_current = compound;
            EnvironmentMapPass(*this, compound);
            CodeSuggestionLayoutPass(compound, this);
            CodeSuggestionPass(compound, this);
        }
        setPropagating(false);
        m_current = nullptr;
        return std::nullopt;
    }
    for (CompoundUnit* compound : m_compoundOrder) {
        m_current = compound;
        EnvironmentMapPass(*this, compound);
    }
    m_current = nullptr;
    SymbolPropagationPass::propagateAll(*this, m_compoundOrder);
    setPropagating(false);

    // 18.
    if (isCancelled())
        return std::nullopt;

    markStage(Stage::Types);

    // 19. Offset correction: storage offsets of members are made relative to
    // the instance images of the compiled bases.
    std::unordered_map<const CompoundUnit*, uint64_t> instanceSizes;
    for (CompoundUnit* compound : m_compoundOrder) {
        const size_t size = compound->instanceImage ? compound->instanceImage->size() : 0;
        instanceSizes[compound] = size > InstanceHeaderSize ? size - InstanceHeaderSize : 0;
    }
    // The sum along a data's chain of bases, each chain walked once however
    // many data share it (a cycle ends the walk).
    std::unordered_map<const MetaObjectData*, uint64_t> sums;
    auto chainSum = [&](const MetaObjectData* data) {
        std::vector<const MetaObjectData*> walk;
        std::unordered_set<const MetaObjectData*> seen;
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
            const uint64_t record = data->frozenMetaObject.offset();
            for (const int32_t index : data->memberIndices) {
                const size_t at = size_t(record + 40 + 40 * uint64_t(index));
                m_image.writeWord(at, m_image.readWord(at) - sum);
            }
        }
        data->memberIndices.clear();
    }

    // Object layout and property assignment: step 20 per compound.
    if (!layOutCompounds())
        return std::nullopt;

    // Module finalisation: steps 21-26.
    std::optional<KString> module = finishModule();
    markStage(Stage::Finalisation);
    return module;
}

// Object layout: aliases off, instance records, resolve, the image header,
// freeze, aliases on, then the environment binding of each compound.
bool Compiler::layOutCompounds()
{
    const bool keepsErrors = m_options & (NoBehaviours | RootMode);
    for (CompoundUnit* compound : m_compoundOrder) {
        if (isCancelled()) {
            m_current = nullptr;
            return false;
        }
        m_current = compound;
        MetaObjectAliasDisablePass::run(this, compound);
        ObjectLayoutPass(compound, this);
        // State-machine binding: the machine instance record, laid out with
        // the compound's objects.
        allocateMachineInstance(compound);
        MetaObjectResolvePass::run(this, compound);

        // The header's root slot, and whether the module keeps placeholders
        // of objects that failed to compile.
        ContextImageWriter* image = compound->instanceImage;
        if (image && image->size() >= InstanceHeaderSize) {
            const IR::Object* root = compound->roots.empty() ? nullptr : compound->roots.front();
            const auto found = compound->instances.find(root);
            const uint64_t slot = found == compound->instances.end() ? 0 : found->second;
            std::memcpy(image->data() + 16, &slot, 8);
            uint32_t word = 0;
            std::memcpy(&word, image->data() + 32, 4);
            word = keepsErrors ? (word | 4u) : (word & ~4u);
            std::memcpy(image->data() + 32, &word, 4);
        }

        // Property assignment: what the source says about each object is
        // written into its laid-out instance.
        markStage(Stage::Layout);
        const auto assignmentStart = std::chrono::steady_clock::now();
        PropertyAssignmentPass(*this, *compound);
        m_assignmentSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - assignmentStart).count();
        markStage(Stage::Assignment);
        // Unit-level handlers: right after the compound's property
        // assignment, before anchors, freezing and environment binding.
        GlobalEventHandlerPass::run(*this, compound);

        // Anchors: the constraint pass, after the property assignment and
        // before the instances are frozen.
        ConstraintPass(compound, this);

        FreezeObjectPass::run(this, compound);
        // State-machine binding: triggers, conditions and connections.
        bindStateMachine(compound);
        MetaObjectAliasEnablePass::run(this, compound);
        bindEnvironment(compound);
        markStage(Stage::Layout);
    }
    m_current = nullptr;
    return true;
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

KString Compiler::compile(const FS::Path& path, Debug::Data* debugData)
{
    if (path.path().isEmpty())
        return KString();
    m_debugData = debugData;
    // Model children: without a base set by the caller, model properties
    // are those typed with the run time's list models.
    if (!m_modelBase)
        m_modelBase = SystemModel::staticMetaObject();

    UnitLoader loader(*this);
    const std::optional<KString> image = runPasses(loader, path);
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
