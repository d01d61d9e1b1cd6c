#include "compiler/passes/property_assignment_pass.h"

#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/debug_member_variable.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/property_values.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/passes/environment_map_pass.h"
#include "compiler/states/state_machine_compiler.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/object.h"

#include <cstring>
#include <unordered_set>

namespace Helium {

void PropertyAssignmentPass::run(Compiler* compiler, CompoundUnit* compound)
{
    {
        PropertyAssignmentPass pass(*compiler, *compound);
    }
    compound->assignedStorage.release();
}

PropertyAssignmentPass::PropertyAssignmentPass(Compiler& compiler, CompoundUnit& unit)
    : Visitor(Reach::Objects), m_compiler(compiler), m_unit(unit)
{
    if (!unit.instanceImage)
        return;
    for (IR::Object* root : unit.roots)
        root->accept(this);
    for (IR::Object* object : unit.inlineComponents)
        object->accept(this);
    visitStatesObjects();
}

void PropertyAssignmentPass::visitStatesObjects()
{
    // The objects a file's states companion declares inside its states
    // belong to the file's root. Only those the layout gave an instance take
    // values; the others are states of the machine, whose compiler reads them.
    const SourceUnit* states =
        m_unit.asElement() && m_unit.source ? m_compiler.unitRecord(m_unit.source).statesUnit : nullptr;
    if (!states || !states->program)
        return;
    const std::vector<IR::Object*> objects = IR::statesObjects(states->program);
    const std::unordered_set<const IR::Object*> listed(objects.begin(), objects.end());
    for (IR::Object* object : objects) {
        // An object inside another listed one is reached through it.
        if (!listed.count(object->enclosing) && m_unit.instances.count(object))
            object->accept(this);
    }
    // The settings of the companion's own behaviours and of those held by
    // states (their duration, easing): the layout placed each behaviour
    // below the root.
    for (IR::Behavior* behavior : states->program->behaviors) {
        if (behavior->object && m_unit.instances.count(behavior->object))
            behavior->object->accept(this);
    }
    const Vador::MachineCompiler* machines = m_compiler.unitRecord(m_unit.source).machine;
    const Vador::MachineCompiler::StateMachine* machine = machines ? machines->machineAt(m_unit.stateMachine) : nullptr;
    if (!machine)
        return;
    for (const Vador::State* state : machine->states) {
        if (!state || !state->object)
            continue;
        for (IR::Behavior* behavior : state->object->behaviors) {
            if (behavior->object && m_unit.instances.count(behavior->object))
                behavior->object->accept(this);
        }
    }
}

void PropertyAssignmentPass::notAvailable(const IR::Object* object, const char* what)
{
    SourceUnit* source = object->source ? object->source : m_unit.source;
    KString message("Internal error: ");
    message += KString(what);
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

    if (object->isForEach() && !placeholder)
        storeForEachDelegate(object, instance);
    for (IR::Object* extension : object->extensions)
        m_compiler.attachExtension(extension, instance);
    if (!placeholder && object->firstChild) {
        std::vector<IR::Object*> children = std::move(m_spareChildren);
        children.clear();
        for (IR::Object* child = object->firstChild; child; child = child->nextSibling)
            children.push_back(child);
        m_compiler.assignChildren(instance, children, m_compiler.defaultPropertyOf(instance));
        m_spareChildren = std::move(children);
    }
    std::vector<IR::PropertyValue*> order = std::move(m_spareOrder);
    assignmentOrder(object, order);
    // Every value of the object is written from the compound's file.
    const uint16_t fileId = m_compiler.unitRecord(m_unit.source).sourceFileId;
    // An object with several assignments has their names looked up through an
    // index of its class's members, built once (a scan of the names costs a
    // third of the building).
    if (order.size() >= IndexedAssignments) {
        const MetaObject* meta = m_compiler.instanceMetaObject(instance);
        if (meta && meta->isFrozen() && !indexCovers(meta, fileId)) {
            m_members.build(meta, fileId);
            m_membersImage = m_compiler.image().image().constData();
        }
    }
    for (IR::PropertyValue* value : order)
        assignValue(object, instance, value, fileId, placeholder);
    for (IR::EventHandler* handler : object->eventHandlers)
        m_compiler.connectEventHandler(instance, handler);
    for (IR::GroupProperty* group : object->groupProperties)
        m_compiler.fillGroupProperty(object, instance, group);
    if (m_compiler.debugData())
        recordMemberVariables(object, instance);
    m_spareOrder = std::move(order);
    return true;
}

void PropertyAssignmentPass::recordMemberVariables(IR::Object* object, uint64_t instance)
{
    // The declared members of the instance: aliases and values or lists.
    // Those declared with a value of their own are flagged: the debugger
    // shows them through their binding records, the inspector watches all.
    Debug::Data* data = m_compiler.debugData();
    const MetaObject* meta = m_compiler.instanceMetaObject(instance);
    const uint16_t fileId = m_compiler.unitRecord(m_unit.source).sourceFileId;
    for (IR::PropertyDeclaration* declaration : object->propertyDeclarations) {
        const Silver::AST::UiPropertyDeclaration* node = declaration->node;
        if (!node)
            continue;
        const bool withValue = !declaration->isAlias() && (node->statement || node->binding);
        // The instance's own class declares it, so its name finds it there.
        const MetaObject::PropertyData* member =
            meta ? meta->findProperty(declaration->name().toString(), fileId) : nullptr;
        if (!member || !(member->flags & (ValueFlag | ListFlag)))
            continue;
        const uint32_t index = member->index;
        auto* record = data->pool().make<Debug::MemberVariable>();
        record->kind = Debug::Variable::Member;
        record->flags = Debug::MemberVariable::Declared | (withValue ? Debug::MemberVariable::WithValue : 0);
        record->fileId = fileId;
        const IR::SourceRange span = IR::SourceRange::of(node);
        record->offset = uint32_t(span.offset);
        record->length = uint32_t(span.length);
        record->memberIndex = int32_t(index);
        if (declaration->isStatic()) {
            if (const Compiler::MetaObjectData* owner = m_compiler.laidOutMetaObjectData(object))
                record->metaObject = owner->frozenMetaObject.offset();
        }
        data->addVariable(record);
        // The position of the instance's record (setInstance takes the header off).
        Debug::Data::setInstance(record, m_unit.serial, instance & ~uint64_t(3));
    }
}

IR::Object* PropertyAssignmentPass::forEachDelegate(const IR::Object* forEach)
{
    return IR::forEachDelegate(forEach);
}

void PropertyAssignmentPass::storeForEachDelegate(IR::Object* forEach, uint64_t instance)
{
    // The for-each record names the definition record of the component it
    // repeats: directly when the definition lives in this compound, else
    // through the environment slot the mapping gave it.
    IR::Object* delegate = forEachDelegate(forEach);
    const bool reachable = delegate &&
        (m_unit.objectSlots.count(uint64_t(reinterpret_cast<uintptr_t>(delegate))) ||
            Compiler::environmentSlotOf(&m_unit, delegate));
    ContextImageWriter* image = m_unit.instanceImage;
    if (!reachable || instance + ForEachDelegateOffset + 8 > image->size()) {
        notAvailable(forEach, "the delegate of a for-each object is not available");
        return;
    }
    m_unit.writeInstanceWord(
        instance + ForEachDelegateOffset, EnvironmentMapPass::objectReference(m_compiler, delegate, instance));
}

bool PropertyAssignmentPass::indexCovers(const MetaObject* meta, uint16_t fileId)
{
    // The index points into the module image, which moves as it grows; the
    // same buffer holds the same records at the same places (it only appends).
    return m_members.covers(meta, fileId) && m_compiler.image().image().constData() == m_membersImage;
}

void PropertyAssignmentPass::assignValue(
    IR::Object* object, uint64_t instance, IR::PropertyValue* assignment, uint16_t fileId, bool placeholder)
{
    uint64_t target = instance;
    if (!m_compiler.resolveAssignmentTarget(target, *assignment, false))
        return;
    const MetaObject* meta = m_compiler.instanceMetaObject(target);
    // The file that declared a member is the one of the class that owns its
    // index; members of native classes belong to no file. The name is only
    // compared, so it is read in place in the source text.
    const KString name = KString::fromRawData(assignment->name.lastPart());
    const MetaObject::PropertyData* found = !meta ? nullptr
        : indexCovers(meta, fileId)               ? m_members.find(name)
                                                  : meta->findProperty(name, fileId);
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
        assignableMember(m_compiler, meta, *assignment, fileId, ownerFileId, placeholder && target == instance, found);
    if (!member)
        return;

    // An alias of another component has no storage of its own: the value
    // goes to the member it stands for.
    if (member->handleOps == AliasDispatcher) {
        int32_t index = -1;
        uint64_t aliased = target;
        const bool followed = m_compiler.followAlias(target, *member, aliased, index);
        const MetaObject* aliasedMeta = followed && index >= 0 ? m_compiler.instanceMetaObject(aliased) : nullptr;
        if (!aliasedMeta || index >= aliasedMeta->propertyCount()) {
            SourceUnit* source = assignment->source;
            m_compiler.unitRecord(source).errors.push_back(Error(source ? source->path : KString(),
                nameRange(*assignment), KString("Internal error: aliased object is not available")));
            return;
        }
        target = aliased;
        member = aliasedMeta->property(index);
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
                Error(source ? source->path : KString(), first->valueRange(), message));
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
            first ? first->valueRange() : IR::SourceRange::at(assignment->name.lastLocation()),
            KString("Internal error: Unknown property form")));
        break;
    }
    }
}

IR::SourceRange PropertyAssignmentPass::nameRange(const IR::PropertyValue& assignment)
{
    // A name the parser made up (a for-each's "$source") has no token of its
    // own: its value's range stands for it.
    const Silver::SourceLocation last = assignment.name.lastLocation();
    if (last.length == 0 && last.startLine == 0) {
        const IR::Value* value = assignment.value;
        if (!value && !assignment.conditionalValues.empty())
            value = assignment.conditionalValues.front();
        if (value)
            return value->valueRange();
    }
    return IR::SourceRange::at(last);
}

std::vector<IR::PropertyValue*> PropertyAssignmentPass::assignmentOrder(const IR::Object* object)
{
    std::vector<IR::PropertyValue*> order;
    assignmentOrder(object, order);
    return order;
}

void PropertyAssignmentPass::assignmentOrder(const IR::Object* object, std::vector<IR::PropertyValue*>& order)
{
    order.clear();
    order.reserve(object->propertyValues.size());
    // "target" decides what the other values of a behaviour or an animation
    // apply to, so it is written before them.
    const KString target = KString::fromLiteral("target");
    IR::PropertyValue* first = nullptr;
    for (IR::PropertyValue* value : object->propertyValues) {
        // Only a plain name of six units can be it.
        if (value->name.count == 1 && value->name.parts[0].length() == 6 && value->name.equals(target)) {
            first = value;
            break;
        }
    }
    if (first)
        order.push_back(first);
    for (IR::PropertyValue* value : object->propertyValues) {
        if (value != first)
            order.push_back(value);
    }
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
    const IR::Value* claimed = unit.assignedStorage.claim(key, value);
    if (!claimed)
        return KString();
    const IR::SourceRange first = claimed->valueRange();
    return KString("Property aliases previous assignment at ") + KString::number(first.startLine) + KString(":") +
        KString::number(first.startColumn);
}

const MetaObject::PropertyData* PropertyAssignmentPass::assignableMember(Compiler& compiler, const MetaObject* meta,
    const IR::PropertyValue& assignment, uint16_t unitFileId, uint16_t ownerFileId, bool placeholder)
{
    const MetaObject::PropertyData* found =
        meta ? meta->findProperty(KString::fromRawData(assignment.name.lastPart()), unitFileId) : nullptr;
    return assignableMember(compiler, meta, assignment, unitFileId, ownerFileId, placeholder, found);
}

const MetaObject::PropertyData* PropertyAssignmentPass::assignableMember(Compiler& compiler, const MetaObject* meta,
    const IR::PropertyValue& assignment, uint16_t unitFileId, uint16_t ownerFileId, bool placeholder,
    const MetaObject::PropertyData* data)
{
    const SourceUnit* source = assignment.source;
    if (!data) {
        if (placeholder)
            return nullptr;
        const KString path = source ? source->path : KString();
        const KString name = assignment.name.lastPart().toString();
        const IR::SourceRange at = nameRange(assignment);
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
    const IR::SourceRange range = at ? at->valueRange() : IR::SourceRange::at(assignment.name.lastLocation());
    compiler.unitRecord(source).errors.push_back(Error(source ? source->path : KString(), range, message));
    return nullptr;
}

} // namespace Helium
