#pragma once

// Tree scans over a document: the scope scanner that renaming an object id
// builds on, and the walker that rewrites the code strings of transitions.

#include "compiler/ast/visitor.h"
#include "core/string/kstring.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class MemoryPool;

namespace Silver {
class Dom;
}

namespace Silver::DomPrivate {

// Two walks over a tree: the first makes one environment per scope-opening
// node and collects its declarations, the second reports identifiers,
// objects, properties and constraint right-hand sides with their
// environment through the four hooks.
class ScanFunctions : public AST::Visitor {
public:
    struct Environment {
        AST::Node* node = nullptr;
        Environment* parent = nullptr;
        Environment* nextSibling = nullptr;
        Environment* firstChild = nullptr;
        Environment* lastChild = nullptr;
        int32_t childCount = 0;
        std::vector<std::pair<KStringRef, AST::Node*>> declarations;

        static AST::Node* lookup(const Environment* environment, const KStringRef& name);
    };

    explicit ScanFunctions(AST::Node* root);
    ~ScanFunctions() override;

    void scan();
    AST::Node* root() const { return m_root; }
    Environment* rootEnvironment() const { return m_rootEnvironment; }
    Environment* environmentOf(AST::Node* node) const;

    virtual void identifierFound(Environment*, AST::IdentifierExpression*) { }
    virtual void objectFound(Environment*, AST::UiObjectDefinition*) { }
    virtual void propertyFound(Environment*, AST::UiPropertyDeclaration*) { }
    virtual void constraintFound(Environment*, AST::ConstraintRightHandSide*) { }

    bool visit(AST::UiProgram* node) override { return scope(node); }
    bool visit(AST::UiObjectDefinition* node) override;
    bool visit(AST::Block* node) override { return scope(node); }
    bool visit(AST::IfStatement* node) override { return scope(node); }
    bool visit(AST::LocalIfStatement* node) override { return scope(node); }
    bool visit(AST::DoWhileStatement* node) override { return scope(node); }
    bool visit(AST::WhileStatement* node) override { return scope(node); }
    bool visit(AST::ForStatement* node) override { return scope(node); }
    bool visit(AST::LocalForStatement* node) override { return scope(node); }
    bool visit(AST::ForEachStatement* node) override { return scope(node); }
    bool visit(AST::LocalForEachStatement* node) override { return scope(node); }
    bool visit(AST::CaseClause* node) override { return scope(node); }
    bool visit(AST::FunctionExpression* node) override { return scope(node); }
    bool visit(AST::FunctionDeclaration* node) override { return scope(node); }
    bool visit(AST::EventHandlerExpression* node) override;
    bool visit(AST::FormalParameterList* node) override;
    bool visit(AST::VariableDeclaration* node) override;
    bool visit(AST::IdentifierExpression* node) override;
    bool visit(AST::UiPropertyDeclaration* node) override;
    bool visit(AST::ConstraintRightHandSide* node) override;

private:
    bool scope(AST::Node* node);
    void walk();

    AST::Node* m_root = nullptr;
    Environment* m_rootEnvironment = nullptr;
    std::unique_ptr<MemoryPool> m_pool;
    Environment* m_current = nullptr;
    std::unordered_map<AST::Node*, Environment*> m_environments;
    bool m_phase = false;
};

// Rewrites the trigger (kind 0) and condition (kind 1) code strings of every
// System.Vador.Transition object; the document writes back what changed.
class StateMachineCodeVisitor {
public:
    virtual ~StateMachineCodeVisitor() = default;
    virtual void code(int32_t kind, KString& text) = 0;
    void accept(Dom& document);
};

} // namespace Silver::DomPrivate
