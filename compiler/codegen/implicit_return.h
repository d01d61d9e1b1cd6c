#pragma once

#include "compiler/ast/visitor.h"
#include "compiler/codegen/codegen.h"

#include <vector>

namespace Ruda {

// The expression statements in tail position of a value-producing body: of
// each statement list only the last statement counts, blocks, ifs, switches,
// labelled statements and try statements are searched further, and nothing
// inside a loop or a nested object definition is marked. The code generator
// translates a marked statement as a return of its expression.
class Codegen::ImplicitReturn : public Silver::AST::Visitor {
public:
    // Sorted by address once marked.
    using Set = std::vector<const Silver::AST::ExpressionStatement*>;

    static void mark(Set& set, Silver::AST::Node* body);
    static bool isMarked(const Set& set, const Silver::AST::ExpressionStatement* statement);

    bool visit(Silver::AST::UiObjectDefinition*) override { return false; }
    bool visit(Silver::AST::StatementList* list) override;
    bool visit(Silver::AST::ExpressionStatement* statement) override;
    // An else-if ladder is walked in a loop, not one call per arm.
    bool visit(Silver::AST::IfStatement* statement) override;
    bool visit(Silver::AST::DoWhileStatement*) override { return enterLoop(); }
    void endVisit(Silver::AST::DoWhileStatement*) override { --m_loopDepth; }
    bool visit(Silver::AST::WhileStatement*) override { return enterLoop(); }
    void endVisit(Silver::AST::WhileStatement*) override { --m_loopDepth; }
    bool visit(Silver::AST::ForStatement*) override { return enterLoop(); }
    void endVisit(Silver::AST::ForStatement*) override { --m_loopDepth; }
    bool visit(Silver::AST::LocalForStatement*) override { return enterLoop(); }
    void endVisit(Silver::AST::LocalForStatement*) override { --m_loopDepth; }
    bool visit(Silver::AST::ForEachStatement*) override { return enterLoop(); }
    void endVisit(Silver::AST::ForEachStatement*) override { --m_loopDepth; }
    bool visit(Silver::AST::LocalForEachStatement*) override { return enterLoop(); }
    void endVisit(Silver::AST::LocalForEachStatement*) override { --m_loopDepth; }

    using Silver::AST::Visitor::endVisit;
    using Silver::AST::Visitor::visit;

private:
    explicit ImplicitReturn(Set& set) : m_set(set) { }
    bool enterLoop()
    {
        ++m_loopDepth;
        return true;
    }

    Set& m_set;
    int32_t m_loopDepth = 0;
};

} // namespace Ruda
