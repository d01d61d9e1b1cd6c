// Editing the arguments of a call: positional and named, with placeholder
// arguments filling the positions before a new one.

#include "compiler/dom/dom.h"
#include "compiler/dom/dom_private.h"

namespace Silver {

using namespace DomPrivate;

AST::ArgumentList* Dom::positionalArgument(AST::CallExpression* call, int32_t n)
{
    if (!call || n < 0)
        return nullptr;
    for (AST::ArgumentList* cell = call->arguments; cell; cell = cell->next) {
        if (cell->name.isEmpty() && n-- == 0)
            return cell;
    }
    return nullptr;
}

AST::ArgumentList* Dom::namedArgument(AST::CallExpression* call, const KString& name)
{
    if (!call || name.isEmpty())
        return nullptr;
    for (AST::ArgumentList* cell = call->arguments; cell; cell = cell->next) {
        if (cell->name == KStringRef(name))
            return cell;
    }
    return nullptr;
}

AST::ArgumentList* Dom::lastArgumentCell(AST::ArgumentList* cell)
{
    while (cell && cell->next)
        cell = cell->next;
    return cell;
}

Dom::Result Dom::replaceArgumentValue(AST::ArgumentList* cell, const KString& text)
{
    if (!m_root)
        return noTree();
    if (!cell || !cell->expression)
        return refused("no argument");
    if (!holds(cell))
        return stale();
    const int32_t start = int32_t(startOf(cell->expression));
    const int32_t end = int32_t(endOf(cell->expression));
    AST::Node* expression = parseExpression(text, start);
    if (!expression)
        return refused("the argument does not parse");
    shiftTree(start, end - start, text.length());
    cell->expression = expression;
    replaceSource(start, end - start, text);
    return {};
}

Dom::Result Dom::insertArgument(AST::CallExpression* call, const KString& argumentText, AST::ArgumentList* after)
{
    if (!m_root)
        return noTree();
    if (!call)
        return refused("no call");
    if (!holds(call) || (after && !holds(after)))
        return stale();
    AST::ArgumentList* cells = parseArgument(argumentText, 0);
    if (!cells)
        return refused("the argument does not parse");
    for (AST::ArgumentList* cell = cells; cell; cell = cell->next) {
        if (!cell->expression)
            return refused("the argument does not parse");
    }
    EditScope scope(this);
    AST::ArgumentList* last = lastArgumentCell(cells);
    KString text = argumentText;
    int32_t position = 0;
    if (after) {
        position = int32_t(endOf(after->expression));
        text = KString(", ") + text;
        cells->shiftLocations(SourceEdit{0, 0, uint32_t(position + 2)});
        cells->commaLocation = SourceLocation(uint32_t(position), 1);
        shiftTree(position, 0, text.length());
        last->next = after->next;
        after->next = cells;
    } else {
        position = int32_t(call->lparenLocation.offset + call->lparenLocation.length);
        AST::ArgumentList* first = call->arguments;
        if (first)
            text += KString(", ");
        cells->shiftLocations(SourceEdit{0, 0, uint32_t(position)});
        shiftTree(position, 0, text.length());
        if (first)
            first->commaLocation = SourceLocation(uint32_t(position + text.length() - 2), 1);
        last->next = first;
        call->arguments = cells;
    }
    replaceSource(position, 0, text);
    return {};
}

Dom::Result Dom::setArgument(AST::CallExpression* call, int32_t n, const KString& text)
{
    if (!m_root)
        return noTree();
    if (!call || n < 0)
        return refused("no call");
    if (!holds(call))
        return stale();
    EditScope scope(this);
    int32_t count = 0;
    AST::ArgumentList* lastPositional = nullptr;
    for (AST::ArgumentList* cell = call->arguments; cell; cell = cell->next) {
        if (!cell->name.isEmpty())
            continue;
        if (count == n)
            return replaceArgumentValue(cell, text);
        lastPositional = cell;
        ++count;
    }
    // The placeholder argument: U+00AB, "arg", U+00BB.
    static const KString placeholder = KString::fromUtf16(u"\u00ABarg\u00BB, ");
    KString full;
    for (int32_t k = count; k < n; ++k)
        full += placeholder;
    full += text;
    return insertArgument(call, full, lastPositional);
}

Dom::Result Dom::setNamedArgument(AST::CallExpression* call, const KString& name, const KString& text)
{
    if (!m_root)
        return noTree();
    if (!call || name.isEmpty())
        return refused("no call or no name");
    if (!holds(call))
        return stale();
    EditScope scope(this);
    if (AST::ArgumentList* cell = namedArgument(call, name))
        return replaceArgumentValue(cell, text);
    return insertArgument(call, name + KString(": ") + text, lastArgumentCell(call->arguments));
}

Dom::Result Dom::setArgumentName(AST::CallExpression* call, int32_t n, const KString& identifier)
{
    AST::ArgumentList* cell = positionalArgument(call, n);
    if (cell && cell->expression && cell->expression->kind == AST::Node::Kind_IdentifierExpression)
        return renameIdentifier(static_cast<AST::IdentifierExpression*>(cell->expression), identifier);
    return setArgument(call, n, identifier);
}

Dom::Result Dom::setNamedArgumentName(AST::CallExpression* call, const KString& name, const KString& identifier)
{
    AST::ArgumentList* cell = namedArgument(call, name);
    if (cell && cell->expression && cell->expression->kind == AST::Node::Kind_IdentifierExpression)
        return renameIdentifier(static_cast<AST::IdentifierExpression*>(cell->expression), identifier);
    return setNamedArgument(call, name, identifier);
}

Dom::Result Dom::setArgumentEnum(AST::CallExpression* call, int32_t n, const KString& valueName)
{
    AST::ArgumentList* cell = positionalArgument(call, n);
    if (cell && cell->expression && cell->expression->kind == AST::Node::Kind_ContextualIdentifierExpression)
        return renameEnumValue(static_cast<AST::ContextualIdentifierExpression*>(cell->expression), valueName);
    return setArgument(call, n, KString(".") + valueName);
}

Dom::Result Dom::setNamedArgumentEnum(AST::CallExpression* call, const KString& name, const KString& valueName)
{
    AST::ArgumentList* cell = namedArgument(call, name);
    if (cell && cell->expression && cell->expression->kind == AST::Node::Kind_ContextualIdentifierExpression)
        return renameEnumValue(static_cast<AST::ContextualIdentifierExpression*>(cell->expression), valueName);
    return setNamedArgument(call, name, KString(".") + valueName);
}

} // namespace Silver
