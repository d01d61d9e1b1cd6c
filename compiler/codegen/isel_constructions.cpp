// Selection of constructions: component instances and the builtin values the
// interpreter makes.

#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/isel_operands.h"

#include "vm/object/meta_object.h"

namespace Ruda {

using namespace IR;
using Isel::registerOf;
using Isel::wordOf;
using VM::Opcode;

void InstructionSelection::selectNew(uint32_t t, New* construction)
{
    Expr* target = construction->target;
    if (Builtin* b = target ? target->asBuiltin() : nullptr)
        return selectBuiltin(t, construction, b);
    if (ResolvedName* component = target ? target->asResolvedNameOfKind(Resolution::Component) : nullptr) {
        const Arguments a = placeArguments(construction->arguments, nullptr);
        InstructionRecord r;
        r.put<uint32_t>(16, t);
        r.put<uint64_t>(24, wordOf(component->target));
        r.put<uint32_t>(32, a.count);
        r.put<uint32_t>(36, a.first);
        emit(Opcode::NewKivoComponent, r, construction->loc, true);
        return;
    }
    if (Temp* value = target ? target->asTemp() : nullptr) {
        const Arguments a = placeArguments(construction->arguments, nullptr);
        InstructionRecord r;
        r.put<uint32_t>(16, t);
        r.put<uint32_t>(20, value->number);
        r.put<uint32_t>(24, a.count);
        r.put<uint32_t>(28, a.first);
        emit(Opcode::NewKivo, r, construction->loc, true);
        return;
    }
    error(construction->loc, "Internal error: Unreachable new");
}

void InstructionSelection::selectBuiltin(uint32_t t, New* construction, Builtin* b)
{
    InstructionRecord r;
    switch (b->code) {
    case BuiltinCode::Construct:
        r.put<uint32_t>(8, t);
        if (b->typeOperand.kind == TypeKind::Enum && b->first) {
            r.put<uint32_t>(12, registerOf(b->first));
            r.put<uint64_t>(16, enumWord(b->typeOperand.enumRecord()));
            emit(Opcode::EnumFromString, r, {}, false);
        } else {
            r.put<int32_t>(12, TypeValues::defaultOperation(b->typeOperand));
            emit(Opcode::Nullop, r, {}, false);
        }
        return;
    case BuiltinCode::Word:
        r.put<uint32_t>(8, t);
        r.put<uint64_t>(16, b->word);
        emit(Opcode::LoadUIntPtr, r, {}, false);
        return;
    case BuiltinCode::PropertyReference: {
        Member* m = b->first ? b->first->asMember() : nullptr;
        if (!m)
            return;
        if (m->staticAccess) {
            r.put<uint32_t>(16, t);
            propertyReference(r, 24, m);
            emit(Opcode::LoadKivoStaticPropRef, r, construction->loc, true);
            return;
        }
        uint32_t base = registerOf(m->base);
        if (ResolvedName* object = m->base ? m->base->asResolvedNameOfKind(Resolution::ObjectName) : nullptr) {
            InstructionRecord load;
            load.put<uint64_t>(8, wordOf(object->target));
            emit(Opcode::LoadKivo, load, {}, false);
            base = 0;
        }
        r.put<uint32_t>(16, t);
        r.put<uint32_t>(20, base);
        propertyReference(r, 24, m);
        emit(Opcode::LoadKivoPropRef, r, construction->loc, true);
        return;
    }
    case BuiltinCode::UnpackTaskArray: {
        r.put<uint32_t>(8, registerOf(b->first));
        r.put<uint32_t>(12, t);
        int32_t defaultOp = -1;
        if (b->first && b->first->kind == TypeKind::Array && b->first->a) {
            const Typed& task = b->first->elementType();
            if (task.kind == TypeKind::Task && task.a)
                defaultOp = TypeValues::defaultOperation(Typed::array(m_function->pool, task.elementType()));
        }
        r.put<int32_t>(16, defaultOp);
        emit(Opcode::UnpackTaskArray, r, {}, false);
        return;
    }
    case BuiltinCode::ConnectEvent:
        r.put<uint32_t>(8, t);
        r.put<uint32_t>(12, registerOf(b->second));
        r.put<uint32_t>(16, registerOf(b->first));
        r.put<int32_t>(20, b->integer);
        emit(Opcode::ConnectEventHandler, r, {}, false);
        return;
    case BuiltinCode::ModelDatum: {
        r.put<uint32_t>(16, t);
        const auto* datum = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(b->word));
        if (datum) {
            std::memcpy(r.bytes + 24, datum, 8);
            std::memcpy(r.bytes + 32, datum + 8, 4);
        }
        emit(Opcode::NewModelDatum, r, b->loc, true);
        return;
    }
    case BuiltinCode::DynamicColor: {
        r.put<uint32_t>(8, t);
        r.put<uint64_t>(16, uint64_t(static_cast<uint32_t>(b->integer) ^ 0xFF000000u));
        const IR::String* text = b->first ? b->first->asString() : nullptr;
        r.put<uint64_t>(24, internText(text && text->text ? *text->text : KString()));
        emit(Opcode::LoadDynamicColor, r, {}, false);
        return;
    }
    case BuiltinCode::DeviceTest:
        r.put<uint32_t>(8, t);
        r.put<uint64_t>(16, uint64_t(static_cast<uint32_t>(b->integer)));
        emit(Opcode::LoadDeviceTest, r, {}, false);
        return;
    case BuiltinCode::OptionalTest:
        r.put<uint32_t>(8, t);
        r.put<int32_t>(12, b->integer);
        emit(Opcode::LoadOptTest, r, {}, false);
        return;
    case BuiltinCode::Attached:
        r.put<uint32_t>(8, t);
        r.put<uint32_t>(12, registerOf(b->first));
        r.put<int32_t>(16, b->integer);
        emit(Opcode::LoadKivoAttached, r, {}, false);
        return;
    case BuiltinCode::AttachedComponent:
        r.put<uint32_t>(16, t);
        r.put<uint32_t>(20, registerOf(b->first));
        r.put<uint64_t>(24, wordOf(b->reference));
        r.put<uint64_t>(32, b->word);
        emit(Opcode::LoadKivoAttachedComponent, r, b->loc, true);
        return;
    case BuiltinCode::ElementClosure:
        r.put<uint32_t>(8, t);
        r.put<uint64_t>(16, wordOf(b->reference));
        emit(Opcode::LoadElementClosure, r, {}, false);
        return;
    case BuiltinCode::ForEachExpression:
        return selectForEach(t, construction, b);
    case BuiltinCode::JsonNull:
    case BuiltinCode::JsonObject:
    case BuiltinCode::JsonArray:
        r.put<uint32_t>(8, t);
        r.put<int32_t>(12, int32_t(b->code - BuiltinCode::JsonNull + 1));
        emit(Opcode::Nullop, r, {}, false);
        return;
    case BuiltinCode::Regex: {
        r.put<uint32_t>(8, t);
        const IR::String* pattern = b->first ? b->first->asString() : nullptr;
        r.put<uint64_t>(16, internText(pattern && pattern->text ? *pattern->text : KString()));
        r.put<int32_t>(24, b->integer);
        emit(Opcode::LoadRegex, r, {}, false);
        return;
    }
    default:
        return;
    }
}

void InstructionSelection::selectForEach(uint32_t t, New* construction, Builtin* b)
{
    InstructionRecord r;
    r.put<uint32_t>(16, t);
    r.put<uint32_t>(20, registerOf(b->first));
    const Typed type = b->first ? b->first->type() : Typed();
    Opcode opcode;
    if (type.kind == TypeKind::Value && type.a == 28) {
        opcode = Opcode::NewRangeFExpr;
    } else if (type.kind == TypeKind::Object) {
        const MetaObject* meta = type.metaObject();
        opcode = meta && m_context.nativeModelClass && meta->inherits(m_context.nativeModelClass)
            ? Opcode::NewNativeFExpr
            : Opcode::NewModelFExpr;
    } else if (type.kind == TypeKind::Array && type.a) {
        opcode = Opcode::NewArrayFExpr;
        r.put<uint32_t>(24, type.elementType().valueTypeId());
    } else if (type.kind == TypeKind::PropRef && type.a) {
        opcode = Opcode::NewRefFExpr;
        const Typed& referenced = *reinterpret_cast<const Typed*>(type.a);
        const bool container = referenced.kind == TypeKind::Array || referenced.kind == TypeKind::Dictionary;
        r.put<uint32_t>(24, container && referenced.a ? referenced.elementType().valueTypeId() : 0);
    } else {
        error(b->loc, "Internal error: Unreachable foreach");
        return;
    }
    emit(opcode, r, construction->loc, true);
}

} // namespace Ruda
