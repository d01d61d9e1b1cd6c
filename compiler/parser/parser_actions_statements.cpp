// The actions of the statement productions (blocks, variable statements and
// type names, control flow, switch): the Statement family of kivo.y.
// Each case label is one production, its rule written above it as in the
// grammar; productions that build alike share a body.

#include "compiler/parser/parser_actions.h"

namespace Silver {

using namespace AST;

namespace {

// The else arm of an arm of an if ladder (an if or a local if).
Node* ifElse(Node* arm)
{
    return arm->kind == Node::Kind_IfStatement ? static_cast<IfStatement*>(arm)->ko
                                               : static_cast<LocalIfStatement*>(arm)->ko;
}

void setIfElse(Node* arm, Node* ko)
{
    if (arm->kind == Node::Kind_IfStatement)
        static_cast<IfStatement*>(arm)->ko = ko;
    else
        static_cast<LocalIfStatement*>(arm)->ko = ko;
}

void setIfElseLocation(Node* arm, const SourceLocation& location)
{
    if (arm->kind == Node::Kind_IfStatement)
        static_cast<IfStatement*>(arm)->elseLocation = location;
    else
        static_cast<LocalIfStatement*>(arm)->elseLocation = location;
}

// Links a new arm behind the last arm of a growing ladder (its else arm
// points back to the first) and returns the first arm.
Node* linkIfArm(Node* last, Node* arm, const SourceLocation& elseLocation)
{
    Node* const first = ifElse(last);
    setIfElseLocation(last, elseLocation);
    setIfElse(last, arm);
    return first;
}

} // namespace

bool Parser::reduceStatement(int number)
{
    using A = StatementAction;
    const A production = A(number);
    // The arm "if <kind> <name> = <value>" whose 'if' is symbol k.
    const auto localIfArm = [this](int k) {
        auto* declaration = make<VariableDeclaration>(TXT(k + 2), NODE(k + 4));
        declaration->identifierLocation = LOC(k + 2);
        declaration->operatorLocation = LOC(k + 3);
        auto* node = make<LocalIfStatement>(AS(DeclarationKind, k + 1), declaration);
        node->ifLocation = LOC(k);
        return node;
    };
    switch (production) {
    // Statements.
    // Statement: Block
    case A::StatementBlock:
        error(LOC(1), "Syntax error; unexpected block statement");
        break;
    // HandlerBody: T_SEMICOLON
    case A::HandlerBodyEmpty:
        error(LOC(1), "Syntax error; expected block statement");
        SET(nullptr);
        break;
    // Block: T_LBRACE StatementListOpt T_RBRACE
    case A::Block: {
        auto* node = make<Block>(AS(StatementList, 2));
        node->lbraceLocation = LOC(1);
        node->rbraceLocation = LOC(3);
        SET(node);
        break;
    }
    // StatementList: Statement
    case A::StatementListFirst:
        SET(make<StatementList>(NODE(1)));
        break;
    // StatementList: StatementList Statement
    case A::StatementListNext:
        SET(appendTo(AS(StatementList, 1), make<StatementList>(NODE(2))));
        break;
    // StatementListOpt: %empty
    case A::StatementListOptEmpty:
        SET(nullptr);
        break;
    // StatementListOpt: StatementList
    case A::StatementListOpt:
        SET(closed<StatementList>(NODE(1)));
        break;
    // VariableStatement: TypeOrVar VariableDeclarationList T_SEMICOLON
    case A::VariableStatement: {
        auto* node = make<VariableStatement>(AS(DeclarationKind, 1), closed<VariableDeclarationList>(NODE(2)));
        node->semicolonLocation = LOC(3);
        SET(node);
        break;
    }
    // TypeName: QualifiedName
    case A::TypeNameQualified: {
        Node* name = NODE(1);
        if (name && name->kind == Node::Kind_PlaceholderExpression)
            error(LOC(1), "Type name required", DiagnosticMessage::Warning);
        UiQualifiedId* id = qualifiedIdInPlaceOf(name);
        SET(makeDeclarationKind(id));
        break;
    }
    // BuiltinTypeExpression: BuiltinTypeName
    case A::BuiltinType:
    // TypeOrVar: T_VAR
    case A::TypeOrVarVar:
        SET(makeDeclarationKind(makeQualifiedId(TXT(1), LOC(1))));
        break;
    // BuiltinTypeExpression: BuiltinTypeExpression T_LBRACKET EmptyIndex T_RBRACKET
    case A::BuiltinTypeArray:
    // BuiltinTypeExpression: QualifiedName T_LBRACKET EmptyIndex T_RBRACKET
    case A::QualifiedTypeArray: {
        DeclarationKind* element = nullptr;
        if (production == A::BuiltinTypeArray) {
            element = AS(DeclarationKind, 1);
        } else {
            UiQualifiedId* id = qualifiedIdInPlaceOf(NODE(1));
            element = makeDeclarationKind(id);
        }
        const KStringRef array = staticText("Array");
        if (Lexer* lexer = m_context->lexer())
            lexer->noteMadeTypeName(LOC(2).offset);
        UiQualifiedId* id = makeQualifiedId(array, LOC(2));
        auto* node = makeDeclarationKind(id, make<DeclarationArguments>());
        node->arguments()->firstArgument = element;
        node->arguments()->openLocation = LOC(2);
        node->arguments()->closeLocation = LOC(4);
        SET(node);
        break;
    }
    // A generic type whose own '>' is the first half of the '>>' that closes
    // the type around it: the enclosing rule sets its close location.
    // OpenTypeArguments: BuiltinTypeName T_LT TypeName
    case A::OpenTypeGeneric:
    // OpenTypeArguments: BuiltinTypeName T_LT TypeName T_COMMA TypeName
    case A::OpenTypeGenericPair: {
        UiQualifiedId* id = makeQualifiedId(TXT(1), LOC(1));
        auto* node = makeDeclarationKind(id, make<DeclarationArguments>());
        node->arguments()->firstArgument = AS(DeclarationKind, 3);
        node->arguments()->openLocation = LOC(2);
        if (production == A::OpenTypeGenericPair) {
            node->arguments()->secondArgument = AS(DeclarationKind, 5);
            node->arguments()->commaLocation = LOC(4);
        }
        SET(node);
        break;
    }
    // BuiltinTypeExpression: BuiltinTypeName T_LT OpenTypeArguments T_GT_GT
    case A::BuiltinTypeNested:
    // BuiltinTypeExpression: BuiltinTypeName T_LT TypeName T_COMMA OpenTypeArguments T_GT_GT
    case A::BuiltinTypeNestedPair: {
        const bool pair = production == A::BuiltinTypeNestedPair;
        auto* inner = AS(DeclarationKind, pair ? 5 : 3);
        const auto close = LOC(pair ? 6 : 4);
        if (inner && inner->arguments())
            inner->arguments()->closeLocation = close;
        UiQualifiedId* id = makeQualifiedId(TXT(1), LOC(1));
        auto* node = makeDeclarationKind(id, make<DeclarationArguments>());
        node->arguments()->openLocation = LOC(2);
        if (pair) {
            node->arguments()->firstArgument = AS(DeclarationKind, 3);
            node->arguments()->secondArgument = inner;
            node->arguments()->commaLocation = LOC(4);
        } else {
            node->arguments()->firstArgument = inner;
        }
        node->arguments()->closeLocation = close;
        SET(node);
        break;
    }
    // BuiltinTypeExpression: BuiltinTypeName T_LT TypeName T_GT
    case A::BuiltinTypeGeneric:
    // BuiltinTypeExpression: BuiltinTypeName T_LT TypeName T_COMMA TypeName T_GT
    case A::BuiltinTypeGenericPair: {
        UiQualifiedId* id = makeQualifiedId(TXT(1), LOC(1));
        auto* node = makeDeclarationKind(id, make<DeclarationArguments>());
        node->arguments()->firstArgument = AS(DeclarationKind, 3);
        node->arguments()->openLocation = LOC(2);
        if (production == A::BuiltinTypeGenericPair) {
            node->arguments()->secondArgument = AS(DeclarationKind, 5);
            node->arguments()->commaLocation = LOC(4);
            node->arguments()->closeLocation = LOC(6);
        } else {
            node->arguments()->closeLocation = LOC(4);
        }
        SET(node);
        break;
    }
    // VariableDeclarationList: VariableDeclaration
    case A::VariableDeclarationListFirst:
        SET(make<VariableDeclarationList>(AS(VariableDeclaration, 1)));
        break;
    // VariableDeclarationList: VariableDeclarationList T_COMMA NextVariableDeclaration
    case A::VariableDeclarationListNext: {
        auto* node =
            appendTo(AS(VariableDeclarationList, 1), make<VariableDeclarationList>(AS(VariableDeclaration, 3)));
        node->commaLocation = LOC(2);
        SET(node);
        break;
    }
    // VariableDeclaration: T_PLACEHOLDER T_EQ AssignmentExpression
    case A::PlaceholderDeclarationInitialised:
    // VariableDeclaration: Identifier T_EQ AssignmentExpression
    case A::VariableDeclarationInitialised:
    // NextVariableDeclaration: T_PLACEHOLDER T_EQ AssignmentExpression
    case A::NextPlaceholderDeclarationInitialised:
    // NextVariableDeclaration: Name T_EQ AssignmentExpression
    case A::NextVariableDeclarationInitialised: {
        auto* node = make<VariableDeclaration>(TXT(1), NODE(3));
        node->identifierLocation = LOC(1);
        node->operatorLocation = LOC(2);
        SET(node);
        break;
    }
    // VariableDeclaration: T_PLACEHOLDER
    case A::PlaceholderDeclaration:
    // VariableDeclaration: Identifier
    case A::VariableDeclaration:
    // NextVariableDeclaration: T_PLACEHOLDER
    case A::NextPlaceholderDeclaration:
    // NextVariableDeclaration: Name
    case A::NextVariableDeclaration: {
        auto* node = make<VariableDeclaration>(TXT(1));
        node->identifierLocation = LOC(1);
        SET(node);
        break;
    }
    // EmptyStatement: T_SEMICOLON
    case A::EmptyStatement: {
        auto* node = make<EmptyStatement>();
        node->semicolonLocation = LOC(1);
        SET(node);
        break;
    }
    // BlockStringStatement: T_BLOCK_STRING_LITERAL T_SEMICOLON
    case A::BlockString: {
        auto* literal = make<StringLiteral>(TXT(1));
        literal->literalLocation = LOC(1);
        auto* node = make<ExpressionStatement>(literal);
        node->semicolonLocation = LOC(2);
        SET(node);
        break;
    }
    // WithAssignmentStatement: SingleExpression T_WITH SingleExpression T_SEMICOLON
    case A::WithAssignment: {
        error(LOC(3), "'with' assignments not implemented");
        auto* node = make<ExpressionStatement>(NODE(1));
        node->semicolonLocation = LOC(4);
        SET(node);
        break;
    }
    // ExpressionStatement: SingleExpression T_SEMICOLON
    case A::ExpressionStatement: {
        auto* node = make<ExpressionStatement>(NODE(1));
        node->semicolonLocation = LOC(2);
        SET(node);
        break;
    }
    // An else-if ladder is built as a list, arm by arm: while it grows, the
    // value of IfLadder is its last arm, whose else arm points back to the
    // first; the statement's rule closes the circle. Arms appended to a
    // ladder nest only their own parts (walks follow the else arms in a loop).
    // IfLadder: T_IF TypeOrVar Identifier T_EQ AssignmentExpression Block
    case A::LocalIf:
    // IfStatement: T_IF TypeOrVar Identifier T_EQ AssignmentExpression T_SEMICOLON
    case A::LocalIfWithoutBody: {
        auto* node = localIfArm(1);
        if (production == A::LocalIfWithoutBody) {
            node->semicolonLocation = LOC(6);
        } else {
            node->ok = NODE(6);
            node->ko = node;
        }
        SET(node);
        break;
    }
    // IfLadder: T_IF SingleExpression Block
    case A::If:
    // IfStatement: T_IF SingleExpression T_SEMICOLON
    case A::IfWithoutBody: {
        auto* node = make<IfStatement>(NODE(2));
        node->ifLocation = LOC(1);
        if (production == A::IfWithoutBody) {
            node->semicolonLocation = LOC(3);
        } else {
            node->ok = NODE(3);
            node->ko = node;
        }
        SET(node);
        break;
    }
    // IfLadder: IfLadder T_ELSE T_IF TypeOrVar Identifier T_EQ AssignmentExpression Block
    case A::IfLadderLocalArm:
    // IfLadder: IfLadder T_ELSE T_IF SingleExpression Block
    case A::IfLadderArm:
    // IfStatement: IfLadder T_ELSE T_IF TypeOrVar Identifier T_EQ AssignmentExpression T_SEMICOLON
    case A::IfLadderLocalWithoutBody:
    // IfStatement: IfLadder T_ELSE T_IF SingleExpression T_SEMICOLON
    case A::IfLadderWithoutBody: {
        AST::Node* const last = NODE(1);
        AST::Node* arm = nullptr;
        if (production == A::IfLadderLocalArm || production == A::IfLadderLocalWithoutBody) {
            auto* node = localIfArm(3);
            if (production == A::IfLadderLocalArm)
                node->ok = NODE(8);
            else
                node->semicolonLocation = LOC(8);
            arm = node;
        } else {
            auto* node = make<IfStatement>(NODE(4));
            node->ifLocation = LOC(3);
            if (production == A::IfLadderArm)
                node->ok = NODE(5);
            else
                node->semicolonLocation = LOC(5);
            arm = node;
        }
        AST::Node* const first = linkIfArm(last, arm, LOC(2));
        m_appended = true;
        if (production == A::IfLadderArm || production == A::IfLadderLocalArm) {
            setIfElse(arm, first);
            SET(arm);
        } else {
            SET(first);
        }
        break;
    }
    // IfStatement: IfLadder
    case A::IfLadderEnd: {
        AST::Node* const last = NODE(1);
        AST::Node* const first = ifElse(last);
        setIfElse(last, nullptr);
        SET(first);
        break;
    }
    // IfStatement: IfLadder T_ELSE Block
    case A::IfLadderElse: {
        AST::Node* const last = NODE(1);
        AST::Node* const first = ifElse(last);
        setIfElseLocation(last, LOC(2));
        setIfElse(last, NODE(3));
        // The block nests one level below the ladder, as an arm's parts do.
        m_madeNode = true;
        m_appended = true;
        SET(first);
        break;
    }
    // IterationStatement: T_DO Block T_WHILE SingleExpression T_SEMICOLON
    case A::DoWhile: {
        error(LOC(1), "Syntax error");
        auto* node = make<DoWhileStatement>(NODE(2), NODE(4));
        node->doLocation = LOC(1);
        node->whileLocation = LOC(3);
        node->semicolonLocation = LOC(5);
        SET(node);
        break;
    }
    // IterationStatement: T_WHILE SingleExpression T_SEMICOLON
    case A::WhileWithoutBody:
    // IterationStatement: T_WHILE SingleExpression Block
    case A::While: {
        auto* node = make<WhileStatement>(NODE(2), production == A::While ? NODE(3) : nullptr);
        node->whileLocation = LOC(1);
        if (production == A::WhileWithoutBody)
            node->semicolonLocation = LOC(3);
        SET(node);
        break;
    }
    // IterationStatement: T_FOR ExpressionOpt T_SEMICOLON SingleExpressionOpt T_SEMICOLON Block
    case A::For:
    // IterationStatement: T_FOR ExpressionOpt T_SEMICOLON SingleExpressionOpt T_SEMICOLON Expression Block
    case A::ForWithUpdate: {
        auto* node = make<ForStatement>(NODE(2), NODE(4), production == A::ForWithUpdate ? NODE(6) : nullptr,
            NODE(production == A::ForWithUpdate ? 7 : 6));
        node->forLocation = LOC(1);
        node->firstSemicolonLocation = LOC(3);
        node->secondSemicolonLocation = LOC(5);
        SET(node);
        break;
    }
    // IterationStatement: T_FOR LeftParen ExpressionOpt T_SEMICOLON SingleExpressionOpt T_SEMICOLON ExpressionOpt T_RPAREN Block
    case A::ForParenthesised: {
        auto* node = make<ForStatement>(NODE(3), NODE(5), NODE(7), NODE(9));
        node->forLocation = LOC(1);
        node->lparenLocation = LOC(2);
        node->firstSemicolonLocation = LOC(4);
        node->secondSemicolonLocation = LOC(6);
        node->rparenLocation = LOC(8);
        SET(node);
        break;
    }
    // IterationStatement: T_FOR TypeOrVar VariableDeclarationList T_SEMICOLON SingleExpressionOpt T_SEMICOLON Block
    case A::LocalFor:
    // IterationStatement: T_FOR TypeOrVar VariableDeclarationList T_SEMICOLON SingleExpressionOpt T_SEMICOLON Expression Block
    case A::LocalForWithUpdate: {
        auto* node = make<LocalForStatement>(AS(DeclarationKind, 2), closed<VariableDeclarationList>(NODE(3)), NODE(5),
            production == A::LocalForWithUpdate ? NODE(7) : nullptr, NODE(production == A::LocalForWithUpdate ? 8 : 7));
        node->forLocation = LOC(1);
        node->firstSemicolonLocation = LOC(4);
        node->secondSemicolonLocation = LOC(6);
        SET(node);
        break;
    }
    // IterationStatement: T_FOR LeftParen TypeOrVar VariableDeclarationList T_SEMICOLON SingleExpressionOpt T_SEMICOLON ExpressionOpt T_RPAREN Block
    case A::LocalForParenthesised: {
        auto* node = make<LocalForStatement>(
            AS(DeclarationKind, 3), closed<VariableDeclarationList>(NODE(4)), NODE(6), NODE(8), NODE(10));
        node->forLocation = LOC(1);
        node->lparenLocation = LOC(2);
        node->firstSemicolonLocation = LOC(5);
        node->secondSemicolonLocation = LOC(7);
        node->rparenLocation = LOC(9);
        SET(node);
        break;
    }
    // IterationStatement: T_FOR LeftHandSideExpression T_IN SingleExpression Block
    case A::ForEach: {
        auto* node = make<ForEachStatement>(NODE(2), NODE(4), NODE(5));
        node->forLocation = LOC(1);
        node->inLocation = LOC(3);
        SET(node);
        break;
    }
    // IterationStatement: T_FOR LeftParen LeftHandSideExpression T_IN SingleExpression T_RPAREN Block
    case A::ForEachParenthesised: {
        auto* node = make<ForEachStatement>(NODE(3), NODE(5), NODE(7));
        node->forLocation = LOC(1);
        node->lparenLocation = LOC(2);
        node->inLocation = LOC(4);
        node->rparenLocation = LOC(6);
        SET(node);
        break;
    }
    // IterationStatement: T_FOR TypeOrVar DeclaredName T_IN SingleExpression Block
    case A::LocalForEach:
    // IterationStatement: T_FOR LeftParen TypeOrVar DeclaredName T_IN SingleExpression T_RPAREN Block
    case A::LocalForEachParenthesised: {
        const int p = production == A::LocalForEachParenthesised ? 1 : 0;
        auto* declaration = make<VariableDeclaration>(TXT(3 + p));
        declaration->identifierLocation = LOC(3 + p);
        declaration->operatorLocation = LOC(4 + p);
        auto* node = make<LocalForEachStatement>(AS(DeclarationKind, 2 + p), declaration, NODE(5 + p),
            NODE(production == A::LocalForEachParenthesised ? 8 : 6));
        node->forLocation = LOC(1);
        node->inLocation = LOC(4 + p);
        if (p) {
            node->lparenLocation = LOC(2);
            node->rparenLocation = LOC(7);
        }
        SET(node);
        break;
    }
    // FallthroughStatement: T_FALLTHROUGH T_SEMICOLON
    case A::Fallthrough: {
        auto* node = make<FallthroughStatement>();
        node->fallthroughLocation = LOC(1);
        node->semicolonLocation = LOC(2);
        SET(node);
        break;
    }
    // ContinueStatement: T_CONTINUE T_SEMICOLON
    case A::Continue:
    // ContinueStatement: T_CONTINUE Name T_SEMICOLON
    case A::ContinueLabel: {
        auto* node = make<ContinueStatement>(production == A::ContinueLabel ? TXT(2) : KStringRef());
        node->continueLocation = LOC(1);
        if (production == A::ContinueLabel)
            node->identifierLocation = LOC(2);
        node->semicolonLocation = LOC(production == A::ContinueLabel ? 3 : 2);
        SET(node);
        break;
    }
    // BreakStatement: T_BREAK T_SEMICOLON
    case A::Break:
    // BreakStatement: T_BREAK Name T_SEMICOLON
    case A::BreakLabel: {
        auto* node = make<BreakStatement>(production == A::BreakLabel ? TXT(2) : KStringRef());
        node->breakLocation = LOC(1);
        if (production == A::BreakLabel)
            node->identifierLocation = LOC(2);
        node->semicolonLocation = LOC(production == A::BreakLabel ? 3 : 2);
        SET(node);
        break;
    }
    // ReturnStatement: T_RETURN SingleExpressionOpt T_SEMICOLON
    case A::Return: {
        auto* node = make<ReturnStatement>(NODE(2));
        node->returnLocation = LOC(1);
        node->semicolonLocation = LOC(3);
        SET(node);
        break;
    }
    // SwitchStatement: T_SWITCH SingleExpression CaseBlock
    case A::Switch: {
        auto* node = make<SwitchStatement>(NODE(2), AS(CaseBlock, 3));
        node->switchLocation = LOC(1);
        SET(node);
        break;
    }
    // CaseBlock: T_LBRACE CaseClausesOpt T_RBRACE
    case A::CaseBlock: {
        auto* node = make<CaseBlock>(AS(CaseClauses, 2));
        node->lbraceLocation = LOC(1);
        node->rbraceLocation = LOC(3);
        SET(node);
        break;
    }
    // CaseBlock: T_LBRACE CaseClausesOpt DefaultClause CaseClausesOpt T_RBRACE
    case A::CaseBlockWithDefault: {
        auto* node = make<CaseBlock>(AS(CaseClauses, 2), AS(DefaultClause, 3), AS(CaseClauses, 4));
        node->lbraceLocation = LOC(1);
        node->rbraceLocation = LOC(5);
        SET(node);
        break;
    }
    // CaseClauses: CaseClause
    case A::CaseClausesFirst:
        SET(make<CaseClauses>(AS(CaseClause, 1)));
        break;
    // CaseClauses: CaseClauses CaseClause
    case A::CaseClausesNext:
        SET(appendTo(AS(CaseClauses, 1), make<CaseClauses>(AS(CaseClause, 2))));
        break;
    // CaseClausesOpt: %empty
    case A::CaseClausesOptEmpty:
        SET(nullptr);
        break;
    // CaseClausesOpt: CaseClauses
    case A::CaseClausesOpt:
        SET(closed<CaseClauses>(NODE(1)));
        break;
    // CaseClause: T_CASE Expression T_LBRACE StatementListOpt T_RBRACE
    case A::CaseClauseBraces:
    // CaseClause: T_CASE Expression T_COLON StatementListOpt
    case A::CaseClause: {
        auto* node = make<CaseClause>(NODE(2), AS(StatementList, 4));
        node->caseLocation = LOC(1);
        if (production == A::CaseClause)
            node->colonLocation = LOC(3);
        SET(node);
        break;
    }
    // DefaultClause: T_DEFAULT T_LBRACE StatementListOpt T_RBRACE
    case A::DefaultClauseBraces:
    // DefaultClause: T_DEFAULT T_COLON StatementListOpt
    case A::DefaultClause: {
        auto* node = make<DefaultClause>(AS(StatementList, 3));
        node->defaultLocation = LOC(1);
        if (production == A::DefaultClause)
            node->colonLocation = LOC(2);
        SET(node);
        break;
    }
    // DebuggerStatement: T_DEBUGGER T_SEMICOLON
    case A::Debugger: {
        auto* node = make<DebuggerStatement>();
        node->debuggerLocation = LOC(1);
        node->semicolonLocation = LOC(2);
        SET(node);
        break;
    }
    }
    return true;
}

} // namespace Silver
