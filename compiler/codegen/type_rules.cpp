// The type rules of script code: unification, assignability, conversions,
// casts, default values, property references and the typing of binary
// operators with their operator-method fallback.

#include "compiler/codegen/codegen.h"

#include "compiler/codegen/type_words.h"
#include "core/log/value_type.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_tables.h"

#include <algorithm>

namespace Ruda {

using namespace IR;
using Silver::SourceLocation;

namespace {

constexpr uint32_t BoolId = idOf(ValueType::Bool);
constexpr uint32_t IntId = idOf(ValueType::Int);
constexpr uint32_t UIntId = idOf(ValueType::UInt);
constexpr uint32_t FloatId = idOf(ValueType::Double);
constexpr uint32_t StringId = idOf(ValueType::String);
constexpr uint32_t UrlId = idOf(ValueType::Url);
constexpr uint32_t DebuggerVariantId = idOf(ValueType::DebuggerVariant);
constexpr uint32_t JsonId = idOf(ValueType::Json);
constexpr uint32_t RangeId = idOf(ValueType::Range);

bool isValue(const Typed& type, uint32_t id)
{
    return type.kind == TypeKind::Value && type.a == id;
}

bool isFlagsEnum(const Typed& type)
{
    return type.kind == TypeKind::Enum && type.enumRecord() && type.enumRecord()->isFlagSet();
}

const MetaObject* commonBaseOf(CodegenUnit* unit, const MetaObject* a, const MetaObject* b)
{
    if (a == b)
        return a;
    if (unit && unit->services)
        return unit->services->commonBase(a, b);
    for (const MetaObject* x = a; x; x = x->parent()) {
        if (b->inherits(x))
            return x;
    }
    return nullptr;
}

} // namespace

// ---- Unification and assignability ----

Typed Codegen::unify(const Typed& a, const Typed& b, bool strict)
{
    using namespace TypeKind;
    if (!strict) {
        if (b.kind == Null && a.acceptsNull())
            return a;
        if (a.kind == Null && b.acceptsNull())
            return b;
        const auto container = [](const Typed& t) {
            return t.kind == Array || t.kind == Dictionary || isValue(t, JsonId);
        };
        if (container(a) && b.kind == NullArray)
            return a;
        if (container(b) && a.kind == NullArray)
            return b;
    }
    if (a.kind == Object) {
        if (b.kind != Object)
            return Typed();
        // The root object type (no meta-object) is the base of every object.
        if (!a.metaObject() || !b.metaObject())
            return Typed::object(nullptr);
        const MetaObject* base = commonBaseOf(m_unit, a.metaObject(), b.metaObject());
        return base ? Typed::object(base) : Typed();
    }
    if (a.kind == Array && b.kind == Array) {
        const Typed& ea = a.elementType();
        const Typed& eb = b.elementType();
        if (ea.kind == Undefined)
            return a;
        if (ea.kind == Object && eb.kind == Object) {
            if (ea == eb)
                return a;
            const Typed u = unify(ea, eb, false);
            if (u.kind == Undefined)
                return Typed();
            if (u == ea)
                return a;
            return Typed::array(pool(), u);
        }
    }
    if (a.kind == Element && b.kind == Element) {
        const FunctionSignature* sa = a.signature();
        const FunctionSignature* sb = b.signature();
        if (!sa || !sb)
            return Typed();
        const Typed result = unify(sa->result, sb->result, false);
        if (result.kind == Undefined)
            return Typed();
        FunctionSignature* signature = pool()->make<FunctionSignature>();
        signature->result = result;
        const size_t count = std::min(sa->formals.size(), sb->formals.size());
        for (size_t i = 0; i < count; ++i) {
            const Typed formal = unify(sa->formals[i], sb->formals[i], true);
            if (formal.kind == Undefined)
                return Typed();
            signature->formals.push_back(formal);
        }
        signature->requiredCount = uint32_t(signature->formals.size());
        return Typed::element(signature);
    }
    if (b.kind == Object)
        return Typed();
    if (a.kind == PropRef && b.kind == PropRef && a == b)
        return a;
    if (!a.isComplete() || !b.isComplete())
        return Typed();
    if (!strict) {
        if ((isValue(a, FloatId) || isValue(b, FloatId)) && a.isNumberType() && b.isNumberType())
            return Typed::value(FloatId);
        if ((isValue(a, JsonId) && b.isJsonMember()) || (isValue(b, JsonId) && a.isJsonMember()))
            return Typed::value(JsonId);
    }
    if (a.isStringOrUrl() && b.isStringOrUrl())
        return Typed::value(std::max(uint32_t(a.a), uint32_t(b.a)));
    if (a.kind == Task && b.kind == Task) {
        const bool aResult = a.elementType().kind != Undefined;
        const bool bResult = b.elementType().kind != Undefined;
        if (!aResult)
            return a;
        if (!bResult)
            return b;
    }
    if (a == b)
        return a;
    if (m_unit && (m_unit->componentFlags & CodegenUnit::EnumUIntUnify)) {
        if ((a.kind == Enum && isValue(b, UIntId)) || (b.kind == Enum && isValue(a, UIntId)))
            return Typed::value(UIntId);
    }
    return Typed();
}

bool Codegen::fitsUInt(Expr* expression)
{
    if (isValue(expression->type(), UIntId))
        return true;
    const Const* c = expression->asConst();
    return c && isValue(expression->type(), IntId) && c->number() >= 0;
}

Typed Codegen::unifyOperands(Expr* a, Expr* b, bool strict)
{
    if (isValue(a->type(), IntId) && isValue(b->type(), IntId))
        return Typed::value(IntId);
    if (fitsUInt(a) && fitsUInt(b))
        return Typed::value(UIntId);
    return unify(a->type(), b->type(), strict);
}

bool Codegen::isAssignable(const Typed& target, const Typed& source)
{
    if (target.kind == TypeKind::Element && source.kind == TypeKind::Element) {
        const FunctionSignature* t = target.signature();
        const FunctionSignature* s = source.signature();
        if (!t || !s || t->formals.size() < s->formals.size())
            return false;
        if (unify(t->result, s->result, false) != t->result)
            return false;
        for (size_t i = 0; i < s->formals.size(); ++i) {
            if (unify(s->formals[i], t->formals[i], true).kind == TypeKind::Undefined)
                return false;
        }
        return true;
    }
    if (isValue(target, StringId) && isValue(source, UrlId))
        return true;
    const Typed u = unify(target, source, false);
    return u.kind != TypeKind::Undefined && u == target;
}

bool Codegen::isAssignableFrom(const Typed& target, Expr* source)
{
    if (isValue(target, UIntId) && fitsUInt(source))
        return true;
    if (target.kind == TypeKind::PropRef) {
        const Member* m = source->asMember();
        if (m && m->isResolvedProperty() &&
            (target.elementType().kind == TypeKind::Undefined || target.elementType() == source->type()))
            return true;
    }
    return isAssignable(target, source->type());
}

// ---- Conversions and casts ----

New* Codegen::newBuiltin(uint32_t code, const Typed& type, Expr* first, SourceLocation location)
{
    Builtin* b = newNode<Builtin>(pool());
    b->code = code;
    b->first = first;
    b->loc = location;
    New* n = newNode<New>(pool());
    n->target = b;
    n->loc = location;
    n->setType(type);
    return n;
}

Expr* Codegen::convert(Expr* expression, const Typed& target)
{
    const Typed& type = expression->type();
    if (expression->isNumberType() && isValue(target, FloatId))
        return cast(UnaryOp::ToFloat, expression, expression->location());
    if (fitsUInt(expression) && isValue(target, UIntId))
        return cast(UnaryOp::ToUInt, expression, expression->location());
    if (isValue(target, JsonId) && type.kind != TypeKind::Value) {
        switch (type.kind) {
        case TypeKind::Undefined:
            return expression;
        case TypeKind::Null:
            return newBuiltin(BuiltinCode::JsonNull, Typed::value(JsonId), nullptr, {});
        case TypeKind::NullArray:
            return newBuiltin(BuiltinCode::JsonArray, Typed::value(JsonId), nullptr, {});
        default:
            return cast(UnaryOp::ToJson, expression, expression->location());
        }
    }
    if (type.kind == TypeKind::NullArray && (target.kind == TypeKind::Array || target.kind == TypeKind::Dictionary))
        return defaultValue(target, nullptr, expression->location());
    if (isValue(type, BoolId)) {
        if (isValue(target, IntId))
            return cast(UnaryOp::ToInt, expression, expression->location());
        if (isValue(target, UIntId))
            return cast(UnaryOp::ToUInt, expression, expression->location());
        if (isValue(target, FloatId))
            return cast(UnaryOp::ToFloat, expression, expression->location());
    }
    if (isValue(type, StringId) && isValue(target, UrlId))
        return cast(UnaryOp::ToUrl, expression, expression->location());
    if (type.kind == TypeKind::Value && !isValue(type, JsonId) && isValue(target, JsonId))
        return cast(UnaryOp::ToJson, expression, expression->location());
    if (target.kind == TypeKind::PropRef) {
        Member* m = expression->asMember();
        if (m && m->isResolvedProperty()) {
            New* reference = newBuiltin(BuiltinCode::PropertyReference, target, m, m->loc);
            return reference;
        }
    }
    return expression;
}

Expr* Codegen::cast(uint32_t code, Expr* expression, SourceLocation location)
{
    const Typed& type = expression->type();
    Const* constant = expression->asConst();
    Typed result;
    switch (code) {
    case UnaryOp::ToBool:
        if (isValue(type, BoolId))
            return expression;
        if (type.kind == TypeKind::Null) {
            Const* f = newNode<Const>(pool());
            f->setType(Typed::value(BoolId));
            return f;
        }
        result = Typed::value(BoolId);
        break;
    case UnaryOp::ToInt:
        if (isValue(type, IntId))
            return expression;
        result = Typed::value(IntId);
        break;
    case UnaryOp::ToUInt:
        if (isValue(type, UIntId))
            return expression;
        if (constant && isValue(type, IntId) && constant->number() >= 0) {
            Const* c = newNode<Const>(pool());
            c->bits = constant->bits;
            c->setType(Typed::value(UIntId));
            return c;
        }
        result = Typed::value(UIntId);
        break;
    case UnaryOp::ToFloat:
        if (isValue(type, FloatId))
            return expression;
        if (constant && isValue(type, IntId)) {
            Const* c = newNode<Const>(pool());
            c->bits = constant->bits;
            c->loc = constant->loc;
            c->setType(Typed::value(FloatId));
            return c;
        }
        result = Typed::value(FloatId);
        break;
    case UnaryOp::ToString:
        if (type.isStringOrUrl()) {
            expression->setType(Typed::value(StringId));
            return expression;
        }
        result = Typed::value(StringId);
        break;
    case UnaryOp::ToUrl:
        if (isValue(type, UrlId))
            return expression;
        result = Typed::value(UrlId);
        break;
    case UnaryOp::ToJson:
        if (isValue(type, JsonId))
            return expression;
        result = Typed::value(JsonId);
        break;
    case UnaryOp::ToDebuggerVariant:
        if (isValue(type, DebuggerVariantId))
            return expression;
        result = Typed::value(DebuggerVariantId);
        break;
    case UnaryOp::Not:
    case UnaryOp::Negate:
    case UnaryOp::Complement:
        result = type;
        break;
    default:
        break;
    }
    Unop* u = m_function->unop(code, toTemp(expression), location);
    u->setType(result);
    return u;
}

Expr* Codegen::defaultValue(const Typed& type, Expr* operand, SourceLocation location)
{
    if (type.hasManagedStorage() || operand) {
        New* n = newBuiltin(BuiltinCode::Construct, type, operand ? toTemp(operand) : nullptr, location);
        static_cast<Builtin*>(n->target)->typeOperand = type;
        return n;
    }
    Const* c = newNode<Const>(pool());
    c->setType(type);
    return c;
}

// ---- Property references ----

bool Codegen::canMakePropertyReference(Expr* expression)
{
    if (expression->kind == TypeKind::PropRef)
        return true;
    const Member* m = expression->asMember();
    return m && m->isResolvedProperty();
}

Expr* Codegen::makePropertyReference(Expr* expression)
{
    if (expression->kind == TypeKind::PropRef)
        return expression;
    Member* m = expression->asMember();
    if (!m || !m->isResolvedProperty())
        return nullptr;
    const auto* property = static_cast<const MetaObject::PropertyData*>(m->resolvedProperty());
    const Typed type = Typed::propRef(pool(), m->type(), property ? property->flags : 0);
    return newBuiltin(BuiltinCode::PropertyReference, type, m, m->loc);
}

// ---- Binary operators ----

Expr* Codegen::binaryOp(uint32_t op, Expr* left, Expr* right, SourceLocation location)
{
    const Typed lt = left->type();
    const Typed rt = right->type();
    const bool bothInt = isValue(lt, IntId) && isValue(rt, IntId);
    const bool bothUInt = fitsUInt(left) && fitsUInt(right);
    const bool bothNumbers = lt.isNumberType() && rt.isNumberType();
    const bool floatNumbers = bothNumbers && (isValue(lt, FloatId) || isValue(rt, FloatId));
    Typed result;
    const auto castBoth = [&](uint32_t code) {
        left = cast(code, left, location);
        right = cast(code, right, location);
    };
    const KString* method = nullptr;

    switch (op) {
    case BinopCode::Add:
    case BinopCode::Sub:
    case BinopCode::Mul:
        if (bothInt) {
            result = lt;
        } else if (bothUInt) {
            castBoth(2);
            result = lt;
        } else if (floatNumbers) {
            castBoth(3);
            result = Typed::value(FloatId);
        } else if (op == BinopCode::Add && (lt.isStringOrUrl() || rt.isStringOrUrl()) && lt.isScalar() &&
            rt.isScalar()) {
            castBoth(4);
            result = Typed::value(StringId);
        } else {
            method = op == BinopCode::Add ? &Names::OperatorAdd
                : op == BinopCode::Sub    ? &Names::OperatorSub
                                          : &Names::OperatorMul;
        }
        break;
    case BinopCode::Div:
        if (bothNumbers) {
            castBoth(3);
            result = Typed::value(FloatId);
        } else {
            method = &Names::OperatorDiv;
        }
        break;
    case BinopCode::Pow:
        if (lt.isIntOrFloat() && rt.isIntOrFloat()) {
            castBoth(3);
            result = Typed::value(FloatId);
        }
        break;
    case BinopCode::Mod:
        if (bothInt) {
            result = lt;
        } else if (bothUInt) {
            castBoth(2);
            result = lt;
        } else if (floatNumbers) {
            castBoth(3);
            result = Typed::value(FloatId);
        }
        break;
    case BinopCode::RangeInclusive:
    case BinopCode::RangeHalfOpen:
        if (bothInt)
            result = Typed::value(RangeId);
        break;
    case BinopCode::Shl:
    case BinopCode::Shr:
        if (lt.isInteger() && fitsUInt(right)) {
            right = cast(UnaryOp::ToUInt, right, location);
            result = lt;
        }
        break;
    case BinopCode::Greater:
    case BinopCode::Less:
    case BinopCode::GreaterEqual:
    case BinopCode::LessEqual:
        if ((lt.kind == TypeKind::Enum && !isFlagsEnum(lt) && rt == lt) || bothInt) {
            result = Typed::value(BoolId);
        } else if (bothUInt) {
            castBoth(2);
            result = Typed::value(BoolId);
        } else if (floatNumbers) {
            castBoth(3);
            result = Typed::value(BoolId);
        } else if (lt.isStringOrUrl() && rt.isStringOrUrl()) {
            result = Typed::value(BoolId);
        } else {
            method = op == BinopCode::Greater   ? &Names::OperatorGreater
                : op == BinopCode::Less         ? &Names::OperatorLess
                : op == BinopCode::GreaterEqual ? &Names::OperatorGreaterEqual
                                                : &Names::OperatorLessEqual;
        }
        break;
    case BinopCode::Equal:
    case BinopCode::NotEqual: {
        const Typed common = unifyOperands(left, right, false);
        if (common.kind != TypeKind::Undefined) {
            left = convert(left, common);
            right = convert(right, common);
            result = Typed::value(BoolId);
        }
        break;
    }
    default:
        if (bothInt) {
            result = Typed::value(IntId);
        } else if (bothUInt) {
            castBoth(2);
            result = Typed::value(UIntId);
        } else if (isFlagsEnum(lt) && isFlagsEnum(rt) && lt.enumRecord() == rt.enumRecord()) {
            result = lt;
        }
        break;
    }

    if (method) {
        if (Call* call = operatorMethodCall(*method, left, right, location))
            return call;
    }
    if (left->asConst()) {
        right = toTemp(right);
    } else {
        left = toTemp(left);
        if (!right->asConst())
            right = toTemp(right);
    }
    Binop* b = m_function->binop(op, left, right, location);
    b->setType(result);
    return b;
}

// ---- Operator methods of the standard library ----

Typed Codegen::nativeSignatureType(uint64_t word)
{
    const CompilerContext context = m_unit ? m_unit->irContext : CompilerContext();
    // A pair {outer, inner}: a Task or an Array of the inner type; or a
    // triple {Dictionary, key, value}.
    if ((word & 3) == 3) {
        const auto* pair = reinterpret_cast<const uint64_t*>(uintptr_t(word & ~uint64_t(3)));
        const Typed inner = nativeSignatureType(pair[1]);
        // {Task, 0} is the task without a result.
        if (pair[1] == 0 && (pair[0] >> 4) == 11)
            return Typed::task(pool(), Typed());
        if (inner.kind == TypeKind::Undefined)
            return inner;
        switch (pair[0] >> 4) {
        case idOf(ValueType::Task):
            return Typed::task(pool(), inner);
        case idOf(ValueType::Array):
            return Typed::array(pool(), inner);
        case idOf(ValueType::Dictionary): {
            // {Dictionary, key, value}: a third word names the value type.
            const Typed value = nativeSignatureType(pair[2]);
            if (value.kind == TypeKind::Undefined)
                return value;
            return Typed::dictionary(pool(), inner, value);
        }
        default:
            return Typed();
        }
    }
    // Word sequences are relative to a record in module data; native
    // signatures do not use them.
    if (word & 1)
        return Typed();
    KResult<Typed> decoded = Helium::TypeWords::decodeTypeWord(pool(), context, {}, nullptr, word);
    return decoded.ok() ? decoded.value() : Typed();
}

namespace {

// Parameters of a native member: the items after the result up to the end
// item whose type and flag words are both zero.
uint32_t parameterCount(const VM::NativeMember& entry)
{
    uint32_t count = 0;
    if (!entry.signature)
        return 0;
    for (const VM::NativeSignatureEntry* item = entry.signature + 1; item->typeWord || item->flags; ++item)
        ++count;
    return count;
}

bool sameOwner(const VM::NativeMember& a, const VM::NativeMember& b)
{
    return a.receiverKind == b.receiverKind && a.receiverType == b.receiverType && a.owner == b.owner &&
        a.staticOwnerType == b.staticOwnerType && a.name == b.name;
}

} // namespace

Call* Codegen::nativeOperatorCall(const KString& name, Expr* operand, Expr* argument, SourceLocation location)
{
    if (operand->kind != TypeKind::Value || (argument && argument->kind != TypeKind::Value))
        return nullptr;
    const std::string wanted = name.toStdString();
    const VM::StdlibTable<VM::NativeMember>& table = VM::nativeMemberTable();
    const uint32_t wantedParameters = argument ? 1 : 0;
    for (uint32_t searched = operand->valueTypeId();;) {
        int32_t first = -1;
        for (uint32_t i = 0; i < table.size(); ++i) {
            const VM::NativeMember& entry = table[int32_t(i)];
            if (entry.owner == VM::StdlibOwner::TypeMembers && entry.receiverType == searched && entry.name == wanted) {
                first = int32_t(i);
                break;
            }
        }
        for (int32_t i = first; i >= 0 && uint32_t(i) < table.size() && sameOwner(table[i], table[first]); ++i) {
            const VM::NativeMember& entry = table[i];
            if (parameterCount(entry) != wantedParameters)
                continue;
            Typed parameter;
            if (argument) {
                parameter = nativeSignatureType(entry.signature[1].typeWord);
                if (!isAssignable(parameter, argument->type()))
                    continue;
            }
            Expr* receiver = operand;
            if (operand->valueTypeId() != searched) {
                if (!(entry.flags & VM::NativeMember::Const) || !isAssignable(Typed::value(searched), operand->type()))
                    continue;
                receiver = convert(operand, Typed::value(searched));
            }
            LibraryRecord* record = pool()->make<LibraryRecord>();
            record->qualifiedName = KString::fromUtf8(VM::memberDisplayName(entry));
            record->tableIndex = i;
            Member* member = m_function->member(toTemp(receiver), name, false, location);
            member->memberKind = MemberKind::LibraryFunction;
            member->property = record;
            member->setType(Typed::callable(record));
            ArgumentList* arguments = nullptr;
            if (argument)
                arguments = m_function->argumentList(toTemp(convert(argument, parameter)), nullptr, nullptr);
            Call* call = m_function->call(member, arguments, nullptr, location);
            call->setType(nativeSignatureType(entry.signature[0].typeWord));
            return call;
        }
        if (searched != IntId)
            return nullptr;
        searched = FloatId;
    }
}

Call* Codegen::operatorMethodCall(const KString& name, Expr* left, Expr* right, SourceLocation location)
{
    return nativeOperatorCall(name, left, right, location);
}

Call* Codegen::unaryOperatorMethodCall(const KString& name, Expr* operand, SourceLocation location)
{
    return nativeOperatorCall(name, operand, nullptr, location);
}

} // namespace Ruda
