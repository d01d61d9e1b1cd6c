// Subscripts, await, comma expressions, the realisation of type names used
// as values, and the array, dictionary and regular-expression literals.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "core/regex/regex.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <vector>

namespace Ruda {

using namespace IR;
using Silver::SourceLocation;
namespace AST = Silver::AST;

namespace {

constexpr uint32_t JsonTypeId = idOf(ValueType::Json);
constexpr uint32_t RegexTypeId = idOf(ValueType::Regex);

// Compares the exact value type id; a kind other than Value fails even if its field a happens to
// hold the same number.
bool isValueOf(const Typed& type, uint32_t id)
{
    return type.kind == TypeKind::Value && type.a == id;
}

// Zero counts as non-negative. A node that is not a constant gives false, since asConst returns
// null for it.
bool isNonNegativeIntConstant(Expr* e)
{
    Const* c = e->asConst();
    return c && c->type().is(ValueType::Int) && c->number() >= 0;
}

} // namespace

// ---- The type accumulator of literal elements and number arguments ----

void Codegen::TypeAccumulator::add(Codegen& codegen, Expr* e)
{
    // Tested before the switch because three of the outcomes below depend on it: the first state,
    // staying in state 1, and keeping UInt in state 2.
    const bool constant = isNonNegativeIntConstant(e);
    // State 0 has seen nothing, state 1 has seen nothing but non-negative Int constants, and state
    // 2 has seen something else. State 1 matters because such constants can still become UInt;
    // once left, it is not entered again.
    switch (state) {
    case 0:
        type = e->type();
        state = constant ? 1 : 2;
        return;
    case 1:
        if (constant)
            return;
        state = 2;
        // The constants so far give way to the type of the first Int or UInt that is not such a
        // constant. For `[3, u]` with a UInt u, 3 sets Int and state 1, then u replaces the type
        // with UInt; unifying the two would find no common type.
        if (e->type().is(ValueType::Int) || e->type().is(ValueType::UInt)) {
            type = e->type();
            return;
        }
        break;
    default:
        // The mirror case: in `[u, 3]` the type is already UInt when the constant arrives, so it
        // stays UInt instead of being unified with Int.
        if (constant && type.is(ValueType::UInt))
            return;
        break;
    }
    type = codegen.unify(type, e->type(), false);
}

// Leaves the accumulator unchanged, so callers can still look at its raw type afterwards, as the
// dictionary literal does for its keys. A null expected means that the context asks for no type.
Typed Codegen::TypeAccumulator::finalise(const Typed* expected) const
{
    // Nothing but null was found, which names no type by itself. The expected type is taken if it
    // can hold null, otherwise the base object type, so `[null, null]` with no expectation becomes
    // an array of objects.
    if (type.kind == TypeKind::Null) {
        if (expected && expected->acceptsNull())
            return *expected;
        return Typed::object(objectBase());
    }
    // Only non-negative Int constants: they fit an expected UInt, which Int
    // does not unify with (`Array<UInt> a = [3, 4]`).
    if (state == 1 && expected && expected->is(ValueType::UInt))
        return *expected;
    return type;
}

const MetaObject* Codegen::TypeAccumulator::objectBase()
{
    return Object::staticMetaObject();
}

// ---- Realisation ----

Expr* Codegen::realise(Expr* expression)
{
    // Anything that is not a type name with a syntax reference, a null expression included, passes
    // through unchanged, so callers can hand over any expression.
    Namespace* ns = expression ? expression->asNamespace() : nullptr;
    if (!ns || !ns->typeReference || ns->namespaceKind != NamespaceKind::Type)
        return expression;
    // The name of an element definition used as a value is its element: a
    // closure over an isolated definition's component record, or the
    // element object held by the enclosing object. Other type names stay
    // type names (member bases, casts).
    ComponentServices* services = m_unit ? m_unit->services : nullptr;
    using Answer = ComponentServices::ElementAnswer;
    Answer answer;
    const auto* written = static_cast<const AST::Node*>(ns->typeReference);
    // The answer is filled in by this call and may be read only after Found. Without a unit or its
    // services there is nothing to ask, and the type name is left as it is.
    if (!services || services->resolveElementType(written, answer) != ComponentServices::Found)
        return expression;
    if (answer.type.kind != TypeKind::Element) {
        reportError(ns->loc, "Internal error: Could not realize element");
        return errorValue();
    }
    if (answer.kind == Answer::IsolatedComponent) {
        Builtin* closure = m_function->make<Builtin>();
        closure->code = BuiltinCode::ElementClosure;
        // The record travels as a number inside the builtin's generic pointer field, hence the
        // cast through uintptr_t.
        closure->reference = reinterpret_cast<const void*>(uintptr_t(answer.record));
        closure->loc = ns->loc;
        closure->setType(answer.type);
        return toTemp(construction(closure));
    }
    // An enclosed element is reached through the enclosing object, so a zero object or a static
    // context cannot supply it and falls through to the error below.
    if (answer.kind == Answer::EnclosedElement && answer.object != 0 && !inStaticContext()) {
        ResolvedName* element = m_function->make<ResolvedName>();
        element->resolution = Resolution::ObjectName;
        element->name = m_function->intern(ns->nameText(m_unit ? &m_unit->irContext : nullptr));
        element->loc = ns->loc;
        element->target = reinterpret_cast<const void*>(uintptr_t(answer.object));
        element->setType(answer.type);
        return toTemp(element);
    }
    reportError(ns->loc, "Internal error: Could not realize element");
    return errorValue();
}

// ---- Await ----

bool Codegen::visit(AST::AwaitExpression* node)
{
    const bool statement = m_context.mode == StatementMode;
    const int32_t kind = m_function->functionKind;
    // The operand is evaluated before the function kind is checked, so problems inside it are
    // found even when the await itself is misplaced.
    Expr* operand = evaluate(node->expression);
    if (!isTaskKind(kind)) {
        reportError(node->operatorLocation, "await in non-async function");
        return produce(errorValue());
    }
    const Typed type = operand->type();
    if (type.kind == TypeKind::Error) {
        m_failed = true;
        return produce(errorValue());
    }
    // An array of tasks can be awaited as a whole; its value is then an array of the tasks'
    // results.
    const bool taskArray = type.kind == TypeKind::Array && type.elementType().kind == TypeKind::Task;
    if (type.kind != TypeKind::Task && !taskArray) {
        reportError(node->expression, "Expression is not await'able");
        return produce(errorValue());
    }
    // The task goes into a temp because it is read twice: by the await, and afterwards by the code
    // that fetches the result.
    Expr* task = toTemp(operand);
    Builtin* await = m_function->make<Builtin>();
    await->code = BuiltinCode::Await;
    await->first = task;
    await->loc = node->operatorLocation;
    m_block->exp(await);
    // An array needs two steps to reach the result type: Array<Task<Int>> gives Task<Int>, then
    // Int. A single Task<Int> needs one.
    const Typed& result = taskArray ? type.elementType().elementType() : type.elementType();
    if (statement || result.kind == TypeKind::Undefined) {
        // As a statement the await is already complete once emitted, so the outcome is marked done
        // with no result expression and no code to fetch one. A task without a result used as a
        // value yields undefined.
        if (statement) {
            m_context.outcome = DoneOutcome;
            m_context.result = nullptr;
            return false;
        }
        return produce(undefinedConstant());
    }
    if (taskArray) {
        Temp* values = newTemp(Typed::array(pool(), result));
        Builtin* unpack = m_function->make<Builtin>();
        unpack->code = BuiltinCode::UnpackTaskArray;
        unpack->first = task;
        unpack->loc = node->operatorLocation;
        unpack->setType(values->type());
        emitMove(values, construction(unpack));
        return produce(values);
    }
    // The result is read from the task after the await has been placed in the block; emitted
    // earlier, the read would not wait for the task.
    return produce(memberAccess(task, Names::Value, node->operatorLocation));
}

// ---- Comma expressions ----

bool Codegen::visit(AST::Expression* node)
{
    // The chain nests to the left, so the links are gathered from the outermost inwards and then
    // run backwards. For `a, b, c` links holds [(a, b), c] and [a, b]: a runs first, the loop runs
    // b at k = 1, and c is left for the end. A long chain thus needs no recursion through its
    // commas.
    std::vector<AST::Expression*> links;
    for (AST::Node* n = node; n && n->kind == AST::Node::Kind_Expression;) {
        auto* link = static_cast<AST::Expression*>(n);
        links.push_back(link);
        n = link->left;
    }
    visitEffect(links.back()->left);
    for (size_t k = links.size(); k-- > 1;)
        visitEffect(links[k]->right);
    if (!node->right) {
        m_failed = true;
        return produce(errorValue());
    }
    // The last operand is visited directly in the caller's context, so its outcome becomes that of
    // the whole expression. Returning false keeps the traversal from visiting the operands again.
    node->right->accept(this);
    return false;
}

// ---- Subscripts ----

bool Codegen::visit(AST::ArrayMemberExpression* node)
{
    // Keeps the caller's mode and write-back at hand while base and index are evaluated.
    const ValueContext caller = m_context;
    const SourceLocation at = node->lbracketLocation;
    Expr* base;
    if (caller.mode == TargetMode) {
        ValueContext out = evaluateTarget(node->base, nullptr, 0);
        base = out.result;
        if (base->type().kind == TypeKind::Object && out.writeBack) {
            // Objects are references: nothing to store back below them.
            out.writeBack->statements.clear();
            out.writeBack->insertIndex = 0;
        }
    } else {
        base = evaluate(node->base);
    }
    const Typed baseType = base->type();
    const Typed intType = Typed::value(ValueType::Int);
    // A hint for evaluating the index, not a check; the checks follow below. It points into locals
    // that outlive the evaluation. Json bases get no hint because they accept both a String and an
    // Int.
    const Typed* expectedIndex = nullptr;
    const bool modelObject = baseType.kind == TypeKind::Object && isModelClass(baseType.metaObject());
    if (baseType.kind == TypeKind::Array || baseType.isStringOrUrl() || modelObject)
        expectedIndex = &intType;
    else if (baseType.kind == TypeKind::Dictionary)
        expectedIndex = &baseType.keyType();
    Expr* index = evaluate(node->expression, expectedIndex);
    const Typed indexType = index->type();
    // Operands already in error end here, ahead of the checks below, so they do not cause a
    // second, misleading message about the subscript type.
    if (baseType.kind == TypeKind::Error || indexType.kind == TypeKind::Error) {
        m_failed = true;
        return produce(errorValue());
    }
    auto fail = [&](const KString& message) {
        reportError(at, message);
        return produce(errorValue());
    };
    Typed resultType;
    if (baseType.kind == TypeKind::Dictionary) {
        if (!isAssignableFrom(baseType.keyType(), index))
            return fail("Dictionary subscript is not a " + typeText(baseType.keyType()));
        resultType = baseType.valueType();
    } else if (baseType.kind == TypeKind::Array) {
        if (!indexType.is(ValueType::Int))
            return fail("Array subscript is not an integer");
        resultType = baseType.elementType();
    } else if (isValueOf(baseType, JsonTypeId)) {
        if (!indexType.is(ValueType::String) && !indexType.is(ValueType::Int))
            return fail("Json subscript is not a String or Int");
        resultType = Typed::value(JsonTypeId);
    } else if (baseType.isStringOrUrl()) {
        if (!indexType.is(ValueType::Int))
            return fail("String subscript is not an integer");
        resultType = Typed::value(ValueType::String);
    } else if (modelObject) {
        if (!indexType.is(ValueType::Int))
            return fail("Model subscript is not an integer");
        // The row type of a model is the type of this property. It is found by resolving a probe
        // member on the base; if the class lacks the property, the result type stays at its
        // default.
        const MetaObject::PropertyData* p = baseType.metaObject()->findProperty(Names::ModelObjectType);
        if (p) {
            Member* probe = m_function->member(toTemp(base), Names::ModelObjectType, false, at);
            const ValueContext saved = m_context;
            // The probe is resolved under a blank context so that the caller's target mode and
            // write-back do not apply to it; the saved context is put back right after.
            m_context = ValueContext();
            resultType = propertyMember(probe, baseType.metaObject(), p)->type();
            m_context = saved;
        }
    } else {
        return fail("Type '" + typeText(baseType) + "' is not subscriptable");
    }
    Subscript* subscript = m_function->subscript(toTemp(base), toTemp(index), at);
    subscript->setType(resultType);
    // A model's rows are objects it keeps: a member written through one
    // changes the row itself, and there is nothing to store back.
    if (caller.mode == TargetMode && caller.writeBack && caller.writeBackDepth > 0 && !baseType.isStringOrUrl() &&
        !modelObject) {
        // The element is a value, so a change below it is made on a copy and then stored back. For
        // `points[2].x = 5`, points[2] is read into the copy, x is set there, and the recorded
        // move puts the copy back into points[2].
        Temp* copy = newTemp(resultType, subscript->isAssignable());
        emitMove(copy, subscript);
        caller.writeBack->move(subscript, copy);
        return produce(copy);
    }
    return produce(subscript);
}

// Takes location and type from the builtin, so both must be set on it before this call.
New* Codegen::construction(Builtin* builtin)
{
    New* n = m_function->make<New>();
    n->target = builtin;
    n->loc = builtin->loc;
    n->setType(builtin->type());
    return n;
}

bool Codegen::isModelClass(const MetaObject* meta) const
{
    // The model base class itself counts as a model. Without a unit or a known base class no class
    // does, and subscripts on objects are then rejected.
    const MetaObject* base = m_unit ? m_unit->irContext.modelBase : nullptr;
    return meta && base && (meta == base || meta->inherits(base));
}

// ---- Array literals ----

bool Codegen::visit(AST::ArrayLiteral* node)
{
    const Typed* expected = m_context.expectedType;
    // The field a is tested first because an array type without it has no element type to read.
    const Typed* expectedElement =
        expected && expected->kind == TypeKind::Array && expected->a ? &expected->elementType() : nullptr;
    TypeAccumulator accumulator;
    std::vector<Expr*> elements;
    bool failedElement = false;
    for (AST::ElementList* it = node->elements; it; it = it->next) {
        Expr* e = evaluate(it->expression, expectedElement);
        // A bad element is reported but does not stop the loop, so one pass reports the others
        // too.
        if (!e->isCompleteOrNull()) {
            reportTypeError(e->type(), it->expression ? it->expression->firstLocation() : node->lbracketLocation,
                "Expression has incomplete type '" + typeText(e->type()) + "'");
            failedElement = true;
        }
        accumulator.add(*this, e);
        elements.push_back(e);
        // The list may be circular: it ends at a null link or when the next link is the head
        // again.
        if (it->next == node->elements)
            break;
    }
    // An empty literal has no element type to infer, so it becomes a null-array constant even when
    // an array type is expected.
    if (elements.empty()) {
        Const* empty = m_function->constant(TypeKind::NullArray);
        empty->loc = node->lbracketLocation;
        return produce(empty);
    }
    if (failedElement)
        return produce(errorValue());
    Typed element = accumulator.finalise(expectedElement);
    if (element.kind == TypeKind::Undefined || element.kind == TypeKind::Error || element.valueTypeId() == 0) {
        if (element.kind == TypeKind::Error)
            m_failed = true;
        else
            reportError(node->lbracketLocation, "Cannot infer common array element type");
        return produce(errorValue());
    }
    // The expected element type can widen the inferred one. If the two do not unify, the inferred
    // type stands and nothing is reported here.
    if (expectedElement) {
        const Typed unified = unify(element, *expectedElement, false);
        if (unified.kind != TypeKind::Undefined)
            element = unified;
    }
    const Typed arrayType = Typed::array(pool(), element);
    Temp* array = newTemp(arrayType);
    // The elements were all evaluated above, before the array exists, so their side effects come
    // before the first store. The array starts from its default value and is then filled slot by
    // slot.
    emitMove(array, defaultValue(arrayType, nullptr, node->lbracketLocation));
    for (size_t i = 0; i < elements.size(); ++i) {
        Const* index = m_function->number(double(i));
        // The constant is made from a double, while an array subscript has to be an Int, so its
        // type is set explicitly.
        index->setType(Typed::value(ValueType::Int));
        // Subscript operands are registers: the index goes into a temp too.
        Subscript* slot = m_function->subscript(array, toTemp(index), node->lbracketLocation);
        slot->setType(element);
        emitMove(slot, toTemp(convert(elements[i], element)));
    }
    return produce(array);
}

// ---- Dictionary literals ----

bool Codegen::visit(AST::DictionaryLiteral* node)
{
    const Typed* expected = m_context.expectedType;
    const bool dictionary = expected && expected->kind == TypeKind::Dictionary && expected->a && expected->b;
    const Typed* expectedKey = dictionary ? &expected->keyType() : nullptr;
    const Typed* expectedValue = dictionary ? &expected->valueType() : nullptr;
    TypeAccumulator keys, values;
    std::vector<std::pair<Expr*, Expr*>> entries;
    bool failedEntry = false;
    // Notes the failure without returning, so that both halves of an entry and the entries after
    // it are still checked. A missing syntax node is reported at the opening bracket.
    auto check = [&](Expr* e, AST::Node* syntax) {
        if (!e->isCompleteOrNull()) {
            const SourceLocation at = syntax ? rangeOf(syntax) : node->lbracketLocation;
            reportTypeError(e->type(), at, "Expression has incomplete type '" + typeText(e->type()) + "'");
            failedEntry = true;
        }
    };
    for (AST::DictionaryElementList* it = node->elements; it; it = it->next) {
        Expr* key = evaluate(it->key, expectedKey);
        check(key, it->key);
        Expr* value = evaluate(it->value, expectedValue);
        check(value, it->value);
        keys.add(*this, key);
        values.add(*this, value);
        entries.emplace_back(key, value);
        if (it->next == node->elements)
            break;
    }
    if (failedEntry)
        return produce(errorValue());
    Typed keyType = keys.finalise(expectedKey);
    if (expectedKey) {
        const Typed unified = unify(keyType, *expectedKey, false);
        if (unified.kind != TypeKind::Undefined)
            keyType = unified;
    }
    // The accumulated type is tested as well, since unifying with the expected key may have
    // replaced an error in keyType.
    if (keyType.kind == TypeKind::Error || keys.type.kind == TypeKind::Error) {
        m_failed = true;
        return produce(errorValue());
    }
    // Unlike an empty array, an empty dictionary literal is an error even when the context expects
    // a dictionary type.
    if (entries.empty() || keyType.kind == TypeKind::Undefined || !keyType.isDictionaryKey()) {
        reportError(node->lbracketLocation, "Cannot infer common dictionary key type");
        return produce(errorValue());
    }
    Typed valueType = values.finalise(expectedValue);
    if (expectedValue) {
        const Typed unified = unify(valueType, *expectedValue, false);
        if (unified.kind != TypeKind::Undefined)
            valueType = unified;
    }
    if (valueType.kind == TypeKind::Error) {
        m_failed = true;
        return produce(errorValue());
    }
    if (valueType.kind == TypeKind::Undefined) {
        reportError(node->lbracketLocation, "Cannot infer common dictionary value type");
        return produce(errorValue());
    }
    const Typed dictionaryType = Typed::dictionary(pool(), keyType, valueType);
    Temp* result = newTemp(dictionaryType);
    emitMove(result, defaultValue(dictionaryType, nullptr, node->lbracketLocation));
    // Entries are stored in source order, key converted before value. Duplicate keys are not
    // looked for here.
    for (auto& [key, value] : entries) {
        Subscript* slot = m_function->subscript(result, toTemp(convert(key, keyType)), node->lbracketLocation);
        slot->setType(valueType);
        emitMove(slot, toTemp(convert(value, valueType)));
    }
    return produce(result);
}

// ---- Regular-expression literals ----

bool Codegen::visit(AST::RegExpLiteral* node)
{
    const KString pattern = node->pattern.toString();
    // Built here just to validate the pattern during compilation; the emitted code carries the
    // pattern text and flags instead. After an error the literal is still produced, so the
    // surrounding expression keeps its Regex type.
    const Regex regex(pattern, node->flags);
    if (regex.hasError())
        reportError(node->literalLocation, "Malformed regular expression: " + regex.errorDescription());
    Builtin* b = m_function->make<Builtin>();
    b->code = BuiltinCode::Regex;
    b->first = m_function->string(pattern);
    b->integer = node->flags;
    b->loc = node->literalLocation;
    b->setType(Typed::value(RegexTypeId));
    return produce(construction(b));
}

} // namespace Ruda
