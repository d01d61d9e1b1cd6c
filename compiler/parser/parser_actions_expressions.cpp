// The actions of the expression productions (primary expressions, literals,
// names and member chains, calls, operators): the Expression family of kivo.y.
// Each case label is one production, its rule written above it as in the
// grammar; productions that build alike share a body.

#include "compiler/parser/parser_actions.h"

namespace Silver {

using namespace AST;

bool Parser::reduceExpression(int number)
{
    using A = ExpressionAction;
    const A production = A(number);
    // A bracketed literal's brackets and, after a trailing comma, the comma.
    const auto bracketed = [this](auto* node, bool trailingComma) {
        node->lbracketLocation = LOC(1);
        if (trailingComma) {
            node->commaLocation = LOC(3);
            node->rbracketLocation = LOC(4);
        } else {
            node->rbracketLocation = LOC(3);
        }
        return node;
    };
    switch (production) {
    // Primary expressions and literals.
    // ThisExpression: T_THIS
    case A::This: {
        auto* node = make<ThisExpression>();
        node->thisLocation = LOC(1);
        SET(node);
        break;
    }
    // ParentExpression: T_PARENT
    case A::Parent: {
        auto* node = make<ParentExpression>();
        node->parentLocation = LOC(1);
        SET(node);
        break;
    }
    // PlaceholderExpression: T_PLACEHOLDER
    case A::Placeholder: {
        auto* node = make<PlaceholderExpression>();
        node->placeholderLocation = LOC(1);
        SET(node);
        break;
    }
    // PrimaryExpression: T_DOT PropertyIdentifier
    case A::ContextualIdentifier: {
        auto* node = make<ContextualIdentifierExpression>(TXT(2));
        node->dotLocation = LOC(1);
        node->identifierLocation = LOC(2);
        SET(node);
        break;
    }
    // PrimaryExpression: T_DOT CompletionMarker
    case A::ContextualCompletion: {
        auto* node = make<CompletionExpression>();
        node->contextDotLocation = LOC(1);
        node->completionLocation = LOC(2);
        SET(node);
        break;
    }
    // PrimaryExpression: T_NULL
    case A::NullLiteral: {
        auto* node = make<NullExpression>();
        node->nullLocation = LOC(1);
        SET(node);
        break;
    }
    // PrimaryExpression: T_TRUE
    case A::TrueLiteral: {
        auto* node = make<TrueLiteral>();
        node->literalLocation = LOC(1);
        SET(node);
        break;
    }
    // PrimaryExpression: T_FALSE
    case A::FalseLiteral: {
        auto* node = make<FalseLiteral>();
        node->literalLocation = LOC(1);
        SET(node);
        break;
    }
    // NumericLiteral: T_NUMBER
    case A::Number:
    // NumericLiteral: T_INTEGER
    case A::Integer: {
        auto* node = make<NumericLiteral>();
        node->value = NUM(1);
        node->isFloatingPoint = production == A::Number;
        node->literalLocation = LOC(1);
        SET(node);
        break;
    }
    // PrimaryExpression: T_COLOR
    case A::Color: {
        auto* node = make<ColorLiteral>(TXT(1));
        node->literalLocation = LOC(1);
        SET(node);
        break;
    }
    // PrimaryExpression: StringToken
    case A::String: {
        auto* node = make<StringLiteral>(TXT(1));
        node->literalLocation = LOC(1);
        SET(node);
        break;
    }
    // PrimaryExpression: T_DIVIDE
    case A::RegExp:
    // PrimaryExpression: T_DIVIDE_EQ
    case A::RegExpDivideEq: {
        Lexer* lexer = m_context->lexer();
        if (!lexer->scanRegExp(production == A::RegExp ? 0 : 1)) {
            error(SourceLocation(
                      lexer->tokenOffset(), lexer->tokenLength(), lexer->tokenStartLine(), lexer->tokenStartColumn()),
                lexer->errorMessage());
            return false;
        }
        LOC(1).length = lexer->tokenLength();
        m_tokenLocation = LOC(1);
        auto* node = make<RegExpLiteral>(m_context->newStringRef(lexer->tokenText()));
        node->flags = lexer->patternFlags();
        node->literalLocation = LOC(1);
        SET(node);
        break;
    }
    // PrimaryExpression: T_LBRACKET T_RBRACKET
    case A::ArrayLiteralEmpty: {
        auto* node = make<ArrayLiteral>();
        node->lbracketLocation = LOC(1);
        node->rbracketLocation = LOC(2);
        SET(node);
        break;
    }
    // PrimaryExpression: T_LBRACKET ElementList T_RBRACKET
    case A::ArrayLiteral:
    // PrimaryExpression: T_LBRACKET ElementList T_COMMA T_RBRACKET
    case A::ArrayLiteralTrailingComma:
        SET(bracketed(make<ArrayLiteral>(closed<ElementList>(NODE(2))), production == A::ArrayLiteralTrailingComma));
        break;
    // PrimaryExpression: T_LBRACKET DictionaryElementList T_RBRACKET
    case A::DictionaryLiteral:
    // PrimaryExpression: T_LBRACKET DictionaryElementList T_COMMA T_RBRACKET
    case A::DictionaryLiteralTrailingComma:
        SET(bracketed(make<DictionaryLiteral>(closed<DictionaryElementList>(NODE(2))),
            production == A::DictionaryLiteralTrailingComma));
        break;
    // PrimaryExpression: T_LBRACE PropertyNameAndValueListOpt T_RBRACE
    case A::ObjectLiteral:
    // PrimaryExpression: T_LBRACE PropertyNameAndValueList T_COMMA T_RBRACE
    case A::ObjectLiteralTrailingComma: {
        auto* node = make<ObjectLiteral>(closed<PropertyNameAndValueList>(NODE(2)));
        node->lbraceLocation = LOC(1);
        node->rbraceLocation = LOC(production == A::ObjectLiteral ? 3 : 4);
        SET(node);
        break;
    }
    // PrimaryExpression: LeftParen SingleExpression T_RPAREN
    case A::Nested: {
        auto* node = make<NestedExpression>(NODE(2));
        node->lparenLocation = LOC(1);
        node->rparenLocation = LOC(3);
        SET(node);
        break;
    }
    // PrimaryExpression: T_AT UiConditional
    case A::State: {
        auto* node = make<StateExpression>(closed<UiConditionalList>(NODE(2)));
        node->atLocation = LOC(1);
        SET(node);
        break;
    }
    // DictionaryElementList: AssignmentExpression T_COLON AssignmentExpression
    case A::DictionaryElementFirst: {
        auto* node = make<DictionaryElementList>(NODE(1), NODE(3));
        node->colonLocation = LOC(2);
        SET(node);
        break;
    }
    // DictionaryElementList: DictionaryElementList T_COMMA AssignmentExpression T_COLON AssignmentExpression
    case A::DictionaryElementNext: {
        auto* node = appendTo(AS(DictionaryElementList, 1), make<DictionaryElementList>(NODE(3), NODE(5)));
        node->commaLocation = LOC(2);
        node->colonLocation = LOC(4);
        SET(node);
        break;
    }
    // ElementList: AssignmentExpression
    case A::ElementFirst:
        SET(make<ElementList>(NODE(1)));
        break;
    // ElementList: ElementList T_COMMA AssignmentExpression
    case A::ElementNext: {
        auto* node = appendTo(AS(ElementList, 1), make<ElementList>(NODE(3)));
        node->commaLocation = LOC(2);
        SET(node);
        break;
    }
    // PropertyNameAndValueList: PropertyName T_COLON AssignmentExpression
    case A::PropertyAssignmentFirst: {
        auto* node = make<PropertyNameAndValueList>(AS(PropertyName, 1), NODE(3));
        node->colonLocation = LOC(2);
        SET(node);
        break;
    }
    // PropertyNameAndValueList: PropertyNameAndValueList T_COMMA PropertyName T_COLON AssignmentExpression
    case A::PropertyAssignmentNext: {
        auto* node =
            appendTo(AS(PropertyNameAndValueList, 1), make<PropertyNameAndValueList>(AS(PropertyName, 3), NODE(5)));
        node->commaLocation = LOC(2);
        node->colonLocation = LOC(4);
        SET(node);
        break;
    }
    // PropertyName: ReservedIdentifier
    case A::PropertyNameReserved:
    // PropertyName: AnyIdentifier
    case A::PropertyNameIdentifier: {
        auto* node = make<IdentifierPropertyName>(TXT(1));
        node->propertyNameLocation = LOC(1);
        SET(node);
        break;
    }
    // PropertyName: T_STRING_LITERAL
    case A::PropertyNameString: {
        auto* node = make<StringLiteralPropertyName>(TXT(1));
        node->propertyNameLocation = LOC(1);
        SET(node);
        break;
    }
    // PropertyName: T_INTEGER
    case A::PropertyNameInteger:
    // PropertyName: T_NUMBER
    case A::PropertyNameNumber: {
        auto* node = make<NumericLiteralPropertyName>();
        node->id = NUM(1);
        node->propertyNameLocation = LOC(1);
        SET(node);
        break;
    }

    // Names and member chains.
    // NameChain: Name
    case A::NameChainName: {
        auto* node = make<IdentifierExpression>(TXT(1));
        node->identifierLocation = LOC(1);
        SET(node);
        break;
    }
    // NameChain: BuiltinTypeName T_DOT PropertyIdentifier
    case A::NameChainBuiltinField: {
        auto* base = make<IdentifierExpression>(TXT(1));
        base->identifierLocation = LOC(1);
        auto* node = make<FieldMemberExpression>(base, TXT(3));
        node->flags = 1;
        node->dotLocation = LOC(2);
        node->identifierLocation = LOC(3);
        SET(node);
        break;
    }
    // NameChain: NameChain T_DOT PropertyIdentifier
    case A::NameChainField:
    // CompletionChain: CompletionChain T_DOT PropertyIdentifier
    case A::CompletionChainField:
    // MemberExpression: MemberExpression T_DOT LowerIdentifier
    case A::MemberLowerField:
    // CallExpression: CallExpression T_DOT PropertyIdentifier
    case A::CallField: {
        auto* node = make<FieldMemberExpression>(NODE(1), TXT(3));
        node->flags = production == A::NameChainField ? 1 : production == A::CompletionChainField ? 3 : 0;
        node->dotLocation = LOC(2);
        node->identifierLocation = LOC(3);
        SET(node);
        break;
    }
    // CompletionChain: CompletionMarker
    case A::CompletionChainMarker: {
        auto* node = make<CompletionExpression>();
        node->flags = 6;
        node->completionLocation = LOC(1);
        SET(node);
        break;
    }
    // CompletionChain: NameChain T_DOT CompletionMarker
    case A::CompletionChainAfterName:
    // CallExpression: CallExpression T_DOT CompletionMarker
    case A::CallCompletion:
    // MemberExpression: MemberExpression T_DOT CompletionMarker
    case A::MemberCompletion:
    // CompletionChain: BuiltinTypeName T_DOT CompletionMarker
    case A::CompletionChainAfterBuiltin: {
        Node* base = NODE(1);
        if (production == A::CompletionChainAfterBuiltin) {
            auto* identifier = make<IdentifierExpression>(TXT(1));
            identifier->identifierLocation = LOC(1);
            base = identifier;
        }
        auto* node = make<CompletionExpression>(base);
        node->flags =
            (production == A::CompletionChainAfterName || production == A::CompletionChainAfterBuiltin) ? 6 : 0;
        node->dotLocation = LOC(2);
        node->completionLocation = LOC(3);
        SET(node);
        break;
    }
    // MemberExpression: MemberExpression T_LBRACKET SingleExpression T_RBRACKET
    case A::MemberIndex:
    // MemberExpression: QualifiedName T_LBRACKET SingleExpression T_RBRACKET
    case A::QualifiedNameIndex:
    // CallExpression: CallExpression T_LBRACKET SingleExpression T_RBRACKET
    case A::CallIndex: {
        auto* node = make<ArrayMemberExpression>(NODE(1), NODE(3));
        node->lbracketLocation = LOC(2);
        node->rbracketLocation = LOC(4);
        SET(node);
        break;
    }
    // MemberExpression: MemberExpression T_DOT UpperIdentifier
    case A::MemberUpperField: {
        Node* base = NODE(1);
        if (base && base->kind == Node::Kind_ColorLiteral) {
            auto* colour = static_cast<ColorLiteral*>(base);
            KString text = colour->value.toString();
            text.append(KChar('.'));
            text.append(TXT(3));
            auto* node = make<ColorLiteral>(m_context->newStringRef(text));
            const SourceLocation start = colour->literalLocation;
            const SourceLocation name = LOC(3);
            node->literalLocation = SourceLocation(
                start.offset, name.offset + name.length - start.offset, start.startLine, start.startColumn);
            SET(node);
        } else {
            auto* node = make<FieldMemberExpression>(base, TXT(3));
            node->dotLocation = LOC(2);
            node->identifierLocation = LOC(3);
            SET(node);
        }
        break;
    }
    // MemberExpression: T_NEW StateMemberExpression T_LPAREN ArgumentListOpt T_RPAREN
    case A::NewWithArguments: {
        auto* node = make<NewMemberExpression>(NODE(2), AS(ArgumentList, 4));
        node->newLocation = LOC(1);
        node->lparenLocation = LOC(3);
        node->rparenLocation = LOC(5);
        SET(node);
        break;
    }
    // StateMemberExpression: MemberExpression T_AT UiConditional
    case A::StateMemberMemberInState:
    // StateMemberExpression: QualifiedName T_AT UiConditional
    case A::StateMemberQualifiedNameInState: {
        auto* node = make<StateMemberExpression>(NODE(1), closed<UiConditionalList>(NODE(3)));
        node->atLocation = LOC(2);
        SET(node);
        break;
    }
    // NewExpression: T_NEW UiObjectDefinition
    case A::NewObject:
        SET(makeNewObjectExpression(AS(UiObjectDefinition, 2), LOC(1)));
        break;
    // NewExpression: T_NEW NewExpression
    case A::NewWithoutArguments: {
        auto* node = make<NewMemberExpression>(NODE(2));
        node->newLocation = LOC(1);
        SET(node);
        break;
    }
    // CallExpression: StateMemberExpression T_LPAREN ArgumentListOpt T_RPAREN
    case A::Call:
    // CallExpression: CallExpression T_LPAREN ArgumentListOpt T_RPAREN
    case A::CallResult: {
        auto* node = make<CallExpression>(NODE(1), AS(ArgumentList, 3));
        node->lparenLocation = LOC(2);
        node->rparenLocation = LOC(4);
        SET(node);
        break;
    }
    // IdentifierListOpt: %empty
    case A::IdentifierListOptEmpty:
    // ArgumentListOpt: %empty
    case A::ArgumentListOptEmpty:
        SET(nullptr);
        break;
    // IdentifierListOpt: IdentifierList
    case A::IdentifierListOpt:
        SET(closed<IdentifierList>(NODE(1)));
        break;
    // IdentifierList: Name
    case A::IdentifierListFirst: {
        auto* node = make<IdentifierList>(TXT(1));
        node->identifierLocation = LOC(1);
        SET(node);
        break;
    }
    // IdentifierList: IdentifierList T_COMMA Name
    case A::IdentifierListNext: {
        auto* node = appendTo(AS(IdentifierList, 1), make<IdentifierList>(TXT(3)));
        node->commaLocation = LOC(2);
        node->identifierLocation = LOC(3);
        SET(node);
        break;
    }
    // ArgumentListOpt: ArgumentList
    case A::ArgumentListOpt:
        SET(closed<ArgumentList>(NODE(1)));
        break;
    // ArgumentList: Name T_COLON AssignmentExpression
    case A::ArgumentNamedFirst: {
        auto* node = make<ArgumentList>(TXT(1), NODE(3));
        node->nameLocation = LOC(1);
        node->colonLocation = LOC(2);
        SET(node);
        break;
    }
    // ArgumentList: AssignmentExpression
    case A::ArgumentFirst:
        SET(make<ArgumentList>(KStringRef(), NODE(1)));
        break;
    // ArgumentList: ArgumentList T_COMMA AssignmentExpression
    case A::ArgumentNext: {
        auto* node = appendTo(AS(ArgumentList, 1), make<ArgumentList>(KStringRef(), NODE(3)));
        node->commaLocation = LOC(2);
        SET(node);
        break;
    }
    // ArgumentList: ArgumentList T_COMMA Name T_COLON AssignmentExpression
    case A::ArgumentNamedNext: {
        auto* node = appendTo(AS(ArgumentList, 1), make<ArgumentList>(TXT(3), NODE(5)));
        node->commaLocation = LOC(2);
        node->nameLocation = LOC(3);
        node->colonLocation = LOC(4);
        SET(node);
        break;
    }

    // Operators.
    // PostfixExpression: LeftHandSideExpression T_PLUS_PLUS
    case A::PostIncrement: {
        auto* node = make<PostIncrementExpression>(NODE(1));
        node->operatorLocation = LOC(2);
        SET(node);
        break;
    }
    // PostfixExpression: LeftHandSideExpression T_MINUS_MINUS
    case A::PostDecrement: {
        auto* node = make<PostDecrementExpression>(NODE(1));
        node->operatorLocation = LOC(2);
        SET(node);
        break;
    }
    // The operator macros expand to whole cases; kept out of the formatter,
    // which cannot see that and would indent their uses as continuations.
    // clang-format off
#define PREFIX(name, Class)                          \
    case A::name: {                                  \
        auto* node = make<Class>(NODE(2));           \
        node->operatorLocation = LOC(1);             \
        SET(node);                                   \
        break;                                       \
    }
    // UnaryExpression: T_AWAIT UnaryExpression
    PREFIX(Await, AwaitExpression)
    // UnaryExpression: T_VOID UnaryExpression
    PREFIX(Void, VoidExpression)
    // UnaryExpression: T_PLUS_PLUS UnaryExpression
    PREFIX(PreIncrement, PreIncrementExpression)
    // UnaryExpression: T_MINUS_MINUS UnaryExpression
    PREFIX(PreDecrement, PreDecrementExpression)
    // UnaryExpression: T_TILDE UnaryExpression
    PREFIX(Tilde, TildeExpression)
    // UnaryExpression: T_NOT UnaryExpression
    PREFIX(Not, NotExpression)
#undef PREFIX
    // UnaryExpression: T_PLUS UnaryExpression
    case A::UnaryPlus:
    // UnaryExpression: T_MINUS UnaryExpression
    case A::UnaryMinus: {
        Node* operand = NODE(2);
        if (operand && operand->kind == Node::Kind_NumericLiteral &&
            foldSign(SYM(1), static_cast<NumericLiteral*>(operand), true)) {
            if (production == A::UnaryMinus)
                static_cast<NumericLiteral*>(operand)->value = -static_cast<NumericLiteral*>(operand)->value;
            SET(operand);
            break;
        }
        if (production == A::UnaryPlus) {
            auto* node = make<UnaryPlusExpression>(operand);
            node->operatorLocation = LOC(1);
            SET(node);
        } else {
            auto* node = make<UnaryMinusExpression>(operand);
            node->operatorLocation = LOC(1);
            SET(node);
        }
        break;
    }
#define BINARY(name, code)                                       \
    case A::name: {                                              \
        auto* node = make<BinaryExpression>(NODE(1), NODE(3));   \
        node->op = code;                                         \
        node->operatorLocation = LOC(2);                         \
        SET(node);                                               \
        break;                                                   \
    }
    // PowerExpression: ShiftExpression T_XOR PowerExpression
    BINARY(Power, 27)
    // MultiplicativeExpression: MultiplicativeExpression T_STAR PowerExpression
    BINARY(Multiply, 22)
    // MultiplicativeExpression: MultiplicativeExpression T_DIVIDE PowerExpression
    BINARY(Divide, 10)
    // MultiplicativeExpression: MultiplicativeExpression T_REMAINDER PowerExpression
    BINARY(Remainder, 20)
    // AdditiveExpression: AdditiveExpression T_PLUS MultiplicativeExpression
    BINARY(Add, 0)
    // AdditiveExpression: AdditiveExpression T_MINUS MultiplicativeExpression
    BINARY(Subtract, 33)
    // RangeExpression: RangeExpression T_DOT_DOT_LT AdditiveExpression
    BINARY(RangeHalfOpen, 30)
    // RangeExpression: RangeExpression T_ELLIPSIS AdditiveExpression
    BINARY(RangeClosed, 29)
    // ShiftExpression: ShiftExpression T_LT_LT UnaryExpression
    BINARY(ShiftLeft, 17)
    // ShiftExpression: ShiftExpression T_GT_GT UnaryExpression
    BINARY(ShiftRight, 31)
    // CastExpression: CastExpression T_CAST RangeExpression
    BINARY(Cast, 8)
    // RelationalExpression: RelationalExpression T_LT CastExpression
    BINARY(Less, 19)
    // RelationalExpression: RelationalExpression T_GT CastExpression
    BINARY(Greater, 14)
    // RelationalExpression: RelationalExpression T_LE CastExpression
    BINARY(LessEqual, 16)
    // RelationalExpression: RelationalExpression T_GE CastExpression
    BINARY(GreaterEqual, 13)
    // EqualityExpression: EqualityExpression T_EQ_EQ RelationalExpression
    BINARY(Equal, 12)
    // EqualityExpression: EqualityExpression T_NOT_EQ RelationalExpression
    BINARY(NotEqual, 24)
    // BitwiseAndExpression: BitwiseAndExpression T_AND EqualityExpression
    BINARY(BitwiseAnd, 4)
    // BitwiseAndExpression: BitwiseAndExpression T_AND_XOR EqualityExpression
    BINARY(BitwiseAndXor, 7)
    // BitwiseXorExpression: BitwiseXorExpression T_OR_XOR BitwiseAndExpression
    BINARY(BitwiseOrXor, 6)
    // BitwiseOrExpression: BitwiseOrExpression T_OR BitwiseXorExpression
    BINARY(BitwiseOr, 5)
    // LogicalAndExpression: LogicalAndExpression T_AND_AND BitwiseOrExpression
    BINARY(LogicalAnd, 1)
    // LogicalOrExpression: LogicalOrExpression T_OR_OR LogicalAndExpression
    BINARY(LogicalOr, 25)
    // AssignmentExpression: LeftHandSideExpression AssignmentOperator AssignmentExpression
    BINARY(Assignment, CODE(2))
#undef BINARY
    // clang-format on
    // CastExpression: CastExpression T_COMPLETION
    case A::CastCompletion: {
        auto* node = make<CompletionExpression>(NODE(1));
        node->flags = 1;
        node->completionLocation = LOC(2);
        SET(node);
        break;
    }
    // ConditionalExpression: LogicalOrExpression T_QUESTION AssignmentExpression T_COLON AssignmentExpression
    case A::Conditional: {
        auto* node = make<ConditionalExpression>(NODE(1), NODE(3), NODE(5));
        node->questionLocation = LOC(2);
        node->colonLocation = LOC(4);
        SET(node);
        break;
    }
    // AssignmentOperator: T_EQ
    case A::AssignEq:
        SETCODE(3);
        break;
    // AssignmentOperator: T_STAR_EQ
    case A::AssignStar:
        SETCODE(23);
        break;
    // AssignmentOperator: T_DIVIDE_EQ
    case A::AssignDivide:
        SETCODE(11);
        break;
    // AssignmentOperator: T_REMAINDER_EQ
    case A::AssignRemainder:
        SETCODE(21);
        break;
    // AssignmentOperator: T_XOR_EQ
    case A::AssignXor:
        SETCODE(28);
        break;
    // AssignmentOperator: T_PLUS_EQ
    case A::AssignPlus:
        SETCODE(15);
        break;
    // AssignmentOperator: T_MINUS_EQ
    case A::AssignMinus:
        SETCODE(9);
        break;
    // AssignmentOperator: T_LT_LT_EQ
    case A::AssignShiftLeft:
        SETCODE(18);
        break;
    // AssignmentOperator: T_GT_GT_EQ
    case A::AssignShiftRight:
        SETCODE(32);
        break;
    // AssignmentOperator: T_AND_EQ
    case A::AssignAnd:
        SETCODE(2);
        break;
    // AssignmentOperator: T_AND_XOR_EQ
    case A::AssignAndXor:
        SETCODE(35);
        break;
    // AssignmentOperator: T_OR_XOR_EQ
    case A::AssignOrXor:
        SETCODE(34);
        break;
    // AssignmentOperator: T_OR_EQ
    case A::AssignOr:
        SETCODE(26);
        break;
    // Expression: Expression T_COMMA SingleExpression
    case A::ExpressionComma: {
        auto* node = make<Expression>(NODE(1), NODE(3));
        node->commaLocation = LOC(2);
        SET(node);
        break;
    }
    }
    return true;
}

} // namespace Silver
