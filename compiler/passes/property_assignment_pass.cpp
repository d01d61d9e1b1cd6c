#include "compiler/passes/property_assignment_pass.h"

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/property_values.h"
#include "compiler/components/source_unit.h"

namespace Helium {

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
