#include "compiler/codegen/bytecode_encoding.h"

#include "compiler/codegen/ir_expr.h"
#include "vm/interpreter/instruction_operands.h"
#include "vm/interpreter/vme.h"
#include "vm/types/type_descriptor.h"

namespace Ruda {

using IR::Typed;
namespace TypeKind = IR::TypeKind;
using VM::TypeDescriptor;

int opcodeOf(const void* record)
{
    return VM::VME::opcodeOfHandler(VM::readField<int64_t>(record, 0));
}

const uint8_t* nextInstruction(const uint8_t* record)
{
    const int opcode = opcodeOf(record);
    return opcode < 0 ? record : record + VM::instructionSize(static_cast<uint32_t>(opcode));
}

void printDataOperand(std::ostream& out, const void* operand)
{
    const auto reference = VM::readField<VM::PropertyOperand>(operand, 0);
    out << "Data(" << reference.word << ", " << reference.dispatcher << ")";
}

namespace {

const TypeDescriptor& descriptor(uint32_t id)
{
    TypeDescriptor::setUpAll();
    return TypeDescriptor::at(id < uint32_t(TypeDescriptor::Count) ? id : 0);
}

const TypeDescriptor& descriptor(const Typed& type)
{
    return descriptor(type.valueTypeId());
}

int32_t op(uint32_t value)
{
    return static_cast<int32_t>(value);
}

bool isTaskWithResult(const Typed& type)
{
    return type.kind == TypeKind::Task && type.a && type.elementType().kind != TypeKind::Undefined;
}

// Word w of the dictionary operations of V for K: the value type's table holds
// four words per key index. -1 while the table is absent.
int32_t dictionaryWord(const Typed& type, int word)
{
    const int key = type.keyType().dictionaryKeyIndex();
    const auto* table = static_cast<const uint32_t*>(descriptor(type.valueType()).dictionaryOps);
    if (!table || key < 0)
        return -1;
    return op(table[key * 4 + word]);
}

} // namespace

namespace TypeValues {

int32_t defaultOperation(const Typed& type)
{
    int32_t result;
    if (isTaskWithResult(type))
        result = op(descriptor(type.elementType()).newOp[2]);
    else if (type.kind == TypeKind::Array && type.a)
        result = op(descriptor(type.elementType()).newOp[1]);
    else if (type.kind == TypeKind::Dictionary && type.a && type.b)
        result = dictionaryWord(type, 0);
    else
        result = op(descriptor(type).newOp[0]);
    return result == -1 ? op(descriptor(0u).newOp[0]) : result;
}

int32_t declaredType(const Typed& type)
{
    const int32_t op = defaultOperation(type);
    if (op != 0)
        return op;
    const uint32_t id = type.valueTypeId();
    return id == 0 || id >= uint32_t(TypeDescriptor::Count) ? 0 : -1 - static_cast<int32_t>(id);
}

int32_t initOperation(const Typed& type)
{
    if (isTaskWithResult(type))
        return op(descriptor(type.elementType()).initOp[2]);
    if (type.kind == TypeKind::Array && type.a)
        return op(descriptor(type.elementType()).initOp[1]);
    if (type.kind == TypeKind::Dictionary && type.a && type.b)
        return dictionaryWord(type, 3);
    return op(descriptor(type).initOp[0]);
}

int32_t destroyOperation(const Typed& type)
{
    if (isTaskWithResult(type))
        return op(descriptor(11u).destroyOp[0]);
    if (type.kind == TypeKind::Array && type.a)
        return op(descriptor(type.elementType()).destroyOp[1]);
    if (type.kind == TypeKind::Dictionary && type.a && type.b)
        return dictionaryWord(type, 1);
    return op(descriptor(type).destroyOp[0]);
}

int32_t markOperation(const Typed& type)
{
    if (isTaskWithResult(type))
        return op(descriptor(11u).markOp);
    if (type.kind == TypeKind::Array && type.a)
        return type.elementType().needsMarking() ? 1 : -1;
    if (type.kind == TypeKind::Dictionary && type.a && type.b)
        return type.needsMarking() ? 2 : -1;
    return op(descriptor(type).markOp);
}

int32_t copyOperation(const Typed& type)
{
    if (type.kind == TypeKind::Array && type.a)
        return op(descriptor(type.elementType()).assignOp[1]);
    if (type.kind == TypeKind::Dictionary && type.a && type.b)
        return dictionaryWord(type, 2);
    return op(descriptor(type).assignOp[0]);
}

int32_t appendOperation(const Typed& type)
{
    return type.is(ValueType::String) ? op(descriptor(type).appendOp) : -1;
}

uint32_t valueSize(const Typed& type)
{
    if (type.kind == TypeKind::Array && type.a)
        return static_cast<uint32_t>(descriptor(type.elementType()).arrayFrameSize);
    if (type.kind == TypeKind::Undefined)
        return 8;
    return static_cast<uint32_t>(descriptor(type).frameSize);
}

int32_t equalOperation(const Typed& type)
{
    return op(descriptor(type).equalOp);
}

int32_t notEqualOperation(const Typed& type)
{
    return op(descriptor(type).notEqualOp);
}

int32_t toStringOperation(const Typed& type)
{
    return op(descriptor(type).toStringOp);
}

int32_t toVariantOperation(const Typed& type)
{
    return op(descriptor(type).toVariantOp);
}

} // namespace TypeValues

namespace {

// Operand classes of the binary operator table's columns.
enum Column {
    IntColumn,
    UIntColumn,
    StringColumn,
    OtherColumn
};

Column columnOf(const Typed& type)
{
    if (type.is(ValueType::Int))
        return IntColumn;
    if (type.is(ValueType::UInt) || type.kind == TypeKind::Enum)
        return UIntColumn;
    if (type.isStringOrUrl())
        return StringColumn;
    return OtherColumn;
}

// Ids by IR code 1-18, in the columns Int, UInt/Enum, String/Url, other.
constexpr int32_t BinaryIds[19][4] = {
    {1, 1, 1, 1}, // 0: not an operator; "or" below
    {0, 0, 0, 0}, // &
    {1, 1, 1, 1}, // |
    {2, 2, 2, 2}, // |^
    {3, 3, 3, 3}, // &^
    {4, 5, 7, 6}, // +
    {8, 9, 10, 10}, // -
    {11, 12, 13, 13}, // *
    {15, 15, 15, 15}, // /
    {14, 14, 14, 14}, // ^
    {16, 17, 18, 18}, // %
    {19, 19, 19, 19}, // ...
    {20, 20, 20, 20}, // ..<
    {21, 21, 21, 21}, // <<
    {22, 23, 23, 23}, // >>
    {24, 25, 27, 26}, // >
    {28, 29, 31, 30}, // <
    {32, 33, 35, 34}, // >=
    {36, 37, 39, 38}, // <=
};

} // namespace

int32_t binaryOperatorId(uint32_t code, const Typed& type)
{
    if (code == IR::BinopCode::Equal)
        return type.kind == TypeKind::Enum ? 42 : TypeValues::equalOperation(type);
    if (code == IR::BinopCode::NotEqual)
        return type.kind == TypeKind::Enum ? 43 : TypeValues::notEqualOperation(type);
    if (code >= 1 && code <= 18)
        return BinaryIds[code][columnOf(type)];
    return 1;
}

int32_t unaryOperatorId(uint32_t code, const Typed& type)
{
    const bool value = type.kind == TypeKind::Value;
    const uint32_t id = value ? uint32_t(type.a) : 0;
    switch (code) {
    case 0: // (bool)
        if (type.kind == TypeKind::Enum)
            return 1;
        if (type.kind == TypeKind::Object || type.kind == TypeKind::Element || type.kind == TypeKind::Model)
            return 4;
        if (id == idOf(ValueType::Int))
            return 0;
        if (id == idOf(ValueType::UInt))
            return 1;
        if (id == idOf(ValueType::Float) || id == idOf(ValueType::Double))
            return 2;
        if (type.isStringOrUrl())
            return 3;
        if (id == idOf(ValueType::Json))
            return 5;
        // The regular-expression types carry their own; no other value has one.
        return value ? op(descriptor(id).toBoolOp) : -1;
    case 1: // (int)
        return id == idOf(ValueType::Bool)  ? 7
            : id == idOf(ValueType::UInt)   ? 8
            : id == idOf(ValueType::Double) ? 9
                                            : 10;
    case 2: // (uint)
        return id == idOf(ValueType::Bool)  ? 11
            : id == idOf(ValueType::Int)    ? 12
            : id == idOf(ValueType::Double) ? 13
                                            : 14;
    case 3: // (float)
        return id == idOf(ValueType::Bool)  ? 15
            : id == idOf(ValueType::Int)    ? 16
            : id == idOf(ValueType::UInt)   ? 17
            : id == idOf(ValueType::String) ? 18
                                            : 19;
    case 4:
        return TypeValues::toStringOperation(type);
    case 5:
        return 20;
    case 6: // (json)
        if (!value)
            return 26;
        return id == idOf(ValueType::Bool)  ? 21
            : id == idOf(ValueType::Int)    ? 22
            : id == idOf(ValueType::UInt)   ? 23
            : id == idOf(ValueType::Double) ? 24
                                            : 25;
    case 7:
        return TypeValues::toVariantOperation(type);
    case 8:
        return 27;
    case 9:
        return id == idOf(ValueType::Int) ? 28 : 29;
    default:
        return 30;
    }
}

} // namespace Ruda
