#include "compiler/components/ir_queries.h"

#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "vm/models/for_each.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace Helium {

namespace IR {

using namespace Silver::AST;

Node* scriptExpression(const Value* value)
{
    const ScriptValue* script = value ? value->asScriptValue() : nullptr;
    return script ? script->expression : nullptr;
}

Node* scriptBindingExpression(const Node* node)
{
    if (!node || node->kind != Node::Kind_UiScriptBinding)
        return nullptr;
    Node* statement = static_cast<const UiScriptBinding*>(node)->statement;
    if (statement && statement->kind == Node::Kind_ExpressionStatement)
        return static_cast<ExpressionStatement*>(statement)->expression;
    return statement;
}

SourceRange expressionRange(const Node* node)
{
    return SourceRange::of(node);
}

static bool hasKind(const Value* value, int32_t kind)
{
    const Node* expression = scriptExpression(value);
    return expression && expression->kind == kind;
}

bool isBoolLiteral(const Value* value)
{
    return hasKind(value, Node::Kind_TrueLiteral) || hasKind(value, Node::Kind_FalseLiteral);
}

bool isTrueLiteral(const Value* value)
{
    return hasKind(value, Node::Kind_TrueLiteral);
}

bool isStringLiteral(const Value* value)
{
    return hasKind(value, Node::Kind_StringLiteral);
}

bool isColorLiteral(const Value* value)
{
    return hasKind(value, Node::Kind_ColorLiteral);
}

// The literal of a number expression and whether a minus stands before it
// (either folded into the literal by the parser or written right before it).
static const NumericLiteral* numberLiteral(const Node* expression, bool* negated)
{
    *negated = false;
    if (!expression)
        return nullptr;
    if (expression->kind == Node::Kind_NumericLiteral) {
        const auto* literal = static_cast<const NumericLiteral*>(expression);
        *negated = literal->hasSign;
        return literal;
    }
    if (expression->kind != Node::Kind_UnaryMinusExpression)
        return nullptr;
    const auto* minus = static_cast<const UnaryMinusExpression*>(expression);
    if (!minus->expression || minus->expression->kind != Node::Kind_NumericLiteral)
        return nullptr;
    const auto* literal = static_cast<const NumericLiteral*>(minus->expression);
    if (literal->hasSign ||
        literal->literalLocation.offset != minus->operatorLocation.offset + minus->operatorLocation.length)
        return nullptr;
    *negated = true;
    return literal;
}

bool isNumberLiteral(const Node* expression)
{
    bool negated = false;
    return numberLiteral(expression, &negated);
}

bool isNumberLiteral(const Value* value)
{
    return isNumberLiteral(scriptExpression(value));
}

bool isIntegerLiteral(const Node* expression)
{
    bool negated = false;
    const NumericLiteral* literal = numberLiteral(expression, &negated);
    if (!literal || literal->isFloatingPoint)
        return false;
    // The literal's own value: a minus the parser folded in is taken off.
    const double own = literal->hasSign ? -literal->value : literal->value;
    return own >= -2147483648.0 && own <= 2147483647.0;
}

bool isIntegerLiteral(const Value* value)
{
    return isIntegerLiteral(scriptExpression(value));
}

double numberValue(const Node* expression)
{
    bool negated = false;
    const NumericLiteral* literal = numberLiteral(expression, &negated);
    if (!literal)
        return 0;
    if (literal->hasSign || !negated)
        return literal->value;
    return -literal->value;
}

double numberValue(const Value* value)
{
    return numberValue(scriptExpression(value));
}

int32_t intValue(const Node* expression)
{
    const double number = numberValue(expression);
    if (!(number > -2147483649.0 && number < 2147483648.0))
        return number < 0 ? INT32_MIN : INT32_MAX;
    return int32_t(number);
}

int32_t intValue(const Value* value)
{
    return intValue(scriptExpression(value));
}

bool isNonNegativeInteger(const Value* value)
{
    return isIntegerLiteral(value) && intValue(value) >= 0;
}

bool isConstantLiteral(const Node* expression)
{
    if (!expression)
        return false;
    switch (expression->kind) {
    case Node::Kind_FalseLiteral:
    case Node::Kind_TrueLiteral:
    case Node::Kind_StringLiteral:
    case Node::Kind_ColorLiteral:
        return true;
    default:
        return isNumberLiteral(expression);
    }
}

static const ArrayLiteral* arrayLiteral(const Node* expression)
{
    // A DictionaryLiteral shares the kind number and is told by its variant.
    return expression && expression->kind == Node::Kind_ArrayLiteral && expression->kindVariant() == 0
        ? static_cast<const ArrayLiteral*>(expression)
        : nullptr;
}

static const Node* elementExpression(const ElementList* element)
{
    const Node* expression = element->expression;
    if (expression && expression->kind == Node::Kind_ExpressionStatement)
        expression = static_cast<const ExpressionStatement*>(expression)->expression;
    return expression;
}

bool isIntegerArray(const Node* expression)
{
    const ArrayLiteral* array = arrayLiteral(expression);
    if (!array)
        return false;
    for (const ElementList* element = array->elements; element; element = element->next) {
        if (!isIntegerLiteral(elementExpression(element)))
            return false;
    }
    return true;
}

std::vector<int32_t> integerArray(const Node* expression)
{
    std::vector<int32_t> values;
    const ArrayLiteral* array = arrayLiteral(expression);
    if (!array)
        return values;
    for (const ElementList* element = array->elements; element; element = element->next) {
        if (isIntegerLiteral(elementExpression(element)))
            values.push_back(intValue(elementExpression(element)));
    }
    return values;
}

KStringRef stringLiteralText(const Value* value)
{
    return isStringLiteral(value) ? static_cast<StringLiteral*>(scriptExpression(value))->value : KStringRef();
}

KStringRef colorLiteralText(const Value* value)
{
    return isColorLiteral(value) ? static_cast<ColorLiteral*>(scriptExpression(value))->value : KStringRef();
}

Object* findObjectById(const NameScope* scope, const KString& name, int mode)
{
    return scope ? scope->findObjectId(name, mode == 2 ? NameScope::Mode::Outward : NameScope::Mode::Own) : nullptr;
}

bool reachableWithoutStatic(const NameScope* from, const NameScope* to)
{
    for (const NameScope* scope = from; scope; scope = scope->parent) {
        if (scope == to)
            return true;
        if (scope->marked)
            return false;
    }
    return false;
}

Object* componentRootElement(const Object* object)
{
    const Object* owner = nullptr;
    for (const Object* at = object; at; at = at->enclosing) {
        if (at->scope) {
            owner = at;
            break;
        }
    }
    if (!owner)
        return nullptr;
    for (const Object* at = owner; at; at = at->enclosing) {
        if (at->isComponentDefinition())
            return at->firstChild;
    }
    const Program* program = object->source ? object->source->program : nullptr;
    return program && !program->roots.empty() ? program->roots.front() : nullptr;
}

static const void* targetOfKind(const Object* object, Compiler& compiler, int32_t kind)
{
    if (!object || !object->typeReference)
        return nullptr;
    const TypeRecord& record = compiler.typeRecord(object->typeReference);
    return record.kind == kind ? record.target : nullptr;
}

namespace {

std::atomic<ForEachEntryHook> g_forEachEntryHook{nullptr};

} // namespace

void setForEachEntryHook(ForEachEntryHook hook)
{
    g_forEachEntryHook.store(hook);
}

const void* builtinTypeEntry(const Object* object, Compiler& compiler)
{
    if (object && object->kind == Object::ForEach) {
        // The registered ForEach class, unless a test put a type of its own.
        const ForEachEntryHook hook = g_forEachEntryHook.load();
        return hook ? hook() : ComponentTypeRegistry::instance()->findByMetaObject(ForEach::staticMetaObject());
    }
    if (!object || object->kind != Object::Typed)
        return nullptr;
    return targetOfKind(object, compiler, 1);
}

SourceUnit* compositeTarget(const Object* object, Compiler& compiler)
{
    return static_cast<SourceUnit*>(const_cast<void*>(targetOfKind(object, compiler, 4)));
}

Object* componentTarget(const Object* object, Compiler& compiler)
{
    return static_cast<Object*>(const_cast<void*>(targetOfKind(object, compiler, 5)));
}

const void* datumTarget(const Object* object, Compiler& compiler)
{
    return targetOfKind(object, compiler, 8);
}

Object* forEachDelegate(const Object* forEach)
{
    if (!forEach)
        return nullptr;
    if (forEach->typeReference && forEach->typeReference->resolvedElement)
        return forEach->typeReference->resolvedElement;
    const auto* statement = static_cast<const Silver::AST::UiForEachStatement*>(forEach->secondaryNode);
    const Program* program = forEach->source ? forEach->source->program : nullptr;
    if (!statement || !program)
        return nullptr;
    TypeReference* const* found = program->inlineComponentTypes.find(statement->expression);
    return found && *found ? (*found)->resolvedElement : nullptr;
}

std::vector<Object*> statesObjects(const Program* states)
{
    std::vector<Object*> found;
    if (!states)
        return found;
    struct Item {
        Object* object;
        bool inState;
    };
    std::vector<Item> stack;
    for (auto it = states->roots.rbegin(); it != states->roots.rend(); ++it)
        stack.push_back({*it, false});
    const KString stateType = KString::fromLiteral("State");
    const KString machinePrefix = KString::fromLiteral("System.Vador.");
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const bool machineElement =
            item.object->typeName == stateType || item.object->typeName.startsWith(machinePrefix);
        if (item.inState && !machineElement)
            found.push_back(item.object);
        const bool inState = item.inState || item.object->typeName == stateType;
        // The children go on the stack last first, so that the first is
        // taken next.
        const size_t first = stack.size();
        for (Object* child = item.object->firstChild; child; child = child->nextSibling)
            stack.push_back({child, inState});
        std::reverse(stack.begin() + std::ptrdiff_t(first), stack.end());
    }
    return found;
}

} // namespace IR

MetaObjectPointer makeMetaObjectPointer(const MetaObject* meta, Compiler& compiler)
{
    return MetaObjectPointer{compiler.metaObjectReference(meta)};
}

MetaObjectPointer objectTypePointer(const MetaObject::PropertyData* data, Compiler& compiler)
{
    if (!data || !data->isPlainObject())
        return MetaObjectPointer();
    return makeMetaObjectPointer(data->objectMetaObject(), compiler);
}

} // namespace Helium
