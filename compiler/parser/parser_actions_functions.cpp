// The actions of the function productions (declarations, expressions,
// function types, handler expressions, parameter lists): the Function family
// of kivo.y.
// Each case label is one production, its rule written above it as in the
// grammar; productions that build alike share a body.

#include "compiler/parser/parser_actions.h"

namespace Silver {

using namespace AST;

bool Parser::reduceFunction(int number)
{
    using A = FunctionAction;
    const A production = A(number);
    switch (production) {
    // Return types.
    // ReturnTypeOpt: %empty
    case A::ReturnTypeOptEmpty:
        SET(nullptr);
        break;
    // ReturnTypeOpt: T_ARROW TypeName
    case A::ReturnTypeOpt:
        SET(NODE(2));
        break;

    // Functions.
    // UiFunction: T_ASYNC T_FUNCTION MemberName LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_LBRACE StatementListOpt T_RBRACE
    case A::FunctionAsync:
    // UiFunction: T_FUNCTION MemberName LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_LBRACE StatementListOpt T_RBRACE
    case A::Function:
    // FunctionExpression: T_ASYNC T_FUNCTION FunctionNameOpt LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_LBRACE StatementListOpt T_RBRACE
    case A::FunctionExpressionAsync:
    // FunctionExpression: T_FUNCTION FunctionNameOpt LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_LBRACE StatementListOpt T_RBRACE
    case A::FunctionExpression: {
        const int a = (production == A::FunctionAsync || production == A::FunctionExpressionAsync) ? 1 : 0;
        FunctionExpression* node;
        if (production == A::FunctionAsync || production == A::Function)
            node = make<FunctionDeclaration>();
        else
            node = make<FunctionExpression>();
        node->isAsync = a == 1;
        if (a)
            node->asyncLocation = LOC(1);
        node->functionLocation = LOC(1 + a);
        node->name = TXT(2 + a);
        node->identifierLocation = LOC(2 + a);
        node->lparenLocation = LOC(3 + a);
        node->formals = AS(FormalParameterList, 4 + a);
        node->rparenLocation = LOC(5 + a);
        node->returnType = AS(DeclarationKind, 6 + a);
        node->lbraceLocation = LOC(7 + a);
        node->body = AS(StatementList, 8 + a);
        node->rbraceLocation = LOC(9 + a);
        SET(node);
        break;
    }
    // TypeName: T_ASYNC T_FUNCTION FunctionNameOpt LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt
    case A::FunctionTypeAsync:
    // TypeName: T_FUNCTION FunctionNameOpt LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt
    case A::FunctionType: {
        const int a = production == A::FunctionTypeAsync ? 1 : 0;
        auto* signature = make<FunctionSignature>();
        signature->isAsync = a == 1;
        if (a)
            signature->asyncLocation = LOC(1);
        signature->functionLocation = LOC(1 + a);
        signature->name = TXT(2 + a);
        signature->identifierLocation = LOC(2 + a);
        signature->lparenLocation = LOC(3 + a);
        signature->formals = AS(FormalParameterList, 4 + a);
        signature->rparenLocation = LOC(5 + a);
        signature->returnType = AS(DeclarationKind, 6 + a);
        const KStringRef function = staticText("function");
        UiQualifiedId* id = makeQualifiedId(function, LOC(1 + a));
        auto* node = makeDeclarationKind(id, nullptr, signature);
        SET(node);
        break;
    }
    // EventHandlerExpression: T_ON StateMemberExpression LeftParen HandlerParameterListOpt T_RPAREN T_LBRACE StatementListOpt T_RBRACE
    case A::EventHandlerWithParameters:
    // EventHandlerExpression: T_ON StateMemberExpression T_LBRACE StatementListOpt T_RBRACE
    case A::EventHandler: {
        auto* node = make<EventHandlerExpression>(NODE(2));
        node->onLocation = LOC(1);
        if (production == A::EventHandlerWithParameters) {
            node->lparenLocation = LOC(3);
            node->formals = AS(FormalParameterList, 4);
            node->rparenLocation = LOC(5);
            node->lbraceLocation = LOC(6);
            node->body = AS(StatementList, 7);
            node->rbraceLocation = LOC(8);
        } else {
            node->lbraceLocation = LOC(3);
            node->body = AS(StatementList, 4);
            node->rbraceLocation = LOC(5);
        }
        SET(node);
        break;
    }
    // FormalParameterList: TypeOrVar Identifier
    case A::ParameterFirst:
    // FormalParameterList: TypeOrVar
    case A::ParameterFirstUnnamed: {
        auto* node = make<FormalParameterList>(
            AS(DeclarationKind, 1), production == A::ParameterFirst ? TXT(2) : KStringRef(), nullptr);
        if (production == A::ParameterFirst)
            node->identifierLocation = LOC(2);
        SET(node);
        break;
    }
    // FormalParameterList: T_OPTIONAL TypeOrVar Identifier
    case A::ParameterFirstOptional:
    // FormalParameterList: T_OPTIONAL TypeOrVar Identifier T_EQ AssignmentExpression
    case A::ParameterFirstOptionalDefault:
    // FormalParameterList: T_OPTIONAL TypeOrVar
    case A::ParameterFirstOptionalUnnamed:
    // FormalParameterList: T_OPTIONAL TypeOrVar T_EQ AssignmentExpression
    case A::ParameterFirstOptionalUnnamedDefault: {
        const bool named = production == A::ParameterFirstOptional || production == A::ParameterFirstOptionalDefault;
        Node* value = production == A::ParameterFirstOptionalDefault ? NODE(5)
            : production == A::ParameterFirstOptionalUnnamedDefault  ? NODE(4)
                                                                     : nullptr;
        auto* node = make<FormalParameterList>(AS(DeclarationKind, 2), named ? TXT(3) : KStringRef(), value);
        node->optionalLocation = LOC(1);
        if (named)
            node->identifierLocation = LOC(3);
        if (production == A::ParameterFirstOptionalDefault)
            node->equalsLocation = LOC(4);
        else if (production == A::ParameterFirstOptionalUnnamedDefault)
            node->equalsLocation = LOC(3);
        SET(node);
        break;
    }
    // FormalParameterList: FormalParameterList T_COMMA TypeOrVar Identifier
    case A::ParameterNext:
    // FormalParameterList: FormalParameterList T_COMMA TypeOrVar
    case A::ParameterNextUnnamed: {
        auto* node = appendTo(AS(FormalParameterList, 1),
            make<FormalParameterList>(
                AS(DeclarationKind, 3), production == A::ParameterNext ? TXT(4) : KStringRef(), nullptr));
        node->commaLocation = LOC(2);
        if (production == A::ParameterNext)
            node->identifierLocation = LOC(4);
        SET(node);
        break;
    }
    // FormalParameterList: FormalParameterList T_COMMA T_OPTIONAL TypeOrVar Identifier
    case A::ParameterNextOptional:
    // FormalParameterList: FormalParameterList T_COMMA T_OPTIONAL TypeOrVar Identifier T_EQ AssignmentExpression
    case A::ParameterNextOptionalDefault:
    // FormalParameterList: FormalParameterList T_COMMA T_OPTIONAL TypeOrVar
    case A::ParameterNextOptionalUnnamed:
    // FormalParameterList: FormalParameterList T_COMMA T_OPTIONAL TypeOrVar T_EQ AssignmentExpression
    case A::ParameterNextOptionalUnnamedDefault: {
        const bool named = production == A::ParameterNextOptional || production == A::ParameterNextOptionalDefault;
        Node* value = production == A::ParameterNextOptionalDefault ? NODE(7)
            : production == A::ParameterNextOptionalUnnamedDefault  ? NODE(6)
                                                                    : nullptr;
        auto* node = appendTo(AS(FormalParameterList, 1),
            make<FormalParameterList>(AS(DeclarationKind, 4), named ? TXT(5) : KStringRef(), value));
        node->commaLocation = LOC(2);
        node->optionalLocation = LOC(3);
        if (named)
            node->identifierLocation = LOC(5);
        if (production == A::ParameterNextOptionalDefault)
            node->equalsLocation = LOC(6);
        else if (production == A::ParameterNextOptionalUnnamedDefault)
            node->equalsLocation = LOC(5);
        SET(node);
        break;
    }
    // FormalParameterListOpt: %empty
    case A::ParameterListOptEmpty:
    // HandlerParameterListOpt: %empty
    case A::HandlerParameterListOptEmpty:
    // PropertyNameAndValueListOpt: %empty
    case A::PropertyAssignmentsOptEmpty:
        SET(nullptr);
        break;
    // FormalParameterListOpt: FormalParameterList
    case A::ParameterListOpt:
        SET(closed<FormalParameterList>(NODE(1)));
        break;
    // HandlerParameterList: Name
    case A::HandlerParameterFirst: {
        auto* node = make<FormalParameterList>(nullptr, TXT(1), nullptr);
        node->identifierLocation = LOC(1);
        SET(node);
        break;
    }
    // HandlerParameterList: HandlerParameterList T_COMMA Name
    case A::HandlerParameterNext: {
        auto* node = appendTo(AS(FormalParameterList, 1), make<FormalParameterList>(nullptr, TXT(3), nullptr));
        node->commaLocation = LOC(2);
        node->identifierLocation = LOC(3);
        SET(node);
        break;
    }
    // HandlerParameterListOpt: HandlerParameterList
    case A::HandlerParameterListOpt:
        SET(closed<FormalParameterList>(NODE(1)));
        break;
    // StatementListOpt2: StatementList
    case A::StatementListOpt2:
        SET(make<Program>(closed<StatementList>(NODE(1))));
        break;
    // FunctionNameOpt: %empty
    case A::FunctionNameOptEmpty:
        break; // empty text: set for every empty production
    }
    return true;
}

} // namespace Silver
