// Rewriting ids, type names, member names, configuration and binding values
// in a document: a literal of the right kind is rewritten in place, anything
// else is written anew as a binding at its sorted place.

#include "compiler/ast/visitor.h"
#include "compiler/codegen/script_globals.h"
#include "compiler/dom/dom.h"
#include "compiler/dom/dom_private.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/token_kind.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/memory_pool.h"
#include "vm/object/type_registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace Silver {

using namespace DomPrivate;

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

char16_t upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

char16_t lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// An empty condition matches only a binding without conditions. Otherwise the binding must have
// exactly one, with this name and no arguments; a list of two does not match even if one of them
// has the name.
bool conditionMatches(AST::UiConditionalList* conditions, const KString& condition)
{
    if (condition.isEmpty())
        return conditions == nullptr;
    return conditions && !conditions->next && !conditions->arguments && conditions->name == KStringRef(condition);
}

// The literal of a script binding written as a plain expression statement.
AST::Node* literalOf(AST::UiMemberBinding* binding)
{
    // Returns whatever expression the statement holds, not just literals, and null for other
    // bindings. Callers must test the kind before they cast.
    if (!binding || binding->kind != AST::Node::Kind_UiScriptBinding)
        return nullptr;
    AST::Node* statement = static_cast<AST::UiScriptBinding*>(binding)->statement;
    if (!statement || statement->kind != AST::Node::Kind_ExpressionStatement)
        return nullptr;
    return static_cast<AST::ExpressionStatement*>(statement)->expression;
}

// For the name width and the condition wide this gives width@wide; without a condition it is the
// name alone.
KString bindingHead(const KString& name, const KString& condition)
{
    KString text = name;
    if (!condition.isEmpty())
        text += KString("@") + condition;
    return text;
}

// Names that makeTypeName must not hand out unchanged: the words below, registered component types
// and global script namespaces.
bool reservedTypeName(const KString& name)
{
    static const char* const words[] = {"Apple", "Project", "Kivo", "States"};
    for (const char* word : words) {
        if (name == KString::fromLiteral(word))
            return true;
    }
    if (ComponentTypeRegistry::instance()->find(name))
        return true;
    return Ruda::isGlobalNamespace(name);
}

// The new-object expression that wraps an object written as a script value.
class FindObjectWrapper : public AST::Visitor {
public:
    explicit FindObjectWrapper(AST::UiObjectDefinition* object) : object(object) { }
    bool visit(AST::NewObjectExpression* node) override
    {
        AST::UiObjectDefinition* wrapper = node->object;
        // The wrapper is an object of form 1 whose first member is the object searched for. Only
        // that first member is compared.
        if (wrapper && wrapper->form == 1 && wrapper->initializer && wrapper->initializer->members &&
            wrapper->initializer->members->member == object)
            expression = node;
        return !expression;
    }
    // Stops entering nodes once the expression is found, so the first match stands.
    bool enterNode(AST::Node*) override { return !expression; }
    AST::UiObjectDefinition* object = nullptr;
    AST::NewObjectExpression* expression = nullptr;
};

} // namespace

// Covers three cases: an existing id is replaced, an empty id removes the old one together with
// its "as", and a new id is added after the type name. As in the other edits here, the checks go
// from missing tree to null pointer to stale node, since holds() is asked about a real node only.
Dom::Result Dom::setObjectId(AST::UiObjectDefinition* object, const KString& id)
{
    if (!m_root)
        return noTree();
    if (!object)
        return refused("no object");
    if (!holds(object))
        return stale();
    if (object->name() == KStringRef(id))
        return {};
    if (!id.isEmpty() && !isPlainName(id))
        return refused("the id is not an identifier");
    EditScope scope(this);
    const SourceLocation old = object->identifierLocation();
    if (old.length > 0 && !id.isEmpty()) {
        AST::UiObjectDefinitionDetail& detail = object->detailIn(m_pool.get());
        replaceToken(detail.identifierLocation, id);
        detail.name = poolString(id);
    } else if (old.length > 0) {
        // Cuts from "as" up to the opening brace, so the blank before the brace goes too. In "Rect
        // as a {" with Rect at 0, start is 5 and end is 10, which leaves "Rect {". Without a brace
        // the cut ends with the id.
        const int32_t start = int32_t(object->asLocation().length ? object->asLocation().offset : old.offset);
        int32_t end = int32_t(old.offset + old.length);
        if (object->initializer && object->initializer->lbraceLocation.length != 0)
            end = int32_t(object->initializer->lbraceLocation.offset);
        shiftTree(start, end - start, 0);
        AST::UiObjectDefinitionDetail& detail = object->detailIn(m_pool.get());
        // The name and both locations are cleared together, because a later call judges by the
        // identifier's length whether an id is there.
        detail.name = KStringRef();
        detail.asLocation = SourceLocation();
        detail.identifierLocation = SourceLocation();
        replaceSource(start, end - start, KString());
    } else {
        if (!object->typeName)
            return refused("the object has no type name");
        const SourceLocation last = object->typeName->lastLocation();
        // For a type name at offset 10 with length 4 the position is 14. The text " as box" then
        // puts "as" at 15 and the id at 18, which is where the 1 and the 4 below come from.
        const int32_t position = int32_t(last.offset + last.length);
        const KString text = KString(" as ") + id;
        shiftTree(position, 0, text.length());
        // Filled in after the shift, because these offsets are already final and must not be moved
        // by it.
        AST::UiObjectDefinitionDetail& detail = object->detailIn(m_pool.get());
        detail.asLocation = SourceLocation(uint32_t(position + 1), 2);
        detail.identifierLocation = SourceLocation(uint32_t(position + 4), uint32_t(id.length()));
        detail.name = poolString(id);
        replaceSource(position, 0, text);
    }
    return {};
}

// Shared by type names, binding names and handler targets. It takes the slot rather than the id
// because the old id node is replaced by a newly parsed one.
Dom::Result Dom::replaceQualifiedId(AST::UiQualifiedId** slot, const KString& text)
{
    if (!m_root)
        return noTree();
    if (!slot || !*slot)
        return refused("no name to replace");
    if (!holds(*slot))
        return stale();
    const int32_t start = int32_t(startOf(*slot));
    const int32_t end = int32_t(endOf(*slot));
    // Parsed before anything is edited, so a bad name leaves tree and source as they were. The
    // start offset is passed along so that the new id's locations fit the place it will stand in.
    AST::UiQualifiedId* id = parseQualifiedId(text, start);
    if (!id)
        return refused("the name does not parse");
    EditScope scope(this);
    // The order matters: the tree is shifted while the old id is still linked, and the new id,
    // whose offsets already fit, is linked afterwards and so escapes the shift.
    shiftTree(start, end - start, text.length());
    *slot = id;
    replaceSource(start, end - start, text);
    return {};
}

Dom::Result Dom::setTypeName(AST::UiObjectDefinition* object, const KString& typeName)
{
    if (!m_root)
        return noTree();
    if (!object)
        return refused("no object");
    if (!holds(object))
        return stale();
    if (!object->typeName)
        return refused("no name to replace");
    // An object written in a static property's value stands in the script
    // as a new-object expression whose location copies the start of the
    // object's text. The shift empties a location that starts inside the
    // replaced name, so that copy is set anew here.
    FindObjectWrapper finder(object);
    m_root->accept(&finder);
    // Taken before the name is replaced, as the edit changes the very locations that are compared
    // further down.
    const SourceLocation first = object->firstLocation();
    const uint32_t start = startOf(object->typeName);
    const uint32_t removed = endOf(object->typeName) - start;
    SourceLocation copied;
    if (finder.expression)
        copied = finder.expression->newLocation;
    Result result = replaceQualifiedId(&object->typeName, typeName);
    if (!result)
        return result;
    // The object keeps its type name as text besides the qualified id; both have to change
    // together, since lookups compare either one.
    object->setTypeNameText(m_pool.get(), qualifiedIdString(object->typeName));
    // Only a copy that began exactly at the type name is mended here. One that started elsewhere
    // keeps what the shift made of it.
    if (finder.expression && copied.length != 0 && copied.offset == start) {
        SourceLocation location = object->firstLocation();
        // When the copy matched the object's first location, the new first location is used as it
        // is. Otherwise the length is adjusted: a copy of 20 units with Rect replaced by Circle
        // becomes 20 + 6 - 4 = 22. The minimum keeps the subtraction from going below zero when
        // the copy is shorter than the old name: 2 + 6 - 2 = 6.
        if (!(copied == first))
            location =
                SourceLocation(start, copied.length + uint32_t(typeName.length()) - std::min(removed, copied.length));
        finder.expression->newLocation = location;
        // The wrapper object's keyword location holds the same copy and has to follow it.
        if (finder.expression->object)
            finder.expression->object->detailIn(m_pool.get()).keywordLocation = location;
    }
    return result;
}

// Only bindings and event handlers have a qualified name to replace; other members are refused.
Dom::Result Dom::setMemberName(AST::UiObjectMember* member, const KString& text)
{
    if (!m_root)
        return noTree();
    if (!member)
        return refused("no member");
    if (!holds(member))
        return stale();
    if (AST::UiMemberBinding* binding = member->asUiMemberBinding())
        return replaceQualifiedId(&binding->qualifiedId, text);
    if (member->kind == AST::Node::Kind_UiEventHandler)
        return replaceQualifiedId(&static_cast<AST::UiEventHandler*>(member)->target, text);
    return refused("the member has no name");
}

Dom::Result Dom::setBehaviorOnList(AST::UiBehaviorDefinition* behavior, const KString& text)
{
    if (!m_root)
        return noTree();
    if (!behavior || !behavior->onList)
        return refused("the behavior has no on-list");
    if (!holds(behavior))
        return stale();
    // Compared as source text, so the same list written with different spacing counts as a change.
    if (nodeText(behavior->onList) == text)
        return {};
    const int32_t start = int32_t(startOf(behavior->onList));
    const int32_t end = int32_t(endOf(behavior->onList));
    // Parsed at its final offset before any edit, then linked after the shift, in the same order
    // as replaceQualifiedId.
    AST::UiBehaviorOnList* list = parseBehaviorOnList(text, start);
    if (!list)
        return refused("the on-list does not parse");
    EditScope scope(this);
    shiftTree(start, end - start, text.length());
    behavior->onList = list;
    replaceSource(start, end - start, text);
    return {};
}

// Common body of the four renames below; it needs a node with a name and an identifierLocation. An
// unchanged name succeeds before its spelling is checked, so only a new name has to be a plain
// one.
template <class Node>
Dom::Result Dom::renameToken(Node* node, const KString& name)
{
    if (!m_root)
        return noTree();
    if (!node)
        return refused("no node");
    if (!holds(node))
        return stale();
    if (node->name == KStringRef(name))
        return {};
    if (!isPlainName(name))
        return refused("the name is not an identifier");
    EditScope scope(this);
    replaceToken(node->identifierLocation, name);
    // The node keeps only a reference to its name, so the text goes into the document's pool first
    // and does not hang on the caller's string.
    node->name = poolString(name);
    return {};
}

Dom::Result Dom::renameIdentifier(AST::IdentifierExpression* node, const KString& name)
{
    return renameToken(node, name);
}

Dom::Result Dom::renameEnumValue(AST::ContextualIdentifierExpression* node, const KString& name)
{
    return renameToken(node, name);
}

Dom::Result Dom::renameMember(AST::FieldMemberExpression* node, const KString& name)
{
    return renameToken(node, name);
}

Dom::Result Dom::renameCondition(AST::UiConditionalList* node, const KString& name)
{
    return renameToken(node, name);
}

// Both forms escape the value and put it in double quotes. The unquoted form adds the angle quotes
// U+00AB and U+00BB around those, so even there the double quotes remain.
KString Dom::quoteConfigValue(const KString& value, bool quoted)
{
    if (quoted)
        return KString("\"") + value.escaped() + KString("\"");
    KString text;
    text.append(KChar(char16_t(0x00AB)));
    text += KString("\"") + value.escaped() + KString("\"");
    text.append(KChar(char16_t(0x00BB)));
    return text;
}

// An empty value means removal: it deletes an existing declaration and does nothing when there is
// none. Otherwise the declaration is changed in place or a new one is inserted.
Dom::Result Dom::setStaticConfig(
    AST::UiObjectDefinition* object, const KString& name, const KString& value, bool quoted)
{
    if (!m_root)
        return noTree();
    if (!object || !object->initializer)
        return refused("no object");
    if (!holds(object))
        return stale();
    EditScope scope(this);
    AST::UiStaticConfigDeclaration* found = findStaticConfig(object, name);
    if (found) {
        // Only the value is compared, so a call that differs just in the quoted flag leaves the
        // present spelling.
        if (found->text == KStringRef(value))
            return {};
        if (value.isEmpty())
            return removeMember(object, found);
        replaceToken(found->textLocation, quoteConfigValue(value, quoted));
        found->text = poolString(value);
        return {};
    }
    if (value.isEmpty())
        return {};
    KString text("configuration ");
    if (!name.isEmpty())
        text += name + KString(" ");
    text += quoteConfigValue(value, quoted);
    // The new declaration is built as text and parsed, so it gets its node and locations in the
    // same way as one read from a file.
    Piece piece = parseStaticConfig(text);
    if (!piece.node)
        return refused("the configuration does not parse");
    return insertPiece(object, std::move(piece), false);
}

// With onlyIfUnique, two matches give null just as no match does. The value setters use this: with
// duplicates they skip the change in place and fall to setBindingText, which removes all matches
// and writes one binding. Without the flag the first match is returned.
AST::UiMemberBinding* Dom::findBinding(
    AST::UiObjectDefinition* object, const KString& name, const KString& condition, bool onlyIfUnique)
{
    if (!object || !object->initializer)
        return nullptr;
    AST::UiMemberBinding* found = nullptr;
    for (AST::UiObjectMemberList* cell = object->initializer->members; cell; cell = cell->next) {
        AST::UiMemberBinding* binding = cell->member ? cell->member->asUiMemberBinding() : nullptr;
        if (!binding || !qualifiedIdEquals(binding->qualifiedId, name) ||
            !conditionMatches(binding->conditions, condition))
            continue;
        if (!onlyIfUnique)
            return binding;
        if (found)
            return nullptr;
        found = binding;
    }
    return found;
}

// Removes only the first match. A null object needs no check of its own, since findBinding returns
// null for it and the call is refused.
Dom::Result Dom::removeBinding(AST::UiObjectDefinition* object, const KString& name, const KString& condition)
{
    if (!m_root)
        return noTree();
    AST::UiMemberBinding* binding = findBinding(object, name, condition, false);
    if (!binding)
        return refused("no such binding");
    return removeMember(object, binding);
}

// Puts a parsed binding behind the member that findInsertAfter names, or at the head of the object
// when it names none. Text position and list cell must be chosen alike, so that member order and
// source order agree.
Dom::Result Dom::insertBindingPiece(AST::UiObjectDefinition* object, AST::Node* node, const KString& text)
{
    AST::UiObjectMember* after = findInsertAfter(object, node, true);
    int32_t position = 0;
    AST::UiObjectMemberList* previous = nullptr;
    if (after) {
        position = int32_t(endOf(after));
        for (AST::UiObjectMemberList* cell = object->initializer->members; cell; cell = cell->next) {
            if (cell->member == after)
                previous = cell;
        }
    } else {
        const SourceLocation brace = object->initializer->lbraceLocation;
        position = int32_t(brace.offset + brace.length);
        // Steps over the line break after the brace, so the binding starts on the following line.
        // With the brace at 10 the position is 11, and a carriage return with line feed moves it
        // to 13; a single break moves it to 12.
        if (unitAt(m_source, position) == u'\r')
            position += unitAt(m_source, position + 1) == u'\n' ? 2 : 1;
        else if (unitAt(m_source, position) == u'\n')
            position += 1;
    }
    const KString indented = reindentPiece(object, position, false, text, 0, node, 0);
    // The shift uses the length of the reindented text, which is what goes into the source. The
    // new cell is linked only afterwards, so the shift does not reach the new node.
    shiftTree(position, 0, indented.length());
    auto* cell = m_pool->make<AST::UiObjectMemberList>(node->asUiObjectMember());
    if (previous) {
        cell->next = previous->next;
        previous->next = cell;
    } else {
        // No member to follow, so the cell becomes the first in the list, matching the text placed
        // right after the brace.
        cell->next = object->initializer->members;
        object->initializer->members = cell;
    }
    replaceSource(position, 0, indented);
    return {};
}

// Writes the whole binding anew from text, whatever kind of value stood there. The value setters
// fall back to it when there is no single literal of the right kind to edit.
Dom::Result Dom::setBindingText(
    AST::UiObjectDefinition* object, const KString& name, const KString& condition, const KString& valueText)
{
    if (!m_root)
        return noTree();
    if (!object || !object->initializer)
        return refused("no object");
    if (!holds(object))
        return stale();
    const KString text = bindingHead(name, condition) + KString(": ") + valueText;
    // Parsed before the old bindings are removed, so a value that does not parse leaves them in
    // place.
    AST::UiScriptBinding* node = parseScriptBinding(text, 0);
    if (!node || !node->qualifiedId || !node->statement)
        return refused("the binding does not parse");
    EditScope scope(this);
    // Removes all bindings that match, not just the first. The loop ends because a successful
    // removal leaves one match fewer and a failed one returns.
    while (AST::UiMemberBinding* binding = findBinding(object, name, condition, false)) {
        Result removed = removeMember(object, binding);
        if (!removed)
            return removed;
    }
    // The insertion place is looked up only now, after the removals, so it cannot rest on a member
    // that is gone.
    return insertBindingPiece(object, node, text);
}

// A single binding such as "visible: true" has just its token changed. If the value is an
// expression, or the binding is missing or doubled, the binding is written anew. The other value
// setters below follow the same pattern.
Dom::Result Dom::setBool(AST::UiObjectDefinition* object, const KString& name, const KString& condition, bool value)
{
    if (!m_root)
        return noTree();
    if (!object || !object->initializer)
        return refused("no object");
    if (!holds(object))
        return stale();
    AST::Node* literal = literalOf(findBinding(object, name, condition, true));
    if (literal && (literal->kind == AST::Node::Kind_TrueLiteral || literal->kind == AST::Node::Kind_FalseLiteral))
        return setBoolLiteral(literal, value);
    return setBindingText(object, name, condition, KString(value ? "true" : "false"));
}

Dom::Result Dom::setInt(AST::UiObjectDefinition* object, const KString& name, const KString& condition, int32_t value)
{
    if (!m_root)
        return noTree();
    if (!object || !object->initializer)
        return refused("no object");
    if (!holds(object))
        return stale();
    EditScope scope(this);
    AST::Node* literal = literalOf(findBinding(object, name, condition, true));
    if (literal && literal->kind == AST::Node::Kind_NumericLiteral)
        return setIntLiteral(static_cast<AST::NumericLiteral*>(literal), value);
    return setBindingText(object, name, condition, KString::number(value));
}

Dom::Result Dom::setDouble(AST::UiObjectDefinition* object, const KString& name, const KString& condition, double value)
{
    if (!m_root)
        return noTree();
    if (!object || !object->initializer)
        return refused("no object");
    if (!holds(object))
        return stale();
    // An infinity or a NaN has no number literal, so it is refused before either way of writing is
    // tried.
    if (!std::isfinite(value))
        return refused("the number is not finite");
    EditScope scope(this);
    AST::Node* literal = literalOf(findBinding(object, name, condition, true));
    if (literal && literal->kind == AST::Node::Kind_NumericLiteral)
        return setDoubleLiteral(static_cast<AST::NumericLiteral*>(literal), value);
    // Six significant digits are written: 0.1234567 becomes 0.123457.
    return setBindingText(object, name, condition, KString::number(value, 'g', 6));
}

// The raw flag affects only how the literal is spelled: between block delimiters as it stands, or
// escaped in double quotes.
Dom::Result Dom::setString(
    AST::UiObjectDefinition* object, const KString& name, const KString& condition, const KString& value, bool raw)
{
    if (!m_root)
        return noTree();
    if (!object || !object->initializer)
        return refused("no object");
    if (!holds(object))
        return stale();
    EditScope scope(this);
    AST::Node* literal = literalOf(findBinding(object, name, condition, true));
    if (literal && literal->kind == AST::Node::Kind_StringLiteral)
        return setStringLiteral(static_cast<AST::StringLiteral*>(literal), value, raw);
    return setBindingText(object, name, condition, stringLiteralText(value, raw));
}

Dom::Result Dom::setColor(
    AST::UiObjectDefinition* object, const KString& name, const KString& condition, const KString& colorText)
{
    if (!m_root)
        return noTree();
    if (!object || !object->initializer)
        return refused("no object");
    if (!holds(object))
        return stale();
    // An empty colour passes this check because it stands for #black, which is put in further down
    // or by setColorLiteral.
    if (!colorText.isEmpty() && !isColorText(colorText))
        return refused("the colour is not a colour literal");
    EditScope scope(this);
    AST::Node* literal = literalOf(findBinding(object, name, condition, true));
    if (literal && literal->kind == AST::Node::Kind_ColorLiteral)
        return setColorLiteral(static_cast<AST::ColorLiteral*>(literal), colorText);
    return setBindingText(object, name, condition, colorText.isEmpty() ? KString("#black") : colorText);
}

// True and false are two node classes, so changing the value means changing the class of the node.
// It is rebuilt at the same address, which keeps the parent's pointer valid.
Dom::Result Dom::setBoolLiteral(AST::Node* literal, bool value)
{
    if (!m_root)
        return noTree();
    if (!literal || (literal->kind != AST::Node::Kind_TrueLiteral && literal->kind != AST::Node::Kind_FalseLiteral))
        return refused("not a boolean literal");
    if (!holds(literal))
        return stale();
    if ((literal->kind == AST::Node::Kind_TrueLiteral) == value)
        return {};
    // The new literal is constructed in the old one's storage, so it must not be larger.
    static_assert(sizeof(AST::TrueLiteral) == sizeof(AST::FalseLiteral), "the two literals share one layout");
    EditScope scope(this);
    auto* boolean = static_cast<AST::BooleanLiteral*>(literal);
    replaceToken(boolean->literalLocation, KString(value ? "true" : "false"));
    // Saved after the token edit and before the rebuild, because the constructor below starts the
    // node afresh and would lose it.
    const SourceLocation location = boolean->literalLocation;
    // The other literal class over the same storage, so that the kind and
    // the visitor's dispatch agree.
    AST::BooleanLiteral* replaced = value ? static_cast<AST::BooleanLiteral*>(new (literal) AST::TrueLiteral())
                                          : static_cast<AST::BooleanLiteral*>(new (literal) AST::FalseLiteral());
    replaced->literalLocation = location;
    return {};
}

// Keeps the node's value, its floating point mark and its sign in step with the new token.
Dom::Result Dom::setIntLiteral(AST::NumericLiteral* literal, int32_t value)
{
    if (!m_root)
        return noTree();
    if (!literal)
        return refused("not a number literal");
    if (!holds(literal))
        return stale();
    // A literal marked as floating point is rewritten even when the value is equal, so 3.0 set to
    // 3 becomes 3 in the source.
    if (!literal->isFloatingPoint && literal->value == double(value))
        return {};
    EditScope scope(this);
    replaceToken(literal->literalLocation, KString::number(value));
    literal->value = double(value);
    literal->isFloatingPoint = false;
    literal->hasSign = value < 0;
    return {};
}

Dom::Result Dom::setDoubleLiteral(AST::NumericLiteral* literal, double value)
{
    if (!m_root)
        return noTree();
    if (!literal)
        return refused("not a number literal");
    if (!holds(literal))
        return stale();
    if (!std::isfinite(value))
        return refused("the number is not finite");
    // With an equal value the source keeps its spelling and only the node is marked as floating
    // point, so a 3 set to 3.0 is still written 3.
    if (literal->value == value) {
        literal->isFloatingPoint = true;
        return {};
    }
    EditScope scope(this);
    replaceToken(literal->literalLocation, KString::number(value, 'g', 6));
    literal->value = value;
    literal->isFloatingPoint = true;
    literal->hasSign = value < 0;
    return {};
}

namespace {

// A surrogate without its partner has no UTF-8 form: it is written as a
// "\\u" escape, so the file stays UTF-8 and reads back the same unit.
KString escapeLoneSurrogates(const KString& text)
{
    // Text not held as UTF-16 is taken to have no surrogates and is returned as it is.
    if (!text.isUtf16())
        return text;
    KString out;
    const int n = text.length();
    for (int i = 0; i < n; ++i) {
        const char16_t unit = text.at(i).unicode();
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A complete pair, such as D83D followed by DE00, is copied as two units. The extra step
        // of the index keeps the second half from being taken for a lone one.
        if (high && i + 1 < n && text.at(i + 1).unicode() >= 0xDC00 && text.at(i + 1).unicode() <= 0xDFFF) {
            out += text.at(i);
            out += text.at(i + 1);
            ++i;
        } else if (high || low) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(unit));
            out += KString(buffer);
        } else {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace

KString Dom::stringLiteralText(const KString& value, bool raw)
{
    // Lone surrogates are handled after escaped(), so the backslashes added for them do not go
    // through escaping again.
    if (!raw)
        return KString("\"") + escapeLoneSurrogates(value.escaped()) + KString("\"");
    // The delimiter is chosen by the lexer from the value itself, and the same one closes the
    // literal. The value between them is not escaped.
    const KString delimiter = Lexer::blockStringDelimiter(value);
    return delimiter + value + delimiter;
}

Dom::Result Dom::setStringLiteral(AST::StringLiteral* literal, const KString& value, bool raw)
{
    if (!m_root)
        return noTree();
    if (!literal)
        return refused("not a string literal");
    if (!holds(literal))
        return stale();
    // Compares values and not spelling: if the text is equal, the literal stays in its present
    // form whatever raw says.
    if (literal->value == KStringRef(value))
        return {};
    EditScope scope(this);
    replaceToken(literal->literalLocation, stringLiteralText(value, raw));
    // Node and source are updated together; the pool holds the text that the literal refers to.
    literal->value = poolString(value);
    return {};
}

Dom::Result Dom::setColorLiteral(AST::ColorLiteral* literal, const KString& colorText)
{
    if (!m_root)
        return noTree();
    if (!literal)
        return refused("not a colour literal");
    if (!holds(literal))
        return stale();
    // The default is put in before the check and the comparison, so an empty colour on a literal
    // that is already #black changes nothing.
    const KString text = colorText.isEmpty() ? KString("#black") : colorText;
    if (!isColorText(text))
        return refused("the colour is not a colour literal");
    if (literal->value == KStringRef(text))
        return {};
    EditScope scope(this);
    replaceToken(literal->literalLocation, text);
    literal->value = poolString(text);
    return {};
}

// Returns null for failed checks, for a failed parse or insertion, and for a missing array binding
// when create is false. With create set, a binding of another kind under the same name and
// condition gives way to an empty array.
AST::UiArrayBinding* Dom::ensureArrayBinding(
    AST::UiObjectDefinition* object, const KString& name, const KString& condition, bool create)
{
    if (!m_root || !object || !object->initializer || !holds(object))
        return nullptr;
    AST::UiMemberBinding* binding = findBinding(object, name, condition, false);
    if (binding && binding->kind == AST::Node::Kind_UiArrayBinding)
        return static_cast<AST::UiArrayBinding*>(binding);
    if (!create)
        return nullptr;
    // Parsed before the old binding is removed, so a head that does not parse costs nothing.
    Piece piece = parseArrayBinding(bindingHead(name, condition) + KString(": []"));
    if (!piece.node || piece.node->kind != AST::Node::Kind_UiArrayBinding)
        return nullptr;
    EditScope scope(this);
    if (binding)
        (void)removeMember(object, binding);
    // Kept in a local because the piece is moved into insertPiece and must not be read afterwards.
    AST::Node* node = piece.node;
    if (!insertPiece(object, std::move(piece), true))
        return nullptr;
    return static_cast<AST::UiArrayBinding*>(node);
}

// Moves an object out of its document and into a binding here. All the checks on the value come
// first; then the binding is found or made, its old value is cleared, and the object is cut out
// and written after the colon. The two documents may be the same one, which is why positions are
// read late.
Dom::Result Dom::setObjectBinding(AST::UiObjectDefinition* object, const KString& name, const KString& condition,
    AST::UiObjectDefinition* value, Dom& from)
{
    if (!m_root || !from.m_root)
        return noTree();
    // The cut node is linked into this tree instead of being rebuilt, so both trees must draw on
    // one pool.
    if (from.m_pool != m_pool)
        return refused("the documents do not share a pool");
    if (!object || !object->initializer || !value)
        return refused("no object");
    if (!holds(object) || !from.holds(value))
        return stale();
    // The value after the colon is an object written with its type name
    // only; "with" and the keyword forms do not parse there.
    if (!isPlainObject(value))
        return refused("a bound object must be written with its type name");
    // An object bound into itself or into one of its own descendants would
    // be cut out of the text it is then written into.
    if (&from == this && contains(value, object))
        return refused("the object would be bound inside itself");
    // The value is cut from a member list after the binding is made: one that
    // stands elsewhere (an array element) is refused before anything changes.
    {
        // Without an outer object the value has to be a member of the file itself, so the
        // program's list is searched instead.
        AST::UiObjectDefinition* outer = findOuterObject(from.m_root, value);
        AST::UiObjectMemberList* cell = outer ? (outer->initializer ? outer->initializer->members : nullptr)
                                              : (from.program() ? from.program()->members : nullptr);
        while (cell && cell->member != value)
            cell = cell->next;
        if (!cell)
            return refused("the object is not a member of an object or of the file");
    }
    EditScope scope(this);
    AST::UiMemberBinding* found = findBinding(object, name, condition, false);
    // The binding's old value is removed first: the new one must not lie in it.
    if (found && &from == this && contains(found, value))
        return refused("the object is inside the binding it would replace");
    AST::UiObjectBinding* binding = nullptr;
    // An object binding is kept and only its value is exchanged; a binding of another kind is
    // removed and replaced by a fresh one.
    if (found && found->kind == AST::Node::Kind_UiObjectBinding) {
        binding = static_cast<AST::UiObjectBinding*>(found);
    } else {
        // The head ends at the colon with no value, which leaves the object to be filled in below.
        Piece piece = parseObjectBinding(bindingHead(name, condition) + KString(":"));
        if (!piece.node)
            return refused("the binding does not parse");
        if (found) {
            Result removed = removeMember(object, found);
            if (!removed)
                return removed;
        }
        binding = static_cast<AST::UiObjectBinding*>(piece.node);
        Result inserted = insertPiece(object, std::move(piece), true);
        if (!inserted)
            return inserted;
    }
    // The old object's text is removed and its pointer cleared, so the later shift for the new
    // value meets an empty binding.
    if (binding->object) {
        const int32_t start = int32_t(startOf(binding->object));
        const int32_t end = int32_t(endOf(binding->object));
        shiftTree(start, end - start, 0);
        binding->object = nullptr;
        replaceSource(start, end - start, KString());
    }
    Piece piece = from.cutObject(value);
    if (!piece.node)
        return refused("the object is not in its document");
    // Read only after the cut: when the value comes from this same document and stood before the
    // binding, taking it out moves the colon.
    const int32_t position = int32_t(binding->colonLocation.offset + binding->colonLocation.length);
    const KString text = reindentPiece(object, position, true, piece.text, piece.indent, piece.node, 0);
    // Here too the room is made first and the object linked afterwards, so its own locations are
    // not shifted along.
    shiftTree(position, 0, text.length());
    if (piece.node->kind == AST::Node::Kind_UiObjectDefinition)
        binding->object = static_cast<AST::UiObjectDefinition*>(piece.node);
    replaceSource(position, 0, text);
    return {};
}

// Gives [1,2,3] for three values, without blanks, and [] for an empty list.
KString Dom::intListText(const std::vector<int32_t>& values)
{
    KString text("[");
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += ',';
        text += KString::number(values[i]);
    }
    text += ']';
    return text;
}

// The text must be shaped like an identifier and also be classified as one, which rules out words
// the lexer gives a token of their own.
bool Dom::isPlainName(const KString& text)
{
    if (!Lexer::isIdentifier(text) || Lexer::classify(text) != T_IDENTIFIER)
        return false;
    // The lexer reads a name starting with two underscores as an error.
    return !(text.length() >= 2 && text.at(0) == KChar('_') && text.at(1) == KChar('_'));
}

// Tests the shape only: a hash sign and at least one ASCII letter, digit or underscore after it.
// Both #black and #ff0000 pass, a lone # does not, and whether a named colour exists is not looked
// up.
bool Dom::isColorText(const KString& text)
{
    if (text.length() < 2 || !(text.at(0) == KChar('#')))
        return false;
    for (int32_t i = 1; i < text.length(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'_')
            return false;
    }
    return true;
}

// A dollar sign is turned down here in addition to what the lexer does not accept as a property
// name.
bool Dom::isValidId(const KString& text)
{
    return Lexer::isPropertyName(text) && !text.contains(KChar('$'));
}

// Skips everything before the first ASCII letter, makes that letter a capital, then keeps letters,
// digits and underscores. "2 big-box" becomes Bigbox: the 2, the blank and the hyphen drop out and
// later letters keep their case. Text without an ASCII letter gives an empty name, which callers
// must expect.
KString Dom::makeTypeName(const KString& text)
{
    if (text.isEmpty())
        return text;
    KString result;
    bool started = false;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!started) {
            if (isAsciiLetter(c)) {
                result.append(KChar(upper(c)));
                started = true;
            }
        } else if (isAsciiLetter(c) || isAsciiDigit(c) || c == u'_') {
            result.append(KChar(c));
        }
    }
    if (result.isEmpty())
        return result;
    // Checked on the finished name, so "states" is caught as well: it becomes States and then
    // MyStates.
    if (reservedTypeName(result))
        return KString("My") + result;
    return result;
}

// Text that is already a valid id comes back unchanged. Otherwise the first letter is made small,
// and a small letter right after a blank is made a capital, so "Main window 2" becomes
// mainWindow2. Text without an ASCII letter gives an empty id.
KString Dom::makeId(const KString& text)
{
    if (text.isEmpty() || isValidId(text))
        return text;
    KString result;
    bool started = false;
    bool space = false;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!started) {
            if (isAsciiLetter(c)) {
                result.append(KChar(lower(c)));
                started = true;
            }
        } else if (isAsciiLetter(c) || isAsciiDigit(c) || c == u'_') {
            result.append(KChar(space && c >= u'a' && c <= u'z' ? upper(c) : c));
            // A kept character uses up the blank before it, even a digit: "a 2b" gives a2b and not
            // a2B.
            space = false;
        } else if (c == u' ') {
            space = true;
        }
    }
    // The cleaned text can still be one that isValidId turns down. It then gets a prefix and a
    // capital: if "new" is refused, the id is myNew. The first unit is always a letter here, so
    // upper() applies to it.
    if (!result.isEmpty() && !isValidId(result)) {
        KString capital;
        capital.append(KChar(upper(result.at(0).unicode())));
        result = KString("my") + capital + result.mid(1);
    }
    return result;
}

// Builds the name as makeTypeName does but checks it against other names: the word State with only
// digits after it, and the global script namespaces.
KString Dom::makeStateName(const KString& text)
{
    KString result;
    bool started = false;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!started) {
            if (isAsciiLetter(c)) {
                result.append(KChar(upper(c)));
                started = true;
            }
        } else if (isAsciiLetter(c) || isAsciiDigit(c) || c == u'_') {
            result.append(KChar(c));
        }
    }
    if (result.isEmpty())
        return result;
    // The 5 is the length of "State". State12 is numbered and becomes MyState12, while State alone
    // and State1a are kept; the loop stops at the first unit that is not a digit.
    bool numbered = result.length() > 5 && result.startsWith(KString("State"));
    for (int32_t i = 5; numbered && i < result.length(); ++i)
        numbered = isAsciiDigit(result.at(i).unicode());
    if (numbered || Ruda::isGlobalNamespace(result))
        return KString("My") + result;
    return result;
}

} // namespace Silver
