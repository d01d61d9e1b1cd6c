#include "compiler/codegen/implicit_return.h"

namespace Ruda {

using namespace Silver::AST;

void Codegen::ImplicitReturn::mark(Set& set, Node* body)
{
    ImplicitReturn visitor(set);
    Node::acceptIfPresent(body, &visitor);
}

bool Codegen::ImplicitReturn::visit(StatementList* list)
{
    StatementList* last = list;
    while (last->next && last->next != list)
        last = last->next;
    Node::acceptIfPresent(last->statement, this);
    return false;
}

bool Codegen::ImplicitReturn::visit(ExpressionStatement* statement)
{
    if (m_loopDepth == 0)
        m_set.insert(statement);
    return false;
}

} // namespace Ruda
