#include "compiler/passes/meta_object_resolve_pass.h"

#include "compiler/ast/ast.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/script_name_services.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/member_records.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <cstring>

namespace Helium {

namespace {

constexpr size_t AliasStorageSize = 24;

Error internalError(const SourceUnit* source, const IR::SourceRange& range, const char* what)
{
    return Error(source ? source->path : KString(), range,
        KString::fromLiteral("Internal error: ") + KString::fromLiteral(what));
}

} // namespace

MetaObjectResolvePass::MetaObjectResolvePass(Compiler* compiler, CompoundUnit* compound)
    : Visitor(Reach::Objects), m_compiler(compiler), m_compound(compound), m_context(compiler)
{
}

void MetaObjectResolvePass::run(Compiler* compiler, CompoundUnit* compound)
{
    MetaObjectResolvePass pass(compiler, compound);
    for (IR::Object* root : compound->roots)
        root->accept(&pass);
}

uint64_t MetaObjectResolvePass::compileInitialiser(Ruda::CompileContext& context, uint64_t metaObject,
    uint32_t memberIndex, Silver::AST::Node* initialiser, ErrorList& errors)
{
    return Ruda::compileInitialiser(context, metaObject, memberIndex, initialiser, {}, errors);
}

bool MetaObjectResolvePass::compileFunction(Ruda::CompileContext& context, uint64_t cell, uint64_t owner,
    uint64_t metaObject, Silver::AST::Node* function, ErrorList& errors)
{
    return Ruda::compileMethod(context, cell, owner, metaObject, function, errors);
}

bool MetaObjectResolvePass::visit(IR::Object* object)
{
    Compiler::MetaObjectData* data = m_compiler->laidOutMetaObjectData(object);
    if (!data || data->frozenMetaObject.isNull())
        return !object->isComponentDefinition();
    const uint64_t metaReference = data->frozenMetaObject.offset() | 1;
    const auto found = m_compound->instances.find(object);
    const uint64_t instance = found == m_compound->instances.end() ? 0 : found->second;
    if (instance >= 4)
        writeAliases(object, data, instance);

    ErrorList errors;
    for (Compiler::MetaObjectData::StaticInitialiser& entry : data->staticInitialisers) {
        IR::PropertyDeclaration* declaration = entry.declaration;
        const Silver::AST::UiPropertyDeclaration* node = declaration ? declaration->node : nullptr;
        if (!node)
            continue;
        Silver::AST::Node* initialiser =
            node->valueProgram ? static_cast<Silver::AST::Node*>(node->valueProgram) : node->statement;
        if (!initialiser)
            continue;
        m_context.sourcePath = declaration->source ? declaration->source->path : KString();
        m_context.sourceFileId = m_compiler->unitRecord(declaration->source).sourceFileId;
        const uint64_t cell = compileInitialiser(
            m_context, metaReference, m_compiler->memberRecord(declaration).index, initialiser, errors);
        entry.function = KFrozenPointer<>(cell ? cell | 2 : 0);
        ErrorList& target = m_compiler->unitRecord(declaration->source).errors;
        target.insert(target.end(), errors.begin(), errors.end());
        errors.clear();
    }
    for (const Compiler::MetaObjectData::FunctionEntry& entry : data->functions) {
        IR::FunctionDeclaration* declaration = entry.declaration;
        Silver::AST::FunctionDeclaration* node = declaration ? declaration->functionNode() : nullptr;
        if (!node)
            continue;
        if (entry.slot < 4) {
            m_compiler->unitRecord(declaration->source)
                .errors.push_back(internalError(declaration->source, IR::SourceRange::at(declaration->nameLocation()),
                    "a function without its code cell"));
            continue;
        }
        m_context.sourcePath = declaration->source ? declaration->source->path : KString();
        m_context.sourceFileId = m_compiler->unitRecord(declaration->source).sourceFileId;
        m_context.aheadMethods = m_compiler->aheadMethods();
        const uint64_t owner = declaration->isStatic() ? 0 : instance;
        // Names the body does not declare resolve through the component,
        // from the object the function belongs to; static functions have no
        // object to run on.
        ScriptNameServices services(*m_compiler, object->nameScope(), object, owner);
        services.setStaticContext(declaration->isStatic());
        m_context.services = &services;
        compileFunction(m_context, entry.slot & ~uint64_t(3), owner, metaReference, node, errors);
        m_context.services = nullptr;
        m_context.aheadMethods = nullptr;
        ErrorList& target = m_compiler->unitRecord(declaration->source).errors;
        target.insert(target.end(), errors.begin(), errors.end());
        errors.clear();
    }
    return !object->isComponentDefinition();
}

void MetaObjectResolvePass::writeAliases(IR::Object* object, Compiler::MetaObjectData* data, uint64_t instance)
{
    ContextImageWriter* image = m_compound->instanceImage;
    if (!image)
        return;
    const uint64_t meta = data->frozenMetaObject.offset();
    const int64_t self = int64_t(instance & ~uint64_t(3));
    for (size_t i = 0; i < data->aliasProperties.size() && i < data->aliasTargets.size(); ++i) {
        const Compiler::MetaObjectData::AliasTarget& target = data->aliasTargets[i];
        if (target.object <= 1)
            continue;
        IR::PropertyDeclaration* declaration = data->aliasProperties[i];
        const int64_t entry =
            MemberRecords::ownEntryOffset(*m_compiler, meta, m_compiler->memberRecord(declaration).index);
        if (entry < 0)
            continue;
        const int64_t storage = self + int64_t(MemberRecords::entryAt(*m_compiler, entry)->offset);
        const int64_t other = int64_t(target.object & ~uint64_t(3));
        const int64_t size = int64_t(image->size());
        if (storage < 0 || storage + int64_t(AliasStorageSize) > size || other < 0 ||
            other + int64_t(sizeof(Object)) > size) {
            m_compiler->unitRecord(declaration->source)
                .errors.push_back(internalError(declaration->source, IR::SourceRange::at(declaration->nameLocation()),
                    "alias storage outside the instance image"));
            continue;
        }
        uint64_t words[3] = {0, 0, 0};
        std::memcpy(words, image->data() + storage, 8);
        words[0] = (uint64_t(other - self) & ~uint64_t(3)) | (words[0] & 2) | 1;
        if (target.propertyIndex >= 0) {
            // The target member's storage offset and handle operation, from
            // the target instance's meta-object: a compiled instance's class
            // record is named by the header word in front of it.
            const auto* targetObject = reinterpret_cast<const Object*>(image->data() + other);
            const MetaObject* targetMeta = nullptr;
            if (targetObject->flags & Object::Compiled) {
                uint64_t header = 0;
                if (other >= 8)
                    std::memcpy(&header, image->data() + other - 8, 8);
                const uint64_t at = header & ~uint64_t(3);
                if (header >= 4 && at + sizeof(MetaObject::FrozenHeader) <= m_compiler->image().size())
                    targetMeta = reinterpret_cast<const MetaObject*>(m_compiler->imageBase() + at);
            } else {
                targetMeta = targetObject->metaObject();
            }
            const MetaObject::PropertyData* member = targetMeta ? targetMeta->property(target.propertyIndex) : nullptr;
            if (!member) {
                m_compiler->unitRecord(declaration->source)
                    .errors.push_back(internalError(declaration->source,
                        IR::SourceRange::at(declaration->nameLocation()), "alias target member not found"));
                continue;
            }
            std::memcpy(&words[1], member, 16);
        }
        std::memcpy(image->data() + storage, words, sizeof words);
    }
    (void)object;
}

} // namespace Helium
