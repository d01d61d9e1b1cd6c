/*
 * Implements the AST node operations that need more than an inline body: walks over linked name
 * lists, comparisons against text, and the factories of two node kinds. Dotted names are chains of
 * parts linked by next, and the walks here follow them without changing them. The two make
 * functions allocate from the memory pool and spend extra room only when a node carries more than
 * its type name yields. The typeNameText accessors are their counterparts and must agree with them
 * on where the text was put.
 */
#include "compiler/ast/ast.h"

#include <new>
#include <ostream>

namespace Silver::AST {

bool endsInCompletion(const Node* node)
{
    if (!node)
        return false;
    if (node->kind == Node::Kind_FieldMemberExpression)
        return static_cast<const FieldMemberExpression*>(node)->flags & 2;
    if (node->kind == Node::Kind_CompletionExpression)
        return static_cast<const CompletionExpression*>(node)->flags & 4;
    return false;
}

// Joins the parts with dots up to but not including stop. For a.b.c with stop at c the result is
// "a.b"; stop equal to this gives an empty string, and a null stop, or one outside the chain, runs
// to the end.
KString UiQualifiedId::toString(const UiQualifiedId* stop) const
{
    KString text;
    for (const UiQualifiedId* part = this; part && part != stop; part = part->next) {
        if (part != this)
            text.append(KChar('.'));
        text.append(part->name);
    }
    return text;
}

std::vector<KString> UiQualifiedId::toStringList(const UiQualifiedId* stop) const
{
    std::vector<KString> list;
    for (const UiQualifiedId* part = this; part && part != stop; part = part->next)
        list.push_back(part->name.toString());
    return list;
}

std::vector<KStringRef> UiQualifiedId::toStringRefList(const UiQualifiedId* stop) const
{
    std::vector<KStringRef> list;
    for (const UiQualifiedId* part = this; part && part != stop; part = part->next)
        list.push_back(part->name);
    return list;
}

// Compares without building the joined string. For a.b against "a.b", part a matches at 0, the dot
// is found at 1, position becomes 2, and b must then end exactly at length 3. A null id equals
// only empty text.
bool UiQualifiedId::equals(const UiQualifiedId* id, const KString& text)
{
    if (!id)
        return text.isEmpty();
    const int textLength = text.length();
    int position = 0;
    for (const UiQualifiedId* part = id; part; part = part->next) {
        const int length = part->name.length();
        if (position + length > textLength)
            return false;
        for (int i = 0; i < length; ++i) {
            if (!(part->name.at(i) == text.at(position + i)))
                return false;
        }
        if (!part->next)
            return position + length == textLength;
        // More parts follow, so the text needs a dot here; the length test comes first to keep
        // at() within the text, as when a.b meets "a".
        if (position + length >= textLength || !(text.at(position + length) == KChar('.')))
            return false;
        position += length + 1;
    }
    return false;
}

std::vector<KStringRef> IdentifierList::toStringRefList() const
{
    std::vector<KStringRef> list;
    for (const IdentifierList* element = this; element; element = element->next)
        list.push_back(element->name);
    return list;
}

namespace {

UiAccessModifierList* findModifierIn(UiAccessModifierList* modifiers, const KString& name)
{
    for (UiAccessModifierList* element = modifiers; element; element = element->next) {
        const KStringRef& text = element->name;
        // Equal lengths are settled first, so the loop below can index both strings with one
        // counter.
        if (text.length() != name.length())
            continue;
        bool same = true;
        for (int i = 0; i < text.length() && same; ++i)
            same = text.at(i) == name.at(i);
        if (same)
            return element;
    }
    return nullptr;
}

} // namespace

UiAccessModifierList* UiPropertyDeclaration::findModifier(const KString& name) const
{
    return findModifierIn(modifiers, name);
}

UiAccessModifierList* UiFunctionDeclaration::findModifier(const KString& name) const
{
    return findModifierIn(modifiers, name);
}

// A missing body counts as empty; a body that is a statement other than a block never does.
bool UiEventHandler::hasEmptyBody() const
{
    if (!body)
        return true;
    return body->kind == Node::Kind_Block && static_cast<const Block*>(body)->isEmpty();
}

// Places up to three objects in one pool block: the dotted text, the node, then the detail. The
// returned pointer is the node's, which is not the start of the block when text precedes it. For
// an undotted name dottedText is dropped, since typeName already holds it.
DeclarationKind* DeclarationKind::make(MemoryPool* pool, UiQualifiedId* typeName, KStringRef dottedText,
    DeclarationArguments* arguments, FunctionSignature* signature)
{
    const bool dotted = typeName && typeName->next;
    const bool detailed = arguments || signature;
    if (!dotted && !detailed)
        return pool->make<DeclarationKind>(typeName);
    static_assert(sizeof(KStringRef) % alignof(DeclarationKind) == 0, "the node after the text stays aligned");
    static_assert(sizeof(DeclarationKind) % alignof(Detail) == 0, "the detail after the node stays aligned");
    const size_t before = dotted ? sizeof(KStringRef) : 0;
    char* place =
        static_cast<char*>(pool->allocate(before + sizeof(DeclarationKind) + (detailed ? sizeof(Detail) : 0)));
    if (dotted)
        new (place) KStringRef(dottedText);
    auto* node = new (place + before) DeclarationKind(typeName);
    // typeNameText reads the memory before the node on the strength of this flag, so it may be set
    // only when the text was constructed there.
    node->m_dottedTextBefore = dotted;
    if (detailed) {
        new (place + before + sizeof(DeclarationKind)) Detail{arguments, signature};
        node->m_detailAfter = true;
    }
    return node;
}

UiObjectDefinition* UiObjectDefinition::make(MemoryPool* pool, UiQualifiedId* typeName, KStringRef typeNameText,
    KStringRef name, UiObjectInitializer* initializer, FormalParameterList* parameters)
{
    auto* node = pool->make<UiObjectDefinition>(typeName, initializer, parameters);
    const KStringRef computed = node->typeNameText();
    // Compares the underlying string and the range, not characters: equal text from another
    // position still counts as different and is held in the detail.
    const bool sameText = typeNameText.string() == computed.string() &&
        typeNameText.position() == computed.position() && typeNameText.length() == computed.length();
    if (!sameText || !name.isNull()) {
        UiObjectDefinitionDetail& detail = node->detailIn(pool);
        detail.name = name;
        if (!sameText) {
            detail.typeNameText = typeNameText;
            detail.typeNameTextHeld = true;
        }
    }
    return node;
}

KStringRef UiObjectDefinition::typeNameText() const
{
    // A detail may exist only for the name, so its presence alone doesn't mean it holds the type
    // text.
    if (detail && detail->typeNameTextHeld)
        return detail->typeNameText;
    return typeName && !typeName->next ? typeName->name : KStringRef();
}

KStringRef DeclarationKind::typeNameText() const
{
    if (m_dottedTextBefore)
        return *std::launder(
            reinterpret_cast<const KStringRef*>(reinterpret_cast<const char*>(this) - sizeof(KStringRef)));
    return typeName ? typeName->name : KStringRef();
}

// Recurses through the arguments, so nested types are written in full, such as A<B<C>,D>, with no
// space after the comma.
KString DeclarationKind::typeString() const
{
    KString text = typeNameText().toString();
    if (firstArgument()) {
        text.append(KChar('<'));
        text += firstArgument()->typeString();
        if (secondArgument()) {
            text.append(KChar(','));
            text += secondArgument()->typeString();
        }
        text.append(KChar('>'));
    }
    return text;
}

// Tests node identity, not equal content.
bool Block::hasSingleStatement(const Node* statement) const
{
    return statements && !statements->next && statements->statement == statement;
}

std::ostream& operator<<(std::ostream& stream, const UiQualifiedId& id)
{
    for (const UiQualifiedId* part = &id; part; part = part->next) {
        if (part != &id)
            stream << '.';
        for (int i = 0; i < part->name.length(); ++i) {
            const uint16_t unit = part->name.at(i).unicode();
            // Units below 256 go out as one byte each, not as UTF-8; larger ones become a question
            // mark, so the output can be lossy.
            stream << (unit < 256 ? char(unit) : '?');
        }
    }
    return stream;
}

} // namespace Silver::AST
