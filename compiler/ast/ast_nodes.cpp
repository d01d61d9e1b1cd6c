#include "compiler/ast/ast.h"

#include "compiler/ast/visitor.h"

namespace Silver::AST {

void Node::accept(Visitor* visitor)
{
    if (visitor->enterNode(this))
        dispatch(visitor);
    visitor->leaveNode(this);
}

namespace {

// Children that the parser always sets are still read defensively: a tree
// built by other code may lack them.
SourceLocation firstOf(const Node* node)
{
    return node ? node->firstLocation() : SourceLocation();
}

SourceLocation lastOf(const Node* node)
{
    return node ? node->lastLocation() : SourceLocation();
}

} // namespace

SourceLocation lastLocationWithoutSemicolonOf(const Node* node)
{
    if (!node)
        return SourceLocation();
    if (const Statement* statement = const_cast<Node*>(node)->asStatement())
        return statement->lastLocationWithoutSemicolon();
    return node->lastLocation();
}

void UiMemberBinding::shiftOwn(const SourceEdit& edit)
{
    colonLocation.shift(edit);
    if (qualifiedId)
        qualifiedId->shiftLocations(edit);
    if (conditions)
        conditions->shiftLocations(edit);
}

SourceLocation FunctionSignature::firstLocation() const
{
    return asyncLocation.length != 0 ? asyncLocation : functionLocation;
}

SourceLocation FunctionSignature::lastLocation() const
{
    return returnType ? returnType->lastLocation() : rparenLocation;
}

void FunctionSignature::shift(const SourceEdit& edit)
{
    asyncLocation.shift(edit);
    functionLocation.shift(edit);
    identifierLocation.shift(edit);
    lparenLocation.shift(edit);
    rparenLocation.shift(edit);
    if (returnType)
        returnType->shiftLocations(edit);
    if (formals)
        formals->shiftLocations(edit);
}

void ThisExpression::shiftOwn(const SourceEdit& edit)
{
    thisLocation.shift(edit);
}

void ThisExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ThisExpression::firstLocation() const
{
    return thisLocation;
}

SourceLocation ThisExpression::lastLocation() const
{
    return thisLocation;
}

void ThisExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ThisExpression::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void ParentExpression::shiftOwn(const SourceEdit& edit)
{
    parentLocation.shift(edit);
}

void ParentExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ParentExpression::firstLocation() const
{
    return parentLocation;
}

SourceLocation ParentExpression::lastLocation() const
{
    return parentLocation;
}

void ParentExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ParentExpression::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void PlaceholderExpression::shiftOwn(const SourceEdit& edit)
{
    placeholderLocation.shift(edit);
}

void PlaceholderExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation PlaceholderExpression::firstLocation() const
{
    return placeholderLocation;
}

SourceLocation PlaceholderExpression::lastLocation() const
{
    return placeholderLocation;
}

void PlaceholderExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void PlaceholderExpression::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void IdentifierExpression::shiftOwn(const SourceEdit& edit)
{
    identifierLocation.shift(edit);
}

void IdentifierExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation IdentifierExpression::firstLocation() const
{
    return identifierLocation;
}

SourceLocation IdentifierExpression::lastLocation() const
{
    return identifierLocation;
}

void IdentifierExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void IdentifierExpression::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void ContextualIdentifierExpression::shiftOwn(const SourceEdit& edit)
{
    dotLocation.shift(edit);
    identifierLocation.shift(edit);
}

void ContextualIdentifierExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ContextualIdentifierExpression::firstLocation() const
{
    return dotLocation;
}

SourceLocation ContextualIdentifierExpression::lastLocation() const
{
    return identifierLocation;
}

void ContextualIdentifierExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ContextualIdentifierExpression::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void NullExpression::shiftOwn(const SourceEdit& edit)
{
    nullLocation.shift(edit);
}

void NullExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation NullExpression::firstLocation() const
{
    return nullLocation;
}

SourceLocation NullExpression::lastLocation() const
{
    return nullLocation;
}

void NullExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void NullExpression::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void BooleanLiteral::shiftOwn(const SourceEdit& edit)
{
    literalLocation.shift(edit);
}

void BooleanLiteral::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation BooleanLiteral::firstLocation() const
{
    return literalLocation;
}

SourceLocation BooleanLiteral::lastLocation() const
{
    return literalLocation;
}

void TrueLiteral::shiftOwn(const SourceEdit& edit)
{
    BooleanLiteral::shiftOwn(edit);
}

void TrueLiteral::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

void FalseLiteral::shiftOwn(const SourceEdit& edit)
{
    BooleanLiteral::shiftOwn(edit);
}

void FalseLiteral::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

void NumericLiteral::shiftOwn(const SourceEdit& edit)
{
    literalLocation.shift(edit);
}

void NumericLiteral::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation NumericLiteral::firstLocation() const
{
    return literalLocation;
}

SourceLocation NumericLiteral::lastLocation() const
{
    return literalLocation;
}

void NumericLiteral::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void NumericLiteral::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void ColorLiteral::shiftOwn(const SourceEdit& edit)
{
    literalLocation.shift(edit);
}

void ColorLiteral::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ColorLiteral::firstLocation() const
{
    return literalLocation;
}

SourceLocation ColorLiteral::lastLocation() const
{
    return literalLocation;
}

void ColorLiteral::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ColorLiteral::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void ErrorLiteral::shiftOwn(const SourceEdit& edit)
{
    literalLocation.shift(edit);
}

void ErrorLiteral::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ErrorLiteral::firstLocation() const
{
    return literalLocation;
}

SourceLocation ErrorLiteral::lastLocation() const
{
    return literalLocation;
}

void ErrorLiteral::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ErrorLiteral::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void StringLiteral::shiftOwn(const SourceEdit& edit)
{
    literalLocation.shift(edit);
}

void StringLiteral::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation StringLiteral::firstLocation() const
{
    return literalLocation;
}

SourceLocation StringLiteral::lastLocation() const
{
    return literalLocation;
}

void StringLiteral::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void StringLiteral::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void RegExpLiteral::shiftOwn(const SourceEdit& edit)
{
    literalLocation.shift(edit);
}

void RegExpLiteral::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation RegExpLiteral::firstLocation() const
{
    return literalLocation;
}

SourceLocation RegExpLiteral::lastLocation() const
{
    return literalLocation;
}

void RegExpLiteral::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void RegExpLiteral::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void ArrayLiteral::shiftOwn(const SourceEdit& edit)
{
    lbracketLocation.shift(edit);
    commaLocation.shift(edit);
    rbracketLocation.shift(edit);
    if (elements)
        elements->shiftLocations(edit);
}

void ArrayLiteral::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ArrayLiteral::firstLocation() const
{
    return lbracketLocation;
}

SourceLocation ArrayLiteral::lastLocation() const
{
    return rbracketLocation;
}

void ArrayLiteral::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ArrayLiteral::visitChildren(Visitor* visitor)
{
    acceptIfPresent(elements, visitor);
}

void DictionaryLiteral::shiftOwn(const SourceEdit& edit)
{
    lbracketLocation.shift(edit);
    commaLocation.shift(edit);
    rbracketLocation.shift(edit);
    if (elements)
        elements->shiftLocations(edit);
}

void DictionaryLiteral::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation DictionaryLiteral::firstLocation() const
{
    return lbracketLocation;
}

SourceLocation DictionaryLiteral::lastLocation() const
{
    return rbracketLocation;
}

void DictionaryLiteral::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void DictionaryLiteral::visitChildren(Visitor* visitor)
{
    acceptIfPresent(elements, visitor);
}

void ObjectLiteral::shiftOwn(const SourceEdit& edit)
{
    lbraceLocation.shift(edit);
    rbraceLocation.shift(edit);
    if (properties)
        properties->shiftLocations(edit);
}

void ObjectLiteral::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ObjectLiteral::firstLocation() const
{
    return lbraceLocation;
}

SourceLocation ObjectLiteral::lastLocation() const
{
    return rbraceLocation;
}

void ObjectLiteral::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ObjectLiteral::visitChildren(Visitor* visitor)
{
    acceptIfPresent(properties, visitor);
}

void NestedExpression::shiftOwn(const SourceEdit& edit)
{
    lparenLocation.shift(edit);
    rparenLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void NestedExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation NestedExpression::firstLocation() const
{
    return lparenLocation;
}

SourceLocation NestedExpression::lastLocation() const
{
    return rparenLocation;
}

void NestedExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void NestedExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void ArrayMemberExpression::shiftOwn(const SourceEdit& edit)
{
    lbracketLocation.shift(edit);
    rbracketLocation.shift(edit);
    if (base)
        base->shiftLocations(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void ArrayMemberExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ArrayMemberExpression::firstLocation() const
{
    return firstOf(base);
}

SourceLocation ArrayMemberExpression::lastLocation() const
{
    return rbracketLocation;
}

void ArrayMemberExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ArrayMemberExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(base, visitor);
    acceptIfPresent(expression, visitor);
}

void FieldMemberExpression::shiftOwn(const SourceEdit& edit)
{
    dotLocation.shift(edit);
    identifierLocation.shift(edit);
    if (base)
        base->shiftLocations(edit);
}

void FieldMemberExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation FieldMemberExpression::firstLocation() const
{
    return firstOf(base);
}

SourceLocation FieldMemberExpression::lastLocation() const
{
    return identifierLocation;
}

void FieldMemberExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void FieldMemberExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(base, visitor);
}

void CompletionExpression::shiftOwn(const SourceEdit& edit)
{
    contextDotLocation.shift(edit);
    dotLocation.shift(edit);
    completionLocation.shift(edit);
    if (base)
        base->shiftLocations(edit);
}

void CompletionExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation CompletionExpression::firstLocation() const
{
    return base ? firstOf(base) : completionLocation;
}

SourceLocation CompletionExpression::lastLocation() const
{
    return completionLocation;
}

void CompletionExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void CompletionExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(base, visitor);
}

void UserExpression::shiftOwn(const SourceEdit& edit)
{
    userLocation.shift(edit);
}

void UserExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UserExpression::firstLocation() const
{
    return userLocation;
}

SourceLocation UserExpression::lastLocation() const
{
    return userLocation;
}

void UserExpression::dispatch(Visitor* visitor)
{
    visitor->visit(this);
    visitor->endVisit(this);
}

void UserExpression::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void NewMemberExpression::shiftOwn(const SourceEdit& edit)
{
    newLocation.shift(edit);
    lparenLocation.shift(edit);
    rparenLocation.shift(edit);
    if (base)
        base->shiftLocations(edit);
    if (arguments)
        arguments->shiftLocations(edit);
}

void NewMemberExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation NewMemberExpression::firstLocation() const
{
    return newLocation;
}

SourceLocation NewMemberExpression::lastLocation() const
{
    return rparenLocation.length != 0 ? rparenLocation : lastOf(base);
}

void NewMemberExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void NewMemberExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(base, visitor);
    acceptIfPresent(arguments, visitor);
}

void NewObjectExpression::shiftOwn(const SourceEdit& edit)
{
    newLocation.shift(edit);
    if (object)
        object->shiftLocations(edit);
}

void NewObjectExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation NewObjectExpression::firstLocation() const
{
    return newLocation;
}

SourceLocation NewObjectExpression::lastLocation() const
{
    return object ? lastOf(object) : newLocation;
}

void NewObjectExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void NewObjectExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(object, visitor);
}

void CallExpression::shiftOwn(const SourceEdit& edit)
{
    lparenLocation.shift(edit);
    rparenLocation.shift(edit);
    if (base)
        base->shiftLocations(edit);
    if (arguments)
        arguments->shiftLocations(edit);
}

void CallExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation CallExpression::firstLocation() const
{
    return firstOf(base);
}

SourceLocation CallExpression::lastLocation() const
{
    return rparenLocation;
}

void CallExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void CallExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(base, visitor);
    acceptIfPresent(arguments, visitor);
}

void PostIncrementExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (base)
        base->shiftLocations(edit);
}

void PostIncrementExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation PostIncrementExpression::firstLocation() const
{
    return firstOf(base);
}

SourceLocation PostIncrementExpression::lastLocation() const
{
    return operatorLocation;
}

void PostIncrementExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void PostIncrementExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(base, visitor);
}

void PostDecrementExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (base)
        base->shiftLocations(edit);
}

void PostDecrementExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation PostDecrementExpression::firstLocation() const
{
    return firstOf(base);
}

SourceLocation PostDecrementExpression::lastLocation() const
{
    return operatorLocation;
}

void PostDecrementExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void PostDecrementExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(base, visitor);
}

void AwaitExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void AwaitExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation AwaitExpression::firstLocation() const
{
    return operatorLocation;
}

SourceLocation AwaitExpression::lastLocation() const
{
    return lastOf(expression);
}

void AwaitExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void AwaitExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void DeleteExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void DeleteExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation DeleteExpression::firstLocation() const
{
    return operatorLocation;
}

SourceLocation DeleteExpression::lastLocation() const
{
    return lastOf(expression);
}

void DeleteExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void DeleteExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void VoidExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void VoidExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation VoidExpression::firstLocation() const
{
    return operatorLocation;
}

SourceLocation VoidExpression::lastLocation() const
{
    return lastOf(expression);
}

void VoidExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void VoidExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void TypeOfExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void TypeOfExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation TypeOfExpression::firstLocation() const
{
    return operatorLocation;
}

SourceLocation TypeOfExpression::lastLocation() const
{
    return lastOf(expression);
}

void TypeOfExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void TypeOfExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void PreIncrementExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void PreIncrementExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation PreIncrementExpression::firstLocation() const
{
    return operatorLocation;
}

SourceLocation PreIncrementExpression::lastLocation() const
{
    return lastOf(expression);
}

void PreIncrementExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void PreIncrementExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void PreDecrementExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void PreDecrementExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation PreDecrementExpression::firstLocation() const
{
    return operatorLocation;
}

SourceLocation PreDecrementExpression::lastLocation() const
{
    return lastOf(expression);
}

void PreDecrementExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void PreDecrementExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void UnaryPlusExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void UnaryPlusExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UnaryPlusExpression::firstLocation() const
{
    return operatorLocation;
}

SourceLocation UnaryPlusExpression::lastLocation() const
{
    return lastOf(expression);
}

void UnaryPlusExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UnaryPlusExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void UnaryMinusExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void UnaryMinusExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UnaryMinusExpression::firstLocation() const
{
    return operatorLocation;
}

SourceLocation UnaryMinusExpression::lastLocation() const
{
    return lastOf(expression);
}

void UnaryMinusExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UnaryMinusExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void TildeExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void TildeExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation TildeExpression::firstLocation() const
{
    return operatorLocation;
}

SourceLocation TildeExpression::lastLocation() const
{
    return lastOf(expression);
}

void TildeExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void TildeExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void NotExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void NotExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation NotExpression::firstLocation() const
{
    return operatorLocation;
}

SourceLocation NotExpression::lastLocation() const
{
    return lastOf(expression);
}

void NotExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void NotExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void BinaryExpression::shiftOwn(const SourceEdit& edit)
{
    operatorLocation.shift(edit);
    if (left)
        left->shiftLocations(edit);
    if (right)
        right->shiftLocations(edit);
}

void BinaryExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation BinaryExpression::firstLocation() const
{
    return firstOf(left);
}

SourceLocation BinaryExpression::lastLocation() const
{
    return lastOf(right);
}

void BinaryExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void BinaryExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(left, visitor);
    acceptIfPresent(right, visitor);
}

void ConditionalExpression::shiftOwn(const SourceEdit& edit)
{
    questionLocation.shift(edit);
    colonLocation.shift(edit);
    if (condition)
        condition->shiftLocations(edit);
    if (trueExpression)
        trueExpression->shiftLocations(edit);
    if (falseExpression)
        falseExpression->shiftLocations(edit);
}

void ConditionalExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ConditionalExpression::firstLocation() const
{
    return firstOf(condition);
}

SourceLocation ConditionalExpression::lastLocation() const
{
    return lastOf(falseExpression);
}

void ConditionalExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ConditionalExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(condition, visitor);
    acceptIfPresent(trueExpression, visitor);
    acceptIfPresent(falseExpression, visitor);
}

void StateExpression::shiftOwn(const SourceEdit& edit)
{
    atLocation.shift(edit);
    if (state)
        state->shiftLocations(edit);
}

void StateExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation StateExpression::firstLocation() const
{
    return atLocation;
}

SourceLocation StateExpression::lastLocation() const
{
    return lastOf(state);
}

void StateExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void StateExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(state, visitor);
}

void StateMemberExpression::shiftOwn(const SourceEdit& edit)
{
    atLocation.shift(edit);
    if (base)
        base->shiftLocations(edit);
    if (state)
        state->shiftLocations(edit);
}

void StateMemberExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation StateMemberExpression::firstLocation() const
{
    return firstOf(base);
}

SourceLocation StateMemberExpression::lastLocation() const
{
    return lastOf(state);
}

void StateMemberExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void StateMemberExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(base, visitor);
    acceptIfPresent(state, visitor);
}

void Expression::shiftOwn(const SourceEdit& edit)
{
    commaLocation.shift(edit);
    if (left)
        left->shiftLocations(edit);
    if (right)
        right->shiftLocations(edit);
}

void Expression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation Expression::firstLocation() const
{
    return firstOf(left);
}

SourceLocation Expression::lastLocation() const
{
    return lastOf(right);
}

void Expression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void Expression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(left, visitor);
    acceptIfPresent(right, visitor);
}

void PropertyName::shiftOwn(const SourceEdit& edit)
{
    propertyNameLocation.shift(edit);
}

SourceLocation PropertyName::firstLocation() const
{
    return propertyNameLocation;
}

SourceLocation PropertyName::lastLocation() const
{
    return propertyNameLocation;
}

void IdentifierPropertyName::shiftOwn(const SourceEdit& edit)
{
    PropertyName::shiftOwn(edit);
}

void IdentifierPropertyName::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

void IdentifierPropertyName::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void IdentifierPropertyName::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void StringLiteralPropertyName::shiftOwn(const SourceEdit& edit)
{
    PropertyName::shiftOwn(edit);
}

void StringLiteralPropertyName::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

void StringLiteralPropertyName::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void StringLiteralPropertyName::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void NumericLiteralPropertyName::shiftOwn(const SourceEdit& edit)
{
    PropertyName::shiftOwn(edit);
}

void NumericLiteralPropertyName::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

void NumericLiteralPropertyName::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void NumericLiteralPropertyName::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void ElementList::shiftOwn(const SourceEdit& edit)
{
    commaLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void ElementList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (ElementList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation ElementList::firstLocation() const
{
    return firstOf(expression);
}

SourceLocation ElementList::ownLastLocation() const
{
    return lastOf(expression);
}

SourceLocation ElementList::lastLocation() const
{
    const ElementList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void ElementList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ElementList::visitChildren(Visitor* visitor)
{
    for (ElementList* element = this; element; element = element->next) {
        acceptIfPresent(element->expression, visitor);
    }
}

void DictionaryElementList::shiftOwn(const SourceEdit& edit)
{
    colonLocation.shift(edit);
    commaLocation.shift(edit);
    if (key)
        key->shiftLocations(edit);
    if (value)
        value->shiftLocations(edit);
}

void DictionaryElementList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (DictionaryElementList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation DictionaryElementList::firstLocation() const
{
    return firstOf(key);
}

SourceLocation DictionaryElementList::ownLastLocation() const
{
    return lastOf(value);
}

SourceLocation DictionaryElementList::lastLocation() const
{
    const DictionaryElementList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void DictionaryElementList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void DictionaryElementList::visitChildren(Visitor* visitor)
{
    for (DictionaryElementList* element = this; element; element = element->next) {
        acceptIfPresent(element->key, visitor);
        acceptIfPresent(element->value, visitor);
    }
}

void PropertyNameAndValueList::shiftOwn(const SourceEdit& edit)
{
    colonLocation.shift(edit);
    commaLocation.shift(edit);
    if (name)
        name->shiftLocations(edit);
    if (value)
        value->shiftLocations(edit);
}

void PropertyNameAndValueList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (PropertyNameAndValueList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation PropertyNameAndValueList::firstLocation() const
{
    return firstOf(name);
}

SourceLocation PropertyNameAndValueList::ownLastLocation() const
{
    return lastOf(value);
}

SourceLocation PropertyNameAndValueList::lastLocation() const
{
    const PropertyNameAndValueList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void PropertyNameAndValueList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void PropertyNameAndValueList::visitChildren(Visitor* visitor)
{
    for (PropertyNameAndValueList* element = this; element; element = element->next) {
        acceptIfPresent(element->name, visitor);
        acceptIfPresent(element->value, visitor);
    }
}

void ArgumentList::shiftOwn(const SourceEdit& edit)
{
    commaLocation.shift(edit);
    nameLocation.shift(edit);
    colonLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void ArgumentList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (ArgumentList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation ArgumentList::firstLocation() const
{
    return commaLocation.length != 0 ? commaLocation : firstOf(expression);
}

SourceLocation ArgumentList::ownLastLocation() const
{
    return lastOf(expression);
}

SourceLocation ArgumentList::lastLocation() const
{
    const ArgumentList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void ArgumentList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ArgumentList::visitChildren(Visitor* visitor)
{
    for (ArgumentList* element = this; element; element = element->next) {
        acceptIfPresent(element->expression, visitor);
    }
}

void IdentifierList::shiftOwn(const SourceEdit& edit)
{
    commaLocation.shift(edit);
    identifierLocation.shift(edit);
}

void IdentifierList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (IdentifierList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation IdentifierList::firstLocation() const
{
    return identifierLocation;
}

SourceLocation IdentifierList::ownLastLocation() const
{
    return identifierLocation;
}

SourceLocation IdentifierList::lastLocation() const
{
    const IdentifierList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void IdentifierList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void IdentifierList::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void UiQualifiedId::shiftOwn(const SourceEdit& edit)
{
    identifierLocation.shift(edit);
}

void UiQualifiedId::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (UiQualifiedId* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation UiQualifiedId::firstLocation() const
{
    return identifierLocation;
}

SourceLocation UiQualifiedId::ownLastLocation() const
{
    return identifierLocation;
}

SourceLocation UiQualifiedId::lastLocation() const
{
    const UiQualifiedId* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void UiQualifiedId::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiQualifiedId::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void UiConditionalList::shiftOwn(const SourceEdit& edit)
{
    commaLocation.shift(edit);
    identifierLocation.shift(edit);
    if (arguments)
        arguments->shiftLocations(edit);
}

void UiConditionalList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (UiConditionalList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation UiConditionalList::firstLocation() const
{
    return identifierLocation;
}

SourceLocation UiConditionalList::ownLastLocation() const
{
    return identifierLocation;
}

SourceLocation UiConditionalList::lastLocation() const
{
    const UiConditionalList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void UiConditionalList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiConditionalList::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void UiProgram::shiftOwn(const SourceEdit& edit)
{
    if (editorData)
        editorData->shiftLocations(edit);
    if (imports)
        imports->shiftLocations(edit);
    if (members)
        members->shiftLocations(edit);
}

void UiProgram::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiProgram::firstLocation() const
{
    return editorData ? firstOf(editorData) : imports ? firstOf(imports) : members ? firstOf(members) : SourceLocation();
}

SourceLocation UiProgram::lastLocation() const
{
    return members ? lastOf(members) : imports ? lastOf(imports) : SourceLocation();
}

void UiProgram::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiProgram::visitChildren(Visitor* visitor)
{
    acceptIfPresent(editorData, visitor);
    acceptIfPresent(imports, visitor);
    acceptIfPresent(members, visitor);
}

void UiImportList::shiftOwn(const SourceEdit& edit)
{
    if (importItem)
        importItem->shiftLocations(edit);
}

void UiImportList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (UiImportList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation UiImportList::firstLocation() const
{
    return firstOf(importItem);
}

SourceLocation UiImportList::ownLastLocation() const
{
    return lastOf(importItem);
}

SourceLocation UiImportList::lastLocation() const
{
    const UiImportList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void UiImportList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiImportList::visitChildren(Visitor* visitor)
{
    acceptIfPresent(importItem, visitor);
    acceptIfPresent(next, visitor);
}

void UiImport::shiftOwn(const SourceEdit& edit)
{
    importLocation.shift(edit);
    importIdLocation.shift(edit);
    semicolonLocation.shift(edit);
    if (importUri)
        importUri->shiftLocations(edit);
}

void UiImport::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiImport::firstLocation() const
{
    return importLocation;
}

SourceLocation UiImport::lastLocation() const
{
    return semicolonLocation;
}

void UiImport::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiImport::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void UiEditorDataList::shiftOwn(const SourceEdit& edit)
{
    if (data)
        data->shiftLocations(edit);
}

void UiEditorDataList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (UiEditorDataList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation UiEditorDataList::firstLocation() const
{
    return firstOf(data);
}

SourceLocation UiEditorDataList::ownLastLocation() const
{
    return lastOf(data);
}

SourceLocation UiEditorDataList::lastLocation() const
{
    const UiEditorDataList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void UiEditorDataList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiEditorDataList::visitChildren(Visitor* visitor)
{
    acceptIfPresent(data, visitor);
    acceptIfPresent(next, visitor);
}

void UiEditorData::shiftOwn(const SourceEdit& edit)
{
    keywordLocation.shift(edit);
    firstValueLocation.shift(edit);
    secondValueLocation.shift(edit);
    semicolonLocation.shift(edit);
}

void UiEditorData::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiEditorData::firstLocation() const
{
    return keywordLocation;
}

SourceLocation UiEditorData::lastLocation() const
{
    return semicolonLocation;
}

void UiEditorData::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiEditorData::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void UiObjectMemberCompletion::shiftOwn(const SourceEdit& edit)
{
    startLocation.shift(edit);
    endLocation.shift(edit);
    if (qualifiedId)
        qualifiedId->shiftLocations(edit);
    if (conditions)
        conditions->shiftLocations(edit);
}

void UiObjectMemberCompletion::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiObjectMemberCompletion::firstLocation() const
{
    return startLocation;
}

SourceLocation UiObjectMemberCompletion::lastLocation() const
{
    return endLocation;
}

void UiObjectMemberCompletion::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiObjectMemberCompletion::visitChildren(Visitor* visitor)
{
    acceptIfPresent(qualifiedId, visitor);
    acceptIfPresent(conditions, visitor);
}

void UiAccessModifierList::shiftOwn(const SourceEdit& edit)
{
    modifierLocation.shift(edit);
}

void UiAccessModifierList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (UiAccessModifierList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation UiAccessModifierList::firstLocation() const
{
    return modifierLocation;
}

SourceLocation UiAccessModifierList::ownLastLocation() const
{
    return modifierLocation;
}

SourceLocation UiAccessModifierList::lastLocation() const
{
    const UiAccessModifierList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void UiAccessModifierList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiAccessModifierList::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void UiPropertyDeclaration::shiftOwn(const SourceEdit& edit)
{
    propertyLocation.shift(edit);
    identifierLocation.shift(edit);
    colonLocation.shift(edit);
    semicolonLocation.shift(edit);
    if (modifiers)
        modifiers->shiftLocations(edit);
    if (memberType)
        memberType->shiftLocations(edit);
    if (nameId)
        nameId->shiftLocations(edit);
    if (statement)
        statement->shiftLocations(edit);
    if (binding)
        binding->shiftLocations(edit);
}

void UiPropertyDeclaration::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiPropertyDeclaration::firstLocation() const
{
    return modifiers ? firstOf(modifiers) : propertyLocation.length != 0 ? propertyLocation : firstOf(memberType);
}

SourceLocation UiPropertyDeclaration::lastLocation() const
{
    return binding ? lastOf(binding) : statement ? lastOf(statement) : semicolonLocation;
}

void UiPropertyDeclaration::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiPropertyDeclaration::visitChildren(Visitor* visitor)
{
    acceptIfPresent(modifiers, visitor);
    acceptIfPresent(memberType, visitor);
    acceptIfPresent(statement, visitor);
    acceptIfPresent(binding, visitor);
}

void UiEnumDeclaration::shiftOwn(const SourceEdit& edit)
{
    enumLocation.shift(edit);
    identifierLocation.shift(edit);
    lbraceLocation.shift(edit);
    rbraceLocation.shift(edit);
    if (clauses)
        clauses->shiftLocations(edit);
}

void UiEnumDeclaration::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiEnumDeclaration::firstLocation() const
{
    return enumLocation;
}

SourceLocation UiEnumDeclaration::lastLocation() const
{
    return rbraceLocation;
}

void UiEnumDeclaration::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiEnumDeclaration::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void UiEnumClauseList::shiftOwn(const SourceEdit& edit)
{
    caseLocation.shift(edit);
    identifierLocation.shift(edit);
}

void UiEnumClauseList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (UiEnumClauseList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation UiEnumClauseList::firstLocation() const
{
    return caseLocation;
}

SourceLocation UiEnumClauseList::ownLastLocation() const
{
    return identifierLocation;
}

SourceLocation UiEnumClauseList::lastLocation() const
{
    const UiEnumClauseList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void UiEnumClauseList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiEnumClauseList::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void UiEventDeclaration::shiftOwn(const SourceEdit& edit)
{
    asyncLocation.shift(edit);
    eventLocation.shift(edit);
    identifierLocation.shift(edit);
    semicolonLocation.shift(edit);
    if (modifiers)
        modifiers->shiftLocations(edit);
    if (parameters)
        parameters->shiftLocations(edit);
    if (returnType)
        returnType->shiftLocations(edit);
}

void UiEventDeclaration::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiEventDeclaration::firstLocation() const
{
    return modifiers ? firstOf(modifiers) : asyncLocation.length != 0 ? asyncLocation : eventLocation;
}

SourceLocation UiEventDeclaration::lastLocation() const
{
    return semicolonLocation;
}

void UiEventDeclaration::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiEventDeclaration::visitChildren(Visitor* visitor)
{
    acceptIfPresent(modifiers, visitor);
    acceptIfPresent(parameters, visitor);
    acceptIfPresent(returnType, visitor);
}

void UiFunctionDeclaration::shiftOwn(const SourceEdit& edit)
{
    if (modifiers)
        modifiers->shiftLocations(edit);
    if (functionDeclaration)
        functionDeclaration->shiftLocations(edit);
}

void UiFunctionDeclaration::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiFunctionDeclaration::firstLocation() const
{
    return modifiers ? firstOf(modifiers) : firstOf(functionDeclaration);
}

SourceLocation UiFunctionDeclaration::lastLocation() const
{
    return lastOf(functionDeclaration);
}

void UiFunctionDeclaration::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiFunctionDeclaration::visitChildren(Visitor* visitor)
{
    acceptIfPresent(modifiers, visitor);
    acceptIfPresent(functionDeclaration, visitor);
}

void UiEventHandler::shiftOwn(const SourceEdit& edit)
{
    onLocation.shift(edit);
    atLocation.shift(edit);
    lparenLocation.shift(edit);
    rparenLocation.shift(edit);
    eventNameLocation.shift(edit);
    bodyLocation.shift(edit);
    if (target)
        target->shiftLocations(edit);
    if (parameters)
        parameters->shiftLocations(edit);
    if (body)
        body->shiftLocations(edit);
}

void UiEventHandler::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiEventHandler::firstLocation() const
{
    return onLocation;
}

SourceLocation UiEventHandler::lastLocation() const
{
    return body ? lastOf(body) : bodyLocation;
}

void UiEventHandler::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiEventHandler::visitChildren(Visitor* visitor)
{
    acceptIfPresent(target, visitor);
    acceptIfPresent(parameters, visitor);
    acceptIfPresent(body, visitor);
}

void UiObjectDefinition::shiftOwn(const SourceEdit& edit)
{
    keywordLocation.shift(edit);
    asLocation.shift(edit);
    identifierLocation.shift(edit);
    withLocation.shift(edit);
    lparenLocation.shift(edit);
    rparenLocation.shift(edit);
    if (typeName)
        typeName->shiftLocations(edit);
    if (initializer)
        initializer->shiftLocations(edit);
    if (parameters)
        parameters->shiftLocations(edit);
}

void UiObjectDefinition::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiObjectDefinition::firstLocation() const
{
    return keywordLocation.length != 0 ? keywordLocation : withLocation.length != 0 ? withLocation : typeName ? typeName->identifierLocation : SourceLocation();
}

SourceLocation UiObjectDefinition::lastLocation() const
{
    return initializer ? initializer->rbraceLocation : SourceLocation();
}

void UiObjectDefinition::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiObjectDefinition::visitChildren(Visitor* visitor)
{
    acceptIfPresent(typeName, visitor);
    acceptIfPresent(parameters, visitor);
    acceptIfPresent(initializer, visitor);
}

void UiObjectInitializer::shiftOwn(const SourceEdit& edit)
{
    lbraceLocation.shift(edit);
    rbraceLocation.shift(edit);
    if (members)
        members->shiftLocations(edit);
}

void UiObjectInitializer::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiObjectInitializer::firstLocation() const
{
    return lbraceLocation;
}

SourceLocation UiObjectInitializer::lastLocation() const
{
    return rbraceLocation;
}

void UiObjectInitializer::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiObjectInitializer::visitChildren(Visitor* visitor)
{
    acceptIfPresent(members, visitor);
}

void UiForEachStatement::shiftOwn(const SourceEdit& edit)
{
    identifierLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void UiForEachStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiForEachStatement::firstLocation() const
{
    return firstOf(expression);
}

SourceLocation UiForEachStatement::lastLocation() const
{
    return lastOf(expression);
}

void UiForEachStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiForEachStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void UiBehaviorDefinition::shiftOwn(const SourceEdit& edit)
{
    behaviorLocation.shift(edit);
    if (onList)
        onList->shiftLocations(edit);
    if (object)
        object->shiftLocations(edit);
}

void UiBehaviorDefinition::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiBehaviorDefinition::firstLocation() const
{
    return behaviorLocation;
}

SourceLocation UiBehaviorDefinition::lastLocation() const
{
    return lastOf(object);
}

void UiBehaviorDefinition::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiBehaviorDefinition::visitChildren(Visitor* visitor)
{
    acceptIfPresent(onList, visitor);
    acceptIfPresent(object, visitor);
}

void UiObjectBinding::shiftOwn(const SourceEdit& edit)
{
    UiMemberBinding::shiftOwn(edit);
    if (object)
        object->shiftLocations(edit);
}

void UiObjectBinding::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiObjectBinding::firstLocation() const
{
    return qualifiedId ? qualifiedId->identifierLocation : SourceLocation();
}

SourceLocation UiObjectBinding::lastLocation() const
{
    return object ? lastOf(object) : colonLocation;
}

void UiObjectBinding::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiObjectBinding::visitChildren(Visitor* visitor)
{
    acceptIfPresent(qualifiedId, visitor);
    acceptIfPresent(conditions, visitor);
    acceptIfPresent(object, visitor);
}

void UiScriptBinding::shiftOwn(const SourceEdit& edit)
{
    UiMemberBinding::shiftOwn(edit);
    if (statement)
        statement->shiftLocations(edit);
}

void UiScriptBinding::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiScriptBinding::firstLocation() const
{
    return qualifiedId ? qualifiedId->identifierLocation : SourceLocation();
}

SourceLocation UiScriptBinding::lastLocation() const
{
    return lastOf(statement);
}

void UiScriptBinding::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiScriptBinding::visitChildren(Visitor* visitor)
{
    acceptIfPresent(qualifiedId, visitor);
    acceptIfPresent(conditions, visitor);
    acceptIfPresent(statement, visitor);
}

void UiArrayBinding::shiftOwn(const SourceEdit& edit)
{
    UiMemberBinding::shiftOwn(edit);
    lbracketLocation.shift(edit);
    commaLocation.shift(edit);
    rbracketLocation.shift(edit);
    semicolonLocation.shift(edit);
    if (members)
        members->shiftLocations(edit);
}

void UiArrayBinding::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiArrayBinding::firstLocation() const
{
    return qualifiedId ? qualifiedId->identifierLocation : SourceLocation();
}

SourceLocation UiArrayBinding::lastLocation() const
{
    return semicolonLocation;
}

void UiArrayBinding::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiArrayBinding::visitChildren(Visitor* visitor)
{
    acceptIfPresent(qualifiedId, visitor);
    acceptIfPresent(conditions, visitor);
    acceptIfPresent(members, visitor);
}

void UiObjectMemberList::shiftOwn(const SourceEdit& edit)
{
    if (member)
        member->shiftLocations(edit);
}

void UiObjectMemberList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (UiObjectMemberList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation UiObjectMemberList::firstLocation() const
{
    return firstOf(member);
}

SourceLocation UiObjectMemberList::ownLastLocation() const
{
    return lastOf(member);
}

SourceLocation UiObjectMemberList::lastLocation() const
{
    const UiObjectMemberList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void UiObjectMemberList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiObjectMemberList::visitChildren(Visitor* visitor)
{
    for (UiObjectMemberList* element = this; element; element = element->next) {
        acceptIfPresent(element->member, visitor);
    }
}

void UiArrayMemberList::shiftOwn(const SourceEdit& edit)
{
    commaLocation.shift(edit);
    if (member)
        member->shiftLocations(edit);
}

void UiArrayMemberList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (UiArrayMemberList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation UiArrayMemberList::firstLocation() const
{
    return firstOf(member);
}

SourceLocation UiArrayMemberList::ownLastLocation() const
{
    return lastOf(member);
}

SourceLocation UiArrayMemberList::lastLocation() const
{
    const UiArrayMemberList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void UiArrayMemberList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiArrayMemberList::visitChildren(Visitor* visitor)
{
    for (UiArrayMemberList* element = this; element; element = element->next) {
        acceptIfPresent(element->member, visitor);
    }
}

void UiBehaviorOnList::shiftOwn(const SourceEdit& edit)
{
    atLocation.shift(edit);
    if (target)
        target->shiftLocations(edit);
    if (conditions)
        conditions->shiftLocations(edit);
}

void UiBehaviorOnList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (UiBehaviorOnList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation UiBehaviorOnList::firstLocation() const
{
    return firstOf(target);
}

SourceLocation UiBehaviorOnList::ownLastLocation() const
{
    return conditions ? lastOf(conditions) : lastOf(target);
}

SourceLocation UiBehaviorOnList::lastLocation() const
{
    const UiBehaviorOnList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void UiBehaviorOnList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiBehaviorOnList::visitChildren(Visitor* visitor)
{
    for (UiBehaviorOnList* element = this; element; element = element->next) {
        acceptIfPresent(element->target, visitor);
        acceptIfPresent(element->conditions, visitor);
    }
}

void UiStaticConfigDeclaration::shiftOwn(const SourceEdit& edit)
{
    keywordLocation.shift(edit);
    identifierLocation.shift(edit);
    textLocation.shift(edit);
}

void UiStaticConfigDeclaration::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiStaticConfigDeclaration::firstLocation() const
{
    return keywordLocation;
}

SourceLocation UiStaticConfigDeclaration::lastLocation() const
{
    return textLocation;
}

void UiStaticConfigDeclaration::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiStaticConfigDeclaration::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void UiConstraintDeclaration::shiftOwn(const SourceEdit& edit)
{
    anchorLocation.shift(edit);
    semicolonLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void UiConstraintDeclaration::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiConstraintDeclaration::firstLocation() const
{
    return anchorLocation;
}

SourceLocation UiConstraintDeclaration::lastLocation() const
{
    return semicolonLocation;
}

void UiConstraintDeclaration::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiConstraintDeclaration::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void ConstraintExpression::shiftOwn(const SourceEdit& edit)
{
    equalsLocation.shift(edit);
    if (target)
        target->shiftLocations(edit);
    if (conditions)
        conditions->shiftLocations(edit);
    if (value)
        value->shiftLocations(edit);
}

void ConstraintExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ConstraintExpression::firstLocation() const
{
    return firstOf(target);
}

SourceLocation ConstraintExpression::lastLocation() const
{
    return value ? lastOf(value) : lastOf(target);
}

void ConstraintExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ConstraintExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(target, visitor);
    acceptIfPresent(conditions, visitor);
    acceptIfPresent(value, visitor);
}

void ConstraintRightHandSide::shiftOwn(const SourceEdit& edit)
{
    if (multiplier)
        multiplier->shiftLocations(edit);
    if (reference)
        reference->shiftLocations(edit);
    if (constant)
        constant->shiftLocations(edit);
}

void ConstraintRightHandSide::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ConstraintRightHandSide::firstLocation() const
{
    return multiplier ? firstOf(multiplier) : reference ? firstOf(reference) : firstOf(constant);
}

SourceLocation ConstraintRightHandSide::lastLocation() const
{
    return constant ? lastOf(constant) : lastOf(reference);
}

void ConstraintRightHandSide::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ConstraintRightHandSide::visitChildren(Visitor* visitor)
{
    acceptIfPresent(multiplier, visitor);
    acceptIfPresent(reference, visitor);
    acceptIfPresent(constant, visitor);
}

void UiTransitionTrigger::shiftOwn(const SourceEdit& edit)
{
    lparenLocation.shift(edit);
    rparenLocation.shift(edit);
    if (target)
        target->shiftLocations(edit);
    if (parameters)
        parameters->shiftLocations(edit);
}

void UiTransitionTrigger::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation UiTransitionTrigger::firstLocation() const
{
    return firstOf(target);
}

SourceLocation UiTransitionTrigger::lastLocation() const
{
    return rparenLocation.length != 0 ? rparenLocation : lastOf(target);
}

void UiTransitionTrigger::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void UiTransitionTrigger::visitChildren(Visitor* visitor)
{
    acceptIfPresent(target, visitor);
    acceptIfPresent(parameters, visitor);
}

void ForEachObjectExpression::shiftOwn(const SourceEdit& edit)
{
    forLocation.shift(edit);
    lparenLocation.shift(edit);
    inLocation.shift(edit);
    rparenLocation.shift(edit);
    lbraceLocation.shift(edit);
    rbraceLocation.shift(edit);
    if (declarationKind)
        declarationKind->shiftLocations(edit);
    if (object)
        object->shiftLocations(edit);
    if (expression)
        expression->shiftLocations(edit);
    if (declaration)
        declaration->shiftLocations(edit);
}

void ForEachObjectExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ForEachObjectExpression::firstLocation() const
{
    return forLocation;
}

SourceLocation ForEachObjectExpression::lastLocation() const
{
    return rbraceLocation.length != 0 ? rbraceLocation : lbraceLocation.length != 0 ? lbraceLocation : rparenLocation.length != 0 ? rparenLocation : lastOf(expression);
}

void ForEachObjectExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ForEachObjectExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(declarationKind, visitor);
    acceptIfPresent(object, visitor);
    acceptIfPresent(expression, visitor);
    acceptIfPresent(declaration, visitor);
}

void DeclarationKind::shiftOwn(const SourceEdit& edit)
{
    openLocation.shift(edit);
    commaLocation.shift(edit);
    closeLocation.shift(edit);
    if (typeName)
        typeName->shiftLocations(edit);
    if (signature)
        signature->shift(edit);
    if (firstArgument)
        firstArgument->shiftLocations(edit);
    if (secondArgument)
        secondArgument->shiftLocations(edit);
}

void DeclarationKind::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation DeclarationKind::firstLocation() const
{
    return signature ? signature->firstLocation() : firstOf(typeName);
}

SourceLocation DeclarationKind::lastLocation() const
{
    return signature ? signature->lastLocation() : closeLocation.length != 0 ? closeLocation : lastOf(typeName);
}

void DeclarationKind::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void DeclarationKind::visitChildren(Visitor* visitor)
{
    acceptIfPresent(firstArgument, visitor);
    acceptIfPresent(secondArgument, visitor);
    acceptIfPresent(typeName, visitor);
    if (signature) {
        acceptIfPresent(signature->formals, visitor);
    }
    if (signature) {
        acceptIfPresent(signature->returnType, visitor);
    }
}

void VariableStatement::shiftOwn(const SourceEdit& edit)
{
    semicolonLocation.shift(edit);
    if (declarationKind)
        declarationKind->shiftLocations(edit);
    if (declarations)
        declarations->shiftLocations(edit);
}

void VariableStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation VariableStatement::firstLocation() const
{
    return firstOf(declarationKind);
}

SourceLocation VariableStatement::lastLocation() const
{
    return semicolonLocation;
}

SourceLocation VariableStatement::lastLocationWithoutSemicolon() const
{
    return lastOf(declarations);
}

void VariableStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void VariableStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(declarationKind, visitor);
    acceptIfPresent(declarations, visitor);
}

void VariableDeclarationList::shiftOwn(const SourceEdit& edit)
{
    commaLocation.shift(edit);
    if (declaration)
        declaration->shiftLocations(edit);
}

void VariableDeclarationList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (VariableDeclarationList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation VariableDeclarationList::firstLocation() const
{
    return firstOf(declaration);
}

SourceLocation VariableDeclarationList::ownLastLocation() const
{
    return lastOf(declaration);
}

SourceLocation VariableDeclarationList::lastLocation() const
{
    const VariableDeclarationList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void VariableDeclarationList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void VariableDeclarationList::visitChildren(Visitor* visitor)
{
    for (VariableDeclarationList* element = this; element; element = element->next) {
        acceptIfPresent(element->declaration, visitor);
    }
}

void VariableDeclaration::shiftOwn(const SourceEdit& edit)
{
    identifierLocation.shift(edit);
    operatorLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void VariableDeclaration::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation VariableDeclaration::firstLocation() const
{
    return identifierLocation;
}

SourceLocation VariableDeclaration::lastLocation() const
{
    return expression ? lastOf(expression) : identifierLocation;
}

void VariableDeclaration::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void VariableDeclaration::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void FormalParameterList::shiftOwn(const SourceEdit& edit)
{
    commaLocation.shift(edit);
    optionalLocation.shift(edit);
    identifierLocation.shift(edit);
    equalsLocation.shift(edit);
    if (type)
        type->shiftLocations(edit);
    if (defaultValue)
        defaultValue->shiftLocations(edit);
}

void FormalParameterList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (FormalParameterList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation FormalParameterList::firstLocation() const
{
    return optionalLocation.length != 0 ? optionalLocation : type ? firstOf(type) : identifierLocation;
}

SourceLocation FormalParameterList::ownLastLocation() const
{
    return defaultValue ? lastOf(defaultValue) : equalsLocation.length != 0 ? equalsLocation : identifierLocation.length != 0 ? identifierLocation : type ? lastOf(type) : SourceLocation();
}

SourceLocation FormalParameterList::lastLocation() const
{
    const FormalParameterList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

void FormalParameterList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void FormalParameterList::visitChildren(Visitor* visitor)
{
    for (FormalParameterList* element = this; element; element = element->next) {
        acceptIfPresent(element->type, visitor);
        acceptIfPresent(element->defaultValue, visitor);
    }
}

void Block::shiftOwn(const SourceEdit& edit)
{
    lbraceLocation.shift(edit);
    rbraceLocation.shift(edit);
    if (statements)
        statements->shiftLocations(edit);
}

void Block::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation Block::firstLocation() const
{
    return lbraceLocation;
}

SourceLocation Block::lastLocation() const
{
    return rbraceLocation;
}

SourceLocation Block::lastLocationWithoutSemicolon() const
{
    return rbraceLocation;
}

void Block::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void Block::visitChildren(Visitor* visitor)
{
    acceptIfPresent(statements, visitor);
}

void StatementList::shiftOwn(const SourceEdit& edit)
{
    if (statement)
        statement->shiftLocations(edit);
}

void StatementList::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (StatementList* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation StatementList::firstLocation() const
{
    return firstOf(statement);
}

SourceLocation StatementList::ownLastLocation() const
{
    return lastOf(statement);
}

SourceLocation StatementList::lastLocation() const
{
    const StatementList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

SourceLocation StatementList::ownLastLocationWithoutSemicolon() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

SourceLocation StatementList::lastLocationWithoutSemicolon() const
{
    const StatementList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocationWithoutSemicolon();
}

void StatementList::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void StatementList::visitChildren(Visitor* visitor)
{
    for (StatementList* element = this; element; element = element->next) {
        acceptIfPresent(element->statement, visitor);
    }
}

void EmptyStatement::shiftOwn(const SourceEdit& edit)
{
    semicolonLocation.shift(edit);
}

void EmptyStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation EmptyStatement::firstLocation() const
{
    return semicolonLocation;
}

SourceLocation EmptyStatement::lastLocation() const
{
    return semicolonLocation;
}

SourceLocation EmptyStatement::lastLocationWithoutSemicolon() const
{
    return semicolonLocation;
}

void EmptyStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void EmptyStatement::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void ExpressionStatement::shiftOwn(const SourceEdit& edit)
{
    semicolonLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void ExpressionStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ExpressionStatement::firstLocation() const
{
    return firstOf(expression);
}

SourceLocation ExpressionStatement::lastLocation() const
{
    return semicolonLocation;
}

SourceLocation ExpressionStatement::lastLocationWithoutSemicolon() const
{
    return lastOf(expression);
}

void ExpressionStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ExpressionStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void IfStatement::shiftOwn(const SourceEdit& edit)
{
    ifLocation.shift(edit);
    semicolonLocation.shift(edit);
    elseLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
    if (ok)
        ok->shiftLocations(edit);
    if (ko)
        ko->shiftLocations(edit);
}

void IfStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation IfStatement::firstLocation() const
{
    return ifLocation;
}

SourceLocation IfStatement::lastLocation() const
{
    return ko ? lastOf(ko) : ok ? lastOf(ok) : semicolonLocation;
}

SourceLocation IfStatement::lastLocationWithoutSemicolon() const
{
    return ko ? lastLocationWithoutSemicolonOf(ko) : ok ? lastLocationWithoutSemicolonOf(ok) : lastOf(expression);
}

void IfStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void IfStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
    acceptIfPresent(ok, visitor);
    acceptIfPresent(ko, visitor);
}

void LocalIfStatement::shiftOwn(const SourceEdit& edit)
{
    ifLocation.shift(edit);
    semicolonLocation.shift(edit);
    elseLocation.shift(edit);
    if (declarationKind)
        declarationKind->shiftLocations(edit);
    if (declaration)
        declaration->shiftLocations(edit);
    if (ok)
        ok->shiftLocations(edit);
    if (ko)
        ko->shiftLocations(edit);
}

void LocalIfStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation LocalIfStatement::firstLocation() const
{
    return ifLocation;
}

SourceLocation LocalIfStatement::lastLocation() const
{
    return ko ? lastOf(ko) : ok ? lastOf(ok) : semicolonLocation;
}

SourceLocation LocalIfStatement::lastLocationWithoutSemicolon() const
{
    return ko ? lastLocationWithoutSemicolonOf(ko) : ok ? lastLocationWithoutSemicolonOf(ok) : lastOf(declaration);
}

void LocalIfStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void LocalIfStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(declarationKind, visitor);
    acceptIfPresent(declaration, visitor);
    acceptIfPresent(ok, visitor);
    acceptIfPresent(ko, visitor);
}

void DoWhileStatement::shiftOwn(const SourceEdit& edit)
{
    doLocation.shift(edit);
    whileLocation.shift(edit);
    semicolonLocation.shift(edit);
    if (statement)
        statement->shiftLocations(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void DoWhileStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation DoWhileStatement::firstLocation() const
{
    return doLocation;
}

SourceLocation DoWhileStatement::lastLocation() const
{
    return semicolonLocation;
}

SourceLocation DoWhileStatement::lastLocationWithoutSemicolon() const
{
    return lastOf(expression);
}

void DoWhileStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void DoWhileStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(statement, visitor);
    acceptIfPresent(expression, visitor);
}

void WhileStatement::shiftOwn(const SourceEdit& edit)
{
    whileLocation.shift(edit);
    semicolonLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
    if (statement)
        statement->shiftLocations(edit);
}

void WhileStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation WhileStatement::firstLocation() const
{
    return whileLocation;
}

SourceLocation WhileStatement::lastLocation() const
{
    return statement ? lastOf(statement) : semicolonLocation;
}

SourceLocation WhileStatement::lastLocationWithoutSemicolon() const
{
    return statement ? lastLocationWithoutSemicolonOf(statement) : lastOf(expression);
}

void WhileStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void WhileStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
    acceptIfPresent(statement, visitor);
}

void ForStatement::shiftOwn(const SourceEdit& edit)
{
    forLocation.shift(edit);
    lparenLocation.shift(edit);
    firstSemicolonLocation.shift(edit);
    secondSemicolonLocation.shift(edit);
    rparenLocation.shift(edit);
    if (initialiser)
        initialiser->shiftLocations(edit);
    if (condition)
        condition->shiftLocations(edit);
    if (expression)
        expression->shiftLocations(edit);
    if (statement)
        statement->shiftLocations(edit);
}

void ForStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ForStatement::firstLocation() const
{
    return forLocation;
}

SourceLocation ForStatement::lastLocation() const
{
    return lastOf(statement);
}

SourceLocation ForStatement::lastLocationWithoutSemicolon() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

void ForStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ForStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(initialiser, visitor);
    acceptIfPresent(condition, visitor);
    acceptIfPresent(expression, visitor);
    acceptIfPresent(statement, visitor);
}

void LocalForStatement::shiftOwn(const SourceEdit& edit)
{
    forLocation.shift(edit);
    lparenLocation.shift(edit);
    firstSemicolonLocation.shift(edit);
    secondSemicolonLocation.shift(edit);
    rparenLocation.shift(edit);
    if (declarationKind)
        declarationKind->shiftLocations(edit);
    if (declarations)
        declarations->shiftLocations(edit);
    if (condition)
        condition->shiftLocations(edit);
    if (expression)
        expression->shiftLocations(edit);
    if (statement)
        statement->shiftLocations(edit);
}

void LocalForStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation LocalForStatement::firstLocation() const
{
    return forLocation;
}

SourceLocation LocalForStatement::lastLocation() const
{
    return lastOf(statement);
}

SourceLocation LocalForStatement::lastLocationWithoutSemicolon() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

void LocalForStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void LocalForStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(declarationKind, visitor);
    acceptIfPresent(declarations, visitor);
    acceptIfPresent(condition, visitor);
    acceptIfPresent(expression, visitor);
    acceptIfPresent(statement, visitor);
}

void ForEachStatement::shiftOwn(const SourceEdit& edit)
{
    forLocation.shift(edit);
    lparenLocation.shift(edit);
    inLocation.shift(edit);
    rparenLocation.shift(edit);
    if (initialiser)
        initialiser->shiftLocations(edit);
    if (expression)
        expression->shiftLocations(edit);
    if (statement)
        statement->shiftLocations(edit);
}

void ForEachStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ForEachStatement::firstLocation() const
{
    return forLocation;
}

SourceLocation ForEachStatement::lastLocation() const
{
    return lastOf(statement);
}

SourceLocation ForEachStatement::lastLocationWithoutSemicolon() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

void ForEachStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ForEachStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(initialiser, visitor);
    acceptIfPresent(expression, visitor);
    acceptIfPresent(statement, visitor);
}

void LocalForEachStatement::shiftOwn(const SourceEdit& edit)
{
    forLocation.shift(edit);
    lparenLocation.shift(edit);
    inLocation.shift(edit);
    rparenLocation.shift(edit);
    if (declarationKind)
        declarationKind->shiftLocations(edit);
    if (declaration)
        declaration->shiftLocations(edit);
    if (expression)
        expression->shiftLocations(edit);
    if (statement)
        statement->shiftLocations(edit);
}

void LocalForEachStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation LocalForEachStatement::firstLocation() const
{
    return forLocation;
}

SourceLocation LocalForEachStatement::lastLocation() const
{
    return lastOf(statement);
}

SourceLocation LocalForEachStatement::lastLocationWithoutSemicolon() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

void LocalForEachStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void LocalForEachStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(declarationKind, visitor);
    acceptIfPresent(declaration, visitor);
    acceptIfPresent(expression, visitor);
    acceptIfPresent(statement, visitor);
}

void ContinueStatement::shiftOwn(const SourceEdit& edit)
{
    continueLocation.shift(edit);
    identifierLocation.shift(edit);
    semicolonLocation.shift(edit);
}

void ContinueStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ContinueStatement::firstLocation() const
{
    return continueLocation;
}

SourceLocation ContinueStatement::lastLocation() const
{
    return semicolonLocation;
}

SourceLocation ContinueStatement::lastLocationWithoutSemicolon() const
{
    return identifierLocation.length != 0 ? identifierLocation : continueLocation;
}

void ContinueStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ContinueStatement::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void BreakStatement::shiftOwn(const SourceEdit& edit)
{
    breakLocation.shift(edit);
    identifierLocation.shift(edit);
    semicolonLocation.shift(edit);
}

void BreakStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation BreakStatement::firstLocation() const
{
    return breakLocation;
}

SourceLocation BreakStatement::lastLocation() const
{
    return semicolonLocation;
}

SourceLocation BreakStatement::lastLocationWithoutSemicolon() const
{
    return identifierLocation.length != 0 ? identifierLocation : breakLocation;
}

void BreakStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void BreakStatement::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void FallthroughStatement::shiftOwn(const SourceEdit& edit)
{
    fallthroughLocation.shift(edit);
    semicolonLocation.shift(edit);
}

void FallthroughStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation FallthroughStatement::firstLocation() const
{
    return fallthroughLocation;
}

SourceLocation FallthroughStatement::lastLocation() const
{
    return semicolonLocation;
}

SourceLocation FallthroughStatement::lastLocationWithoutSemicolon() const
{
    return fallthroughLocation;
}

void FallthroughStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void FallthroughStatement::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void ReturnStatement::shiftOwn(const SourceEdit& edit)
{
    returnLocation.shift(edit);
    semicolonLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void ReturnStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ReturnStatement::firstLocation() const
{
    return returnLocation;
}

SourceLocation ReturnStatement::lastLocation() const
{
    return semicolonLocation;
}

SourceLocation ReturnStatement::lastLocationWithoutSemicolon() const
{
    return expression ? lastOf(expression) : returnLocation;
}

void ReturnStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ReturnStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void SwitchStatement::shiftOwn(const SourceEdit& edit)
{
    switchLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
    if (block)
        block->shiftLocations(edit);
}

void SwitchStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation SwitchStatement::firstLocation() const
{
    return switchLocation;
}

SourceLocation SwitchStatement::lastLocation() const
{
    return block ? block->rbraceLocation : switchLocation;
}

SourceLocation SwitchStatement::lastLocationWithoutSemicolon() const
{
    return block ? block->rbraceLocation : switchLocation;
}

void SwitchStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void SwitchStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
    acceptIfPresent(block, visitor);
}

void CaseBlock::shiftOwn(const SourceEdit& edit)
{
    lbraceLocation.shift(edit);
    rbraceLocation.shift(edit);
    if (clauses)
        clauses->shiftLocations(edit);
    if (defaultClause)
        defaultClause->shiftLocations(edit);
    if (moreClauses)
        moreClauses->shiftLocations(edit);
}

void CaseBlock::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation CaseBlock::firstLocation() const
{
    return lbraceLocation;
}

SourceLocation CaseBlock::lastLocation() const
{
    return rbraceLocation;
}

void CaseBlock::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void CaseBlock::visitChildren(Visitor* visitor)
{
    acceptIfPresent(clauses, visitor);
    acceptIfPresent(defaultClause, visitor);
    acceptIfPresent(moreClauses, visitor);
}

void CaseClauses::shiftOwn(const SourceEdit& edit)
{
    if (clause)
        clause->shiftLocations(edit);
}

void CaseClauses::shiftLocations(const SourceEdit& edit)
{
    // A loop, not a call per element: lists may be long.
    for (CaseClauses* element = this; element; element = element->next)
        element->shiftOwn(edit);
}

SourceLocation CaseClauses::firstLocation() const
{
    return firstOf(clause);
}

SourceLocation CaseClauses::ownLastLocation() const
{
    return lastOf(clause);
}

SourceLocation CaseClauses::lastLocation() const
{
    const CaseClauses* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocation();
}

SourceLocation CaseClauses::ownLastLocationWithoutSemicolon() const
{
    return clause->lastLocationWithoutSemicolon();
}

SourceLocation CaseClauses::lastLocationWithoutSemicolon() const
{
    const CaseClauses* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocationWithoutSemicolon();
}

void CaseClauses::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void CaseClauses::visitChildren(Visitor* visitor)
{
    for (CaseClauses* element = this; element; element = element->next) {
        acceptIfPresent(element->clause, visitor);
    }
}

void CaseClause::shiftOwn(const SourceEdit& edit)
{
    caseLocation.shift(edit);
    colonLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
    if (statements)
        statements->shiftLocations(edit);
}

void CaseClause::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation CaseClause::firstLocation() const
{
    return caseLocation;
}

SourceLocation CaseClause::lastLocation() const
{
    return statements ? lastOf(statements) : colonLocation;
}

SourceLocation CaseClause::lastLocationWithoutSemicolon() const
{
    return statements ? statements->lastLocationWithoutSemicolon() : colonLocation;
}

void CaseClause::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void CaseClause::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
    acceptIfPresent(statements, visitor);
}

void DefaultClause::shiftOwn(const SourceEdit& edit)
{
    defaultLocation.shift(edit);
    colonLocation.shift(edit);
    if (statements)
        statements->shiftLocations(edit);
}

void DefaultClause::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation DefaultClause::firstLocation() const
{
    return defaultLocation;
}

SourceLocation DefaultClause::lastLocation() const
{
    return statements ? lastOf(statements) : colonLocation;
}

SourceLocation DefaultClause::lastLocationWithoutSemicolon() const
{
    return statements ? statements->lastLocationWithoutSemicolon() : colonLocation;
}

void DefaultClause::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void DefaultClause::visitChildren(Visitor* visitor)
{
    acceptIfPresent(statements, visitor);
}

void LabelledStatement::shiftOwn(const SourceEdit& edit)
{
    identifierLocation.shift(edit);
    colonLocation.shift(edit);
    if (statement)
        statement->shiftLocations(edit);
}

void LabelledStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation LabelledStatement::firstLocation() const
{
    return identifierLocation;
}

SourceLocation LabelledStatement::lastLocation() const
{
    return lastOf(statement);
}

SourceLocation LabelledStatement::lastLocationWithoutSemicolon() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

void LabelledStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void LabelledStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(statement, visitor);
}

void ThrowStatement::shiftOwn(const SourceEdit& edit)
{
    throwLocation.shift(edit);
    semicolonLocation.shift(edit);
    if (expression)
        expression->shiftLocations(edit);
}

void ThrowStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation ThrowStatement::firstLocation() const
{
    return throwLocation;
}

SourceLocation ThrowStatement::lastLocation() const
{
    return semicolonLocation;
}

SourceLocation ThrowStatement::lastLocationWithoutSemicolon() const
{
    return expression ? lastOf(expression) : throwLocation;
}

void ThrowStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void ThrowStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(expression, visitor);
}

void TryStatement::shiftOwn(const SourceEdit& edit)
{
    tryLocation.shift(edit);
    if (statement)
        statement->shiftLocations(edit);
    if (catchExpression)
        catchExpression->shiftLocations(edit);
    if (finallyExpression)
        finallyExpression->shiftLocations(edit);
}

void TryStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation TryStatement::firstLocation() const
{
    return tryLocation;
}

SourceLocation TryStatement::lastLocation() const
{
    return finallyExpression && finallyExpression->statement ? finallyExpression->statement->rbraceLocation : catchExpression && catchExpression->statement ? catchExpression->statement->rbraceLocation : lastOf(statement);
}

SourceLocation TryStatement::lastLocationWithoutSemicolon() const
{
    return finallyExpression && finallyExpression->statement ? finallyExpression->statement->rbraceLocation : catchExpression && catchExpression->statement ? catchExpression->statement->rbraceLocation : lastLocationWithoutSemicolonOf(statement);
}

void TryStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void TryStatement::visitChildren(Visitor* visitor)
{
    acceptIfPresent(statement, visitor);
    acceptIfPresent(catchExpression, visitor);
    acceptIfPresent(finallyExpression, visitor);
}

void Catch::shiftOwn(const SourceEdit& edit)
{
    catchLocation.shift(edit);
    lparenLocation.shift(edit);
    identifierLocation.shift(edit);
    rparenLocation.shift(edit);
    if (statement)
        statement->shiftLocations(edit);
}

void Catch::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation Catch::firstLocation() const
{
    return catchLocation;
}

SourceLocation Catch::lastLocation() const
{
    return lastOf(statement);
}

SourceLocation Catch::lastLocationWithoutSemicolon() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

void Catch::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void Catch::visitChildren(Visitor* visitor)
{
    acceptIfPresent(statement, visitor);
}

void Finally::shiftOwn(const SourceEdit& edit)
{
    finallyLocation.shift(edit);
    if (statement)
        statement->shiftLocations(edit);
}

void Finally::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation Finally::firstLocation() const
{
    return finallyLocation;
}

SourceLocation Finally::lastLocation() const
{
    return statement ? lastOf(statement) : finallyLocation;
}

SourceLocation Finally::lastLocationWithoutSemicolon() const
{
    return statement ? lastLocationWithoutSemicolonOf(statement) : finallyLocation;
}

void Finally::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void Finally::visitChildren(Visitor* visitor)
{
    acceptIfPresent(statement, visitor);
}

void DebuggerStatement::shiftOwn(const SourceEdit& edit)
{
    debuggerLocation.shift(edit);
    semicolonLocation.shift(edit);
}

void DebuggerStatement::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation DebuggerStatement::firstLocation() const
{
    return debuggerLocation;
}

SourceLocation DebuggerStatement::lastLocation() const
{
    return semicolonLocation;
}

SourceLocation DebuggerStatement::lastLocationWithoutSemicolon() const
{
    return debuggerLocation;
}

void DebuggerStatement::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void DebuggerStatement::visitChildren(Visitor* visitor)
{
    (void)visitor;
}

void Program::shiftOwn(const SourceEdit& edit)
{
    if (statements)
        statements->shiftLocations(edit);
}

void Program::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation Program::firstLocation() const
{
    return statements ? firstOf(statements) : SourceLocation();
}

SourceLocation Program::lastLocation() const
{
    return statements ? lastOf(statements) : SourceLocation();
}

void Program::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void Program::visitChildren(Visitor* visitor)
{
    acceptIfPresent(statements, visitor);
}

void FunctionExpression::shiftOwn(const SourceEdit& edit)
{
    FunctionSignature::shift(edit);
    lbraceLocation.shift(edit);
    rbraceLocation.shift(edit);
    if (body)
        body->shiftLocations(edit);
}

void FunctionExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation FunctionExpression::firstLocation() const
{
    return asyncLocation.length != 0 ? asyncLocation : functionLocation;
}

SourceLocation FunctionExpression::lastLocation() const
{
    return rbraceLocation;
}

void FunctionExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void FunctionExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(formals, visitor);
    acceptIfPresent(returnType, visitor);
    acceptIfPresent(body, visitor);
}

void FunctionDeclaration::shiftOwn(const SourceEdit& edit)
{
    FunctionExpression::shiftOwn(edit);
}

void FunctionDeclaration::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

void FunctionDeclaration::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void FunctionDeclaration::visitChildren(Visitor* visitor)
{
    acceptIfPresent(formals, visitor);
    acceptIfPresent(returnType, visitor);
    acceptIfPresent(body, visitor);
}

void EventHandlerExpression::shiftOwn(const SourceEdit& edit)
{
    FunctionExpression::shiftOwn(edit);
    onLocation.shift(edit);
    if (target)
        target->shiftLocations(edit);
}

void EventHandlerExpression::shiftLocations(const SourceEdit& edit)
{
    shiftOwn(edit);
}

SourceLocation EventHandlerExpression::firstLocation() const
{
    return onLocation;
}

SourceLocation EventHandlerExpression::lastLocation() const
{
    return rbraceLocation;
}

void EventHandlerExpression::dispatch(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void EventHandlerExpression::visitChildren(Visitor* visitor)
{
    acceptIfPresent(target, visitor);
    acceptIfPresent(formals, visitor);
    acceptIfPresent(returnType, visitor);
    acceptIfPresent(body, visitor);
}

void BooleanLiteral::dispatch(Visitor* visitor)
{
    // TrueLiteral and FalseLiteral share this class's operations.
    if (kind == Kind_TrueLiteral) {
        TrueLiteral* self = static_cast<TrueLiteral*>(this);
        if (visitor->visit(self))
            visitChildren(visitor);
        visitor->endVisit(self);
    } else {
        FalseLiteral* self = static_cast<FalseLiteral*>(this);
        if (visitor->visit(self))
            visitChildren(visitor);
        visitor->endVisit(self);
    }
}

void BooleanLiteral::visitChildren(Visitor*)
{
}

} // namespace Silver::AST
