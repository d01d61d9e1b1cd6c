#include "compiler/passes/object_layout_pass.h"

#include "compiler/ast/ast.h"
#include "compiler/common/error.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/passes/symbol_propagation_pass.h"
#include "compiler/states/state_machine_compiler.h"
#include "vm/debug/debug_data.h"
#include "vm/handles/behavior.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/system_component.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/model_datum.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

namespace Helium {

namespace {

constexpr size_t HeaderSize = ContextImageWriter::HeaderSize;
constexpr size_t FlagsOffset = 24;
// SystemComponent's word that names the defined unit's module record.
constexpr size_t ComponentWordOffset = 32;

} // namespace

void ObjectLayoutPass::run(Compiler* compiler, CompoundUnit* compound)
{
    ObjectLayoutPass pass(compound, compiler);
}

ObjectLayoutPass::ObjectLayoutPass(CompoundUnit* compound, Compiler* compiler)
    : Visitor(Reach::Objects), m_compiler(compiler), m_compound(compound)
{
    if (!compound->instanceImage) {
        compound->ownedInstanceImage = std::make_unique<ContextImageWriter>(&compiler->image());
        compound->instanceImage = compound->ownedInstanceImage.get();
    }
    for (IR::Object* root : compound->roots)
        root->accept(this);
    for (IR::Object* object : compound->inlineComponents)
        object->accept(this);
    // The states companion's own behaviours belong to the file's root.
    if (compound->asElement() && compound->source) {
        const SourceUnit* states = compiler->unitRecord(compound->source).statesUnit;
        if (states && states->program && !states->program->behaviors.empty()) {
            const auto root =
                compound->roots.empty() ? compound->instances.end() : compound->instances.find(compound->roots.front());
            const bool underRoot = root != compound->instances.end();
            if (underRoot)
                m_slotStack.push_back(root->second & ~uint64_t(3));
            for (IR::Behavior* behavior : states->program->behaviors) {
                layOutBehavior(behavior, false);
                if (underRoot)
                    checkTriggers(behavior);
            }
            if (underRoot)
                m_slotStack.pop_back();
        }
    }
    layOutStateBehaviors();
    resolveAliasTargets();
    recordDebugObjects();
}

// The compound's objects in the debug data, so that a running instance's
// objects are found by index and an object's index by its address.
void ObjectLayoutPass::recordDebugObjects()
{
    Debug::Data* data = m_compiler->debugData();
    Debug::Compound* record = m_compound->debug;
    if (!data || !record || !record->objects.empty() || m_compiler->currentCompound() != m_compound)
        return;
    // Where the compound is written: a component's definition, a file's root.
    const ComponentCompoundUnit* component = m_compound->asComponent();
    const IR::Object* written = component ? component->definition : nullptr;
    if (!written && !m_compound->roots.empty())
        written = m_compound->roots.front();
    if (record->fileId == 0 && m_compound->source)
        record->fileId = m_compiler->unitRecord(m_compound->source).sourceFileId;
    if (written && written->range.offset >= 0 && written->range.length >= 0) {
        record->offset = uint32_t(written->range.offset);
        record->length = uint32_t(written->range.length);
    }
    for (const DebugSlot& slot : m_debugSlots) {
        const KString name = slot.object ? slot.object->objectId : KString();
        Debug::Compound::Object* object = nullptr;
        if (slot.nested && slot.nested->debug)
            object = data->newObject(record, name, slot.start, slot.size, slot.nested->debug);
        else if (!slot.nested) {
            // A compiled class is recorded by its place in the module: the
            // pointer into the image being written goes stale as it grows.
            object = data->newObject(
                record, name, slot.start, slot.size, m_compiler->instanceMetaObject(slot.start + HeaderSize));
            if (object)
                object->encodedMetaObject = m_compiler->instanceClassWord(slot.start + HeaderSize);
        }
        // The object's declaration: its span, and its head (the written type
        // name) that tools highlight.
        if (object && slot.object && slot.object->source && slot.object->range.offset >= 0 &&
            slot.object->range.length >= 0) {
            object->fileId = m_compiler->unitRecord(slot.object->source).sourceFileId;
            object->offset = uint32_t(slot.object->range.offset);
            object->length = uint32_t(slot.object->range.length);
            object->typeNameLength = std::min(slot.object->typeName.length(), slot.object->range.length);
        }
    }
}

void ObjectLayoutPass::layOutStateBehaviors()
{
    // Behaviours written inside the states of the compound's machine belong
    // to its root object: laid out below it, their triggers checked there.
    if (m_compound->stateMachine < 0 || m_compound->roots.empty())
        return;
    const Vador::MachineCompiler* machines = m_compiler->unitRecord(m_compound->source).machine;
    const Vador::MachineCompiler::StateMachine* machine =
        machines ? machines->machineAt(m_compound->stateMachine) : nullptr;
    const auto root = m_compound->instances.find(m_compound->roots.front());
    if (!machine || root == m_compound->instances.end())
        return;
    m_slotStack.push_back(root->second & ~uint64_t(3));
    for (const Vador::State* state : machine->states) {
        if (!state || !state->object)
            continue;
        for (IR::Behavior* behavior : state->object->behaviors) {
            // The settings are the animation engine's, as for the
            // companion's program-level behaviours.
            layOutBehavior(behavior, false);
            checkTriggers(behavior);
        }
    }
    m_slotStack.pop_back();
}

void ObjectLayoutPass::resolveAliasTargets()
{
    // The instance each alias of this compound's objects stands for; the
    // member index was found by the meta-object type pass.
    for (Compiler::MetaObjectData* data : m_aliasData) {
        for (size_t i = 0; i < data->aliasProperties.size() && i < data->aliasTargets.size(); ++i) {
            IR::PropertyDeclaration* declaration = data->aliasProperties[i];
            std::vector<MetaObjectTypePass::PathComponent> path;
            if (declaration->aliasTarget)
                path = MetaObjectTypePass::aliasPath(declaration->aliasTarget);
            else
                path.push_back({declaration->name().toString(), nullptr, IR::SourceRange()});
            bool missingObject = false;
            const auto [slot, property] = aliasTarget(path, declaration->source, &missingObject);
            (void)property;
            data->aliasTargets[i].object = slot;
            if (missingObject) {
                SourceUnit* source = declaration->source;
                m_compiler->unitRecord(source).errors.push_back(
                    Error(source ? source->path : KString(), IR::SourceRange::at(declaration->nameLocation()),
                        KString("Internal error: aliased object is not available")));
            }
        }
    }
}

std::pair<uint64_t, int32_t> ObjectLayoutPass::aliasTarget(
    const std::vector<MetaObjectTypePass::PathComponent>& path, const SourceUnit* source, bool* missingObject)
{
    const std::pair<uint64_t, int32_t> none(0, -1);
    if (path.empty())
        return none;
    const IR::NameScope* scope = m_compound->roots.empty() ? nullptr : m_compound->roots.front()->nameScope();
    const IR::Object* found = scope ? IR::findObjectById(scope, path.front().name, 2) : nullptr;
    const auto mapped =
        found ? m_compound->objectSlots.find(reinterpret_cast<uint64_t>(found)) : m_compound->objectSlots.end();
    if (mapped == m_compound->objectSlots.end() || mapped->second < HeaderSize)
        return none;
    uint64_t slot = mapped->second;
    if (path.size() == 1)
        return {slot, -1};
    const uint16_t fileId = m_compiler->unitRecord(source).sourceFileId;
    for (size_t k = 1; k < path.size(); ++k) {
        if (IR::isTypeNamePart(path[k].name)) {
            // A run of type names names an attached object; the last part
            // only joins a run that starts there.
            while (k + 2 < path.size() && IR::isTypeNamePart(path[k + 1].name))
                ++k;
            if (k + 1 == path.size())
                return none;
            // The type pass keys a run of an alias path by its last part.
            const TypeReference* reference =
                source && source->program && path[k].node ? source->program->typeForNode(path[k].node) : nullptr;
            slot = reference ? attachedObject(slot, reference) : 0;
            if (slot < HeaderSize)
                return none;
            continue;
        }
        const MetaObject* meta = metaObjectAt(m_compiler, m_compound, slot);
        const MetaObject::PropertyData* property = meta ? meta->findProperty(path[k].name, fileId) : nullptr;
        if (!property)
            return none;
        if (k + 1 == path.size())
            return {slot, int32_t(property->index)};
        if (!(property->flags & (ObjectValuedFlag | SubObjectFlag)))
            return none;
        slot = subObjectAt(m_compound, slot, *property);
        if (slot < HeaderSize) {
            if (missingObject)
                *missingObject = true;
            return none;
        }
    }
    return none;
}

const MetaObject* ObjectLayoutPass::metaObjectAt(Compiler* compiler, const CompoundUnit* compound, uint64_t slot)
{
    const ContextImageWriter* image = compound ? compound->instanceImage : nullptr;
    if (!image || slot < HeaderSize || slot + sizeof(Object) > image->size())
        return nullptr;
    const char* data = const_cast<ContextImageWriter*>(image)->data();
    const auto* record = reinterpret_cast<const Object*>(data + slot);
    if (record->flags & Placeholder)
        return nullptr;
    const auto found = compound->slotObjects.find(slot);
    if (found != compound->slotObjects.end() && found->second && !found->second->asGroupProperty()) {
        if (const MetaObject* meta = MetaObjectTypePass::objectMetaObject(*compiler, found->second))
            return meta;
    }
    if (record->flags & TypeWordBefore) {
        // Records copied from other compounds keep their meta-object word
        // in front of them.
        if (slot < HeaderSize + 8)
            return nullptr;
        uint64_t word = 0;
        std::memcpy(&word, data + slot - 8, 8);
        if (word < 4 || (word & ~uint64_t(3)) >= compiler->image().size())
            return nullptr;
        return reinterpret_cast<const MetaObject*>(compiler->imageBase() + (word & ~uint64_t(3)));
    }
    return record->metaObject();
}

uint64_t ObjectLayoutPass::subObjectAt(
    const CompoundUnit* compound, uint64_t slot, const MetaObject::PropertyData& property)
{
    ContextImageWriter* image = compound ? compound->instanceImage : nullptr;
    if (!image || slot < HeaderSize || slot + sizeof(Object) > image->size())
        return 0;
    char* data = image->data();
    if (!(property.flags & (SubObjectFlag | ObjectValuedFlag)))
        return 0;
    const MemberReference reference{property.offset, property.handleOps, 0};
    // Room for any cell's value, though an object cell reads one pointer.
    alignas(16) unsigned char value[32] = {};
    {
        // The header is no context yet (its parent word is all ones), and
        // object cells check what they hold against their context's block:
        // while reading, the header is a parentless block over the image.
        auto* header = reinterpret_cast<Context*>(data);
        Context* const parent = header->parent;
        const uint32_t blockBytes = header->blockBytes;
        header->parent = nullptr;
        header->blockBytes = uint32_t(image->size());
        HandleOps::dispatch(HandleOps::Read, reinterpret_cast<Object*>(data + slot), &reference, value);
        header->parent = parent;
        header->blockBytes = blockBytes;
    }
    Object* held = nullptr;
    std::memcpy(&held, value, sizeof held);
    // Only an object of this image is a slot.
    const auto at = reinterpret_cast<uintptr_t>(held);
    const auto base = reinterpret_cast<uintptr_t>(data);
    if (!held || at < base + HeaderSize || at + sizeof(Object) > base + image->size())
        return 0;
    return uint64_t(at - base);
}

uint64_t ObjectLayoutPass::findExtension(
    Compiler* compiler, const CompoundUnit* compound, uint64_t owner, const MetaObject* meta)
{
    const ContextImageWriter* image = compound ? compound->instanceImage : nullptr;
    if (!image || !meta || owner < HeaderSize || owner + sizeof(Object) > image->size())
        return 0;
    const char* data = const_cast<ContextImageWriter*>(image)->data();
    // The chain is self-relative, as at run time; a link that leaves the
    // image or comes back ends the walk.
    std::unordered_set<uint64_t> seen;
    int64_t link = reinterpret_cast<const Object*>(data + owner)->extension;
    uint64_t at = owner;
    while (link) {
        at = uint64_t(int64_t(at) + link);
        if (at < HeaderSize || at + sizeof(Object) > image->size() || !seen.insert(at).second)
            return 0;
        if (metaObjectAt(compiler, compound, at) == meta)
            return at;
        link = reinterpret_cast<const Object*>(data + at)->extension;
    }
    return 0;
}

void ObjectLayoutPass::linkExtension(CompoundUnit* compound, uint64_t owner, uint64_t extension)
{
    // Links the new object at the head of the owner's chain, as
    // ExtObject::prepend does at run time; nothing runs on image records.
    ContextImageWriter* image = compound->instanceImage;
    if (owner < HeaderSize || extension < HeaderSize || owner + sizeof(Object) > image->size() ||
        extension + sizeof(Object) > image->size())
        return;
    auto* ownerRecord = reinterpret_cast<Object*>(image->data() + owner);
    auto* attached = reinterpret_cast<Object*>(image->data() + extension);
    attached->extension = ownerRecord->extension ? int64_t(owner) + ownerRecord->extension - int64_t(extension) : 0;
    ownerRecord->extension = int64_t(extension) - int64_t(owner);
}

const TypeReference* ObjectLayoutPass::typeRunReference(
    const SourceUnit* source, const IR::NamedBase& name, int32_t first, int32_t end)
{
    if (!source || !source->program || first < 0 || end > name.count || first >= end)
        return nullptr;
    Silver::AST::UiQualifiedId* node = name.id;
    for (int32_t i = 0; i < first && node; ++i)
        node = node->next;
    const TypeReference* reference = node ? source->program->typeForNode(node) : nullptr;
    // The file keeps one reference per whole run of type names; a shorter
    // run is its ancestor.
    int32_t written = first + 1;
    while (written < name.count && IR::isTypeNamePart(name.parts[written]))
        ++written;
    for (int32_t extra = written; extra > end && reference; --extra)
        reference = reference->parent;
    return reference;
}

const MetaObject* ObjectLayoutPass::attachedClass(Compiler* compiler, const TypeReference* reference)
{
    if (!reference)
        return nullptr;
    const TypeRecord& record = compiler->typeRecord(reference);
    if (record.kind == TypeRecord::NativeType) {
        const auto* type = static_cast<const ComponentType*>(record.target);
        return type && type->attachedType ? type->attachedType->metaObject : nullptr;
    }
    if (record.kind == TypeRecord::Component) {
        const CompoundUnit* file = compiler->fileUnitOf(static_cast<const SourceUnit*>(record.target));
        const CompoundUnit* attached = file ? file->attachment : nullptr;
        if (attached && !attached->roots.empty())
            return MetaObjectTypePass::objectMetaObject(*compiler, attached->roots.front());
    }
    return nullptr;
}

uint64_t ObjectLayoutPass::attachedObject(uint64_t owner, const TypeReference* reference)
{
    return attachedObjectIn(m_compiler, m_compound, owner, reference);
}

uint64_t ObjectLayoutPass::attachedObjectIn(
    Compiler* compiler, CompoundUnit* compound, uint64_t owner, const TypeReference* reference)
{
    if (!compound || !compound->instanceImage || owner < HeaderSize || !reference)
        return 0;
    const TypeRecord& record = compiler->typeRecord(reference);
    const MetaObject* meta = attachedClass(compiler, reference);
    if (!meta)
        return 0;
    if (const uint64_t existing = findExtension(compiler, compound, owner, meta))
        return existing;
    uint64_t slot = 0;
    if (record.kind == TypeRecord::NativeType) {
        const ComponentType* attached = static_cast<const ComponentType*>(record.target)->attachedType;
        if (!attached->freeze)
            return 0;
        slot = attached->freeze(compound->instanceImage);
    } else {
        CompoundUnit* file = compiler->fileUnitOf(static_cast<const SourceUnit*>(record.target));
        CompoundUnit* unit = file ? file->attachment : nullptr;
        ContextImageWriter* other = unit ? unit->instanceImage : nullptr;
        ContextImageWriter* image = compound->instanceImage;
        if (!other || other == image || other->size() <= HeaderSize ||
            image->size() + (other->size() - HeaderSize) > MaxInstanceImageBytes)
            return 0;
        const size_t dataOffset = image->size() - HeaderSize;
        slot = image->merge(other);
        for (const auto& [id, positions] : unit->rootPositions) {
            std::vector<uint64_t>& here = compound->rootPositions[id];
            for (const uint64_t position : positions)
                here.push_back(position + dataOffset);
        }
    }
    if (slot < HeaderSize)
        return 0;
    linkExtension(compound, owner, slot);
    return slot;
}

uint64_t ObjectLayoutPass::addressOf(
    const IR::NamedBase& name, const SourceUnit* source, bool groupMode, bool* deferred)
{
    if (deferred)
        *deferred = false;
    uint64_t slot = m_slotStack.empty() ? 0 : m_slotStack.back();
    if (slot < HeaderSize)
        return 0;
    const int32_t walked = groupMode ? name.count : name.count - 1;
    const uint16_t fileId = m_compiler->unitRecord(m_compound->source).sourceFileId;
    for (int32_t i = 0; i < walked;) {
        const KStringRef part = name.parts[i];
        if (IR::isTypeNamePart(part)) {
            int32_t end = i + 1;
            while (end < walked && end + 1 < name.count && IR::isTypeNamePart(name.parts[end]))
                ++end;
            slot = attachedObject(slot, typeRunReference(source, name, i, end));
            if (slot < HeaderSize)
                return 0;
            i = end;
            continue;
        }
        const MetaObject* meta = metaObjectAt(m_compiler, m_compound, slot);
        const MetaObject::PropertyData* property = meta ? meta->findProperty(part.toString(), fileId) : nullptr;
        if (!property || (property->flags & AliasMemberFlag))
            return 0;
        if (!(property->flags & SubObjectFlag)) {
            if (groupMode && i + 1 == name.count && (property->flags & ListGroupFlag) &&
                (m_compiler->options() & Compiler::EnumFromInteger)) {
                if (deferred)
                    *deferred = true;
                return slot;
            }
            return 0;
        }
        slot = subObjectAt(m_compound, slot, *property);
        if (slot < HeaderSize)
            return 0;
        ++i;
    }
    return slot;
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
    const uint64_t slot = type->freeze(m_compound->instanceImage);
    if (type->instanceHook && slot >= HeaderSize) {
        if (Compiler::MetaObjectData* data = m_compiler->metaObjectData(object))
            type->instanceHook(&data->passData, m_compound->instanceImage->data() + slot);
    }
    return slot;
}

uint64_t ObjectLayoutPass::modelDatumRecord(IR::Object* object, TypeRecord* record)
{
    // A row of a model's row type: its fields, then the type word, in front
    // of a plain datum record.
    const auto* datum = static_cast<const DatumDescriptor*>(record->target);
    ComponentType* type = ComponentTypeRegistry::instance()->findByMetaObject(ModelDatum::staticMetaObject());
    if (!datum || datum->typeWord < 4 || datum->flags < 8 || !type || !type->freeze) {
        report(object, "Internal error: the model datum type cannot be laid out");
        return placeholder(object, record);
    }
    ContextImageWriter* image = m_compound->instanceImage;
    image->allocate((size_t(datum->flags) + 7) & ~size_t(7));
    const uint64_t slot = type->freeze(image);
    if (slot < HeaderSize + 8)
        return slot;
    const uint64_t word = (datum->typeWord & ~uint64_t(3)) | 2;
    std::memcpy(image->data() + slot - 8, &word, 8);
    setFlags(slot, TypeWordBefore);
    return slot;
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
        const uint64_t record = m_compiler->moduleRecordOf(defined);
        std::memcpy(m_compound->instanceImage->data() + slot + ComponentWordOffset, &record, 8);
        if (record)
            m_compound->instanceImage->noteModuleOffset(size_t(slot + ComponentWordOffset));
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
    m_debugSlots.push_back({object, dataOffset, other->size() - HeaderSize, defined});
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
    if (record.kind == TypeRecord::Element) {
        for (const auto& [position, definition] : defined->localComponents)
            m_compound->localComponents.emplace_back(position + dataOffset, definition);
    }
    if (record.kind == TypeRecord::Component && !(record.flags & TypeRecord::ErrorsReported) &&
        isBroken(defined->source)) {
        // A follow-on note, once per type however many objects use it.
        record.flags |= TypeRecord::ErrorsReported;
        report(object, "Element contains errors", 3);
    }
    return slot;
}

bool ObjectLayoutPass::isBroken(const SourceUnit* source) const
{
    if (!source)
        return false;
    const UnitRecord& record = m_compiler->unitRecord(source);
    if (!record.errors.empty())
        return true;
    return record.statesUnit && !m_compiler->unitRecord(record.statesUnit).errors.empty();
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
    if (record && record->kind != TypeRecord::NativeType && (record->flags & TypeRecord::Failed) &&
        !object->isForEach()) {
        record->flags |= LaidOutAsPlaceholder;
        return placeholder(object, record);
    }
    if (record && (record->kind == TypeRecord::Component || record->kind == TypeRecord::Element)) {
        CompoundUnit* defined = nullptr;
        if (record->kind == TypeRecord::Component) {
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
    if (object->isForEach() || (record && record->kind == TypeRecord::NativeType)) {
        if (const auto* type = static_cast<const ComponentType*>(IR::builtinTypeEntry(object, *m_compiler)))
            return nativeRecord(object, record, type);
    }
    if (record && record->kind == TypeRecord::Datum)
        return modelDatumRecord(object, record);
    if (object->isImplicitRoot())
        return placeholder(object, record);
    if (!object->typeReference || !object->typeReference->invalid) {
        // Named as the other type messages name it: the written type name.
        if (record && record->kind != TypeRecord::Unresolved)
            report(object, "Not an element type");
        else if (object->typeName.isEmpty())
            report(object, "Unknown type name");
        else
            report(object, KString::fromLiteral("Unknown type name '") + object->typeName + KString::fromLiteral("'"));
    }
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

    if (slot >= HeaderSize && image->size() > slot && (m_debugSlots.empty() || m_debugSlots.back().object != object))
        m_debugSlots.push_back({object, slot - HeaderSize, image->size() - slot, nullptr});
    if (slot >= HeaderSize) {
        if (ownStorage && slot >= HeaderSize + 8) {
            const uint64_t word = data->frozenMetaObject.offset() | 2;
            std::memcpy(image->data() + slot - 8, &word, 8);
            image->noteModuleOffset(size_t(slot - 8));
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

    // No native type takes a static configuration, so one is accepted only
    // where the layout cannot tell.
    if (object->staticConfiguration && !supportsConfiguration(m_compiler, object)) {
        SourceUnit* at = object->source ? object->source : m_compound->source;
        m_compiler->unitRecord(at).errors.push_back(Error(at ? at->path : KString(),
            IR::SourceRange::of(object->staticConfiguration), KString("Element does not support configuration")));
    }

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

bool ObjectLayoutPass::visit(IR::GroupProperty* group)
{
    IR::Object* object = group;
    const SourceUnit* source = group->source ? group->source : m_compound->source;
    bool deferred = false;
    uint64_t slot = addressOf(*group, source, true, &deferred);
    // A list of the extended dialect is filled by the assignment; nothing
    // stands for the group itself then.
    if (!deferred) {
        if (slot < HeaderSize)
            slot = placeholder(object, nullptr);
        if (slot >= HeaderSize) {
            m_compound->objectSlots.emplace(reinterpret_cast<uint64_t>(object), slot);
            m_compound->instances.emplace(object, slot);
            m_compound->slotObjects.emplace(slot, object);
        }
    }
    m_slotStack.push_back(slot);
    for (IR::Object* extension : group->extensions)
        extension->accept(this);
    for (IR::Object* child = group->firstChild; child; child = child->nextSibling)
        child->accept(this);
    m_slotStack.pop_back();
    return false;
}

bool ObjectLayoutPass::visit(IR::Behavior* behavior)
{
    layOutBehavior(behavior, true);
    return false;
}

void ObjectLayoutPass::layOutBehavior(IR::Behavior* behavior, bool check)
{
    ContextImageWriter* image = m_compound->instanceImage;
    IR::Object* object = behavior->object;
    uint64_t slot = 0;
    ComponentType* type = ComponentTypeRegistry::instance()->findByMetaObject(Behavior::staticMetaObject());
    if (type && type->freeze) {
        slot = type->freeze(image);
    } else {
        SourceUnit* source = behavior->source ? behavior->source : m_compound->source;
        m_compiler->unitRecord(source).errors.push_back(Error(source ? source->path : KString(), behavior->range,
            KString("Internal error: behaviors cannot be laid out without a Behavior type")));
    }
    if (slot >= HeaderSize && object) {
        m_compound->objectSlots.emplace(reinterpret_cast<uint64_t>(object), slot);
        m_compound->instances.emplace(object, slot);
        m_compound->slotObjects.emplace(slot, object);
        if (!m_slotStack.empty())
            m_compound->childParents.emplace(slot, m_slotStack.back());
    }
    m_slotStack.push_back(slot);
    if (object)
        object->visitChildren(this);
    m_slotStack.pop_back();

    // The transitions the behaviour is limited to: {count, table offsets}
    // in the module image, named by the record's restriction word.
    const std::vector<uint32_t>& transitions = m_compiler->behaviorTransitions(behavior);
    if (!transitions.empty() && slot >= HeaderSize) {
        FrozenImageWriter& module = m_compiler->image();
        const uint32_t count = uint32_t(transitions.size());
        char* at = module.allocate(4 + 4 * size_t(count));
        const uint64_t table = uint64_t(at - module.dataPointer());
        std::memcpy(at, &count, 4);
        std::memcpy(at + 4, transitions.data(), 4 * size_t(count));
        const uint64_t word = table & ~uint64_t(2);
        Behavior* record = reinterpret_cast<Behavior*>(image->data() + slot);
        record->restriction = word;
        // A module offset in the instance image: relocated with the data.
        m_compound->noteInstanceOffsetAt(reinterpret_cast<const char*>(&record->restriction));
    }

    if (!check)
        return;
    checkTriggers(behavior);
    // Settings of the animation engine are not members of a behaviour here.
    for (const IR::PropertyValue* setting : behavior->settings) {
        SourceUnit* source = setting->source ? setting->source : behavior->source;
        m_compiler->unitRecord(source).errors.push_back(Error(source ? source->path : KString(),
            IR::SourceRange::between(setting->name.id ? setting->name.id->firstLocation() : Silver::SourceLocation(),
                setting->name.lastLocation()),
            KString("Unknown property")));
    }
}

void ObjectLayoutPass::checkTriggers(IR::Behavior* behavior)
{
    SourceUnit* source = behavior->source ? behavior->source : m_compound->source;
    const uint16_t unitFileId = m_compiler->unitRecord(m_compound->source).sourceFileId;
    // Triggers are kept newest first; they are checked in source order.
    for (auto it = behavior->triggers.rbegin(); it != behavior->triggers.rend(); ++it) {
        const IR::BehaviorTrigger* trigger = *it;
        const IR::NamedBase& name = trigger->name;
        // "*" stands for every animatable property of the owner.
        if (name.count == 0 || (name.count == 1 && name.parts[0] == "*"))
            continue;
        const char* failure = nullptr;
        const uint64_t owner = addressOf(name, source, false, nullptr);
        const MetaObject* meta = owner >= HeaderSize ? metaObjectAt(m_compiler, m_compound, owner) : nullptr;
        const MetaObject::PropertyData* property =
            meta ? meta->findProperty(name.lastPart().toString(), unitFileId) : nullptr;
        if (!property) {
            failure = "Unknown property";
        } else {
            const auto ownerObject = m_compound->slotObjects.find(owner);
            const SourceUnit* ownerSource = ownerObject != m_compound->slotObjects.end() && ownerObject->second
                ? ownerObject->second->source
                : m_compound->source;
            const uint16_t ownerFileId = m_compiler->unitRecord(ownerSource).sourceFileId;
            const uint32_t flags = property->flags;
            const bool readOnly =
                ((flags & MetaObject::PropertyData::ReadOnly) && !(flags & MetaObject::PropertyData::FileWritable)) ||
                ((flags & MetaObject::PropertyData::FileWritable) && ownerFileId != unitFileId);
            const bool numberOrColor = (property->typeWord & 0xF) == 0 && !property->isPlainObject() &&
                (property->typeId() == Ruda::idOf(Ruda::ValueType::Int) ||
                    property->typeId() == Ruda::idOf(Ruda::ValueType::Float) ||
                    property->typeId() == Ruda::idOf(Ruda::ValueType::Double) ||
                    property->typeId() == Ruda::idOf(Ruda::ValueType::Color));
            if (!(flags & MetaObject::PropertyData::ValueProperty) || readOnly || !numberOrColor)
                failure = "Invalid property: number or Color type expected";
        }
        if (!failure)
            continue;
        const Silver::SourceLocation first = name.id ? name.id->firstLocation() : Silver::SourceLocation();
        m_compiler->unitRecord(source).errors.push_back(Error(
            source ? source->path : KString(), IR::SourceRange::between(first, name.lastLocation()), KString(failure)));
        return;
    }
}

bool ObjectLayoutPass::supportsConfiguration(Compiler* compiler, const IR::Object* object)
{
    // Followed through component files and definitions to the first native
    // element, which has no configuration operation.
    std::unordered_set<const IR::Object*> seen;
    while (object && seen.insert(object).second) {
        if (object->isImplicitRoot())
            return true;
        if (!object->typeReference)
            return false;
        const TypeRecord& record = compiler->typeRecord(object->typeReference);
        if (record.flags & LaidOutAsPlaceholder)
            return true;
        if (record.kind == TypeRecord::Unresolved)
            return true;
        if (record.kind == TypeRecord::Component)
            object = unitRootObject(compiler, static_cast<const SourceUnit*>(record.target));
        else if (record.kind == TypeRecord::Element)
            object = Compiler::elementRootObject(static_cast<const IR::Object*>(record.target));
        else
            return false;
    }
    return false;
}

} // namespace Helium
