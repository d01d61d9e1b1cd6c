#include "vm/interpreter/register_types.h"

#include "core/log/value_type.h"
#include "vm/containers/container_ops.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/reference_watcher.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/container_setup.h"
#include "vm/types/type_descriptor.h"

#include <algorithm>
#include <cstring>

namespace Ruda::VM {

static_assert(ValueTypeCount < RegisterType::Null, "register forms keep the value type ids below their own");

namespace RegisterType {

const char* name(uint8_t value)
{
    switch (value) {
    case Null:
        return "no value";
    case Plain:
        return "a plain number";
    case Conflict:
        return "values of different types";
    case Released:
        return "a temporary already released";
    case Any:
        return "any value";
    default:
        return value < ValueTypeCount ? valueTypeName(ValueType(value)).data() : "an unknown form";
    }
}

} // namespace RegisterType

namespace {

// The register form of a value of the type id: numbers, Bool and colours
// are held in the register, objects by their address; the untyped reach it
// by paths the verifier does not type.
uint8_t formOf(uint32_t id)
{
    if (id >= ValueTypeCount)
        return RegisterType::Any;
    switch (ValueType(id)) {
    case ValueType::Bool:
    case ValueType::Int:
    case ValueType::UInt:
    case ValueType::Float:
    case ValueType::Double:
    case ValueType::Color:
        return RegisterType::Plain;
    case ValueType::Object:
        return RegisterType::ObjectForm;
    case ValueType::Undefined:
    case ValueType::Continuation:
        return RegisterType::Any;
    default:
        return static_cast<uint8_t>(id);
    }
}

uint8_t processOfTypeWord(uint64_t word)
{
    // A compound word (an array, a task or a dictionary of types) is the
    // address of its words, tagged 3, the outer type's word first; other
    // tagged words (enumerations, components) are not followed.
    if ((word & 0xF) == 3) {
        uint64_t outer = 0;
        std::memcpy(&outer, reinterpret_cast<const void*>(static_cast<uintptr_t>(word & ~uint64_t(3))), 8);
        return (outer & 0xF) ? RegisterType::Any
                             : formOf(static_cast<uint32_t>(std::min<uint64_t>(outer >> 4, 0xFFFFFFFFu)));
    }
    // A registered class (tag 8) or a compiled meta-object (tag 2) is the
    // type of objects; an enumeration's case (tag 4) is a number.
    if ((word & 0xF) == 8 || (word & 3) == 2)
        return RegisterType::ObjectForm;
    if ((word & 0xF) == 4)
        return RegisterType::Plain;
    if (word & 0xF)
        return RegisterType::Any;
    return formOf(static_cast<uint32_t>(std::min<uint64_t>(word >> 4, 0xFFFFFFFFu)));
}

uint8_t processOfDispatcher(uint32_t dispatcher)
{
    if (dispatcher == HandleOps::AliasDispatcherId)
        return RegisterType::Any;
    // A watched reference's holder takes the address of a property
    // reference: only a register the code shows to hold one may be written.
    if (dispatcher == WatchedReferenceDispatcherId)
        return idOf(ValueType::PropertyReference);
    // A read of an event or a compiled function binds it to its object: a
    // function value, made in (or bound into) the destination.
    if (dispatcher == CompiledEventDispatcherId || dispatcher == CompiledFunctionDispatcherId ||
        dispatcher == NativeMembers::eventDispatcherId())
        return idOf(ValueType::Closure);
    // Native cells: the form their registrar gave, or that of the value type
    // whose cells hold the same native type.
    if (const uint8_t marked = HandleOps::markedForm(dispatcher))
        return marked;
    if (const std::type_info* cellType = HandleOps::markedCellType(dispatcher)) {
        for (uint32_t id = 1; id < ValueTypeCount; ++id) {
            if (TypeDescriptor::at(id).cellType && *TypeDescriptor::at(id).cellType == *cellType)
                return formOf(id);
        }
        return RegisterType::Any;
    }
    for (uint32_t id = 1; id < ValueTypeCount; ++id) {
        const TypeDescriptor& type = TypeDescriptor::at(id);
        // A list cell reads as an array.
        if (type.listCellOps != 0 && dispatcher == type.listCellOps)
            return idOf(ValueType::Array);
        if (type.fullCellOps == 0 && type.itemCellOps == 0 && type.compactCellOps == 0)
            continue;
        if (dispatcher == type.fullCellOps || dispatcher == type.itemCellOps || dispatcher == type.compactCellOps)
            return formOf(id);
    }
    return RegisterType::Any;
}

// The form of the values an operation of the tables makes or sets up: a
// type's own (ops[0]), an array of it (ops[1]), a task giving it (ops[2]), a
// dictionary of its values (the type's dictionary table, by key type). Null
// when none names it; Any when types of different forms share it.
uint8_t formMadeBy(uint32_t op, uint32_t (TypeDescriptor::*ops)[3], uint32_t DictionaryPoolOps::*dictionaryOp)
{
    uint8_t found = RegisterType::Null;
    auto meet = [&](uint8_t form) { found = found == RegisterType::Null || found == form ? form : RegisterType::Any; };
    for (uint32_t id = 0; id < ValueTypeCount; ++id) {
        const TypeDescriptor& type = TypeDescriptor::at(id);
        const uint8_t forms[3] = {formOf(id), formOf(idOf(ValueType::Array)), formOf(idOf(ValueType::Task))};
        for (int i = 0; i < 3; ++i) {
            if ((type.*ops)[i] == op)
                meet(forms[i]);
        }
        if (const auto* table = static_cast<const DictionaryPoolOps*>(type.dictionaryOps)) {
            for (int key = 0; key < ContainerTables::KeyTypes; ++key) {
                if (table[key].*dictionaryOp == op)
                    meet(idOf(ValueType::Dictionary));
            }
        }
    }
    return found;
}

uint8_t processOfDefault(uint32_t nullaryOp)
{
    if (nullaryOp == 0)
        return RegisterType::Null;
    if (nullaryOp < IntrinsicOperators::NullaryIntrinsics)
        return idOf(ValueType::Json); // the JSON null, object and array
    const uint8_t found = formMadeBy(nullaryOp, &TypeDescriptor::newOp, &DictionaryPoolOps::newOp);
    return found == RegisterType::Null ? RegisterType::Any : found;
}

uint8_t processOfSlotInit(int32_t initOp)
{
    if (initOp < 0)
        return RegisterType::Any;
    const uint8_t found =
        formMadeBy(static_cast<uint32_t>(initOp), &TypeDescriptor::initOp, &DictionaryPoolOps::initOp);
    return found == RegisterType::Null ? RegisterType::Any : found;
}

uint8_t processOfSlotEnd(int32_t destroyOp)
{
    if (destroyOp < 0)
        return RegisterType::Any;
    const uint32_t op = static_cast<uint32_t>(destroyOp);
    uint8_t found = RegisterType::Null;
    auto meet = [&](uint8_t form) { found = found == RegisterType::Null || found == form ? form : RegisterType::Any; };
    for (uint32_t id = 0; id < ValueTypeCount; ++id) {
        const TypeDescriptor& type = TypeDescriptor::at(id);
        if (type.destroyOp[0] == op)
            meet(formOf(id));
        if (type.destroyOp[1] == op)
            meet(idOf(ValueType::Array));
        if (const auto* table = static_cast<const DictionaryPoolOps*>(type.dictionaryOps)) {
            for (int key = 0; key < ContainerTables::KeyTypes; ++key) {
                if (table[key].destroyOp == op)
                    meet(idOf(ValueType::Dictionary));
            }
        }
    }
    return found == RegisterType::Null ? RegisterType::Any : found;
}

// The form a receiver of the kind or type must have; Any when the member
// reads no receiver or reads it as a number.
uint8_t receiverForm(uint32_t kind, uint32_t type)
{
    switch (kind) {
    case Stdlib::EnumKind:
        return RegisterType::Any;
    case Stdlib::TaskKind:
        return idOf(ValueType::Task);
    case Stdlib::ArrayKind:
        return idOf(ValueType::Array);
    case Stdlib::DictionaryKind:
        return idOf(ValueType::Dictionary);
    default:
        break;
    }
    if (type == idOf(ValueType::Object))
        return static_cast<uint8_t>(type); // an object's address: no number, no other value
    const uint8_t form = formOf(type);
    return form == RegisterType::Plain ? RegisterType::Any : form;
}

uint8_t processMemberReceiver(uint32_t member)
{
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    if (member >= table.size())
        return RegisterType::Any;
    return receiverForm(table[int32_t(member)].receiverKind, table[int32_t(member)].receiverType);
}

// What a signature item of a loose class is handed as: any scalar as its
// text, any value as a debugger variant; Null for the other items.
uint8_t classForm(uint32_t flags)
{
    if (flags & Stdlib::Argument::AnyValue)
        return idOf(ValueType::String);
    if (flags & Stdlib::Argument::Printable)
        return idOf(ValueType::DebuggerVariant);
    return RegisterType::Null;
}

uint8_t processMemberResult(uint32_t member)
{
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    if (member >= table.size() || !table[int32_t(member)].signature)
        return RegisterType::Any;
    const NativeSignatureEntry& result = table[int32_t(member)].signature[0];
    if (result.typeWord == 0 && result.flags == 0)
        return RegisterType::Null; // no result: the call leaves its destination cleared
    if (const uint8_t form = classForm(result.flags); form != RegisterType::Null)
        return form;
    // An array of the receiver's elements or keys is an array whatever they are.
    if (result.flags & (Stdlib::Argument::ElementArray | Stdlib::Argument::KeyArray))
        return idOf(ValueType::Array);
    return result.flags ? RegisterType::Any : processOfTypeWord(result.typeWord);
}

uint8_t processMemberArgument(uint32_t member, uint32_t argument)
{
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    if (member >= table.size())
        return RegisterType::Any;
    const NativeMember& record = table[int32_t(member)];
    if (!record.signature)
        return RegisterType::Any;
    // A member given its enumeration type takes it as an extra first
    // argument (a number); its parameters follow.
    if (record.flags & NativeMember::PassesEnumType) {
        if (argument == 0)
            return RegisterType::Any;
        --argument;
    }
    // Parameters whose values are taken loosely (any number, an element or
    // key of the receiver) are not typed. Any scalar is handed over as its
    // text and any value as a debugger variant. A comparator is a function.
    constexpr uint32_t Loose = Stdlib::Argument::AnyNumber | Stdlib::Argument::ElementType | Stdlib::Argument::KeyType |
        Stdlib::Argument::ElementArray | Stdlib::Argument::KeyArray;
    const NativeSignatureEntry* entry = record.signature + 1;
    for (uint32_t i = 0;; ++i, ++entry) {
        if (entry->typeWord == 0 && entry->flags == 0)
            return RegisterType::Any; // beyond the parameters
        if (i == argument || (entry->flags & Stdlib::Argument::Rest)) {
            if (entry->flags & Loose)
                return RegisterType::Any;
            if (entry->flags & Stdlib::Argument::Comparator)
                return idOf(ValueType::Closure);
            if (const uint8_t form = classForm(entry->flags); form != RegisterType::Null)
                return form;
            const uint8_t form = processOfTypeWord(entry->typeWord);
            return form < ValueTypeCount ? form : RegisterType::Any;
        }
    }
}

uint8_t processMemberNamedArgument(uint32_t member, uint32_t nameId)
{
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    if (member >= table.size())
        return RegisterType::Any;
    const MetaObject::MethodData::NamedOption* option =
        MetaObject::MethodData::namedOption(table[int32_t(member)].namedArguments, nameId);
    if (!option)
        return RegisterType::Conflict;
    const uint8_t form = processOfTypeWord(option->typeWord);
    return form < ValueTypeCount ? form : RegisterType::Any;
}

uint8_t processPropertyReceiver(uint32_t property)
{
    const StdlibTable<NativeProperty>& table = propertyTable();
    if (property >= table.size())
        return RegisterType::Any;
    return receiverForm(table[int32_t(property)].receiverKind, table[int32_t(property)].receiverType);
}

bool processPropertyOfReceiverType(uint32_t property)
{
    const StdlibTable<NativeProperty>& table = propertyTable();
    return property < table.size() && (table[int32_t(property)].flags & NativeProperty::ReceiverResultType) &&
        table[int32_t(property)].receiverKind == Stdlib::TaskKind;
}

uint8_t processPropertyResult(uint32_t property)
{
    const StdlibTable<NativeProperty>& table = propertyTable();
    if (property >= table.size())
        return RegisterType::Any;
    const NativeProperty& record = table[int32_t(property)];
    if (record.flags & NativeProperty::ReceiverResultType)
        return record.receiverKind ? RegisterType::Any : formOf(record.receiverType);
    return processOfTypeWord(record.typeWord);
}

// The types whose own operator of the table op is, as one answer: the form
// of their values in a register and what the operator leaves.
struct OperatorForms {
    uint8_t operand = RegisterType::Null; // Null: no type names the operator
    uint8_t result = RegisterType::Null;
};

// The intrinsic unary operators (conversions, negations, copies): most
// compute on numbers held in the register; these read a value through the
// address it holds, or make one.
OperatorForms intrinsicUnaryForms(uint32_t op)
{
    constexpr uint8_t Text = idOf(ValueType::String), Json = idOf(ValueType::Json);
    switch (op) {
    case 3: // "(bool)" of a text
    case 18: // "(float)" of a text
        return {Text, RegisterType::Plain};
    case 5: // "(bool)" of JSON
    case 10: // "(int)" of JSON
    case 14: // "(uint)" of JSON
    case 19: // "(float)" of JSON
        return {Json, RegisterType::Plain};
    case 6: // "(bool)" of a regular expression
        return {idOf(ValueType::Regex), RegisterType::Plain};
    case 20: // "(url)" of a text
        return {Text, idOf(ValueType::Url)};
    case 21: // "(json)" of numbers and Bool
    case 22:
    case 23:
    case 24:
        return {RegisterType::Any, Json};
    case 25: // "(json)" of a text
        return {Text, Json};
    case 26: // "(json)" of an array
        return {idOf(ValueType::Array), Json};
    case 32: // "=" of an array
        return {idOf(ValueType::Array), RegisterType::Any};
    case 33: // "=" of a dictionary
        return {idOf(ValueType::Dictionary), RegisterType::Any};
    case 31: // "=" of a word
        return {RegisterType::Any, RegisterType::Any};
    default: // conversions to numbers and Bool, negations, complements
        return {RegisterType::Any, RegisterType::Plain};
    }
}

OperatorForms operatorForms(OperatorTable table, uint32_t op)
{
    OperatorForms found;
    if (table == OperatorTable::Unary && op < IntrinsicOperators::UnaryIntrinsics)
        return intrinsicUnaryForms(op);
    if (op == TypeDescriptor::NoOperator ||
        (table == OperatorTable::Binary && op < IntrinsicOperators::BinaryIntrinsics))
        return {RegisterType::Any, RegisterType::Any}; // the intrinsic operators compute on numbers
    auto meet = [&](uint32_t id, uint8_t result) {
        const uint8_t form = formOf(id);
        // Values held in the register are read as they stand.
        const uint8_t operand = form == RegisterType::Plain ? RegisterType::Any : form;
        found.operand = found.operand == RegisterType::Null || found.operand == operand ? operand : RegisterType::Any;
        found.result = found.result == RegisterType::Null || found.result == result ? result : RegisterType::Any;
    };
    for (uint32_t id = 1; id < ValueTypeCount; ++id) {
        const TypeDescriptor& type = TypeDescriptor::at(id);
        if (table == OperatorTable::Binary) {
            if (type.equalOp == op || type.notEqualOp == op)
                meet(id, RegisterType::Plain);
            continue;
        }
        if (type.assignOp[0] == op || type.assignOp[1] == op || type.appendOp == op)
            meet(id, RegisterType::Any);
        if (type.toStringOp == op)
            meet(id, idOf(ValueType::String));
        if (type.toBoolOp == op)
            meet(id, RegisterType::Plain);
        if (type.toVariantOp == op)
            meet(id, idOf(ValueType::DebuggerVariant));
    }
    if (found.operand == RegisterType::Null)
        return {RegisterType::Any, RegisterType::Any};
    return found;
}

uint8_t processOperatorOperand(OperatorTable table, uint32_t op)
{
    return operatorForms(table, op).operand;
}

uint8_t processOperatorResult(OperatorTable table, uint32_t op)
{
    return operatorForms(table, op).result;
}

bool processWritesThrough(uint32_t op)
{
    if (op == 32 || op == 33) // an array's, a dictionary's "="
        return true;
    if (op == 31 || op < IntrinsicOperators::UnaryIntrinsics) // a word's "=", the other intrinsics
        return false;
    for (uint32_t id = 0; id < ValueTypeCount; ++id) {
        const TypeDescriptor& type = TypeDescriptor::at(id);
        if (type.assignOp[0] == op || type.assignOp[1] == op || type.appendOp == op)
            return true;
    }
    return false;
}

bool processIsCopy(uint32_t op)
{
    if (op == 31 || op == 32 || op == 33) // a word, an array, a dictionary
        return true;
    for (uint32_t id = 0; id < ValueTypeCount; ++id) {
        const TypeDescriptor& type = TypeDescriptor::at(id);
        if (type.assignOp[0] == op || type.assignOp[1] == op)
            return true;
    }
    return false;
}

} // namespace

const RegisterTyping* RegisterTyping::process()
{
    static const RegisterTyping typing{&processOfTypeWord, &processOfDispatcher, &processOfDefault,
        &processMemberReceiver, &processMemberResult, &processMemberArgument, &processPropertyReceiver,
        &processPropertyResult, &processPropertyOfReceiverType, &processOperatorOperand, &processOperatorResult,
        &processOfSlotInit, &processOfSlotEnd, &processIsCopy, &processMemberNamedArgument, &processWritesThrough};
    return &typing;
}

} // namespace Ruda::VM
