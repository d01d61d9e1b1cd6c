#include "compiler/codegen/implicit_return.h"

namespace Ruda::Codegen {

using namespace Silver::AST;

void ImplicitReturn::mark(Set& set, Node* body)
{
    ImplicitReturn visitor(set);
    Node::acceptIfPresent(body, &visitor);
}

bool ImplicitReturn::visit(StatementList* list)
{
    StatementList* last = list;
    while (last->next && last->next != list)
        last = last->next;
    Node::acceptIfPresent(last->statement, this);
    return false;
}

bool ImplicitReturn::visit(ExpressionStatement* statement)
{
    if (m_loopDepth == 0)
        m_set.insert(statement);
    return false;
}

} // namespace Ruda::Codegen
