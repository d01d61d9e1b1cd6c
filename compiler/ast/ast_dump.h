#pragma once

#include "compiler/ast/visitor.h"

#include <iosfwd>

namespace Silver {

// Debugging aid: prints the component skeleton of a tree (objects, members,
// bindings, imports), one line per node, indented five spaces per depth, with
// each node's span as startLine:startColumn-endLine:endColumn. Script code is
// walked through silently.
class ASTDump : public AST::Visitor {
public:
    ASTDump();
    explicit ASTDump(std::ostream& stream);

    bool visit(AST::UiProgram* node) override;
    bool visit(AST::UiImportList* node) override;
    bool visit(AST::UiImport* node) override;
    bool visit(AST::UiPropertyDeclaration* node) override;
    bool visit(AST::UiEventDeclaration* node) override;
    bool visit(AST::UiFunctionDeclaration* node) override;
    bool visit(AST::UiEventHandler* node) override;
    bool visit(AST::UiObjectDefinition* node) override;
    bool visit(AST::UiObjectInitializer* node) override;
    bool visit(AST::UiObjectBinding* node) override;
    bool visit(AST::UiScriptBinding* node) override;
    bool visit(AST::UiArrayBinding* node) override;
    bool visit(AST::UiObjectMemberList* node) override;
    bool visit(AST::UiArrayMemberList* node) override;
    bool visit(AST::UiQualifiedId* node) override;

    void endVisit(AST::UiProgram*) override { --depth; }
    void endVisit(AST::UiImportList*) override { --depth; }
    void endVisit(AST::UiImport*) override { --depth; }
    void endVisit(AST::UiPropertyDeclaration*) override { --depth; }
    void endVisit(AST::UiEventDeclaration*) override { --depth; }
    void endVisit(AST::UiFunctionDeclaration*) override { --depth; }
    void endVisit(AST::UiEventHandler*) override { --depth; }
    void endVisit(AST::UiObjectDefinition*) override { --depth; }
    void endVisit(AST::UiObjectInitializer*) override { --depth; }
    void endVisit(AST::UiObjectBinding*) override { --depth; }
    void endVisit(AST::UiScriptBinding*) override { --depth; }
    void endVisit(AST::UiArrayBinding*) override { --depth; }
    void endVisit(AST::UiObjectMemberList*) override { --depth; }
    void endVisit(AST::UiArrayMemberList*) override { --depth; }
    void endVisit(AST::UiQualifiedId*) override { --depth; }

    int32_t depth = 0;

private:
    bool line(const char* className, const AST::Node* node);

    std::ostream& m_stream;
};

} // namespace Silver
