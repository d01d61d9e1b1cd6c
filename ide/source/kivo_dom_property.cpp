/*
 * Reads and writes the bindings of one property on an object definition, straight from the syntax
 * tree and with nothing cached. The readers go through matching(), which picks the binding by name
 * and state, and most of them through expressionOf(), which unwraps it to one expression. The
 * setters and removers hand a lambda to write(), which prepares the document, creates a pending
 * group, runs the edit and sends the change. The array functions cut and insert whole pieces and
 * call prepareWrite themselves. For the readers an empty state means the binding without
 * conditions.
 */
#include "core/log/klog.h"
#include "ide/source/kivo_dom.h"
#include "ide/source/kivo_dom_private.h"
#include "vm/object/enum_type.h"

#include <climits>
#include <cmath>

namespace KivoDom {

using namespace Silver;

namespace {

// An empty state matches only a binding without a condition list. A named state needs a list of
// exactly one entry without arguments, so a binding with the entries a and b is found neither for
// "a" nor for "b".
bool matchesState(AST::UiConditionalList* conditions, const KString& state)
{
    if (state.isEmpty())
        return conditions == nullptr;
    return conditions && !conditions->next && !conditions->arguments && conditions->name == KStringRef(state);
}

// Takes the first binding in member order whose name and conditions both fit, so of two equal
// bindings the later one is not seen. Null when the object is null, has no definition yet or holds
// no such binding.
AST::UiMemberBinding* matching(const Property& property, const KString& state)
{
    const Object object = property.object();
    AST::UiObjectDefinition* definition = object.isNull() ? nullptr : object.node();
    if (!definition)
        return nullptr;
    for (AST::UiObjectMemberList* cell = Detail::membersOf(definition); cell; cell = cell->next) {
        AST::UiMemberBinding* binding = cell->member ? cell->member->asUiMemberBinding() : nullptr;
        if (binding && Dom::qualifiedIdEquals(binding->qualifiedId, property.name()) &&
            matchesState(binding->conditions, state))
            return binding;
    }
    return nullptr;
}

AST::Node* expressionOf(const Property& property, const KString& state)
{
    AST::UiMemberBinding* binding = matching(property, state);
    // Object and array bindings carry no statement, so the kind is checked before the cast.
    if (!binding || binding->kind != AST::Node::Kind_UiScriptBinding)
        return nullptr;
    AST::Node* statement = static_cast<AST::UiScriptBinding*>(binding)->statement;
    // A block or another statement form gives null, and the literal queries below then answer
    // false or return their fallback.
    if (!statement || statement->kind != AST::Node::Kind_ExpressionStatement)
        return nullptr;
    return static_cast<AST::ExpressionStatement*>(statement)->expression;
}

// A number literal, or a minus directly before one; the value negated.
bool numberOf(AST::Node* expression, double& value, bool& integer)
{
    bool negated = false;
    if (expression && expression->kind == AST::Node::Kind_UnaryMinusExpression) {
        auto* minus = static_cast<AST::UnaryMinusExpression*>(expression);
        AST::Node* operand = minus->expression;
        // The minus must touch the literal. A minus at offset 10 with length 1 needs a literal
        // that starts at 11; with a space between them it starts at 12 and the expression is not
        // taken as a number.
        if (!operand || operand->kind != AST::Node::Kind_NumericLiteral ||
            minus->operatorLocation.offset + minus->operatorLocation.length != operand->firstLocation().offset)
            return false;
        expression = operand;
        negated = true;
    }
    if (!expression || expression->kind != AST::Node::Kind_NumericLiteral)
        return false;
    auto* literal = static_cast<AST::NumericLiteral*>(expression);
    // The out parameters are set only on success, so callers must look at the return value first.
    // The integer flag comes from how the literal is marked and not from its value.
    value = negated ? -literal->value : literal->value;
    integer = !literal->isFloatingPoint;
    return true;
}

bool intOf(AST::Node* expression, int32_t& out)
{
    double value = 0;
    bool integer = false;
    // The range is compared as double before the cast, because converting a double outside the
    // range of int32_t is undefined. The value is already negated here, so -2147483648 passes
    // while 2147483648 does not.
    if (!numberOf(expression, value, integer) || !integer || value < double(INT32_MIN) || value > double(INT32_MAX))
        return false;
    out = int32_t(value);
    return true;
}

} // namespace

// The common path of the setters. The callback does the edit on a tree and definition that are
// known to exist and returns its result; a refused edit is logged and reported as false, and no
// change is sent for it.
template <class Write>
bool Property::write(Write write)
{
    if (!d || d->object.isNull())
        return false;
    const Object object = d->object;
    Document* document = object.document();
    if (document && !document->prepareWrite(Detail::writeTree(object)))
        return false;
    // Opened before the group is created, so that the new group and the binding written into it
    // fall into one batch. It closes on every return below.
    Document::ChangeBatch batch(document);
    // A write through a group that is not written yet writes the group first.
    if (!Detail::materialize(object))
        return false;
    // Read only now: prepareWrite may have installed a new tree, and a pending group has no
    // definition before materialize() has written it.
    AST::UiObjectDefinition* definition = object.node();
    std::shared_ptr<Dom> tree = object.tree();
    if (!definition || !tree)
        return false;
    Dom::Result result = write(*tree, definition);
    if (!result) {
        Detail::logRefused("writing a property", result);
        return false;
    }
    // Sent while the batch is still open, since the batch ends only when this function returns.
    if (document)
        document->sendPropertyChanged(*d);
    return true;
}

// Only the literals true and false count; an expression that merely evaluates to a bool does not.
bool Property::isBool(const KString& state) const
{
    AST::Node* expression = expressionOf(*this, state);
    return expression &&
        (expression->kind == AST::Node::Kind_TrueLiteral || expression->kind == AST::Node::Kind_FalseLiteral);
}

// Stricter than isNumber(): an integer literal of 3000000000 is a number but no int here, because
// it does not fit into 32 bits.
bool Property::isInt(const KString& state) const
{
    int32_t value = 0;
    return intOf(expressionOf(*this, state), value);
}

bool Property::isNumber(const KString& state) const
{
    double value = 0;
    bool integer = false;
    return numberOf(expressionOf(*this, state), value, integer);
}

bool Property::isColor(const KString& state) const
{
    AST::Node* expression = expressionOf(*this, state);
    return expression && expression->kind == AST::Node::Kind_ColorLiteral;
}

bool Property::isString(const KString& state) const
{
    AST::Node* expression = expressionOf(*this, state);
    return expression && expression->kind == AST::Node::Kind_StringLiteral;
}

bool Property::boolValue(const KString& state, bool fallback) const
{
    if (!isBool(state))
        return fallback;
    // isBool() has just found an expression in the same tree, so the pointer needs no null check.
    return expressionOf(*this, state)->kind == AST::Node::Kind_TrueLiteral;
}

int32_t Property::intValue(const KString& state, int32_t fallback) const
{
    int32_t value = 0;
    // A fractional literal or one out of range gives the fallback; nothing is rounded or clamped.
    return intOf(expressionOf(*this, state), value) ? value : fallback;
}

double Property::numberValue(const KString& state, double fallback) const
{
    double value = 0;
    bool integer = false;
    return numberOf(expressionOf(*this, state), value, integer) ? value : fallback;
}

KString Property::stringValue(const KString& state, const KString& fallback) const
{
    if (!isString(state))
        return fallback;
    return static_cast<AST::StringLiteral*>(expressionOf(*this, state))->value.toString();
}

KString Property::colorText(const KString& state, const KString& fallback) const
{
    if (!isColor(state))
        return fallback;
    return static_cast<AST::ColorLiteral*>(expressionOf(*this, state))->value.toString();
}

// Having a colour literal is not enough: when its text does not parse as a colour the fallback is
// returned as well.
Color Property::colorValue(const KString& state, const Color& fallback) const
{
    if (!isColor(state))
        return fallback;
    bool ok = false;
    const Color color = Color::parse(colorText(state, KString()), nullptr, &ok);
    return ok ? color : fallback;
}

// Understands two spellings, a contextual name that is looked up directly and a dotted name whose
// front part must be the type's full name. Anything else, also a number literal, gives no value.
std::optional<int32_t> Property::enumValue(const EnumType* type, const KString& state) const
{
    AST::Node* expression = expressionOf(*this, state);
    if (!type || !expression)
        return std::nullopt;
    bool found = false;
    if (expression->kind == AST::Node::Kind_ContextualIdentifierExpression) {
        const int value =
            type->valueForName(static_cast<AST::ContextualIdentifierExpression*>(expression)->name.toString(), &found);
        // The found flag decides, as the returned int alone cannot tell a missing name from a real
        // value.
        return found ? std::optional<int32_t>(value) : std::nullopt;
    }
    if (expression->kind != AST::Node::Kind_FieldMemberExpression)
        return std::nullopt;
    // A dotted name: the parts before the last name the type.
    auto* member = static_cast<AST::FieldMemberExpression*>(expression);
    KString prefix;
    AST::Node* base = member->base;
    std::vector<KString> parts;
    // Walks from the last name inward and puts each part in front. For A.B.Value the member is
    // Value, the loop adds B, the identifier below adds A, and the joined text is "A.B".
    while (base && base->kind == AST::Node::Kind_FieldMemberExpression) {
        parts.insert(parts.begin(), static_cast<AST::FieldMemberExpression*>(base)->name.toString());
        base = static_cast<AST::FieldMemberExpression*>(base)->base;
    }
    // The chain must end in a plain identifier; a call or an index at its base is no type name.
    if (!base || base->kind != AST::Node::Kind_IdentifierExpression)
        return std::nullopt;
    parts.insert(parts.begin(), static_cast<AST::IdentifierExpression*>(base)->name.toString());
    // The whole path is compared, so B.Value is not accepted for a type whose full name is "A.B".
    if (KString::join(parts, KString(".")) != type->fullName())
        return std::nullopt;
    const int value = type->valueForName(member->name.toString(), &found);
    return found ? std::optional<int32_t>(value) : std::nullopt;
}

// Only a script binding with a statement counts as content. An object or array binding therefore
// reports empty here and has to be read through its own functions.
bool Property::isEmpty(const KString& state) const
{
    AST::UiMemberBinding* binding = matching(*this, state);
    return !binding || binding->kind != AST::Node::Kind_UiScriptBinding ||
        !static_cast<AST::UiScriptBinding*>(binding)->statement;
}

// Conditions are ignored on purpose of the question asked: a binding for one state alone already
// makes the property set, while isEmpty() for the empty state can still be true.
bool Property::isUnset() const
{
    const Object object = d ? d->object : Object();
    AST::UiObjectDefinition* definition = object.isNull() ? nullptr : object.node();
    for (AST::UiObjectMemberList* cell = Detail::membersOf(definition); cell; cell = cell->next) {
        AST::UiMemberBinding* binding = cell->member ? cell->member->asUiMemberBinding() : nullptr;
        if (binding && Dom::qualifiedIdEquals(binding->qualifiedId, d->name))
            return false;
    }
    return true;
}

// Gives the statement whatever its kind, so code blocks that expressionOf() turns down can be
// reached here.
AST::Node* Property::scriptStatement(const KString& state) const
{
    AST::UiMemberBinding* binding = matching(*this, state);
    if (!binding || binding->kind != AST::Node::Kind_UiScriptBinding)
        return nullptr;
    return static_cast<AST::UiScriptBinding*>(binding)->statement;
}

Object Property::objectValue(const KString& state) const
{
    AST::UiMemberBinding* binding = matching(*this, state);
    if (!binding || binding->kind != AST::Node::Kind_UiObjectBinding)
        return Object();
    AST::UiObjectDefinition* value = static_cast<AST::UiObjectBinding*>(binding)->object;
    if (!value)
        return Object();
    // The binding was found through d->object, so it is not null here. The definition is passed
    // twice because it is both the member and the object, unlike a behaviour, where the two
    // differ.
    return Detail::makeObject(d->object.document(), d->object.tree(), value, value);
}

// The lambdas of the setters may capture by reference, since write() runs them before it returns.
bool Property::setBool(const KString& state, bool value)
{
    return write(
        [&](Dom& tree, AST::UiObjectDefinition* object) { return tree.setBool(object, d->name, state, value); });
}

bool Property::setInt(const KString& state, int32_t value)
{
    return write(
        [&](Dom& tree, AST::UiObjectDefinition* object) { return tree.setInt(object, d->name, state, value); });
}

bool Property::setNumber(const KString& state, double value)
{
    // A number without a literal form would not parse back.
    if (!std::isfinite(value)) {
        KLog() << "Source model: a number that is not finite cannot be written";
        // Turned down ahead of write(), so a pending group is not created for a value that is
        // never written.
        return false;
    }
    return write(
        [&](Dom& tree, AST::UiObjectDefinition* object) { return tree.setDouble(object, d->name, state, value); });
}

bool Property::setString(const KString& state, const KString& value)
{
    return write([&](Dom& tree, AST::UiObjectDefinition* object) {
        return tree.setString(object, d->name, state, value, false);
    });
}

bool Property::setColor(const KString& state, const Color& value)
{
    return write([&](Dom& tree, AST::UiObjectDefinition* object) {
        return tree.setColor(object, d->name, state, value.name());
    });
}

// When the binding already has this value it returns true without an edit or a change message.
bool Property::setEnumValue(const EnumType* type, const KString& state, int32_t value)
{
    if (!type || isNull())
        return false;
    if (enumValue(type, state) == std::optional<int32_t>(value))
        return true;
    const KString text = type->sourceValueName(value);
    // A value without a source name is refused before write(), which leaves the document and a
    // pending group untouched.
    if (text.isEmpty())
        return false;
    return write(
        [&](Dom& tree, AST::UiObjectDefinition* object) { return tree.setBindingText(object, d->name, state, text); });
}

bool Property::setObjectValue(const KString& state, const Object& value)
{
    if (value.isNull() || !value.node() || !value.tree())
        return false;
    // Keeps the source tree alive during the edit, which gets it by reference.
    const std::shared_ptr<Dom> from = value.tree();
    const bool written = write([&](Dom& tree, AST::UiObjectDefinition* object) {
        return tree.setObjectBinding(object, d->name, state, value.node(), *from);
    });
    if (written) {
        // The handle follows its object into the receiving tree. The member becomes the definition
        // itself, as in objectValue(). After a refused write the handle still describes the old
        // place.
        value.data()->tree = d->object.tree();
        value.data()->document = d->object.document();
        value.data()->member = value.data()->definition;
    }
    return written;
}

// False when there is no binding for exactly this state. A pending group has no members to match,
// so removing never creates one.
bool Property::remove(const KString& state)
{
    if (!matching(*this, state))
        return false;
    return write(
        [&](Dom& tree, AST::UiObjectDefinition* object) { return tree.removeBinding(object, d->name, state); });
}

// Removes the bindings of the name for all states in one edit scope. When one removal is refused
// it stops there, with the earlier ones already done.
bool Property::removeAll()
{
    if (isNull() || isUnset())
        return false;
    return write([&](Dom& tree, AST::UiObjectDefinition* object) {
        Dom::EditScope scope(&tree);
        // The search starts again at the first member after each removal, because the removal
        // changes the list being walked. Three bindings take four passes, the last of which finds
        // nothing.
        for (;;) {
            AST::UiMemberBinding* found = nullptr;
            for (AST::UiObjectMemberList* cell = Detail::membersOf(object); cell; cell = cell->next) {
                AST::UiMemberBinding* binding = cell->member ? cell->member->asUiMemberBinding() : nullptr;
                if (binding && Dom::qualifiedIdEquals(binding->qualifiedId, d->name)) {
                    found = binding;
                    break;
                }
            }
            if (!found)
                return Dom::Result();
            Dom::Result result = tree.removeMember(object, found);
            if (!result)
                return result;
        }
    });
}

namespace {

AST::UiArrayBinding* arrayOf(const Property& property, const KString& state)
{
    AST::UiMemberBinding* binding = matching(property, state);
    return binding && binding->kind == AST::Node::Kind_UiArrayBinding ? static_cast<AST::UiArrayBinding*>(binding)
                                                                      : nullptr;
}

// Compares node pointers, so another element with the same text is not mistaken for this one. A
// null array has no elements.
AST::UiObjectMember* elementOf(AST::UiArrayBinding* array, AST::UiObjectDefinition* object)
{
    for (AST::UiArrayMemberList* cell = array ? array->members : nullptr; cell; cell = cell->next) {
        if (cell->member == object)
            return cell->member;
    }
    return nullptr;
}

} // namespace

bool Property::appendArrayObject(const KString& state, const Object& value)
{
    if (isNull() || value.isNull() || !value.node())
        return false;
    const Object object = d->object;
    Document* document = object.document();
    // Both trees change, the source by the cut and the receiver by the insertion, so both are
    // prepared before either is touched.
    if (document && (!document->prepareWrite(Detail::writeTree(object)) || !document->prepareWrite(value.tree())))
        return false;
    if (!Detail::materialize(object))
        return false;
    std::shared_ptr<Dom> tree = object.tree();
    AST::UiObjectDefinition* definition = object.node();
    const std::shared_ptr<Dom> from = value.tree();
    // The node itself is moved, so both trees must use the same memory pool. Within one tree the
    // moved object must not contain the definition that is to receive it, or it would end up
    // inside itself.
    if (from->pool() != tree->pool() || (from == tree && Dom::contains(value.memberNode(), definition))) {
        KLog() << "Source model: the object cannot be appended to this array";
        return false;
    }
    if (!Dom::isPlainObject(value.node())) {
        KLog() << "Source model: an array element must be an object written with its type name";
        return false;
    }
    // One edit block: the binding, the cut and the element.
    Dom::EditScope scope(tree.get());
    Dom::EditScope fromScope(from.get());
    AST::UiArrayBinding* array = tree->ensureArrayBinding(definition, d->name, state, true);
    if (!array) {
        KLog() << "Source model: the array binding could not be written";
        return false;
    }
    // An object without an outer object stands at the top level and is cut from the root's list
    // instead.
    AST::UiObjectDefinition* outer = Dom::findOuterObject(from->root(), value.memberNode());
    Dom::Piece piece = from->cutListMember(outer ? static_cast<AST::Node*>(outer) : from->root(), value.memberNode());
    if (!piece.node) {
        KLog() << "Source model: the object could not be cut out";
        return false;
    }
    Dom::Result result = tree->appendArrayMember(definition, array, std::move(piece));
    if (!result) {
        Detail::logRefused("appending to an array", result);
        return false;
    }
    // Only after a successful insertion does the handle name the new tree and document.
    value.data()->tree = tree;
    value.data()->document = document;
    return true;
}

bool Property::removeArrayObject(const KString& state, const Object& value)
{
    if (isNull() || value.isNull())
        return false;
    AST::UiArrayBinding* array = arrayOf(*this, state);
    AST::UiObjectMember* element = elementOf(array, value.node());
    if (!element)
        return false;
    const std::shared_ptr<Dom> tree = d->object.tree();
    if (d->object.document() && !d->object.document()->prepareWrite(tree))
        return false;
    Dom::Piece piece = tree->cutArrayMember(d->object.node(), array, element);
    if (!piece.node)
        return false;
    // The cut element goes nowhere else, so its piece is given back to the tree.
    tree->discardPiece(piece);
    return true;
}

// Cuts an element out and returns it as a new handle on a tree of its own, parsed again from the
// element's text. The handle passed in is not updated.
Object Property::takeArrayObject(const KString& state, const Object& value)
{
    if (isNull() || value.isNull())
        return Object();
    AST::UiArrayBinding* array = arrayOf(*this, state);
    AST::UiObjectMember* element = elementOf(array, value.node());
    if (!element)
        return Object();
    const std::shared_ptr<Dom> tree = d->object.tree();
    if (d->object.document() && !d->object.document()->prepareWrite(tree))
        return Object();
    Dom::Piece piece = tree->cutArrayMember(d->object.node(), array, element);
    if (!piece.node)
        return Object();
    // The text becomes the top level of a new tree, so the indentation it had inside the array is
    // taken off first; it is copied before the piece is discarded.
    tree->unindentPiece(piece);
    const KString text = piece.text;
    tree->discardPiece(piece);
    // The new tree shares the pool of the old one, because appendArrayObject() and the moves
    // between objects refuse an object from another pool.
    auto detached = std::make_shared<Dom>(text, tree->pool(), 0);
    AST::UiObjectMemberList* members = Detail::membersOf(detached->root());
    AST::UiObjectDefinition* definition = members ? Detail::definitionOfMember(members->member) : nullptr;
    if (!definition)
        return Object();
    return Detail::makeObject(d->object.document(), detached, definition, definition);
}

} // namespace KivoDom
