// The pass pipeline of a compile: loading, the script types pass and its
// order list, and the passes that run over that list.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/codegen_unit.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/components/unit_loader.h"
#include "compiler/passes/compile_script_pass.h"
#include "compiler/passes/meta_object_pass.h"
#include "core/fs/path.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type.h"

#include <atomic>
#include <cstring>
#include <unordered_set>

namespace Helium {

namespace {

// The serial of every compile in the process, starting at 1.
std::atomic<uint32_t> g_compileSerial{0};

// Type names of a definition's parameter annotations, resolved through the
// records the loader gave the file's type references.
class ParameterTypeServices final : public Ruda::ComponentServices {
public:
    ParameterTypeServices(Compiler& compiler, const SourceUnit* source) : m_compiler(compiler), m_source(source) { }

    bool resolveTypeReference(const Silver::AST::UiQualifiedId* name, bool, Ruda::IR::Typed& type) override
    {
        if (!m_source || !m_source->program)
            return false;
        const TypeReference* reference = m_source->program->typeForNode(name);
        if (!reference)
            return false;
        // The reference of the whole written name: the deepest child whose
        // name the annotation spells.
        const TypeRecord& record = m_compiler.typeRecord(reference);
        switch (record.kind) {
        case 1: {
            const auto* native = static_cast<const ComponentType*>(record.target);
            if (!native || !native->metaObject)
                return false;
            type = Ruda::IR::Typed::object(native->metaObject);
            return true;
        }
        case 6:
            type = Ruda::IR::Typed::value(uint32_t(record.number));
            return true;
        default:
            // Component files and definitions get their meta-objects from
            // the meta-object pass; enumerations their records. Neither is a
            // parameter type here yet: the caller reports the name.
            return false;
        }
    }
    // Resolving an annotation takes no notes and needs no common bases.
    void noteTypeUse(const Silver::AST::Node*, KStringRef) override { }
    void noteNameUse(const Silver::AST::Node*, KStringRef) override { }
    void noteDeviceStateUse(const Silver::AST::Node*) override { }
    void setObjectEnvironment(const Silver::AST::UiObjectDefinition*, Ruda::IR::Environment*) override { }
    void noteNewObject(const Silver::AST::NewObjectExpression*) override { }
    void reserveForEachFormal(const Silver::AST::ForEachObjectExpression*, const FormalReservation&) override { }
    const MetaObject* commonBase(const MetaObject*, const MetaObject*) override { return nullptr; }

private:
    Compiler& m_compiler;
    const SourceUnit* m_source;
};

} // namespace

void Compiler::resolveParameterTypes(ComponentCompoundUnit* unit)
{
    const IR::Object* definition = unit->definition;
    if (!definition || !definition->node || !definition->node->parameters)
        return;
    const SourceUnit* source = unit->source;
    ParameterTypeServices services(*this, source);
    Ruda::CodegenUnit context;
    context.compiler = this;
    context.pool = &m_pool;
    context.sourcePath = source ? source->path : KString();
    context.fileId = unitRecord(source).sourceFileId;
    context.irContext = Ruda::IR::CompilerContext{&m_image, nullptr, m_modelBase};
    context.options = m_options;
    context.services = &services;
    int32_t index = 0;
    for (Silver::AST::FormalParameterList* f = definition->node->parameters; f; f = f->next, ++index) {
        KString message;
        const Ruda::IR::Typed type = Ruda::Codegen::resolveFormalType(f->type, &message, context);
        const Silver::SourceLocation at = f->type ? f->type->firstLocation() : f->identifierLocation;
        if (type.kind == Ruda::IR::TypeKind::Undefined) {
            if (message.isEmpty())
                message = KString("Unknown type name");
            unitRecord(source).errors.push_back(Error(context.sourcePath, at, message));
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
    m_mainUnit = loader.loadProject(path);
    m_projectDirectory = loader.projectDirectory();
    m_projectStyle = loader.takeProjectStyle();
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

    // 6. Linking state machines to the components that use them is the
    // state-machine compiler's work, which has no entry for it yet; nothing
    // before the later steps reads the links.

    // 7, 8.
    loader.checkImports();
    if (isCancelled())
        return std::nullopt;

    // 9. Meta-objects, compound by compound in the order.
    for (CompoundUnit* compound : m_compoundOrder) {
        m_current = compound;
        MetaObjectPass(this, compound).run();
        if (isCancelled()) {
            m_current = nullptr;
            return std::nullopt;
        }
    }
    m_current = nullptr;

    // 10, 11 wait for the attachment links and the Item flag.
    if (isCancelled())
        return std::nullopt;

    // 12. Parameter types of every definition unit.
    for (CompoundUnit* compound : m_compoundOrder) {
        if (ComponentCompoundUnit* unit = compound->asComponent()) {
            m_current = unit;
            resolveParameterTypes(unit);
        }
    }
    m_current = nullptr;

    // 13 waits for the meta-object type passes.
    if (isCancelled() || (m_options & NoSuggestionPasses))
        return std::nullopt;

    // The steps after the types-only stage are not built: a full compile
    // stops here with one error rather than a module missing its code.
    m_unitRecords.get(m_mainUnit)
        .errors.push_back(Error(mainPath, 0, 0, -1, -1,
            KString("Internal error: compiling beyond the types-only stage (option 0x40) is not built yet")));
    return std::nullopt;
}

KString Compiler::compile(const FS::Path& path, Debug::Data* debugData)
{
    if (path.path().isEmpty())
        return KString();
    m_debugData = debugData;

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
