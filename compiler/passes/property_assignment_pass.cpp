#include "compiler/passes/property_assignment_pass.h"

#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/property_values.h"
#include "compiler/components/source_unit.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/object.h"

#include <cstring>

namespace Helium {

PropertyAssignmentPass::PropertyAssignmentPass(Compiler& compiler, CompoundUnit& unit)
    : m_compiler(compiler), m_unit(unit)
{
    if (!unit.instanceImage)
        return;
    for (IR::Object* root : unit.roots)
        root->accept(this);
    for (IR::Object* object : unit.inlineComponents)
        object->accept(this);
}

void PropertyAssignmentPass::notCompiledYet(const IR::Object* object, const char* what)
{
    SourceUnit* source = object->source ? object->source : m_unit.source;
    KString message("Internal error: ");
    message += KString(what);
    message += KString(" not compiled yet");
    m_compiler.unitRecord(source).errors.push_back(Error(source ? source->path : KString(), object->range, message));
}

bool PropertyAssignmentPass::visit(IR::Object* object)
{
    if (object->isComponentDefinition())
        return false;
    const auto found = m_unit.instances.find(object);
    if (found == m_unit.instances.end() || found->second < ContextImageWriter::HeaderSize)
        return true;
    const uint64_t instance = found->second;
    const Object* record = m_compiler.instanceAt(instance);
    const bool placeholder = record && (record->flags & PlaceholderFlag);

    if (object->isForEach())
        notCompiledYet(object, "the delegate of a for-each object is");
    for (IR::Object* extension : object->extensions)
        m_compiler.attachExtension(extension, instance);
    if (!placeholder && object->firstChild) {
        std::vector<IR::Object*> children;
        for (IR::Object* child = object->firstChild; child; child = child->nextSibling)
            children.push_back(child);
        m_compiler.assignChildren(instance, children, m_compiler.defaultPropertyOf(instance));
    }
    for (IR::PropertyValue* value : assignmentOrder(object))
        assignValue(object, instance, value);
    for (IR::EventHandler* handler : object->eventHandlers)
        m_compiler.connectEventHandler(instance, handler);
    for (IR::GroupProperty* group : object->groupProperties)
        m_compiler.fillGroupProperty(object, instance, group);
    return true;
}

void PropertyAssignmentPass::assignValue(IR::Object* object, uint64_t instance, IR::PropertyValue* assignment)
{
    const Object* record = m_compiler.instanceAt(instance);
    const bool placeholder = record && (record->flags & PlaceholderFlag);
    uint64_t target = instance;
    if (!m_compiler.resolveAssignmentTarget(target, *assignment, false))
        return;
    const uint16_t fileId = m_compiler.unitRecord(m_unit.source).sourceFileId;
    const MetaObject* meta = m_compiler.instanceMetaObject(target);
    // The file that declared a member is the one of the class that owns its
    // index; members of native classes belong to no file.
    const MetaObject::PropertyData* found =
        meta ? meta->findProperty(assignment->name.lastPart().toString(), fileId) : nullptr;
    uint16_t ownerFileId = fileId;
    if (found) {
        // A frozen record's own members are the last of its numbering.
        auto firstOwnIndex = [](const MetaObject* at) {
            if (!at->isFrozen())
                return at->indexBase();
            const auto* header = reinterpret_cast<const MetaObject::FrozenHeader*>(at);
            return uint32_t(at->propertyCount()) - header->ownProperties;
        };
        const MetaObject* declaring = meta;
        while (declaring && found->index < firstOwnIndex(declaring))
            declaring = declaring->parent();
        ownerFileId = declaring && declaring->isFrozen() ? declaring->componentId() : 0;
    }
    const MetaObject::PropertyData* member =
        assignableMember(m_compiler, meta, *assignment, fileId, ownerFileId, placeholder && target == instance);
    if (!member)
        return;

    // Aliases of other components are members without storage of their
    // own, and the VM has no dispatcher that forwards to their targets yet:
    // a value written there would be lost.
    if (member->handleOps == AliasDispatcher) {
        SourceUnit* source = assignment->source;
        m_compiler.unitRecord(source).errors.push_back(
            Error(source ? source->path : KString(), IR::SourceRange::at(assignment->name.lastLocation()),
                KString("Internal error: values written through aliases are not compiled yet")));
        return;
    }

    // The member's storage: a second value for it, say through an alias of
    // the same cell, is reported and still written.
    ContextImageWriter* image = m_unit.instanceImage;
    Object* owner = m_compiler.instanceAt(target);
    const MemberReference reference{member->offset, member->handleOps, 0};
    image->basePointers();
    const char* cell = static_cast<const char*>(HandleOps::dispatch(HandleOps::CellAddress, owner, &reference));
    const IR::Value* first = assignment->value  ? assignment->value
        : assignment->conditionalValues.empty() ? nullptr
                                                : assignment->conditionalValues.front();
    if (cell && first && cell >= image->data() && cell < image->data() + image->size()) {
        const KString message = recordStorage(m_unit, uint64_t(cell - image->data()), first);
        if (!message.isEmpty()) {
            SourceUnit* source = assignment->source;
            m_compiler.unitRecord(source).errors.push_back(
                Error(source ? source->path : KString(), first->valueRange, message));
        }
    }

    const uint32_t index = member->index;
    const uint32_t flags = member->flags;
    const bool constrained = target == instance && !object->constraints.empty();
    switch (formOf(flags, member->typeId(), constrained)) {
    case Form::ObjectList:
        m_compiler.assignObjectList(instance, target, index, *assignment);
        break;
    case Form::ValueList:
        m_compiler.assignValueList(instance, target, index, *assignment);
        break;
    case Form::ObjectReference:
        m_compiler.assignObjectProperty(instance, target, index, *assignment);
        break;
    case Form::PlainValue:
        m_compiler.assignValueProperty(instance, target, index, *assignment);
        break;
    case Form::Expression:
        m_compiler.assignExpressionProperty(instance, target, index, *assignment);
        break;
    case Form::Constraint:
        // Compiled by the constraint pass together with the object's
        // anchors, which decide whether the value or an anchor sets the cell.
        break;
    case Form::Unknown: {
        SourceUnit* source = assignment->source;
        m_compiler.unitRecord(source).errors.push_back(Error(source ? source->path : KString(),
            first ? first->valueRange : IR::SourceRange::at(assignment->name.lastLocation()),
            KString("Internal error: Unknown property form")));
        break;
    }
    }
}

std::vector<IR::PropertyValue*> PropertyAssignmentPass::assignmentOrder(const IR::Object* object)
{
    std::vector<IR::PropertyValue*> order;
    order.reserve(object->propertyValues.size());
    // "target" decides what the other values of a behaviour or an animation
    // apply to, so it is written before them.
    const KString target("target");
    IR::PropertyValue* first = nullptr;
    for (IR::PropertyValue* value : object->propertyValues) {
        if (!first && value->name.equals(target))
            first = value;
    }
    if (first)
        order.push_back(first);
    for (IR::PropertyValue* value : object->propertyValues) {
        if (value != first)
            order.push_back(value);
    }
    return order;
}

PropertyAssignmentPass::Refusal PropertyAssignmentPass::refusal(
    uint32_t flags, uint16_t ownerFileId, uint16_t unitFileId)
{
    if (flags & AliasFlag)
        return Refusal::Alias;
    if (flags & EventFlag)
        return Refusal::Event;
    if ((flags & DelegateMask) == DelegateFlag)
        return Refusal::Delegate;
    if (flags & FunctionFlag)
        return Refusal::Function;
    if (flags & InvalidFlag)
        return Refusal::InvalidMember;
    const bool readOnly = (flags & ReadOnlyFlag) && !(flags & FileWritableFlag);
    const bool otherFile = (flags & FileWritableFlag) && ownerFileId != unitFileId;
    if (readOnly || otherFile)
        return Refusal::ReadOnly;
    return Refusal::None;
}

KString PropertyAssignmentPass::refusalMessage(Refusal refusal)
{
    switch (refusal) {
    case Refusal::Alias:
        return KString("Alias property is not active in this context");
    case Refusal::Event:
        return KString("Cannot assign to an event property");
    case Refusal::Delegate:
        // The wording is the one users search for; keep it as it is.
        return KString("Cannot assign to an delegate property");
    case Refusal::Function:
        return KString("Can't assign to functions");
    case Refusal::ReadOnly:
        return KString("Cannot assign to a read-only property");
    case Refusal::None:
    case Refusal::InvalidMember:
        break;
    }
    return KString();
}

PropertyAssignmentPass::Form PropertyAssignmentPass::formOf(
    uint32_t flags, uint32_t elementTypeId, bool onConstrainedOwner)
{
    if (flags & ListFlag)
        return elementTypeId == ObjectElementTypeId ? Form::ObjectList : Form::ValueList;
    if (flags & ValueFlag) {
        if ((flags & ObjectMask) == ObjectFlag)
            return Form::ObjectReference;
        if ((flags & ConstraintFlag) && onConstrainedOwner)
            return Form::Constraint;
        return Form::PlainValue;
    }
    if (flags & ExpressionFlag)
        return Form::Expression;
    return Form::Unknown;
}

KString PropertyAssignmentPass::recordStorage(CompoundUnit& unit, uint64_t key, const IR::Value* value)
{
    const auto [entry, added] = unit.assignedStorage.emplace(key, value);
    if (added)
        return KString();
    const IR::SourceRange& first = entry->second->valueRange;
    return KString("Property aliases previous assignment at ") + KString::number(first.startLine) + KString(":") +
        KString::number(first.startColumn);
}

const MetaObject::PropertyData* PropertyAssignmentPass::assignableMember(Compiler& compiler, const MetaObject* meta,
    const IR::PropertyValue& assignment, uint16_t unitFileId, uint16_t ownerFileId, bool placeholder)
{
    const SourceUnit* source = assignment.source;
    const KString path = source ? source->path : KString();
    const KString name = assignment.name.lastPart().toString();
    const MetaObject::PropertyData* data = meta ? meta->findProperty(name, unitFileId) : nullptr;
    if (!data) {
        if (placeholder)
            return nullptr;
        const IR::SourceRange at = IR::SourceRange::at(assignment.name.lastLocation());
        compiler.unitRecord(source).errors.push_back(Error(path, at, KString("Unknown property")));
        suggestOnLastError(compiler, source, closestPropertyName(meta, name, 0, unitFileId), at);
        return nullptr;
    }
    const Refusal refused = refusal(data->flags, ownerFileId, unitFileId);
    if (refused == Refusal::None)
        return data;
    const KString message = refusalMessage(refused);
    if (message.isEmpty())
        return nullptr;
    const IR::Value* at = assignment.value;
    if (!at && !assignment.conditionalValues.empty())
        at = assignment.conditionalValues.front();
    const IR::SourceRange range = at ? at->valueRange : IR::SourceRange::at(assignment.name.lastLocation());
    compiler.unitRecord(source).errors.push_back(Error(path, range, message));
    return nullptr;
}

} // namespace Helium
