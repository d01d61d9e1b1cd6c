#include "compiler/passes/object_layout_pass.h"

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/error.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/passes/symbol_propagation_pass.h"
#include "vm/interpreter/system_component.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context_image_writer.h"

#include <cstring>
#include <new>

namespace Helium {

namespace {

constexpr size_t HeaderSize = ContextImageWriter::HeaderSize;
constexpr size_t FlagsOffset = 24;
// SystemComponent's word that names the defined unit's module record.
constexpr size_t ComponentWordOffset = 32;

} // namespace

ObjectLayoutPass::ObjectLayoutPass(CompoundUnit* compound, Compiler* compiler)
    : m_compiler(compiler), m_compound(compound)
{
    if (!compound->instanceImage) {
        compound->ownedInstanceImage = std::make_unique<ContextImageWriter>(&compiler->image());
        compound->instanceImage = compound->ownedInstanceImage.get();
    }
    for (IR::Object* root : compound->roots)
        root->accept(this);
    for (IR::Object* object : compound->inlineComponents)
        object->accept(this);
    resolveAliasTargets();
}

void ObjectLayoutPass::resolveAliasTargets()
{
    // The instance each alias of this compound's objects stands for; the
    // member index was found by the meta-object type pass.
    const IR::NameScope* scope = m_compound->roots.empty() ? nullptr : m_compound->roots.front()->nameScope();
    for (Compiler::MetaObjectData* data : m_aliasData) {
        for (size_t i = 0; i < data->aliasProperties.size() && i < data->aliasTargets.size(); ++i) {
            IR::PropertyDeclaration* declaration = data->aliasProperties[i];
            std::vector<MetaObjectTypePass::PathComponent> path;
            if (declaration->aliasTarget)
                path = MetaObjectTypePass::aliasPath(declaration->aliasTarget);
            else
                path.push_back({declaration->name().toString(), nullptr, IR::SourceRange()});
            Compiler::MetaObjectData::AliasTarget& target = data->aliasTargets[i];
            target.object = 0;
            if (path.empty() || path.size() > 2 || (path.size() == 2 && IR::isTypeNamePart(path[1].name))) {
                // Paths through sub-objects and attached objects need the
                // addressing of group properties, which the layout lacks.
                if (path.size() > 1) {
                    SourceUnit* source = declaration->source;
                    m_compiler->unitRecord(source).errors.push_back(
                        Error(source ? source->path : KString(), IR::SourceRange::at(declaration->nameLocation()),
                            KString("Internal error: aliases through sub-objects are not laid out yet")));
                }
                continue;
            }
            const IR::Object* found = scope ? IR::findObjectById(scope, path.front().name, 2) : nullptr;
            const auto slot =
                found ? m_compound->objectSlots.find(reinterpret_cast<uint64_t>(found)) : m_compound->objectSlots.end();
            if (slot != m_compound->objectSlots.end() && slot->second >= HeaderSize)
                target.object = slot->second;
        }
    }
}

IR::Object* ObjectLayoutPass::unitRootObject(Compiler* compiler, const SourceUnit* source)
{
    const CompoundUnit* unit = source ? compiler->fileUnitOf(source) : nullptr;
    return unit && !unit->roots.empty() ? unit->roots.front() : nullptr;
}

void ObjectLayoutPass::report(IR::Object* object, const char* message, int severity)
{
    report(object, KString(message), severity);
}

void ObjectLayoutPass::report(IR::Object* object, const KString& message, int severity)
{
    SourceUnit* source = object->source ? object->source : m_compound->source;
    Error error(source ? source->path : KString(), object->range, message);
    if (severity)
        error.setSeverity(severity);
    m_compiler->unitRecord(source).errors.push_back(error);
}

void ObjectLayoutPass::setFlags(uint64_t slot, uint64_t bits)
{
    ContextImageWriter* image = m_compound->instanceImage;
    if (slot < HeaderSize || slot + FlagsOffset + 8 > image->size())
        return;
    char* at = image->data() + slot + FlagsOffset;
    uint64_t flags;
    std::memcpy(&flags, at, 8);
    flags |= bits;
    std::memcpy(at, &flags, 8);
}

uint64_t ObjectLayoutPass::placeholder(IR::Object* object, TypeRecord* record)
{
    if (record)
        record->flags |= LaidOutAsPlaceholder;
    ComponentType* type = ComponentTypeRegistry::instance()->objectType();
    if (!type || !type->freeze) {
        report(object, "Internal error: no Object type is registered to lay out a placeholder");
        return 0;
    }
    const uint64_t slot = type->freeze(m_compound->instanceImage);
    setFlags(slot, Placeholder);
    return slot;
}

uint64_t ObjectLayoutPass::nativeRecord(IR::Object* object, TypeRecord* record, const ComponentType* type)
{
    if (!type->freeze) {
        report(object, "Cannot create abstract element");
        return placeholder(object, record);
    }
    return type->freeze(m_compound->instanceImage);
}

uint64_t ObjectLayoutPass::definitionRecord(IR::Object* object)
{
    // The SystemComponent record that stands for the defined component; its
    // word at 32 names the defined unit's module record.
    ComponentType* type = ComponentTypeRegistry::instance()->findByMetaObject(SystemComponent::staticMetaObject());
    if (!type || !type->freeze) {
        report(object, "Internal error: component definitions cannot be laid out without a SystemComponent type");
        return placeholder(object, nullptr);
    }
    const uint64_t slot = type->freeze(m_compound->instanceImage);
    const ComponentCompoundUnit* defined = m_compiler->componentUnitFor(object);
    if (slot >= HeaderSize && defined) {
        const uint64_t record = defined->mainSlot;
        std::memcpy(m_compound->instanceImage->data() + slot + ComponentWordOffset, &record, 8);
    }
    m_compound->localComponents.emplace_back(slot, object);
    m_compound->instantiations.emplace_back(slot, object);
    return slot;
}

uint64_t ObjectLayoutPass::copyCompound(IR::Object* object, TypeRecord& record, CompoundUnit* defined)
{
    ContextImageWriter* image = m_compound->instanceImage;
    ContextImageWriter* other = defined ? defined->instanceImage : nullptr;
    if (!other || other == image || other->size() <= HeaderSize) {
        report(object, "Internal error: the instantiated component has no instance image");
        return placeholder(object, &record);
    }
    if (defined->instanceImageTooLarge) {
        // Reported where the bound was passed.
        m_compound->instanceImageTooLarge = true;
        return placeholder(object, &record);
    }
    if (image->size() + (other->size() - HeaderSize) > MaxInstanceImageBytes) {
        // Stop copying, and report once: the compounds that use this one
        // lay out placeholders for it without a report of their own.
        if (!m_compound->instanceImageTooLarge)
            report(object, "Component instance too large: its instance image would exceed 8 MiB");
        m_compound->instanceImageTooLarge = true;
        return placeholder(object, &record);
    }
    const size_t dataOffset = image->size() - HeaderSize;
    const uint32_t slot = image->merge(other);
    if (slot < HeaderSize)
        return placeholder(object, &record);
    for (const auto& [id, positions] : defined->rootPositions) {
        std::vector<uint64_t>& here = m_compound->rootPositions[id];
        for (const uint64_t position : positions)
            here.push_back(position + dataOffset);
    }
    // The copy's environment cells point at this compound's cells for the
    // same symbols (tag bit 1: relative to the cell).
    for (size_t i = 0; i < defined->environment.size(); ++i) {
        const EnvironmentEntry entry = defined->environment[i];
        if (entry.local) {
            KString message("Internal error: Linking resolvable symbol ");
            message += Compiler::environmentEntryText(entry);
            report(object, message);
        }
        const uint64_t propagated = SymbolPropagationPass::propagateSymbol(*m_compiler, m_compound, entry, nullptr);
        const uint64_t cell = entry.slot + dataOffset;
        m_compound->writeInstanceWord(cell, ((propagated - cell) & ~uint64_t(3)) | 2);
    }
    if (record.kind == 5) {
        for (const auto& [position, definition] : defined->localComponents)
            m_compound->localComponents.emplace_back(position + dataOffset, definition);
    }
    return slot;
}

bool ObjectLayoutPass::declaredInReach(const IR::Object* definition) const
{
    // The scope the definition's name is declared in, reached from the scope
    // of this compound's first root outwards without passing a static one.
    const IR::NameScope* target = nullptr;
    if (definition->scope)
        target = definition->scope->parent;
    else if (definition->enclosing)
        target = definition->enclosing->nameScope();
    else if (definition->source && definition->source->program)
        target = definition->source->program->rootScope;
    const IR::NameScope* start = m_compound->roots.empty() ? nullptr : m_compound->roots.front()->nameScope();
    for (const IR::NameScope* scope = start; scope; scope = scope->parent) {
        if (scope == target)
            return true;
        if (scope->marked)
            return false;
    }
    return false;
}

uint64_t ObjectLayoutPass::layOut(IR::Object* object, uint64_t base)
{
    (void)base;
    if (object->isComponentDefinition())
        return definitionRecord(object);
    TypeRecord* record = object->typeReference ? &m_compiler->typeRecord(object->typeReference) : nullptr;
    if (record && record->kind != 1 && (record->flags & 1) && !object->isForEach()) {
        record->flags |= LaidOutAsPlaceholder;
        return placeholder(object, record);
    }
    if (record && (record->kind == 4 || record->kind == 5)) {
        CompoundUnit* defined = nullptr;
        if (record->kind == 4) {
            defined = m_compiler->fileUnitOf(static_cast<const SourceUnit*>(record->target));
        } else if (const auto* definition = static_cast<const IR::Object*>(record->target)) {
            defined = m_compiler->compoundOfNode(
                definition->node ? static_cast<const void*>(definition->node) : static_cast<const void*>(definition));
            const ComponentCompoundUnit* unit = defined ? defined->asComponent() : nullptr;
            if (unit && !unit->parameters.empty() && !definition->isLocalComponent() && declaredInReach(definition))
                report(object, "Cannot use element that requires arguments");
        }
        return copyCompound(object, *record, defined);
    }
    if (object->isForEach() || (record && record->kind == 1)) {
        if (const auto* type = static_cast<const ComponentType*>(IR::builtinTypeEntry(object, *m_compiler)))
            return nativeRecord(object, record, type);
    }
    if (record && record->kind == 8) {
        report(object, "Internal error: model datum objects are not laid out yet");
        return placeholder(object, record);
    }
    if (object->isImplicitRoot())
        return placeholder(object, record);
    if (!object->typeReference || !object->typeReference->invalid)
        report(object, record && record->kind != 0 ? "Not an element type" : "Unknown type");
    return placeholder(object, record);
}

bool ObjectLayoutPass::visit(IR::Object* object)
{
    if (object->isStaticComponent()) {
        m_slotStack.push_back(0);
        return false;
    }
    ContextImageWriter* image = m_compound->instanceImage;
    // Objects that declare members keep their storage in front of the
    // record, with the meta-object word last.
    Compiler::MetaObjectData* data = m_compiler->laidOutMetaObjectData(object);
    const bool ownStorage = data && !data->frozenMetaObject.isNull() && data->instanceSize >= 8;
    if (ownStorage) {
        image->allocate(data->instanceSize);
        if (!data->aliasProperties.empty())
            m_aliasData.push_back(data);
    }
    const uint64_t base = image->size();
    const uint64_t slot = layOut(object, base);

    if (slot >= HeaderSize) {
        if (ownStorage && slot >= HeaderSize + 8) {
            const uint64_t word = data->frozenMetaObject.offset() | 2;
            std::memcpy(image->data() + slot - 8, &word, 8);
            setFlags(slot, TypeWordBefore);
        }
        if (!m_compound->roots.empty() && object == m_compound->roots.front())
            m_compound->rootPositions[m_compound->serial].push_back(HeaderSize);
        m_compound->objectSlots.emplace(reinterpret_cast<uint64_t>(object), slot);
        m_compound->instances.emplace(object, slot);
        m_compound->slotObjects.emplace(slot, object);
        if (!m_slotStack.empty())
            m_compound->childParents.emplace(slot, m_slotStack.back());
    }
    m_slotStack.push_back(slot);

    const SourceUnit* source = object->source;
    if (!object->objectId.isEmpty() && source && source->imports.contains(object->objectId)) {
        SourceUnit* at = object->source;
        m_compiler->unitRecord(at).errors.push_back(Error(
            at->path, IR::SourceRange::at(object->idLocation()), KString("Identifier and import statement conflict")));
    }
    return !object->isComponentDefinition();
}

void ObjectLayoutPass::endVisit(IR::Object*)
{
    if (!m_slotStack.empty())
        m_slotStack.pop_back();
}

} // namespace Helium
