/*
 * Gathers the expression statements a body can end on into a list sorted by address, filled by
 * mark through a shortcut or the visitor and searched by isMarked.
 */
#include "compiler/codegen/implicit_return.h"

#include "compiler/ast/ast.h"

#include <algorithm>

namespace Ruda {

using namespace Silver::AST;

void Codegen::ImplicitReturn::mark(Set& set, Node* body)
{
    // A program ending in an expression statement, the form of nearly every
    // binding, marks that statement alone: only the last statement of its
    // list counts, so no walk is needed.
    if (set.empty() && body && body->kind == Node::Kind_Program) {
        StatementList* list = static_cast<Program*>(body)->statements;
        StatementList* last = list;
        // Stops at a null link or at one leading back to the first node, so a circular list ends
        // too.
        while (last && last->next && last->next != list)
            last = last->next;
        if (last && last->statement && last->statement->kind == Node::Kind_ExpressionStatement) {
            set.push_back(static_cast<const ExpressionStatement*>(last->statement));
            return;
        }
    }
    ImplicitReturn visitor(set);
    Node::acceptIfPresent(body, &visitor);
    // The set may hold entries from an earlier call; isMarked's binary search needs them all in
    // order. The shortcut above leaves a single entry, which is already sorted.
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
}

bool Codegen::ImplicitReturn::isMarked(const Set& set, const ExpressionStatement* statement)
{
    return std::binary_search(set.begin(), set.end(), statement);
}

bool Codegen::ImplicitReturn::visit(StatementList* list)
{
    StatementList* last = list;
    while (last->next && last->next != list)
        last = last->next;
    // For "a; if (c) b; else d;" only the if is entered, marking b and d but not a.
    Node::acceptIfPresent(last->statement, this);
    return false;
}

bool Codegen::ImplicitReturn::visit(ExpressionStatement* statement)
{
    if (m_loopDepth == 0)
        m_set.push_back(statement);
    // The expression is not entered, so statements of a function written inside it stay unmarked.
    return false;
}

bool Codegen::ImplicitReturn::visit(IfStatement* statement)
{
    for (IfStatement* arm = statement; arm;) {
        Node::acceptIfPresent(arm->expression, this);
        Node::acceptIfPresent(arm->ok, this);
        if (arm->ko && arm->ko->kind == Node::Kind_IfStatement) {
            arm = static_cast<IfStatement*>(arm->ko);
            continue;
        }
        Node::acceptIfPresent(arm->ko, this);
        break;
    }
    return false;
}

} // namespace Ruda
