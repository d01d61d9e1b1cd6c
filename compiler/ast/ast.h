#pragma once

// Syntax tree of the component language and its script language. Nodes live
// in the parse's MemoryPool and are never freed singly; names and texts are
// views into the pool copy of the source or into the parse's string store.
// Generated once from the node table and maintained by hand since.

#include "compiler/ast/source_location.h"
#include "core/string/kstring_ref.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace Silver::AST {

class Visitor;
class ThisExpression;
class ParentExpression;
class PlaceholderExpression;
class IdentifierExpression;
class ContextualIdentifierExpression;
class NullExpression;
class BooleanLiteral;
class TrueLiteral;
class FalseLiteral;
class NumericLiteral;
class ColorLiteral;
class ErrorLiteral;
class StringLiteral;
class RegExpLiteral;
class ArrayLiteral;
class DictionaryLiteral;
class ObjectLiteral;
class NestedExpression;
class ArrayMemberExpression;
class FieldMemberExpression;
class CompletionExpression;
class UserExpression;
class NewMemberExpression;
class NewObjectExpression;
class CallExpression;
class PostIncrementExpression;
class PostDecrementExpression;
class AwaitExpression;
class DeleteExpression;
class VoidExpression;
class TypeOfExpression;
class PreIncrementExpression;
class PreDecrementExpression;
class UnaryPlusExpression;
class UnaryMinusExpression;
class TildeExpression;
class NotExpression;
class BinaryExpression;
class ConditionalExpression;
class StateExpression;
class StateMemberExpression;
class Expression;
class PropertyName;
class IdentifierPropertyName;
class StringLiteralPropertyName;
class NumericLiteralPropertyName;
class ElementList;
class DictionaryElementList;
class PropertyNameAndValueList;
class ArgumentList;
class IdentifierList;
class UiQualifiedId;
class UiConditionalList;
class UiProgram;
class UiImportList;
class UiImport;
class UiEditorDataList;
class UiEditorData;
class UiObjectMemberCompletion;
class UiAccessModifierList;
class UiPropertyDeclaration;
class UiEnumDeclaration;
class UiEnumClauseList;
class UiEventDeclaration;
class UiFunctionDeclaration;
class UiEventHandler;
class UiObjectDefinition;
class UiObjectInitializer;
class UiForEachStatement;
class UiBehaviorDefinition;
class UiObjectBinding;
class UiScriptBinding;
class UiArrayBinding;
class UiObjectMemberList;
class UiArrayMemberList;
class UiBehaviorOnList;
class UiStaticConfigDeclaration;
class UiConstraintDeclaration;
class ConstraintExpression;
class ConstraintRightHandSide;
class UiTransitionTrigger;
class ForEachObjectExpression;
class DeclarationKind;
class VariableStatement;
class VariableDeclarationList;
class VariableDeclaration;
class FormalParameterList;
class Block;
class StatementList;
class EmptyStatement;
class ExpressionStatement;
class IfStatement;
class LocalIfStatement;
class DoWhileStatement;
class WhileStatement;
class ForStatement;
class LocalForStatement;
class ForEachStatement;
class LocalForEachStatement;
class ContinueStatement;
class BreakStatement;
class FallthroughStatement;
class ReturnStatement;
class SwitchStatement;
class CaseBlock;
class CaseClauses;
class CaseClause;
class DefaultClause;
class LabelledStatement;
class ThrowStatement;
class TryStatement;
class Catch;
class Finally;
class DebuggerStatement;
class Program;
class FunctionExpression;
class FunctionDeclaration;
class EventHandlerExpression;
class ExpressionNode;
class Statement;
class UiObjectMember;
class UiMemberBinding;
struct FunctionSignature;

class Node : public MemoryPool::SimplePOD {
public:
    enum Kind : int32_t {
        Kind_UiObjectMemberCompletion = 0,
        Kind_ArgumentList = 1,
        Kind_ArrayLiteral = 2,
        Kind_DictionaryLiteral = 2,
        Kind_ArrayMemberExpression = 3,
        Kind_AwaitExpression = 4,
        Kind_BinaryExpression = 5,
        Kind_Block = 6,
        Kind_BreakStatement = 7,
        Kind_CallExpression = 8,
        Kind_CaseBlock = 9,
        Kind_CaseClause = 10,
        Kind_CaseClauses = 11,
        Kind_UserExpression = 12,
        Kind_ColorLiteral = 13,
        Kind_ConditionalExpression = 14,
        Kind_ContinueStatement = 15,
        Kind_ContextualIdentifierExpression = 16,
        Kind_DebuggerStatement = 17,
        Kind_DeclarationKind = 18,
        Kind_DefaultClause = 19,
        Kind_DeleteExpression = 20,
        Kind_DictionaryElementList = 21,
        Kind_TypeOfExpression = 22,
        Kind_DoWhileStatement = 23,
        Kind_ElementList = 24,
        Kind_EmptyStatement = 25,
        Kind_ErrorLiteral = 26,
        Kind_Expression = 27,
        Kind_ExpressionStatement = 28,
        Kind_FallthroughStatement = 29,
        Kind_FalseLiteral = 30,
        Kind_FieldMemberExpression = 31,
        Kind_LabelledStatement = 32,
        Kind_ForEachStatement = 33,
        Kind_ForStatement = 34,
        Kind_FormalParameterList = 35,
        Kind_FunctionDeclaration = 36,
        Kind_EventHandlerExpression = 37,
        Kind_FunctionExpression = 38,
        Kind_IdentifierExpression = 39,
        Kind_IdentifierList = 40,
        Kind_IdentifierPropertyName = 41,
        Kind_IfStatement = 42,
        Kind_LocalIfStatement = 43,
        Kind_ThrowStatement = 44,
        Kind_LocalForEachStatement = 45,
        Kind_LocalForStatement = 46,
        Kind_NewObjectExpression = 47,
        Kind_NewMemberExpression = 48,
        Kind_NotExpression = 49,
        Kind_NullExpression = 50,
        Kind_NumericLiteral = 51,
        Kind_NumericLiteralPropertyName = 52,
        Kind_ObjectLiteral = 53,
        Kind_PostDecrementExpression = 54,
        Kind_PostIncrementExpression = 55,
        Kind_PreDecrementExpression = 56,
        Kind_PreIncrementExpression = 57,
        Kind_Program = 58,
        Kind_TryStatement = 59,
        Kind_PropertyNameAndValueList = 60,
        Kind_RegExpLiteral = 61,
        Kind_ReturnStatement = 62,
        Kind_StatementList = 63,
        Kind_StringLiteral = 64,
        Kind_StringLiteralPropertyName = 65,
        Kind_SwitchStatement = 66,
        Kind_ThisExpression = 67,
        Kind_ParentExpression = 68,
        Kind_PlaceholderExpression = 69,
        Kind_Catch = 70,
        Kind_TildeExpression = 71,
        Kind_TrueLiteral = 72,
        Kind_Finally = 73,
        Kind_UnaryMinusExpression = 75,
        Kind_UnaryPlusExpression = 76,
        Kind_VariableDeclaration = 77,
        Kind_VariableDeclarationList = 78,
        Kind_VariableStatement = 79,
        Kind_VoidExpression = 80,
        Kind_WhileStatement = 81,
        Kind_NestedExpression = 82,
        Kind_StateExpression = 83,
        Kind_StateMemberExpression = 84,
        Kind_CompletionExpression = 85,
        Kind_ForEachObjectExpression = 87,
        Kind_ConstraintExpression = 88,
        Kind_ConstraintRightHandSide = 89,
        Kind_UiAccessModifierList = 90,
        Kind_UiArrayBinding = 91,
        Kind_UiObjectBinding = 92,
        Kind_UiScriptBinding = 93,
        Kind_UiBehaviorDefinition = 94,
        Kind_UiPropertyDeclaration = 96,
        Kind_UiEnumDeclaration = 97,
        Kind_UiEnumClauseList = 98,
        Kind_UiEventDeclaration = 99,
        Kind_UiFunctionDeclaration = 100,
        Kind_UiConstraintDeclaration = 101,
        Kind_UiTransitionTrigger = 102,
        Kind_UiEventHandler = 103,
        Kind_UiStaticConfigDeclaration = 104,
        Kind_UiImport = 105,
        Kind_UiImportList = 106,
        Kind_UiEditorData = 107,
        Kind_UiEditorDataList = 108,
        Kind_UiObjectDefinition = 109,
        Kind_UiObjectInitializer = 110,
        Kind_UiForEachStatement = 111,
        Kind_UiObjectMemberList = 112,
        Kind_UiArrayMemberList = 113,
        Kind_UiProgram = 114,
        Kind_UiQualifiedId = 115,
        Kind_UiConditionalList = 116,
        Kind_UiBehaviorOnList = 117,
    };

    virtual ExpressionNode* asExpression() { return nullptr; }
    virtual BinaryExpression* asBinaryExpression() { return nullptr; }
    virtual Statement* asStatement() { return nullptr; }
    virtual UiObjectMember* asUiObjectMember() { return nullptr; }
    virtual UiMemberBinding* asUiMemberBinding() { return nullptr; }
    virtual void dispatch(Visitor* visitor) = 0;
    virtual void visitChildren(Visitor* visitor) = 0;
    virtual SourceLocation firstLocation() const = 0;
    virtual SourceLocation lastLocation() const = 0;
    virtual void shiftLocations(const SourceEdit& edit) = 0;

    void accept(Visitor* visitor);
    static void acceptIfPresent(Node* node, Visitor* visitor)
    {
        if (node)
            node->accept(visitor);
    }

    int32_t kind = -1;

protected:
    Node() = default;
    ~Node() = default;
};

// The last location of a node with a terminating ";" not counted: statements
// answer through their own operation, other nodes with their last location.
SourceLocation lastLocationWithoutSemicolonOf(const Node* node);

// A FieldMemberExpression or CompletionExpression that ends a dotted name
// written with a completion marker.
bool endsInCompletion(const Node* node);

class ExpressionNode : public Node {
public:
    ExpressionNode* asExpression() override { return this; }
};

class Statement : public Node {
public:
    Statement* asStatement() override { return this; }
    virtual SourceLocation lastLocationWithoutSemicolon() const { return lastLocation(); }
};

class UiObjectMember : public Node {
public:
    UiObjectMember* asUiObjectMember() override { return this; }
};

// The part of a binding before its value, collected while parsing.
struct BindingHeader : MemoryPool::SimplePOD {
    UiQualifiedId* qualifiedId = nullptr;
    UiConditionalList* conditions = nullptr;
    SourceLocation colonLocation;
};

class UiMemberBinding : public UiObjectMember {
public:
    UiMemberBinding* asUiMemberBinding() override { return this; }

    UiQualifiedId* qualifiedId = nullptr;
    UiConditionalList* conditions = nullptr;
    SourceLocation colonLocation;

protected:
    explicit UiMemberBinding(const BindingHeader* header)
    {
        if (header) {
            qualifiedId = header->qualifiedId;
            conditions = header->conditions;
            colonLocation = header->colonLocation;
        }
    }
    void shiftOwn(const SourceEdit& edit);
};

// Name, parameters and return type of a function; the second base of
// FunctionExpression, and a pool record of its own inside a function type.
struct FunctionSignature : MemoryPool::SimplePOD {
    bool isAsync = false;
    KStringRef name;
    DeclarationKind* returnType = nullptr;
    FormalParameterList* formals = nullptr;
    SourceLocation asyncLocation;
    SourceLocation functionLocation;
    SourceLocation identifierLocation;
    SourceLocation lparenLocation;
    SourceLocation rparenLocation;

    SourceLocation firstLocation() const;
    SourceLocation lastLocation() const;
    void shift(const SourceEdit& edit);
};

class ThisExpression : public ExpressionNode {
public:
    ThisExpression()
    {
        kind = Kind_ThisExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    SourceLocation thisLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ParentExpression : public ExpressionNode {
public:
    ParentExpression()
    {
        kind = Kind_ParentExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    SourceLocation parentLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class PlaceholderExpression : public ExpressionNode {
public:
    PlaceholderExpression()
    {
        kind = Kind_PlaceholderExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    SourceLocation placeholderLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class IdentifierExpression : public ExpressionNode {
public:
    explicit IdentifierExpression(KStringRef name = {})
    {
        this->name = name;
        kind = Kind_IdentifierExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef name;
    SourceLocation identifierLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ContextualIdentifierExpression : public ExpressionNode {
public:
    explicit ContextualIdentifierExpression(KStringRef name = {})
    {
        this->name = name;
        kind = Kind_ContextualIdentifierExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef name;
    SourceLocation dotLocation;
    SourceLocation identifierLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class NullExpression : public ExpressionNode {
public:
    NullExpression()
    {
        kind = Kind_NullExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    SourceLocation nullLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class BooleanLiteral : public ExpressionNode {
public:
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    void shiftLocations(const SourceEdit& edit) override;

    SourceLocation literalLocation;

protected:
    BooleanLiteral() = default;
    void shiftOwn(const SourceEdit& edit);
};

class TrueLiteral : public BooleanLiteral {
public:
    TrueLiteral()
    {
        kind = Kind_TrueLiteral;
    }

    void shiftLocations(const SourceEdit& edit) override;


protected:
    void shiftOwn(const SourceEdit& edit);
};

class FalseLiteral : public BooleanLiteral {
public:
    FalseLiteral()
    {
        kind = Kind_FalseLiteral;
    }

    void shiftLocations(const SourceEdit& edit) override;


protected:
    void shiftOwn(const SourceEdit& edit);
};

class NumericLiteral : public ExpressionNode {
public:
    NumericLiteral()
    {
        kind = Kind_NumericLiteral;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    int32_t isFloatingPoint = 1;
    double value = 0;
    SourceLocation literalLocation;
    bool hasSign = false;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ColorLiteral : public ExpressionNode {
public:
    explicit ColorLiteral(KStringRef value = {})
    {
        this->value = value;
        kind = Kind_ColorLiteral;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef value;
    SourceLocation literalLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ErrorLiteral : public ExpressionNode {
public:
    ErrorLiteral()
    {
        kind = Kind_ErrorLiteral;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    SourceLocation literalLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class StringLiteral : public ExpressionNode {
public:
    explicit StringLiteral(KStringRef value = {})
    {
        this->value = value;
        kind = Kind_StringLiteral;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef value;
    SourceLocation literalLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class RegExpLiteral : public ExpressionNode {
public:
    explicit RegExpLiteral(KStringRef pattern = {})
    {
        this->pattern = pattern;
        kind = Kind_RegExpLiteral;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef pattern;
    int32_t flags = 0;
    SourceLocation literalLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ArrayLiteral : public ExpressionNode {
public:
    explicit ArrayLiteral(ElementList* elements = {})
    {
        this->elements = elements;
        kind = Kind_ArrayLiteral;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    ElementList* elements = nullptr;
    SourceLocation lbracketLocation;
    SourceLocation commaLocation;
    SourceLocation rbracketLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class DictionaryLiteral : public ExpressionNode {
public:
    explicit DictionaryLiteral(DictionaryElementList* elements = {})
    {
        this->elements = elements;
        kind = Kind_DictionaryLiteral;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    DictionaryElementList* elements = nullptr;
    SourceLocation lbracketLocation;
    SourceLocation commaLocation;
    SourceLocation rbracketLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ObjectLiteral : public ExpressionNode {
public:
    explicit ObjectLiteral(PropertyNameAndValueList* properties = {})
    {
        this->properties = properties;
        kind = Kind_ObjectLiteral;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    PropertyNameAndValueList* properties = nullptr;
    SourceLocation lbraceLocation;
    SourceLocation rbraceLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class NestedExpression : public ExpressionNode {
public:
    explicit NestedExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_NestedExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation lparenLocation;
    SourceLocation rparenLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ArrayMemberExpression : public ExpressionNode {
public:
    ArrayMemberExpression(Node* base = {}, Node* expression = {})
    {
        this->base = base;
        this->expression = expression;
        kind = Kind_ArrayMemberExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* base = nullptr;
    Node* expression = nullptr;
    SourceLocation lbracketLocation;
    SourceLocation rbracketLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class FieldMemberExpression : public ExpressionNode {
public:
    FieldMemberExpression(Node* base = {}, KStringRef name = {})
    {
        this->base = base;
        this->name = name;
        kind = Kind_FieldMemberExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* base = nullptr;
    KStringRef name;
    uint8_t flags = 0;
    SourceLocation dotLocation;
    SourceLocation identifierLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class CompletionExpression : public ExpressionNode {
public:
    explicit CompletionExpression(Node* base = {})
    {
        this->base = base;
        kind = Kind_CompletionExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* base = nullptr;
    uint8_t flags = 0;
    SourceLocation contextDotLocation;
    SourceLocation dotLocation;
    SourceLocation completionLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UserExpression : public ExpressionNode {
public:
    UserExpression()
    {
        kind = Kind_UserExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    SourceLocation userLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class NewMemberExpression : public ExpressionNode {
public:
    NewMemberExpression(Node* base = {}, ArgumentList* arguments = {})
    {
        this->base = base;
        this->arguments = arguments;
        kind = Kind_NewMemberExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* base = nullptr;
    ArgumentList* arguments = nullptr;
    SourceLocation newLocation;
    SourceLocation lparenLocation;
    SourceLocation rparenLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class NewObjectExpression : public ExpressionNode {
public:
    explicit NewObjectExpression(UiObjectDefinition* object = {})
    {
        this->object = object;
        kind = Kind_NewObjectExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiObjectDefinition* object = nullptr;
    SourceLocation newLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class CallExpression : public ExpressionNode {
public:
    CallExpression(Node* base = {}, ArgumentList* arguments = {})
    {
        this->base = base;
        this->arguments = arguments;
        kind = Kind_CallExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* base = nullptr;
    ArgumentList* arguments = nullptr;
    SourceLocation lparenLocation;
    SourceLocation rparenLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class PostIncrementExpression : public ExpressionNode {
public:
    explicit PostIncrementExpression(Node* base = {})
    {
        this->base = base;
        kind = Kind_PostIncrementExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* base = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class PostDecrementExpression : public ExpressionNode {
public:
    explicit PostDecrementExpression(Node* base = {})
    {
        this->base = base;
        kind = Kind_PostDecrementExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* base = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class AwaitExpression : public ExpressionNode {
public:
    explicit AwaitExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_AwaitExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class DeleteExpression : public ExpressionNode {
public:
    explicit DeleteExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_DeleteExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class VoidExpression : public ExpressionNode {
public:
    explicit VoidExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_VoidExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class TypeOfExpression : public ExpressionNode {
public:
    explicit TypeOfExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_TypeOfExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class PreIncrementExpression : public ExpressionNode {
public:
    explicit PreIncrementExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_PreIncrementExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class PreDecrementExpression : public ExpressionNode {
public:
    explicit PreDecrementExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_PreDecrementExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UnaryPlusExpression : public ExpressionNode {
public:
    explicit UnaryPlusExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_UnaryPlusExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UnaryMinusExpression : public ExpressionNode {
public:
    explicit UnaryMinusExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_UnaryMinusExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class TildeExpression : public ExpressionNode {
public:
    explicit TildeExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_TildeExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class NotExpression : public ExpressionNode {
public:
    explicit NotExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_NotExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class BinaryExpression : public ExpressionNode {
public:
    BinaryExpression(Node* left = {}, Node* right = {})
    {
        this->left = left;
        this->right = right;
        kind = Kind_BinaryExpression;
    }

    BinaryExpression* asBinaryExpression() override { return this; }
    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* left = nullptr;
    int32_t op = 0;
    Node* right = nullptr;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ConditionalExpression : public ExpressionNode {
public:
    ConditionalExpression(Node* condition = {}, Node* trueExpression = {}, Node* falseExpression = {})
    {
        this->condition = condition;
        this->trueExpression = trueExpression;
        this->falseExpression = falseExpression;
        kind = Kind_ConditionalExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* condition = nullptr;
    Node* trueExpression = nullptr;
    Node* falseExpression = nullptr;
    SourceLocation questionLocation;
    SourceLocation colonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class StateExpression : public ExpressionNode {
public:
    explicit StateExpression(UiConditionalList* state = {})
    {
        this->state = state;
        kind = Kind_StateExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    SourceLocation atLocation;
    UiConditionalList* state = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class StateMemberExpression : public ExpressionNode {
public:
    StateMemberExpression(Node* base = {}, UiConditionalList* state = {})
    {
        this->base = base;
        this->state = state;
        kind = Kind_StateMemberExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* base = nullptr;
    UiConditionalList* state = nullptr;
    SourceLocation atLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class Expression : public ExpressionNode {
public:
    Expression(Node* left = {}, Node* right = {})
    {
        this->left = left;
        this->right = right;
        kind = Kind_Expression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* left = nullptr;
    Node* right = nullptr;
    SourceLocation commaLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class PropertyName : public Node {
public:
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;

    SourceLocation propertyNameLocation;

protected:
    PropertyName() = default;
    void shiftOwn(const SourceEdit& edit);
};

class IdentifierPropertyName : public PropertyName {
public:
    explicit IdentifierPropertyName(KStringRef id = {})
    {
        this->id = id;
        kind = Kind_IdentifierPropertyName;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef id;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class StringLiteralPropertyName : public PropertyName {
public:
    explicit StringLiteralPropertyName(KStringRef id = {})
    {
        this->id = id;
        kind = Kind_StringLiteralPropertyName;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef id;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class NumericLiteralPropertyName : public PropertyName {
public:
    NumericLiteralPropertyName()
    {
        kind = Kind_NumericLiteralPropertyName;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    void shiftLocations(const SourceEdit& edit) override;

    double id = 0;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ElementList : public Node {
public:
    explicit ElementList(Node* expression)
    {
        this->expression = expression;
        next = this;
        kind = Kind_ElementList;
    }
    ElementList(ElementList* last, Node* expression)
    {
        this->expression = expression;
        next = last->next;
        last->next = this;
        kind = Kind_ElementList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    ElementList* finish()
    {
        ElementList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    ElementList* next = nullptr;
    SourceLocation commaLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class DictionaryElementList : public Node {
public:
    explicit DictionaryElementList(Node* key, Node* value)
    {
        this->key = key;
        this->value = value;
        next = this;
        kind = Kind_DictionaryElementList;
    }
    DictionaryElementList(DictionaryElementList* last, Node* key, Node* value)
    {
        this->key = key;
        this->value = value;
        next = last->next;
        last->next = this;
        kind = Kind_DictionaryElementList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    DictionaryElementList* finish()
    {
        DictionaryElementList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* key = nullptr;
    Node* value = nullptr;
    DictionaryElementList* next = nullptr;
    SourceLocation colonLocation;
    SourceLocation commaLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class PropertyNameAndValueList : public Node {
public:
    explicit PropertyNameAndValueList(PropertyName* name, Node* value)
    {
        this->name = name;
        this->value = value;
        next = this;
        kind = Kind_PropertyNameAndValueList;
    }
    PropertyNameAndValueList(PropertyNameAndValueList* last, PropertyName* name, Node* value)
    {
        this->name = name;
        this->value = value;
        next = last->next;
        last->next = this;
        kind = Kind_PropertyNameAndValueList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    PropertyNameAndValueList* finish()
    {
        PropertyNameAndValueList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    PropertyName* name = nullptr;
    Node* value = nullptr;
    PropertyNameAndValueList* next = nullptr;
    SourceLocation colonLocation;
    SourceLocation commaLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class ArgumentList : public Node {
public:
    explicit ArgumentList(KStringRef name, Node* expression)
    {
        this->name = name;
        this->expression = expression;
        next = this;
        kind = Kind_ArgumentList;
    }
    ArgumentList(ArgumentList* last, KStringRef name, Node* expression)
    {
        this->name = name;
        this->expression = expression;
        next = last->next;
        last->next = this;
        kind = Kind_ArgumentList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    ArgumentList* finish()
    {
        ArgumentList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef name;
    Node* expression = nullptr;
    ArgumentList* next = nullptr;
    SourceLocation commaLocation;
    SourceLocation nameLocation;
    SourceLocation colonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class IdentifierList : public Node {
public:
    explicit IdentifierList(KStringRef name)
    {
        this->name = name;
        next = this;
        kind = Kind_IdentifierList;
    }
    IdentifierList(IdentifierList* last, KStringRef name)
    {
        this->name = name;
        next = last->next;
        last->next = this;
        kind = Kind_IdentifierList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    IdentifierList* finish()
    {
        IdentifierList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;
    std::vector<KStringRef> toStringRefList() const;

    KStringRef name;
    IdentifierList* next = nullptr;
    SourceLocation commaLocation;
    SourceLocation identifierLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class UiQualifiedId : public Node {
public:
    explicit UiQualifiedId(KStringRef name)
    {
        this->name = name;
        next = this;
        kind = Kind_UiQualifiedId;
    }
    UiQualifiedId(UiQualifiedId* last, KStringRef name)
    {
        this->name = name;
        next = last->next;
        last->next = this;
        kind = Kind_UiQualifiedId;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiQualifiedId* finish()
    {
        UiQualifiedId* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;
    KString toString(const UiQualifiedId* stop = nullptr) const;
    std::vector<KString> toStringList(const UiQualifiedId* stop = nullptr) const;
    std::vector<KStringRef> toStringRefList(const UiQualifiedId* stop = nullptr) const;
    static bool equals(const UiQualifiedId* id, const KString& text);

    UiQualifiedId* next = nullptr;
    KStringRef name;
    bool isCompletion = false;
    bool containsCompletion = false;
    SourceLocation identifierLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class UiConditionalList : public Node {
public:
    explicit UiConditionalList(KStringRef name, UiConditionalList* arguments)
    {
        this->name = name;
        this->arguments = arguments;
        next = this;
        kind = Kind_UiConditionalList;
    }
    UiConditionalList(UiConditionalList* last, KStringRef name, UiConditionalList* arguments)
    {
        this->name = name;
        this->arguments = arguments;
        next = last->next;
        last->next = this;
        kind = Kind_UiConditionalList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiConditionalList* finish()
    {
        UiConditionalList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef name;
    UiConditionalList* arguments = nullptr;
    UiConditionalList* next = nullptr;
    bool isCompletion = false;
    bool isPlaceholder = false;
    SourceLocation commaLocation;
    SourceLocation identifierLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class UiProgram : public Node {
public:
    UiProgram(UiEditorDataList* editorData = {}, UiImportList* imports = {}, UiObjectMemberList* members = {})
    {
        this->editorData = editorData;
        this->imports = imports;
        this->members = members;
        kind = Kind_UiProgram;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiEditorDataList* editorData = nullptr;
    UiImportList* imports = nullptr;
    UiObjectMemberList* members = nullptr;
    SourceLocation endLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiImportList : public Node {
public:
    explicit UiImportList(UiImport* importItem)
    {
        this->importItem = importItem;
        next = this;
        kind = Kind_UiImportList;
    }
    UiImportList(UiImportList* last, UiImport* importItem)
    {
        this->importItem = importItem;
        next = last->next;
        last->next = this;
        kind = Kind_UiImportList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiImportList* finish()
    {
        UiImportList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiImport* importItem = nullptr;
    UiImportList* next = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class UiImport : public Node {
public:
    UiImport(UiQualifiedId* importUri = {}, KStringRef importUriText = {}, KStringRef importId = {})
    {
        this->importUri = importUri;
        this->importUriText = importUriText;
        this->importId = importId;
        kind = Kind_UiImport;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiQualifiedId* importUri = nullptr;
    KStringRef importUriText;
    KStringRef importId;
    SourceLocation importLocation;
    SourceLocation importIdLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiEditorDataList : public Node {
public:
    explicit UiEditorDataList(UiEditorData* data)
    {
        this->data = data;
        next = this;
        kind = Kind_UiEditorDataList;
    }
    UiEditorDataList(UiEditorDataList* last, UiEditorData* data)
    {
        this->data = data;
        next = last->next;
        last->next = this;
        kind = Kind_UiEditorDataList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiEditorDataList* finish()
    {
        UiEditorDataList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiEditorData* data = nullptr;
    UiEditorDataList* next = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class UiEditorData : public Node {
public:
    UiEditorData(KStringRef firstValue = {}, KStringRef secondValue = {})
    {
        this->firstValue = firstValue;
        this->secondValue = secondValue;
        kind = Kind_UiEditorData;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef firstValue;
    KStringRef secondValue;
    SourceLocation keywordLocation;
    SourceLocation firstValueLocation;
    SourceLocation secondValueLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiObjectMemberCompletion : public UiObjectMember {
public:
    UiObjectMemberCompletion(UiQualifiedId* qualifiedId = {}, UiConditionalList* conditions = {})
    {
        this->qualifiedId = qualifiedId;
        this->conditions = conditions;
        kind = Kind_UiObjectMemberCompletion;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    int32_t context = -1;
    int32_t flags = 0;
    UiQualifiedId* qualifiedId = nullptr;
    UiConditionalList* conditions = nullptr;
    SourceLocation startLocation;
    SourceLocation endLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiAccessModifierList : public Node {
public:
    explicit UiAccessModifierList(KStringRef name)
    {
        this->name = name;
        next = this;
        kind = Kind_UiAccessModifierList;
    }
    UiAccessModifierList(UiAccessModifierList* last, KStringRef name)
    {
        this->name = name;
        next = last->next;
        last->next = this;
        kind = Kind_UiAccessModifierList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiAccessModifierList* finish()
    {
        UiAccessModifierList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef name;
    UiAccessModifierList* next = nullptr;
    SourceLocation modifierLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class UiPropertyDeclaration : public UiObjectMember {
public:
    UiPropertyDeclaration(UiAccessModifierList* modifiers = {}, DeclarationKind* memberType = {}, KStringRef name = {}, UiQualifiedId* nameId = {}, Node* statement = {}, UiMemberBinding* binding = {})
    {
        this->modifiers = modifiers;
        this->memberType = memberType;
        this->name = name;
        this->nameId = nameId;
        this->statement = statement;
        this->binding = binding;
        kind = Kind_UiPropertyDeclaration;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;
    UiAccessModifierList* findModifier(const KString& name) const;

    UiAccessModifierList* modifiers = nullptr;
    DeclarationKind* memberType = nullptr;
    KStringRef name;
    UiQualifiedId* nameId = nullptr;
    Node* statement = nullptr;
    UiMemberBinding* binding = nullptr;
    SourceLocation propertyLocation;
    SourceLocation identifierLocation;
    SourceLocation colonLocation;
    SourceLocation semicolonLocation;
    Program* valueProgram = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiEnumDeclaration : public UiObjectMember {
public:
    UiEnumDeclaration(KStringRef name = {}, UiEnumClauseList* clauses = {})
    {
        this->name = name;
        this->clauses = clauses;
        kind = Kind_UiEnumDeclaration;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef name;
    UiEnumClauseList* clauses = nullptr;
    SourceLocation enumLocation;
    SourceLocation identifierLocation;
    SourceLocation lbraceLocation;
    SourceLocation rbraceLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiEnumClauseList : public Node {
public:
    explicit UiEnumClauseList(KStringRef name)
    {
        this->name = name;
        next = this;
        kind = Kind_UiEnumClauseList;
    }
    UiEnumClauseList(UiEnumClauseList* last, KStringRef name)
    {
        this->name = name;
        next = last->next;
        last->next = this;
        kind = Kind_UiEnumClauseList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiEnumClauseList* finish()
    {
        UiEnumClauseList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef name;
    UiEnumClauseList* next = nullptr;
    SourceLocation caseLocation;
    SourceLocation identifierLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class UiEventDeclaration : public UiObjectMember {
public:
    UiEventDeclaration(UiAccessModifierList* modifiers = {}, KStringRef name = {}, FormalParameterList* parameters = {}, DeclarationKind* returnType = {})
    {
        this->modifiers = modifiers;
        this->name = name;
        this->parameters = parameters;
        this->returnType = returnType;
        kind = Kind_UiEventDeclaration;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiAccessModifierList* modifiers = nullptr;
    KStringRef name;
    bool isAsync = false;
    bool isDelegate = false;
    FormalParameterList* parameters = nullptr;
    DeclarationKind* returnType = nullptr;
    SourceLocation asyncLocation;
    SourceLocation eventLocation;
    SourceLocation identifierLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiFunctionDeclaration : public UiObjectMember {
public:
    UiFunctionDeclaration(UiAccessModifierList* modifiers = {}, FunctionDeclaration* functionDeclaration = {})
    {
        this->modifiers = modifiers;
        this->functionDeclaration = functionDeclaration;
        kind = Kind_UiFunctionDeclaration;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;
    UiAccessModifierList* findModifier(const KString& name) const;

    UiAccessModifierList* modifiers = nullptr;
    FunctionDeclaration* functionDeclaration = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiEventHandler : public UiObjectMember {
public:
    UiEventHandler(UiQualifiedId* target = {}, IdentifierList* parameters = {}, Node* body = {}, KStringRef eventName = {})
    {
        this->target = target;
        this->parameters = parameters;
        this->body = body;
        this->eventName = eventName;
        kind = Kind_UiEventHandler;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;
    bool hasEmptyBody() const;

    int32_t isAtForm = 0;
    UiQualifiedId* target = nullptr;
    IdentifierList* parameters = nullptr;
    Node* body = nullptr;
    KStringRef eventName;
    SourceLocation onLocation;
    SourceLocation atLocation;
    SourceLocation lparenLocation;
    SourceLocation rparenLocation;
    SourceLocation eventNameLocation;
    SourceLocation bodyLocation;
    Program* program = nullptr;
    Program* targetProgram = nullptr;
    Node* targetExpression = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiObjectDefinition : public UiObjectMember {
public:
    UiObjectDefinition(UiQualifiedId* typeName = {}, KStringRef typeNameText = {}, KStringRef name = {}, UiObjectInitializer* initializer = {}, FormalParameterList* parameters = {})
    {
        this->typeName = typeName;
        this->typeNameText = typeNameText;
        this->name = name;
        this->initializer = initializer;
        this->parameters = parameters;
        kind = Kind_UiObjectDefinition;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiQualifiedId* typeName = nullptr;
    KStringRef typeNameText;
    KStringRef name;
    int16_t form = 0;
    bool isAttached = false;
    SourceLocation keywordLocation;
    SourceLocation asLocation;
    SourceLocation identifierLocation;
    SourceLocation withLocation;
    UiObjectInitializer* initializer = nullptr;
    FormalParameterList* parameters = nullptr;
    SourceLocation lparenLocation;
    SourceLocation rparenLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiObjectInitializer : public Node {
public:
    explicit UiObjectInitializer(UiObjectMemberList* members = {})
    {
        this->members = members;
        kind = Kind_UiObjectInitializer;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    int32_t annotations = 0;
    SourceLocation lbraceLocation;
    UiObjectMemberList* members = nullptr;
    SourceLocation rbraceLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiForEachStatement : public UiObjectMember {
public:
    UiForEachStatement(KStringRef name = {}, ForEachObjectExpression* expression = {})
    {
        this->name = name;
        this->expression = expression;
        kind = Kind_UiForEachStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef name;
    ForEachObjectExpression* expression = nullptr;
    SourceLocation identifierLocation;
    Program* program = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiBehaviorDefinition : public UiObjectMember {
public:
    UiBehaviorDefinition(UiBehaviorOnList* onList = {}, UiObjectDefinition* object = {})
    {
        this->onList = onList;
        this->object = object;
        kind = Kind_UiBehaviorDefinition;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiBehaviorOnList* onList = nullptr;
    UiObjectDefinition* object = nullptr;
    SourceLocation behaviorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiObjectBinding : public UiMemberBinding {
public:
    explicit UiObjectBinding(const BindingHeader* header, UiObjectDefinition* object = {})
        : UiMemberBinding(header)
    {
        this->object = object;
        kind = Kind_UiObjectBinding;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiObjectDefinition* object = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiScriptBinding : public UiMemberBinding {
public:
    explicit UiScriptBinding(const BindingHeader* header, Node* statement = {})
        : UiMemberBinding(header)
    {
        this->statement = statement;
        kind = Kind_UiScriptBinding;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* statement = nullptr;
    Program* program = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiArrayBinding : public UiMemberBinding {
public:
    explicit UiArrayBinding(const BindingHeader* header, UiArrayMemberList* members = {})
        : UiMemberBinding(header)
    {
        this->members = members;
        kind = Kind_UiArrayBinding;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiArrayMemberList* members = nullptr;
    SourceLocation lbracketLocation;
    SourceLocation commaLocation;
    SourceLocation rbracketLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiObjectMemberList : public Node {
public:
    explicit UiObjectMemberList(UiObjectMember* member)
    {
        this->member = member;
        next = this;
        kind = Kind_UiObjectMemberList;
    }
    UiObjectMemberList(UiObjectMemberList* last, UiObjectMember* member)
    {
        this->member = member;
        next = last->next;
        last->next = this;
        kind = Kind_UiObjectMemberList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiObjectMemberList* finish()
    {
        UiObjectMemberList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiObjectMemberList* next = nullptr;
    UiObjectMember* member = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class UiArrayMemberList : public Node {
public:
    explicit UiArrayMemberList(UiObjectMember* member)
    {
        this->member = member;
        next = this;
        kind = Kind_UiArrayMemberList;
    }
    UiArrayMemberList(UiArrayMemberList* last, UiObjectMember* member)
    {
        this->member = member;
        next = last->next;
        last->next = this;
        kind = Kind_UiArrayMemberList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiArrayMemberList* finish()
    {
        UiArrayMemberList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiArrayMemberList* next = nullptr;
    UiObjectMember* member = nullptr;
    SourceLocation commaLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class UiBehaviorOnList : public Node {
public:
    explicit UiBehaviorOnList(UiQualifiedId* target, UiConditionalList* conditions)
    {
        this->target = target;
        this->conditions = conditions;
        next = this;
        kind = Kind_UiBehaviorOnList;
    }
    UiBehaviorOnList(UiBehaviorOnList* last, UiQualifiedId* target, UiConditionalList* conditions)
    {
        this->target = target;
        this->conditions = conditions;
        next = last->next;
        last->next = this;
        kind = Kind_UiBehaviorOnList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiBehaviorOnList* finish()
    {
        UiBehaviorOnList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiQualifiedId* target = nullptr;
    UiConditionalList* conditions = nullptr;
    UiBehaviorOnList* next = nullptr;
    SourceLocation atLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class UiStaticConfigDeclaration : public UiObjectMember {
public:
    UiStaticConfigDeclaration(KStringRef name = {}, KStringRef text = {})
    {
        this->name = name;
        this->text = text;
        kind = Kind_UiStaticConfigDeclaration;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef name;
    KStringRef text;
    SourceLocation keywordLocation;
    SourceLocation identifierLocation;
    SourceLocation textLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiConstraintDeclaration : public UiObjectMember {
public:
    explicit UiConstraintDeclaration(ConstraintExpression* expression = {})
    {
        this->expression = expression;
        kind = Kind_UiConstraintDeclaration;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    ConstraintExpression* expression = nullptr;
    SourceLocation anchorLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ConstraintExpression : public Node {
public:
    ConstraintExpression(UiQualifiedId* target = {}, UiConditionalList* conditions = {}, ConstraintRightHandSide* value = {})
    {
        this->target = target;
        this->conditions = conditions;
        this->value = value;
        kind = Kind_ConstraintExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    UiQualifiedId* target = nullptr;
    UiConditionalList* conditions = nullptr;
    ConstraintRightHandSide* value = nullptr;
    SourceLocation equalsLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ConstraintRightHandSide : public Node {
public:
    ConstraintRightHandSide(NumericLiteral* multiplier = {}, UiQualifiedId* reference = {}, Node* constant = {})
    {
        this->multiplier = multiplier;
        this->reference = reference;
        this->constant = constant;
        kind = Kind_ConstraintRightHandSide;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    NumericLiteral* multiplier = nullptr;
    UiQualifiedId* reference = nullptr;
    int32_t op = 0;
    Node* constant = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class UiTransitionTrigger : public Node {
public:
    UiTransitionTrigger(Node* target = {}, IdentifierList* parameters = {})
    {
        this->target = target;
        this->parameters = parameters;
        kind = Kind_UiTransitionTrigger;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* target = nullptr;
    IdentifierList* parameters = nullptr;
    SourceLocation lparenLocation;
    SourceLocation rparenLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ForEachObjectExpression : public ExpressionNode {
public:
    ForEachObjectExpression(DeclarationKind* declarationKind = {}, UiObjectDefinition* object = {}, Node* expression = {}, VariableDeclaration* declaration = {})
    {
        this->declarationKind = declarationKind;
        this->object = object;
        this->expression = expression;
        this->declaration = declaration;
        kind = Kind_ForEachObjectExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    DeclarationKind* declarationKind = nullptr;
    UiObjectDefinition* object = nullptr;
    Node* expression = nullptr;
    VariableDeclaration* declaration = nullptr;
    SourceLocation forLocation;
    SourceLocation lparenLocation;
    SourceLocation inLocation;
    SourceLocation rparenLocation;
    SourceLocation lbraceLocation;
    SourceLocation rbraceLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class DeclarationKind : public Node {
public:
    DeclarationKind(UiQualifiedId* typeName = {}, KStringRef typeNameText = {}, FunctionSignature* signature = {}, DeclarationKind* firstArgument = {}, DeclarationKind* secondArgument = {})
    {
        this->typeName = typeName;
        this->typeNameText = typeNameText;
        this->signature = signature;
        this->firstArgument = firstArgument;
        this->secondArgument = secondArgument;
        kind = Kind_DeclarationKind;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;
    KString typeString() const;

    UiQualifiedId* typeName = nullptr;
    KStringRef typeNameText;
    FunctionSignature* signature = nullptr;
    DeclarationKind* firstArgument = nullptr;
    DeclarationKind* secondArgument = nullptr;
    SourceLocation openLocation;
    SourceLocation commaLocation;
    SourceLocation closeLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class VariableStatement : public Statement {
public:
    VariableStatement(DeclarationKind* declarationKind = {}, VariableDeclarationList* declarations = {})
    {
        this->declarationKind = declarationKind;
        this->declarations = declarations;
        kind = Kind_VariableStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    DeclarationKind* declarationKind = nullptr;
    VariableDeclarationList* declarations = nullptr;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class VariableDeclarationList : public Node {
public:
    explicit VariableDeclarationList(VariableDeclaration* declaration)
    {
        this->declaration = declaration;
        next = this;
        kind = Kind_VariableDeclarationList;
    }
    VariableDeclarationList(VariableDeclarationList* last, VariableDeclaration* declaration)
    {
        this->declaration = declaration;
        next = last->next;
        last->next = this;
        kind = Kind_VariableDeclarationList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    VariableDeclarationList* finish()
    {
        VariableDeclarationList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    VariableDeclaration* declaration = nullptr;
    VariableDeclarationList* next = nullptr;
    SourceLocation commaLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class VariableDeclaration : public Node {
public:
    VariableDeclaration(KStringRef name = {}, Node* expression = {})
    {
        this->name = name;
        this->expression = expression;
        kind = Kind_VariableDeclaration;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef name;
    Node* expression = nullptr;
    SourceLocation identifierLocation;
    SourceLocation operatorLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class FormalParameterList : public Node {
public:
    explicit FormalParameterList(DeclarationKind* type, KStringRef name, Node* defaultValue)
    {
        this->type = type;
        this->name = name;
        this->defaultValue = defaultValue;
        next = this;
        kind = Kind_FormalParameterList;
    }
    FormalParameterList(FormalParameterList* last, DeclarationKind* type, KStringRef name, Node* defaultValue)
    {
        this->type = type;
        this->name = name;
        this->defaultValue = defaultValue;
        next = last->next;
        last->next = this;
        kind = Kind_FormalParameterList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    FormalParameterList* finish()
    {
        FormalParameterList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    DeclarationKind* type = nullptr;
    KStringRef name;
    Node* defaultValue = nullptr;
    FormalParameterList* next = nullptr;
    SourceLocation commaLocation;
    SourceLocation optionalLocation;
    SourceLocation identifierLocation;
    SourceLocation equalsLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
};

class Block : public Statement {
public:
    explicit Block(StatementList* statements = {})
    {
        this->statements = statements;
        kind = Kind_Block;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;
    bool isEmpty() const { return !statements; }
    bool hasSingleStatement(const Node* statement) const;

    StatementList* statements = nullptr;
    SourceLocation lbraceLocation;
    SourceLocation rbraceLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class StatementList : public Node {
public:
    explicit StatementList(Node* statement)
    {
        this->statement = statement;
        next = this;
        kind = Kind_StatementList;
    }
    StatementList(StatementList* last, Node* statement)
    {
        this->statement = statement;
        next = last->next;
        last->next = this;
        kind = Kind_StatementList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    StatementList* finish()
    {
        StatementList* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const;
    void shiftLocations(const SourceEdit& edit) override;

    Node* statement = nullptr;
    StatementList* next = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
    SourceLocation ownLastLocationWithoutSemicolon() const;
};

class EmptyStatement : public Statement {
public:
    EmptyStatement()
    {
        kind = Kind_EmptyStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ExpressionStatement : public Statement {
public:
    explicit ExpressionStatement(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_ExpressionStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class IfStatement : public Statement {
public:
    IfStatement(Node* expression = {}, Node* ok = {}, Node* ko = {})
    {
        this->expression = expression;
        this->ok = ok;
        this->ko = ko;
        kind = Kind_IfStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    Node* ok = nullptr;
    Node* ko = nullptr;
    SourceLocation ifLocation;
    SourceLocation semicolonLocation;
    SourceLocation elseLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class LocalIfStatement : public Statement {
public:
    LocalIfStatement(DeclarationKind* declarationKind = {}, VariableDeclaration* declaration = {}, Node* ok = {}, Node* ko = {})
    {
        this->declarationKind = declarationKind;
        this->declaration = declaration;
        this->ok = ok;
        this->ko = ko;
        kind = Kind_LocalIfStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    DeclarationKind* declarationKind = nullptr;
    VariableDeclaration* declaration = nullptr;
    Node* ok = nullptr;
    Node* ko = nullptr;
    SourceLocation ifLocation;
    SourceLocation semicolonLocation;
    SourceLocation elseLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class DoWhileStatement : public Statement {
public:
    DoWhileStatement(Node* statement = {}, Node* expression = {})
    {
        this->statement = statement;
        this->expression = expression;
        kind = Kind_DoWhileStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* statement = nullptr;
    Node* expression = nullptr;
    SourceLocation doLocation;
    SourceLocation whileLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class WhileStatement : public Statement {
public:
    WhileStatement(Node* expression = {}, Node* statement = {})
    {
        this->expression = expression;
        this->statement = statement;
        kind = Kind_WhileStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    Node* statement = nullptr;
    SourceLocation whileLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ForStatement : public Statement {
public:
    ForStatement(Node* initialiser = {}, Node* condition = {}, Node* expression = {}, Node* statement = {})
    {
        this->initialiser = initialiser;
        this->condition = condition;
        this->expression = expression;
        this->statement = statement;
        kind = Kind_ForStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* initialiser = nullptr;
    Node* condition = nullptr;
    Node* expression = nullptr;
    Node* statement = nullptr;
    SourceLocation forLocation;
    SourceLocation lparenLocation;
    SourceLocation firstSemicolonLocation;
    SourceLocation secondSemicolonLocation;
    SourceLocation rparenLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class LocalForStatement : public Statement {
public:
    LocalForStatement(DeclarationKind* declarationKind = {}, VariableDeclarationList* declarations = {}, Node* condition = {}, Node* expression = {}, Node* statement = {})
    {
        this->declarationKind = declarationKind;
        this->declarations = declarations;
        this->condition = condition;
        this->expression = expression;
        this->statement = statement;
        kind = Kind_LocalForStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    DeclarationKind* declarationKind = nullptr;
    VariableDeclarationList* declarations = nullptr;
    Node* condition = nullptr;
    Node* expression = nullptr;
    Node* statement = nullptr;
    SourceLocation forLocation;
    SourceLocation lparenLocation;
    SourceLocation firstSemicolonLocation;
    SourceLocation secondSemicolonLocation;
    SourceLocation rparenLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ForEachStatement : public Statement {
public:
    ForEachStatement(Node* initialiser = {}, Node* expression = {}, Node* statement = {})
    {
        this->initialiser = initialiser;
        this->expression = expression;
        this->statement = statement;
        kind = Kind_ForEachStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* initialiser = nullptr;
    Node* expression = nullptr;
    Node* statement = nullptr;
    SourceLocation forLocation;
    SourceLocation lparenLocation;
    SourceLocation inLocation;
    SourceLocation rparenLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class LocalForEachStatement : public Statement {
public:
    LocalForEachStatement(DeclarationKind* declarationKind = {}, VariableDeclaration* declaration = {}, Node* expression = {}, Node* statement = {})
    {
        this->declarationKind = declarationKind;
        this->declaration = declaration;
        this->expression = expression;
        this->statement = statement;
        kind = Kind_LocalForEachStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    DeclarationKind* declarationKind = nullptr;
    VariableDeclaration* declaration = nullptr;
    Node* expression = nullptr;
    Node* statement = nullptr;
    SourceLocation forLocation;
    SourceLocation lparenLocation;
    SourceLocation inLocation;
    SourceLocation rparenLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ContinueStatement : public Statement {
public:
    explicit ContinueStatement(KStringRef label = {})
    {
        this->label = label;
        kind = Kind_ContinueStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef label;
    SourceLocation continueLocation;
    SourceLocation identifierLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class BreakStatement : public Statement {
public:
    explicit BreakStatement(KStringRef label = {})
    {
        this->label = label;
        kind = Kind_BreakStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef label;
    SourceLocation breakLocation;
    SourceLocation identifierLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class FallthroughStatement : public Statement {
public:
    FallthroughStatement()
    {
        kind = Kind_FallthroughStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    SourceLocation fallthroughLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ReturnStatement : public Statement {
public:
    explicit ReturnStatement(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_ReturnStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation returnLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class SwitchStatement : public Statement {
public:
    SwitchStatement(Node* expression = {}, CaseBlock* block = {})
    {
        this->expression = expression;
        this->block = block;
        kind = Kind_SwitchStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    CaseBlock* block = nullptr;
    SourceLocation switchLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class CaseBlock : public Node {
public:
    CaseBlock(CaseClauses* clauses = {}, DefaultClause* defaultClause = {}, CaseClauses* moreClauses = {})
    {
        this->clauses = clauses;
        this->defaultClause = defaultClause;
        this->moreClauses = moreClauses;
        kind = Kind_CaseBlock;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    CaseClauses* clauses = nullptr;
    DefaultClause* defaultClause = nullptr;
    CaseClauses* moreClauses = nullptr;
    SourceLocation lbraceLocation;
    SourceLocation rbraceLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class CaseClauses : public Node {
public:
    explicit CaseClauses(CaseClause* clause)
    {
        this->clause = clause;
        next = this;
        kind = Kind_CaseClauses;
    }
    CaseClauses(CaseClauses* last, CaseClause* clause)
    {
        this->clause = clause;
        next = last->next;
        last->next = this;
        kind = Kind_CaseClauses;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    CaseClauses* finish()
    {
        CaseClauses* head = next;
        next = nullptr;
        return head;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const;
    void shiftLocations(const SourceEdit& edit) override;

    CaseClause* clause = nullptr;
    CaseClauses* next = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
    SourceLocation ownLastLocation() const;
    SourceLocation ownLastLocationWithoutSemicolon() const;
};

class CaseClause : public Node {
public:
    CaseClause(Node* expression = {}, StatementList* statements = {})
    {
        this->expression = expression;
        this->statements = statements;
        kind = Kind_CaseClause;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    StatementList* statements = nullptr;
    SourceLocation caseLocation;
    SourceLocation colonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class DefaultClause : public Node {
public:
    explicit DefaultClause(StatementList* statements = {})
    {
        this->statements = statements;
        kind = Kind_DefaultClause;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const;
    void shiftLocations(const SourceEdit& edit) override;

    StatementList* statements = nullptr;
    SourceLocation defaultLocation;
    SourceLocation colonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class LabelledStatement : public Statement {
public:
    LabelledStatement(KStringRef label = {}, Node* statement = {})
    {
        this->label = label;
        this->statement = statement;
        kind = Kind_LabelledStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef label;
    Node* statement = nullptr;
    SourceLocation identifierLocation;
    SourceLocation colonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class ThrowStatement : public Statement {
public:
    explicit ThrowStatement(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_ThrowStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* expression = nullptr;
    SourceLocation throwLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class TryStatement : public Statement {
public:
    TryStatement(Block* statement = {}, Catch* catchExpression = {}, Finally* finallyExpression = {})
    {
        this->statement = statement;
        this->catchExpression = catchExpression;
        this->finallyExpression = finallyExpression;
        kind = Kind_TryStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Block* statement = nullptr;
    Catch* catchExpression = nullptr;
    Finally* finallyExpression = nullptr;
    SourceLocation tryLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class Catch : public Node {
public:
    Catch(KStringRef name = {}, Block* statement = {})
    {
        this->name = name;
        this->statement = statement;
        kind = Kind_Catch;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const;
    void shiftLocations(const SourceEdit& edit) override;

    KStringRef name;
    Block* statement = nullptr;
    SourceLocation catchLocation;
    SourceLocation lparenLocation;
    SourceLocation identifierLocation;
    SourceLocation rparenLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class Finally : public Node {
public:
    explicit Finally(Block* statement = {})
    {
        this->statement = statement;
        kind = Kind_Finally;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const;
    void shiftLocations(const SourceEdit& edit) override;

    Block* statement = nullptr;
    SourceLocation finallyLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class DebuggerStatement : public Statement {
public:
    DebuggerStatement()
    {
        kind = Kind_DebuggerStatement;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    SourceLocation lastLocationWithoutSemicolon() const override;
    void shiftLocations(const SourceEdit& edit) override;

    SourceLocation debuggerLocation;
    SourceLocation semicolonLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class Program : public Node {
public:
    explicit Program(StatementList* statements = {})
    {
        this->statements = statements;
        kind = Kind_Program;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    StatementList* statements = nullptr;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class FunctionExpression : public ExpressionNode, public FunctionSignature {
public:
    explicit FunctionExpression(StatementList* body = {})
    {
        this->body = body;
        kind = Kind_FunctionExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    StatementList* body = nullptr;
    SourceLocation lbraceLocation;
    SourceLocation rbraceLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

class FunctionDeclaration : public FunctionExpression {
public:
    FunctionDeclaration()
    {
        kind = Kind_FunctionDeclaration;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    void shiftLocations(const SourceEdit& edit) override;


protected:
    void shiftOwn(const SourceEdit& edit);
};

class EventHandlerExpression : public FunctionExpression {
public:
    explicit EventHandlerExpression(Node* target = {})
    {
        this->target = target;
        kind = Kind_EventHandlerExpression;
    }

    void dispatch(Visitor* visitor) override;
    void visitChildren(Visitor* visitor) override;
    SourceLocation firstLocation() const override;
    SourceLocation lastLocation() const override;
    void shiftLocations(const SourceEdit& edit) override;

    Node* target = nullptr;
    SourceLocation onLocation;

protected:
    void shiftOwn(const SourceEdit& edit);
};

// Writes the parts of a dotted name joined with ".", as the dump writes names.
std::ostream& operator<<(std::ostream& stream, const UiQualifiedId& id);

} // namespace Silver::AST
