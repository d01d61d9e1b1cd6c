#pragma once

#include "compiler/ast/ast.h"

namespace Silver::AST {

// Base of every tree walk. The nodes drive the walk (Node::accept): enterNode,
// then visit; the children when visit returned true; endVisit; leaveNode.
// The defaults visit everything and do nothing.
class Visitor {
public:
    virtual ~Visitor() = default;
    virtual bool enterNode(Node*) { return true; }
    virtual void leaveNode(Node*) {}

    virtual bool visit(UiProgram*) { return true; }
    virtual bool visit(UiImportList*) { return true; }
    virtual bool visit(UiImport*) { return true; }
    virtual bool visit(UiEditorDataList*) { return true; }
    virtual bool visit(UiEditorData*) { return true; }
    virtual bool visit(UiObjectMemberCompletion*) { return true; }
    virtual bool visit(UiAccessModifierList*) { return true; }
    virtual bool visit(UiPropertyDeclaration*) { return true; }
    virtual bool visit(UiEnumDeclaration*) { return true; }
    virtual bool visit(UiEnumClauseList*) { return true; }
    virtual bool visit(UiEventDeclaration*) { return true; }
    virtual bool visit(UiFunctionDeclaration*) { return true; }
    virtual bool visit(UiEventHandler*) { return true; }
    virtual bool visit(UiObjectDefinition*) { return true; }
    virtual bool visit(UiObjectInitializer*) { return true; }
    virtual bool visit(UiForEachStatement*) { return true; }
    virtual bool visit(UiBehaviorDefinition*) { return true; }
    virtual bool visit(UiObjectBinding*) { return true; }
    virtual bool visit(UiScriptBinding*) { return true; }
    virtual bool visit(UiArrayBinding*) { return true; }
    virtual bool visit(UiObjectMemberList*) { return true; }
    virtual bool visit(UiArrayMemberList*) { return true; }
    virtual bool visit(UiQualifiedId*) { return true; }
    virtual bool visit(UiBehaviorOnList*) { return true; }
    virtual bool visit(UiConditionalList*) { return true; }

    virtual void endVisit(UiProgram*) {}
    virtual void endVisit(UiImportList*) {}
    virtual void endVisit(UiImport*) {}
    virtual void endVisit(UiEditorDataList*) {}
    virtual void endVisit(UiEditorData*) {}
    virtual void endVisit(UiObjectMemberCompletion*) {}
    virtual void endVisit(UiAccessModifierList*) {}
    virtual void endVisit(UiPropertyDeclaration*) {}
    virtual void endVisit(UiEnumDeclaration*) {}
    virtual void endVisit(UiEnumClauseList*) {}
    virtual void endVisit(UiEventDeclaration*) {}
    virtual void endVisit(UiFunctionDeclaration*) {}
    virtual void endVisit(UiEventHandler*) {}
    virtual void endVisit(UiObjectDefinition*) {}
    virtual void endVisit(UiObjectInitializer*) {}
    virtual void endVisit(UiForEachStatement*) {}
    virtual void endVisit(UiBehaviorDefinition*) {}
    virtual void endVisit(UiObjectBinding*) {}
    virtual void endVisit(UiScriptBinding*) {}
    virtual void endVisit(UiArrayBinding*) {}
    virtual void endVisit(UiObjectMemberList*) {}
    virtual void endVisit(UiArrayMemberList*) {}
    virtual void endVisit(UiQualifiedId*) {}
    virtual void endVisit(UiBehaviorOnList*) {}
    virtual void endVisit(UiConditionalList*) {}

    virtual bool visit(UiStaticConfigDeclaration*) { return true; }
    virtual void endVisit(UiStaticConfigDeclaration*) {}
    virtual bool visit(UiConstraintDeclaration*) { return true; }
    virtual void endVisit(UiConstraintDeclaration*) {}
    virtual bool visit(ConstraintExpression*) { return true; }
    virtual void endVisit(ConstraintExpression*) {}
    virtual bool visit(ConstraintRightHandSide*) { return true; }
    virtual void endVisit(ConstraintRightHandSide*) {}
    virtual bool visit(UiTransitionTrigger*) { return true; }
    virtual void endVisit(UiTransitionTrigger*) {}
    virtual bool visit(ThisExpression*) { return true; }
    virtual void endVisit(ThisExpression*) {}
    virtual bool visit(ParentExpression*) { return true; }
    virtual void endVisit(ParentExpression*) {}
    virtual bool visit(PlaceholderExpression*) { return true; }
    virtual void endVisit(PlaceholderExpression*) {}
    virtual bool visit(ContextualIdentifierExpression*) { return true; }
    virtual void endVisit(ContextualIdentifierExpression*) {}
    virtual bool visit(IdentifierExpression*) { return true; }
    virtual void endVisit(IdentifierExpression*) {}
    virtual bool visit(IdentifierList*) { return true; }
    virtual void endVisit(IdentifierList*) {}
    virtual bool visit(NullExpression*) { return true; }
    virtual void endVisit(NullExpression*) {}
    virtual bool visit(TrueLiteral*) { return true; }
    virtual void endVisit(TrueLiteral*) {}
    virtual bool visit(FalseLiteral*) { return true; }
    virtual void endVisit(FalseLiteral*) {}
    virtual bool visit(ColorLiteral*) { return true; }
    virtual void endVisit(ColorLiteral*) {}
    virtual bool visit(ErrorLiteral*) { return true; }
    virtual void endVisit(ErrorLiteral*) {}
    virtual bool visit(StringLiteral*) { return true; }
    virtual void endVisit(StringLiteral*) {}
    virtual bool visit(NumericLiteral*) { return true; }
    virtual void endVisit(NumericLiteral*) {}
    virtual bool visit(RegExpLiteral*) { return true; }
    virtual void endVisit(RegExpLiteral*) {}
    virtual bool visit(ArrayLiteral*) { return true; }
    virtual void endVisit(ArrayLiteral*) {}
    virtual bool visit(DictionaryLiteral*) { return true; }
    virtual void endVisit(DictionaryLiteral*) {}
    virtual bool visit(ObjectLiteral*) { return true; }
    virtual void endVisit(ObjectLiteral*) {}
    virtual bool visit(DictionaryElementList*) { return true; }
    virtual void endVisit(DictionaryElementList*) {}
    virtual bool visit(ElementList*) { return true; }
    virtual void endVisit(ElementList*) {}
    virtual bool visit(PropertyNameAndValueList*) { return true; }
    virtual void endVisit(PropertyNameAndValueList*) {}
    virtual bool visit(NestedExpression*) { return true; }
    virtual void endVisit(NestedExpression*) {}
    virtual bool visit(StateExpression*) { return true; }
    virtual void endVisit(StateExpression*) {}
    virtual bool visit(StateMemberExpression*) { return true; }
    virtual void endVisit(StateMemberExpression*) {}
    virtual bool visit(IdentifierPropertyName*) { return true; }
    virtual void endVisit(IdentifierPropertyName*) {}
    virtual bool visit(StringLiteralPropertyName*) { return true; }
    virtual void endVisit(StringLiteralPropertyName*) {}
    virtual bool visit(NumericLiteralPropertyName*) { return true; }
    virtual void endVisit(NumericLiteralPropertyName*) {}
    virtual bool visit(ArrayMemberExpression*) { return true; }
    virtual void endVisit(ArrayMemberExpression*) {}
    virtual bool visit(FieldMemberExpression*) { return true; }
    virtual void endVisit(FieldMemberExpression*) {}
    virtual bool visit(CompletionExpression*) { return true; }
    virtual void endVisit(CompletionExpression*) {}
    virtual bool visit(UserExpression*) { return true; }
    virtual void endVisit(UserExpression*) {}
    virtual bool visit(NewMemberExpression*) { return true; }
    virtual void endVisit(NewMemberExpression*) {}
    virtual bool visit(NewObjectExpression*) { return true; }
    virtual void endVisit(NewObjectExpression*) {}
    virtual bool visit(CallExpression*) { return true; }
    virtual void endVisit(CallExpression*) {}
    virtual bool visit(ArgumentList*) { return true; }
    virtual void endVisit(ArgumentList*) {}
    virtual bool visit(PostIncrementExpression*) { return true; }
    virtual void endVisit(PostIncrementExpression*) {}
    virtual bool visit(PostDecrementExpression*) { return true; }
    virtual void endVisit(PostDecrementExpression*) {}
    virtual bool visit(AwaitExpression*) { return true; }
    virtual void endVisit(AwaitExpression*) {}
    virtual bool visit(DeleteExpression*) { return true; }
    virtual void endVisit(DeleteExpression*) {}
    virtual bool visit(VoidExpression*) { return true; }
    virtual void endVisit(VoidExpression*) {}
    virtual bool visit(TypeOfExpression*) { return true; }
    virtual void endVisit(TypeOfExpression*) {}
    virtual bool visit(PreIncrementExpression*) { return true; }
    virtual void endVisit(PreIncrementExpression*) {}
    virtual bool visit(PreDecrementExpression*) { return true; }
    virtual void endVisit(PreDecrementExpression*) {}
    virtual bool visit(UnaryPlusExpression*) { return true; }
    virtual void endVisit(UnaryPlusExpression*) {}
    virtual bool visit(UnaryMinusExpression*) { return true; }
    virtual void endVisit(UnaryMinusExpression*) {}
    virtual bool visit(TildeExpression*) { return true; }
    virtual void endVisit(TildeExpression*) {}
    virtual bool visit(NotExpression*) { return true; }
    virtual void endVisit(NotExpression*) {}
    virtual bool visit(BinaryExpression*) { return true; }
    virtual void endVisit(BinaryExpression*) {}
    virtual bool visit(ConditionalExpression*) { return true; }
    virtual void endVisit(ConditionalExpression*) {}
    virtual bool visit(Expression*) { return true; }
    virtual void endVisit(Expression*) {}
    virtual bool visit(Block*) { return true; }
    virtual void endVisit(Block*) {}
    virtual bool visit(StatementList*) { return true; }
    virtual void endVisit(StatementList*) {}
    virtual bool visit(VariableStatement*) { return true; }
    virtual void endVisit(VariableStatement*) {}
    virtual bool visit(DeclarationKind*) { return true; }
    virtual void endVisit(DeclarationKind*) {}
    virtual bool visit(VariableDeclarationList*) { return true; }
    virtual void endVisit(VariableDeclarationList*) {}
    virtual bool visit(VariableDeclaration*) { return true; }
    virtual void endVisit(VariableDeclaration*) {}
    virtual bool visit(EmptyStatement*) { return true; }
    virtual void endVisit(EmptyStatement*) {}
    virtual bool visit(ExpressionStatement*) { return true; }
    virtual void endVisit(ExpressionStatement*) {}
    virtual bool visit(IfStatement*) { return true; }
    virtual void endVisit(IfStatement*) {}
    virtual bool visit(LocalIfStatement*) { return true; }
    virtual void endVisit(LocalIfStatement*) {}
    virtual bool visit(DoWhileStatement*) { return true; }
    virtual void endVisit(DoWhileStatement*) {}
    virtual bool visit(WhileStatement*) { return true; }
    virtual void endVisit(WhileStatement*) {}
    virtual bool visit(ForStatement*) { return true; }
    virtual void endVisit(ForStatement*) {}
    virtual bool visit(LocalForStatement*) { return true; }
    virtual void endVisit(LocalForStatement*) {}
    virtual bool visit(ForEachStatement*) { return true; }
    virtual void endVisit(ForEachStatement*) {}
    virtual bool visit(LocalForEachStatement*) { return true; }
    virtual void endVisit(LocalForEachStatement*) {}
    virtual bool visit(ContinueStatement*) { return true; }
    virtual void endVisit(ContinueStatement*) {}
    virtual bool visit(FallthroughStatement*) { return true; }
    virtual void endVisit(FallthroughStatement*) {}
    virtual bool visit(BreakStatement*) { return true; }
    virtual void endVisit(BreakStatement*) {}
    virtual bool visit(ReturnStatement*) { return true; }
    virtual void endVisit(ReturnStatement*) {}
    virtual bool visit(SwitchStatement*) { return true; }
    virtual void endVisit(SwitchStatement*) {}
    virtual bool visit(CaseBlock*) { return true; }
    virtual void endVisit(CaseBlock*) {}
    virtual bool visit(CaseClauses*) { return true; }
    virtual void endVisit(CaseClauses*) {}
    virtual bool visit(CaseClause*) { return true; }
    virtual void endVisit(CaseClause*) {}
    virtual bool visit(DefaultClause*) { return true; }
    virtual void endVisit(DefaultClause*) {}
    virtual bool visit(LabelledStatement*) { return true; }
    virtual void endVisit(LabelledStatement*) {}
    virtual bool visit(ThrowStatement*) { return true; }
    virtual void endVisit(ThrowStatement*) {}
    virtual bool visit(TryStatement*) { return true; }
    virtual void endVisit(TryStatement*) {}
    virtual bool visit(Catch*) { return true; }
    virtual void endVisit(Catch*) {}
    virtual bool visit(Finally*) { return true; }
    virtual void endVisit(Finally*) {}
    virtual bool visit(FunctionDeclaration*) { return true; }
    virtual void endVisit(FunctionDeclaration*) {}
    virtual bool visit(FunctionExpression*) { return true; }
    virtual void endVisit(FunctionExpression*) {}
    virtual bool visit(EventHandlerExpression*) { return true; }
    virtual void endVisit(EventHandlerExpression*) {}
    virtual bool visit(FormalParameterList*) { return true; }
    virtual void endVisit(FormalParameterList*) {}
    virtual bool visit(Program*) { return true; }
    virtual void endVisit(Program*) {}
    virtual bool visit(DebuggerStatement*) { return true; }
    virtual void endVisit(DebuggerStatement*) {}
    virtual bool visit(ForEachObjectExpression*) { return true; }
    virtual void endVisit(ForEachObjectExpression*) {}
};

} // namespace Silver::AST
