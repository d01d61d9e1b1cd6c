// Selection of constructions: component instances and the builtin values the
// interpreter makes.

#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/isel_operands.h"

#include "vm/object/meta_object.h"

#include <cstring>

namespace Ruda {

using namespace IR;
using Isel::registerOf;
using Isel::wordOf;
using VM::Opcode;
namespace Op = VM::Op;

// Turns construction expressions into instructions that leave their result in register t.
// selectNew asks what the target is, in a fixed order: a builtin goes on to selectBuiltin, a
// resolved component is made from its record, a temp names a component held in a register, and
// anything else is an error. selectBuiltin then chooses by the builtin's code and hands for-each
// expressions to selectForEach, which chooses by the operand's static type. Operands are read
// through registerOf, so they must already have been selected into temps; other expressions give
// register 0.
void InstructionSelection::selectNew(uint32_t t, New* construction)
{
    Expr* target = construction->target;
    if (Builtin* b = target ? target->asBuiltin() : nullptr)
        return selectBuiltin(t, construction, b);
    if (ResolvedName* component = target ? target->asResolvedNameOfKind(Resolution::Component) : nullptr) {
        // The arguments are placed before the instruction is emitted, because it refers to them
        // only by their count and where the first one sits.
        const Arguments a = placeArguments(construction->arguments, nullptr);
        emit<Op::NewKivoComponent>(
            {.dst = t, .record = wordOf(component->target), .argc = a.count, .args = a.first}, construction->loc);
        return;
    }
    // Here the component is a run-time value, so the instruction carries a register number where
    // the branch above carries a record pointer.
    if (Temp* value = target ? target->asTemp() : nullptr) {
        const Arguments a = placeArguments(construction->arguments, nullptr);
        emit<Op::NewKivo>({.dst = t, .component = value->number, .argc = a.count, .args = a.first}, construction->loc);
        return;
    }
    error(construction->loc, "Internal error: Unreachable new");
}

void InstructionSelection::selectBuiltin(uint32_t t, New* construction, Builtin* b)
{
    switch (b->code) {
    case BuiltinCode::Construct:
        // An enum with an operand is made from the string in the operand's register. In the other
        // cases the operand plays no part, and the value comes from the type's default operation.
        if (b->typeOperand.kind == TypeKind::Enum && b->first)
            emit<Op::EnumFromString>(
                {.dst = t, .src = registerOf(b->first), .enumeration = enumWord(b->typeOperand.enumRecord())});
        else
            emit<Op::Nullop>({.dst = t, .op = TypeValues::defaultOperation(b->typeOperand)});
        return;
    case BuiltinCode::Word: {
        // A type word: bit 0 set for a registered enumeration's index, else
        // the image offset of the program's own record, which moves with the
        // module data.
        const size_t at = emit<Op::LoadUIntPtr>({.dst = t, .value = b->word});
        // Words below 4 and odd words are left as they are. Word 7, for instance, has bit 0 set
        // and is skipped, while word 64 is recorded by the position of its value field. An offset
        // that is not recorded here would be missing from m_imageWords.
        if (b->word >= 4 && !(b->word & 1))
            m_imageWords.push_back(at + offsetof(Op::LoadUIntPtr, value));
        return;
    }
    case BuiltinCode::PropertyReference: {
        Member* m = b->first ? b->first->asMember() : nullptr;
        if (!m)
            return;
        // A static property has no receiver, so this form leaves before any object register is
        // worked out.
        if (m->staticAccess) {
            emit<Op::LoadKivoStaticPropRef>({.dst = t, .member = propertyReference(m)}, construction->loc);
            return;
        }
        uint32_t base = registerOf(m->base);
        if (ResolvedName* object = m->base ? m->base->asResolvedNameOfKind(Resolution::ObjectName) : nullptr) {
            // The named object goes to the scratch register first.
            emit<Op::LoadKivo>({.object = wordOf(object->target)});
            base = 0;
        }
        emit<Op::LoadKivoPropRef>({.dst = t, .object = base, .member = propertyReference(m)}, construction->loc);
        return;
    }
    case BuiltinCode::UnpackTaskArray: {
        // -1 means that there is no default operation. It stays when the operand is not an array
        // of tasks or the task has no result type.
        int32_t defaultOp = -1;
        if (b->first && b->first->kind == TypeKind::Array && b->first->a) {
            const Typed& task = b->first->elementType();
            // Unpacking an array of tasks yields an array of their results, so the default is that
            // of the array and not of its element: an array of tasks of T needs the default of an
            // array of T.
            if (task.kind == TypeKind::Task && task.a)
                defaultOp = TypeValues::defaultOperation(Typed::array(m_function->pool, task.elementType()));
        }
        emit<Op::UnpackTaskArray>({.tasks = registerOf(b->first), .dst = t, .defaultOp = defaultOp});
        return;
    }
    case BuiltinCode::ConnectEvent:
        // The builtin keeps the function in first and the sender in second, the reverse of the
        // order in which the instruction lists them.
        emit<Op::ConnectEventHandler>({.dst = t,
            .sender = registerOf(b->second),
            .function = registerOf(b->first),
            .property = static_cast<uint32_t>(b->integer)});
        return;
    case BuiltinCode::ModelDatum: {
        // The datum's record reference and prefix size, as the builtin's word points to them.
        uint64_t record = 0;
        uint32_t prefixBytes = 0;
        // The word is an address read during selection. The datum must hold at least 12 bytes, 8
        // for the record and then 4 for the size, and memcpy makes no demand on its alignment. A
        // zero word leaves both fields 0.
        if (const auto* datum = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(b->word))) {
            std::memcpy(&record, datum, 8);
            std::memcpy(&prefixBytes, datum + 8, 4);
        }
        emit<Op::NewModelDatum>({.dst = t, .record = record, .prefixBytes = prefixBytes}, b->loc);
        return;
    }
    case BuiltinCode::DynamicColor: {
        const IR::String* text = b->first ? b->first->asString() : nullptr;
        // The exclusive-or flips the top byte, so 0x00336699 is emitted as 0xFF336699 and the
        // reverse. The value is made unsigned before it is widened, which keeps a negative integer
        // from filling the upper 32 bits with ones.
        emit<Op::LoadDynamicColor>({.dst = t,
            .defaultColor = uint64_t(static_cast<uint32_t>(b->integer) ^ 0xFF000000u),
            .key = internText(text && text->text ? *text->text : KString())});
        return;
    }
    case BuiltinCode::DeviceTest:
        emit<Op::LoadDeviceTest>({.dst = t, .mask = static_cast<uint32_t>(b->integer)});
        return;
    case BuiltinCode::OptionalTest:
        emit<Op::LoadOptTest>({.dst = t, .name = static_cast<uint32_t>(b->integer)});
        return;
    case BuiltinCode::Attached:
        emit<Op::LoadKivoAttached>(
            {.dst = t, .object = registerOf(b->first), .type = static_cast<uint32_t>(b->integer)});
        return;
    case BuiltinCode::AttachedComponent:
        emit<Op::LoadKivoAttachedComponent>(
            {.dst = t, .object = registerOf(b->first), .record = wordOf(b->reference), .meta = b->word}, b->loc);
        return;
    case BuiltinCode::ElementClosure:
        emit<Op::LoadElementClosure>({.dst = t, .element = wordOf(b->reference)});
        return;
    case BuiltinCode::ForEachExpression:
        return selectForEach(t, construction, b);
    case BuiltinCode::JsonNull:
    case BuiltinCode::JsonObject:
    case BuiltinCode::JsonArray:
        // The operation number is the code's distance from JsonNull plus 1, so JsonNull gives 1.
        // The order of these codes therefore has to agree with the numbering of the operations.
        emit<Op::Nullop>({.dst = t, .op = int32_t(b->code - BuiltinCode::JsonNull + 1)});
        return;
    case BuiltinCode::Regex: {
        const IR::String* pattern = b->first ? b->first->asString() : nullptr;
        emit<Op::LoadRegex>({.dst = t,
            .pattern = internText(pattern && pattern->text ? *pattern->text : KString()),
            .flags = static_cast<uint32_t>(b->integer)});
        return;
    }
    default:
        return;
    }
}

void InstructionSelection::selectForEach(uint32_t t, New* construction, Builtin* b)
{
    const uint32_t src = registerOf(b->first);
    const Typed type = b->first ? b->first->type() : Typed();
    if (type.is(ValueType::Range)) {
        emit<Op::NewRangeFExpr>({.dst = t, .src = src}, construction->loc);
    } else if (type.kind == TypeKind::Object) {
        const MetaObject* meta = type.metaObject();
        // Both opcodes share one layout. The native form needs a known class, a native model class
        // in the context and inheritance between them; if one of these is lacking, the plain form
        // is used.
        const bool native = meta && m_context.nativeModelClass && meta->inherits(m_context.nativeModelClass);
        emitAs<Op::NewModelFExpr>(
            native ? Opcode::NewNativeFExpr : Opcode::NewModelFExpr, {.dst = t, .src = src}, construction->loc);
    } else if (type.kind == TypeKind::Array && type.a) {
        emit<Op::NewArrayFExpr>(
            {.dst = t, .src = src, .elementType = type.elementType().valueTypeId()}, construction->loc);
    } else if (type.kind == TypeKind::PropRef && type.a) {
        // For a property reference, the type's a field is the address of the referenced type. Only
        // a reference to an array or dictionary passes an element type id; a reference to a single
        // value passes 0.
        const Typed& referenced = *reinterpret_cast<const Typed*>(type.a);
        const bool container = referenced.kind == TypeKind::Array || referenced.kind == TypeKind::Dictionary;
        emit<Op::NewRefFExpr>(
            {.dst = t,
                .src = src,
                .elementType = container && referenced.a ? referenced.elementType().valueTypeId() : 0},
            construction->loc);
    } else {
        error(b->loc, "Internal error: Unreachable foreach");
    }
}

} // namespace Ruda
