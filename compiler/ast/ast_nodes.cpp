/*
 * Routes operations on a Node to the class its kind names, and generates those operations for the
 * node classes from the rows of the KIVO_AST table. accept brackets a node with enterNode and
 * leaveNode; between them dispatchImpl calls visit, then the children if visit agreed, then
 * endVisit. An edit is applied by shifting a node's own tokens and whatever hangs below it. If
 * ladders, lists and left operand chains are walked in loops, so their length does not deepen the
 * stack, and where links are visited one inside another the loops repeat accept's call order by
 * hand.
 */
#include "compiler/ast/ast.h"

#include "compiler/ast/visitor.h"

#include <type_traits>
#include <vector>

namespace Silver::AST {

namespace {

// Calls f with the node as a pointer to its own class (a node of no kind
// the table knows as a Node). ArrayLiteral and DictionaryLiteral share kind
// 2 and are told apart by the node's kind variant.
template <class F>
[[gnu::always_inline]] inline decltype(auto) withOwnClass(Node* node, F&& f)
{
    // The return type is deduced, so the returns below must all yield the same type. f is compiled
    // for each class in the table and for Node itself, so Node needs the operation too.
    switch (node->kind) {
#define KIVO_AST_OWN(C, Tag, ...) KIVO_AST_OWN_##Tag(C, __VA_ARGS__)
// DictionaryLiteral gets the label -2 because a second case 2 would not compile. A node of kind 2
// lands in the ArrayLiteral case, where kind variant 1 sends it on as a DictionaryLiteral and any
// other variant stays an ArrayLiteral.
#define KIVO_AST_OWN_Kind(C, number)                                                                                   \
    case (std::is_same_v<C, DictionaryLiteral> ? -2 : number):                                                         \
        if constexpr (std::is_same_v<C, ArrayLiteral>)                                                                 \
        {                                                                                                              \
            if (node->kindVariant() == 1)                                                                              \
                return f(static_cast<DictionaryLiteral*>(node));                                                       \
        }                                                                                                              \
        return f(static_cast<C*>(node));
#define KIVO_AST_OWN_Base(C, ...)
#define KIVO_AST_OWN_Shape(C, ...)
#define KIVO_AST_OWN_Signature(C, ...)
#define KIVO_AST_OWN_SignatureChild(C, ...)
#define KIVO_AST_OWN_Arguments(C, ...)
#define KIVO_AST_OWN_Child(C, ...)
#define KIVO_AST_OWN_Left(C, ...)
#define KIVO_AST_OWN_Unvisited(C, ...)
#define KIVO_AST_OWN_Loc(C, ...)
#define KIVO_AST_OWN_LocOf(C, ...)
#define KIVO_AST_OWN_Text(C, ...)
#define KIVO_AST_OWN_TextOf(C, ...)
#define KIVO_AST_OWN_Flag(C, ...)
#define KIVO_AST_OWN_Value(C, ...)
#define KIVO_AST_OWN_Data(C, ...)
#define KIVO_AST_OWN_First(C, ...)
#define KIVO_AST_OWN_Last(C, ...)
#define KIVO_AST_OWN_OwnLast(C, ...)
#define KIVO_AST_OWN_Dump(C, ...)
#define KIVO_AST_OWN_ROWS(C) KIVO_AST_##C(KIVO_AST_OWN, C)
        KIVO_AST_NODES(KIVO_AST_OWN_ROWS)
    default:
        return f(node);
    }
}

} // namespace

// The handler is a generic lambda: inside it node has its own class, so the call finds the Impl
// that class declares, or else the one it inherits. enterNode and leaveNode are not called for
// this node here; accept adds those.
void Node::dispatch(Visitor* visitor)
{
    withOwnClass(this, [visitor](auto* node) { node->dispatchImpl(visitor); });
}

void Node::visitChildren(Visitor* visitor)
{
    withOwnClass(this, [visitor](auto* node) { node->visitChildrenImpl(visitor); });
}

SourceLocation Node::firstLocation() const
{
    return withOwnClass(const_cast<Node*>(this), [](auto* node) { return node->firstLocationImpl(); });
}

// For a list this is the end of its last element, not of the element asked, because the list
// shapes follow next to the end.
SourceLocation Node::lastLocation() const
{
    return withOwnClass(const_cast<Node*>(this), [](auto* node) { return node->lastLocationImpl(); });
}

// For a list element the elements after it are shifted too, but not those before it, so a whole
// list is shifted through its first element.
void Node::shiftLocations(const SourceEdit& edit)
{
    withOwnClass(this, [&edit](auto* node) { node->shiftLocationsImpl(edit); });
}

// The return type is written out so that each instantiation gives Node*, whichever pointer type
// the Impl returns; withOwnClass would not compile with mixed types.
Node* Node::leftOperand() const
{
    return withOwnClass(const_cast<Node*>(this), [](auto* node) -> Node* { return node->leftOperandImpl(); });
}

// Makes the visit call for one link of a left chain and returns its answer. visitLeftChain pairs
// it with closeChainLink, so that the link's other children and its endVisit can come later, on
// the way back up.
bool Node::openChainLink(Visitor* visitor)
{
    return withOwnClass(this, [visitor](auto* node) { return node->openChainLinkImpl(visitor); });
}

// children is false when visit refused the link: its other operands are then skipped, but endVisit
// still runs.
void Node::closeChainLink(Visitor* visitor, bool children)
{
    withOwnClass(this, [visitor, children](auto* node) { node->closeChainLinkImpl(visitor, children); });
}

void Node::shiftChainLink(const SourceEdit& edit)
{
    withOwnClass(this, [&edit](auto* node) { node->shiftChainLinkImpl(edit); });
}

SourceLocation Statement::lastLocationWithoutSemicolon() const
{
    return withOwnClass(const_cast<Statement*>(this), [](auto* node) {
        using C = std::remove_pointer_t<decltype(node)>;
        // The lambda is compiled for classes outside Statement as well, and those need not have
        // the semicolon variant, so the choice has to be made at compile time.
        if constexpr (std::is_base_of_v<Statement, C>)
            return node->lastLocationWithoutSemicolonImpl();
        else
            return node->lastLocationImpl();
    });
}

void Node::accept(Visitor* visitor)
{
    // A false answer skips visit, the children and endVisit alike, while leaveNode below still
    // runs, so a visitor can rely on enterNode and leaveNode being paired. visitIfLadder,
    // visitLeftChain and the Chain shape repeat this rule by hand and have to change with it.
    if (visitor->enterNode(this))
        withOwnClass(this, [visitor](auto* node) { node->dispatchImpl(visitor); });
    visitor->leaveNode(this);
}

namespace {

// Children that the parser always sets are still read defensively: a tree
// built by other code may lack them.
// A left chain's first location is that of its innermost left operand: found
// in a loop, not through a call per link.
SourceLocation firstOf(const Node* node)
{
    if (!node)
        return SourceLocation();
    // For a + b + c the tree is (a + b) + c: the loop steps to a + b, then to a, and a's first
    // location is the answer.
    while (const Node* left = node->leftOperand())
        node = left;
    return node->firstLocation();
}

SourceLocation lastOf(const Node* node)
{
    return node ? node->lastLocation() : SourceLocation();
}

// The last location of an if or local if: that of the final arm of its
// else-if ladder, found in a loop, not through a call per arm.
SourceLocation lastOfIfLadder(const Node* node)
{
    // A node that is not an IfStatement is read as a LocalIfStatement, so the starting node must
    // be one of the two; the test before the continue keeps that true for later arms.
    for (;;) {
        const Node* ok = nullptr;
        const Node* ko = nullptr;
        SourceLocation semicolon;
        if (node->kind == Node::Kind_IfStatement) {
            const auto* arm = static_cast<const IfStatement*>(node);
            ok = arm->ok;
            ko = arm->ko;
            semicolon = arm->semicolonLocation;
        } else {
            const auto* arm = static_cast<const LocalIfStatement*>(node);
            ok = arm->ok;
            ko = arm->ko;
            semicolon = arm->semicolonLocation;
        }
        if (ko && (ko->kind == Node::Kind_IfStatement || ko->kind == Node::Kind_LocalIfStatement)) {
            node = ko;
            continue;
        }
        // The else arm wins over the body because it comes later in the text; the semicolon serves
        // an arm that has neither.
        return ko ? lastOf(ko) : ok ? lastOf(ok) : semicolon;
    }
}

// The else arm of an if or local-if statement, null for other nodes.
const Node* elseArmOf(const Node* node)
{
    if (node->kind == Node::Kind_IfStatement)
        return static_cast<const IfStatement*>(node)->ko;
    if (node->kind == Node::Kind_LocalIfStatement)
        return static_cast<const LocalIfStatement*>(node)->ko;
    return nullptr;
}

// The last if of an else-if ladder: its else arm, when it has one, is no if.
// Followed in a loop, since a ladder is as long as the text.
const Node* lastRungOf(const Node* node)
{
    while (const Node* next = elseArmOf(node)) {
        // A plain else arm ends the search, and the if that owns it is returned, not the arm: for
        // if (a) x; else if (b) y; else z; the result is the second if.
        if (next->kind != Node::Kind_IfStatement && next->kind != Node::Kind_LocalIfStatement)
            break;
        node = next;
    }
    return node;
}

// For if (a) x; else if (b) y; the last rung is the second if. It has no else arm, so its body y;
// is asked and gives the location of y, without the semicolon.
SourceLocation ifLadderLastWithoutSemicolon(const Node* node)
{
    node = lastRungOf(node);
    if (node->kind == Node::Kind_LocalIfStatement) {
        const auto* s = static_cast<const LocalIfStatement*>(node);
        // After lastRungOf, s->ko is no if, so this call does not recurse once per arm. With
        // neither an else arm nor a body, the declaration's last location stands in.
        return s->ko ? lastLocationWithoutSemicolonOf(s->ko)
            : s->ok  ? lastLocationWithoutSemicolonOf(s->ok)
                     : lastOf(s->declaration);
    }
    const auto* s = static_cast<const IfStatement*>(node);
    return s->ko ? lastLocationWithoutSemicolonOf(s->ko)
        : s->ok  ? lastLocationWithoutSemicolonOf(s->ok)
                 : lastOf(s->expression);
}

bool isIfArm(const Node* node)
{
    return node && (node->kind == Node::Kind_IfStatement || node->kind == Node::Kind_LocalIfStatement);
}

// The parts of an arm but its else arm.
void visitArmParts(Node* arm, Visitor* visitor)
{
    // Condition before body is the order of the source text, and visitors see it that way. The
    // else arm is left out because visitIfLadder enters it in its own loop.
    if (arm->kind == Node::Kind_IfStatement) {
        auto* s = static_cast<IfStatement*>(arm);
        Node::acceptIfPresent(s->expression, visitor);
        Node::acceptIfPresent(s->ok, visitor);
    } else {
        auto* s = static_cast<LocalIfStatement*>(arm);
        Node::acceptIfPresent(s->declarationKind, visitor);
        Node::acceptIfPresent(s->declaration, visitor);
        Node::acceptIfPresent(s->ok, visitor);
    }
}

bool visitArm(Node* arm, Visitor* visitor)
{
    return arm->kind == Node::Kind_IfStatement ? visitor->visit(static_cast<IfStatement*>(arm))
                                               : visitor->visit(static_cast<LocalIfStatement*>(arm));
}

void endVisitArm(Node* arm, Visitor* visitor)
{
    if (arm->kind == Node::Kind_IfStatement)
        visitor->endVisit(static_cast<IfStatement*>(arm));
    else
        visitor->endVisit(static_cast<LocalIfStatement*>(arm));
}

// Takes an arm known to be one of the two if forms; elseArmOf is the variant that accepts other
// nodes.
Node* koOf(Node* arm)
{
    return arm->kind == Node::Kind_IfStatement ? static_cast<IfStatement*>(arm)->ko
                                               : static_cast<LocalIfStatement*>(arm)->ko;
}

// The children of an if: its parts, then each next arm of its ladder entered
// and visited inside the one before it, as accept would do, but in a loop;
// the arms still to end are kept in a vector.
void visitIfLadder(Node* first, Visitor* visitor)
{
    // dispatchImpl has already called visit for first and will call its endVisit, so just its
    // parts are visited here.
    visitArmParts(first, visitor);
    std::vector<Node*> open;
    Node* arm = koOf(first);
    while (isIfArm(arm)) {
        // A refused arm takes the rest of the ladder with it, since the later arms are its
        // children. Setting arm to null leaves the call after the loop nothing to visit.
        if (!visitor->enterNode(arm)) {
            visitor->leaveNode(arm);
            arm = nullptr;
            break;
        }
        // visit refused the children, so endVisit and leaveNode follow at once. The arm is not put
        // in open, or it would be ended a second time below.
        if (!visitArm(arm, visitor)) {
            endVisitArm(arm, visitor);
            visitor->leaveNode(arm);
            arm = nullptr;
            break;
        }
        visitArmParts(arm, visitor);
        open.push_back(arm);
        arm = koOf(arm);
    }
    // What is left is a plain else arm or null. It is visited before the loop below so that it
    // lies inside the innermost open arm.
    Node::acceptIfPresent(arm, visitor);
    // Ends run from the last arm back to the second. For arms 1, 2 and 3 open holds 2 and 3: 3
    // ends, then 2, and dispatchImpl ends 1 afterwards.
    for (auto link = open.rbegin(); link != open.rend(); ++link) {
        endVisitArm(*link, visitor);
        visitor->leaveNode(*link);
    }
}

// The locations of every arm of a ladder and of everything below them.
void shiftIfLadder(Node* arm, const SourceEdit& edit)
{
    // The else arm is handed to the next turn of the loop instead of being shifted by a call, so a
    // long ladder does not deepen the stack.
    for (;;) {
        Node* ko = nullptr;
        if (arm->kind == Node::Kind_IfStatement) {
            auto* s = static_cast<IfStatement*>(arm);
            if (s->expression)
                s->expression->shiftLocations(edit);
            if (s->ok)
                s->ok->shiftLocations(edit);
            s->ifLocation.shift(edit);
            s->semicolonLocation.shift(edit);
            s->elseLocation.shift(edit);
            ko = s->ko;
        } else {
            auto* s = static_cast<LocalIfStatement*>(arm);
            if (s->declarationKind)
                s->declarationKind->shiftLocations(edit);
            if (s->declaration)
                s->declaration->shiftLocations(edit);
            if (s->ok)
                s->ok->shiftLocations(edit);
            s->ifLocation.shift(edit);
            s->semicolonLocation.shift(edit);
            s->elseLocation.shift(edit);
            ko = s->ko;
        }
        // A plain else arm is shifted as a whole and closes the walk. An if arm must not be
        // shifted here as well, or the next turn would move it twice.
        if (!isIfArm(ko)) {
            if (ko)
                ko->shiftLocations(edit);
            return;
        }
        arm = ko;
    }
}

} // namespace

void Node::visitLeftChain(Visitor* visitor)
{
    // As accept would do for each link of the left operand's chain, in the
    // same order: enter and visit down the chain, the innermost operand, then
    // each link's other children, endVisit and leave on the way back up.
    constexpr int InlineLinks = 16;
    // The first 16 open links are held here and later ones go to the vector, so a short chain
    // pushes nothing to it.
    Node* inlineLinks[InlineLinks];
    std::vector<Node*> moreLinks;
    int open = 0;
    // The walk starts below this node: its own visit and its other children are left to
    // dispatchImpl and the LeftChain shape, which calls this function before visitMembers.
    Node* node = leftOperand();
    while (node) {
        // This is the innermost operand, or a chain node that lacks its left operand. accept
        // handles it completely, so it is not put among the open links.
        if (!node->leftOperand()) {
            node->accept(visitor);
            break;
        }
        // A refused link stops the descent, but the links opened before it still get their other
        // children and endVisit from the loop below.
        if (!visitor->enterNode(node)) {
            visitor->leaveNode(node);
            break;
        }
        if (!node->openChainLink(visitor)) {
            // visit said no: no children, but endVisit and leaveNode.
            node->closeChainLink(visitor, false);
            visitor->leaveNode(node);
            break;
        }
        if (open < InlineLinks)
            inlineLinks[open] = node;
        else
            moreLinks.push_back(node);
        ++open;
        node = node->leftOperand();
    }
    while (open > 0) {
        --open;
        // Once lowered, open is the index of the link: with 17 links it becomes 16, which is
        // moreLinks[0], and 15 is the last inline slot.
        Node* link = open < InlineLinks ? inlineLinks[open] : moreLinks[size_t(open - InlineLinks)];
        // When this node is a + b + c + d, the order here is b, the end of a + b, then c, the end
        // of a + b + c; d follows after this function returns.
        link->closeChainLink(visitor, true);
        visitor->leaveNode(link);
    }
}

void Node::shiftLeftChain(const SourceEdit& edit)
{
    Node* node = leftOperand();
    // The links in between get shiftChainLink, which leaves out the left operand, so no location
    // is shifted twice. The innermost node gets a full shift after the loop.
    while (node && node->leftOperand()) {
        node->shiftChainLink(edit);
        node = node->leftOperand();
    }
    if (node)
        node->shiftLocations(edit);
}

SourceLocation lastLocationWithoutSemicolonOf(const Node* node)
{
    if (!node)
        return SourceLocation();
    // asStatement is called through a non-const pointer, hence the cast. A node that is no
    // statement gets its normal last location.
    if (const Statement* statement = const_cast<Node*>(node)->asStatement())
        return statement->lastLocationWithoutSemicolon();
    return node->lastLocation();
}

SourceLocation FunctionSignature::firstLocation() const
{
    // A length of zero stands for a missing async. The span of async function f() starts at async,
    // that of function f() at function.
    return asyncLocation.length != 0 ? asyncLocation : functionLocation;
}

SourceLocation FunctionSignature::lastLocation() const
{
    // A return type comes after the closing parenthesis, so it is the end when there is one.
    return returnType ? returnType->lastLocation() : rparenLocation;
}

void DeclarationArguments::shift(const SourceEdit& edit)
{
    openLocation.shift(edit);
    commaLocation.shift(edit);
    closeLocation.shift(edit);
    if (firstArgument)
        firstArgument->shiftLocations(edit);
    if (secondArgument)
        secondArgument->shiftLocations(edit);
}

// Reached from the Signature and SignatureChild rows in shiftOwn, not through shiftLocations. The
// return type and the formals are nodes, so they shift whatever lies below them themselves.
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

SourceLocation VariableStatement::lastLocationWithoutSemicolonImpl() const
{
    return lastOf(declarations);
}

SourceLocation Block::lastLocationWithoutSemicolonImpl() const
{
    return rbraceLocation;
}

// Covers this one element, while lastLocationWithoutSemicolon below answers for the list from here
// to its end.
SourceLocation StatementList::ownLastLocationWithoutSemicolon() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

SourceLocation StatementList::lastLocationWithoutSemicolon() const
{
    // Later elements lie later in the text, so the last one decides: for the statements x; y; z;
    // the answer is the location of z.
    const StatementList* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocationWithoutSemicolon();
}

// Here the semicolon is the whole statement, so it is returned although the name speaks of leaving
// it out.
SourceLocation EmptyStatement::lastLocationWithoutSemicolonImpl() const
{
    return semicolonLocation;
}

SourceLocation ExpressionStatement::lastLocationWithoutSemicolonImpl() const
{
    return lastOf(expression);
}

// Both if forms share one helper because a ladder may mix them, and a call per arm would grow the
// stack with the text.
SourceLocation IfStatement::lastLocationWithoutSemicolonImpl() const
{
    return ifLadderLastWithoutSemicolon(this);
}

SourceLocation LocalIfStatement::lastLocationWithoutSemicolonImpl() const
{
    return ifLadderLastWithoutSemicolon(this);
}

SourceLocation DoWhileStatement::lastLocationWithoutSemicolonImpl() const
{
    return lastOf(expression);
}

SourceLocation WhileStatement::lastLocationWithoutSemicolonImpl() const
{
    // The semicolon to leave out is that of the body; the condition stands in when there is no
    // body.
    return statement ? lastLocationWithoutSemicolonOf(statement) : lastOf(expression);
}

// The question is passed on to the body: in for (;;) x; the answer is the location of x. A null
// body gives a default location. The three loop forms below work the same way.
SourceLocation ForStatement::lastLocationWithoutSemicolonImpl() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

SourceLocation LocalForStatement::lastLocationWithoutSemicolonImpl() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

SourceLocation ForEachStatement::lastLocationWithoutSemicolonImpl() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

SourceLocation LocalForEachStatement::lastLocationWithoutSemicolonImpl() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

SourceLocation ContinueStatement::lastLocationWithoutSemicolonImpl() const
{
    // A length of zero stands for a missing label: continue outer; ends at outer, a plain
    // continue; at the keyword. break below follows the same rule.
    return identifierLocation.length != 0 ? identifierLocation : continueLocation;
}

SourceLocation BreakStatement::lastLocationWithoutSemicolonImpl() const
{
    return identifierLocation.length != 0 ? identifierLocation : breakLocation;
}

SourceLocation FallthroughStatement::lastLocationWithoutSemicolonImpl() const
{
    return fallthroughLocation;
}

SourceLocation ReturnStatement::lastLocationWithoutSemicolonImpl() const
{
    return expression ? lastOf(expression) : returnLocation;
}

// The closing brace ends a switch, so there is no semicolon to leave out; the keyword is the
// fallback when the block is null.
SourceLocation SwitchStatement::lastLocationWithoutSemicolonImpl() const
{
    return block ? block->rbraceLocation : switchLocation;
}

SourceLocation CaseClauses::ownLastLocationWithoutSemicolon() const
{
    return clause->lastLocationWithoutSemicolon();
}

// With case 1: x; case 2: y; the walk stops at the second element and the answer is the location
// of y.
SourceLocation CaseClauses::lastLocationWithoutSemicolon() const
{
    const CaseClauses* element = this;
    while (element->next)
        element = element->next;
    return element->ownLastLocationWithoutSemicolon();
}

// The statements of a clause form a list, so its last element decides; a clause without
// statements, such as a bare case 1: ends at its colon.
SourceLocation CaseClause::lastLocationWithoutSemicolon() const
{
    return statements ? statements->lastLocationWithoutSemicolon() : colonLocation;
}

SourceLocation DefaultClause::lastLocationWithoutSemicolon() const
{
    return statements ? statements->lastLocationWithoutSemicolon() : colonLocation;
}

// The label stands in front, so the labelled statement decides the end, through nested labels too:
// a: b: x; ends at x.
SourceLocation LabelledStatement::lastLocationWithoutSemicolonImpl() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

SourceLocation ThrowStatement::lastLocationWithoutSemicolonImpl() const
{
    return expression ? lastOf(expression) : throwLocation;
}

SourceLocation TryStatement::lastLocationWithoutSemicolonImpl() const
{
    // The parts are tried from the back of the text: the brace of the finally block, then that of
    // the catch block, then the try body. A finally or catch part without its block is passed
    // over. So try {} catch (e) {} ends at the second closing brace.
    return finallyExpression && finallyExpression->statement ? finallyExpression->statement->rbraceLocation
        : catchExpression && catchExpression->statement      ? catchExpression->statement->rbraceLocation
                                                             : lastLocationWithoutSemicolonOf(statement);
}

SourceLocation Catch::lastLocationWithoutSemicolon() const
{
    return lastLocationWithoutSemicolonOf(statement);
}

SourceLocation Finally::lastLocationWithoutSemicolon() const
{
    return statement ? lastLocationWithoutSemicolonOf(statement) : finallyLocation;
}

SourceLocation DebuggerStatement::lastLocationWithoutSemicolonImpl() const
{
    return debuggerLocation;
}

// The operations the node table gives every node class.
#define KIVO_AST_DEFINE(C, Tag, ...) KIVO_AST_DEFINE_##Tag(C, __VA_ARGS__)
// A false answer from visit drops the children but not endVisit, so a visitor that adds state in
// visit and removes it in endVisit stays balanced; the depth of ASTDump depends on this. this has
// type C here, which selects the overload for that class.
#define KIVO_AST_DEFINE_Kind(C, number)                                                                                \
    void C::dispatchImpl(Visitor* visitor)                                                                             \
    {                                                                                                                  \
        if (visitor->visit(this))                                                                                      \
            visitChildrenImpl(visitor);                                                                                \
        visitor->endVisit(this);                                                                                       \
    }
#define KIVO_AST_DEFINE_Base(C, base)
// The shape word in the row picks one of the definitions below. List calls visitMembers on its
// elements without a visit for each, so a visitor gets one visit for the whole list and must
// follow next itself to see the elements. Chain makes the enterNode, visit, endVisit and leaveNode
// calls for the further elements it reaches.
#define KIVO_AST_DEFINE_Shape(C, shape) KIVO_AST_DEFINE_##shape(C)
#define KIVO_AST_DEFINE_Single(C)                                                                                      \
    void C::visitChildrenImpl(Visitor* visitor)                                                                        \
    {                                                                                                                  \
        visitMembers(visitor);                                                                                         \
    }                                                                                                                  \
    void C::shiftLocationsImpl(const SourceEdit& edit)                                                                 \
    {                                                                                                                  \
        shiftOwn(edit);                                                                                                \
    }
// An if and the ifs of its else-if ladder: the arms are walked in a loop.
#define KIVO_AST_DEFINE_Ladder(C)                                                                                      \
    void C::visitChildrenImpl(Visitor* visitor)                                                                        \
    {                                                                                                                  \
        visitIfLadder(this, visitor);                                                                                  \
    }                                                                                                                  \
    void C::shiftLocationsImpl(const SourceEdit& edit)                                                                 \
    {                                                                                                                  \
        shiftIfLadder(this, edit);                                                                                     \
    }
// Lists are walked in a loop, not a call per element: they may be long.
#define KIVO_AST_DEFINE_List(C)                                                                                        \
    void C::visitChildrenImpl(Visitor* visitor)                                                                        \
    {                                                                                                                  \
        for (C* element = this; element; element = element->next)                                                      \
            element->visitMembers(visitor);                                                                            \
    }                                                                                                                  \
    KIVO_AST_DEFINE_LIST_COMMON(C)
// Each next element is visited inside the one before it, as accept would do
// it, but in a loop: the elements still to end are kept in a vector.
#define KIVO_AST_DEFINE_Chain(C)                                                                                       \
    void C::visitChildrenImpl(Visitor* visitor)                                                                        \
    {                                                                                                                  \
        visitMembers(visitor);                                                                                         \
        std::vector<C*> open;                                                                                          \
        for (C* element = next; element; element = element->next) {                                                    \
            if (!visitor->enterNode(element)) {                                                                        \
                visitor->leaveNode(element);                                                                           \
                break;                                                                                                 \
            }                                                                                                          \
            if (!visitor->visit(element)) {                                                                            \
                visitor->endVisit(element);                                                                            \
                visitor->leaveNode(element);                                                                           \
                break;                                                                                                 \
            }                                                                                                          \
            element->visitMembers(visitor);                                                                            \
            open.push_back(element);                                                                                   \
        }                                                                                                              \
        for (auto element = open.rbegin(); element != open.rend(); ++element) {                                        \
            visitor->endVisit(*element);                                                                               \
            visitor->leaveNode(*element);                                                                              \
        }                                                                                                              \
    }                                                                                                                  \
    KIVO_AST_DEFINE_LIST_COMMON(C)
// A left chain: the left operand's chain in a loop (Node::visitLeftChain).
#define KIVO_AST_DEFINE_LeftChain(C)                                                                                   \
    void C::visitChildrenImpl(Visitor* visitor)                                                                        \
    {                                                                                                                  \
        visitLeftChain(visitor);                                                                                       \
        visitMembers(visitor);                                                                                         \
    }                                                                                                                  \
    void C::shiftLocationsImpl(const SourceEdit& edit)                                                                 \
    {                                                                                                                  \
        shiftOwn(edit);                                                                                                \
        shiftLeftChain(edit);                                                                                          \
    }                                                                                                                  \
    bool C::openChainLinkImpl(Visitor* visitor)                                                                        \
    {                                                                                                                  \
        return visitor->visit(this);                                                                                   \
    }                                                                                                                  \
    void C::closeChainLinkImpl(Visitor* visitor, bool children)                                                        \
    {                                                                                                                  \
        if (children)                                                                                                  \
            visitMembers(visitor);                                                                                     \
        visitor->endVisit(this);                                                                                       \
    }                                                                                                                  \
    void C::shiftChainLinkImpl(const SourceEdit& edit)                                                                 \
    {                                                                                                                  \
        shiftOwn(edit);                                                                                                \
    }
#define KIVO_AST_DEFINE_Left(C, ...)
// Shared by List and Chain. As lastLocationImpl is defined here, a list class states its end with
// an OwnLast row; a Last row as well would define the function twice.
#define KIVO_AST_DEFINE_LIST_COMMON(C)                                                                                 \
    void C::shiftLocationsImpl(const SourceEdit& edit)                                                                 \
    {                                                                                                                  \
        for (C* element = this; element; element = element->next)                                                      \
            element->shiftOwn(edit);                                                                                   \
    }                                                                                                                  \
    SourceLocation C::lastLocationImpl() const                                                                         \
    {                                                                                                                  \
        const C* element = this;                                                                                       \
        while (element->next)                                                                                          \
            element = element->next;                                                                                   \
        return element->ownLastLocation();                                                                             \
    }
#define KIVO_AST_DEFINE_Signature(C, ...)
#define KIVO_AST_DEFINE_SignatureChild(C, ...)
#define KIVO_AST_DEFINE_Arguments(C, ...)
#define KIVO_AST_DEFINE_Child(C, ...)
#define KIVO_AST_DEFINE_Unvisited(C, ...)
#define KIVO_AST_DEFINE_Loc(C, ...)
#define KIVO_AST_DEFINE_LocOf(C, ...)
#define KIVO_AST_DEFINE_Text(C, ...)
#define KIVO_AST_DEFINE_TextOf(C, ...)
#define KIVO_AST_DEFINE_Flag(C, ...)
#define KIVO_AST_DEFINE_Value(C, ...)
#define KIVO_AST_DEFINE_Data(C, ...)
// The rule is an expression from the table, placed inside a member of C, so it can name fields of
// the class and use helpers such as firstOf, which must therefore be defined before the expansion.
#define KIVO_AST_DEFINE_First(C, rule)                                                                                 \
    SourceLocation C::firstLocationImpl() const                                                                        \
    {                                                                                                                  \
        return rule;                                                                                                   \
    }
#define KIVO_AST_DEFINE_Last(C, rule)                                                                                  \
    SourceLocation C::lastLocationImpl() const                                                                         \
    {                                                                                                                  \
        return rule;                                                                                                   \
    }
// Gives the end of one element; lastLocationImpl of the list shapes asks for it once it has found
// the last element.
#define KIVO_AST_DEFINE_OwnLast(C, rule)                                                                               \
    SourceLocation C::ownLastLocation() const                                                                          \
    {                                                                                                                  \
        return rule;                                                                                                   \
    }
#define KIVO_AST_DEFINE_Dump(C, ...)

// The children of one node (one element of a list), in row order.
#define KIVO_AST_VISIT(C, Tag, ...) KIVO_AST_VISIT_##Tag(C, __VA_ARGS__)
#define KIVO_AST_VISIT_Kind(C, ...)
// The base's children are visited at the point where the Base row stands. The call is qualified
// because C has a visitMembers of its own that hides the base's.
#define KIVO_AST_VISIT_Base(C, base) base::visitMembers(visitor);
#define KIVO_AST_VISIT_Shape(C, ...)
// The formals come before the return type, as in the text. They are named directly because a class
// with this row is itself a FunctionSignature.
#define KIVO_AST_VISIT_Signature(C, ...)                                                                               \
    acceptIfPresent(formals, visitor);                                                                                 \
    acceptIfPresent(returnType, visitor);
// Here the signature comes from an accessor that may give null. Its nodes are visited as children
// of the node that holds it, with no visit for the signature itself.
#define KIVO_AST_VISIT_SignatureChild(C, name)                                                                         \
    if (FunctionSignature* held = name()) {                                                                            \
        acceptIfPresent(held->formals, visitor);                                                                       \
        acceptIfPresent(held->returnType, visitor);                                                                    \
    }
#define KIVO_AST_VISIT_Arguments(C, name)                                                                              \
    if (DeclarationArguments* held = name()) {                                                                         \
        acceptIfPresent(held->firstArgument, visitor);                                                                 \
        acceptIfPresent(held->secondArgument, visitor);                                                                \
    }
#define KIVO_AST_VISIT_Child(C, type, name) acceptIfPresent(name, visitor);
// visitLeftChain has already visited the left operand, so code here would visit it a second time.
#define KIVO_AST_VISIT_Left(C, ...)
// Visitors pass such a child by, though the shift expansion below still moves its locations.
#define KIVO_AST_VISIT_Unvisited(C, ...)
#define KIVO_AST_VISIT_Loc(C, ...)
#define KIVO_AST_VISIT_LocOf(C, ...)
#define KIVO_AST_VISIT_Text(C, ...)
#define KIVO_AST_VISIT_TextOf(C, ...)
#define KIVO_AST_VISIT_Flag(C, ...)
#define KIVO_AST_VISIT_Value(C, ...)
#define KIVO_AST_VISIT_Data(C, ...)
#define KIVO_AST_VISIT_First(C, ...)
#define KIVO_AST_VISIT_Last(C, ...)
#define KIVO_AST_VISIT_OwnLast(C, ...)
#define KIVO_AST_VISIT_Dump(C, ...)

// The locations of one node (one element of a list) and everything below it.
#define KIVO_AST_SHIFT(C, Tag, ...) KIVO_AST_SHIFT_##Tag(C, __VA_ARGS__)
#define KIVO_AST_SHIFT_Kind(C, ...)
#define KIVO_AST_SHIFT_Base(C, base) base::shiftOwn(edit);
#define KIVO_AST_SHIFT_Shape(C, ...)
// shift also covers the return type and the formals, so a class with this row must not list them
// as Child rows too, or they would be shifted twice.
#define KIVO_AST_SHIFT_Signature(C, ...) FunctionSignature::shift(edit);
#define KIVO_AST_SHIFT_SignatureChild(C, name)                                                                         \
    if (FunctionSignature* held = name())                                                                              \
        held->shift(edit);
#define KIVO_AST_SHIFT_Arguments(C, name)                                                                              \
    if (DeclarationArguments* held = name())                                                                           \
        held->shift(edit);
#define KIVO_AST_SHIFT_Child(C, type, name)                                                                            \
    if (name)                                                                                                          \
        name->shiftLocations(edit);
// The child has locations in the text although visitors do not reach it from here, so leaving it
// out would keep it at its old position after an edit.
#define KIVO_AST_SHIFT_Unvisited(C, type, name) KIVO_AST_SHIFT_Child(C, type, name)
// shiftLeftChain moves the left operand; shifting it here too would apply the edit twice.
#define KIVO_AST_SHIFT_Left(C, ...)
#define KIVO_AST_SHIFT_Loc(C, name) name.shift(edit);
// The token is kept in the detail record; when that is null there is no location to move.
#define KIVO_AST_SHIFT_LocOf(C, name)                                                                                  \
    if (detail)                                                                                                        \
        detail->name.shift(edit);
#define KIVO_AST_SHIFT_Text(C, ...)
#define KIVO_AST_SHIFT_TextOf(C, ...)
#define KIVO_AST_SHIFT_Flag(C, ...)
#define KIVO_AST_SHIFT_Value(C, ...)
#define KIVO_AST_SHIFT_Data(C, ...)
#define KIVO_AST_SHIFT_First(C, ...)
#define KIVO_AST_SHIFT_Last(C, ...)
#define KIVO_AST_SHIFT_OwnLast(C, ...)
#define KIVO_AST_SHIFT_Dump(C, ...)

// Reads the rows of a class three times: for the body of visitMembers, for that of shiftOwn, and
// for the functions of the DEFINE set. The casts to void avoid unused parameter warnings in a
// class without children or tokens.
#define KIVO_AST_DEFINE_NODE(C)                                                                                        \
    void C::visitMembers(Visitor* visitor)                                                                             \
    {                                                                                                                  \
        (void)visitor;                                                                                                 \
        KIVO_AST_##C(KIVO_AST_VISIT, C)                                                                                \
    }                                                                                                                  \
    void C::shiftOwn(const SourceEdit& edit)                                                                           \
    {                                                                                                                  \
        (void)edit;                                                                                                    \
        KIVO_AST_##C(KIVO_AST_SHIFT, C)                                                                                \
    }                                                                                                                  \
    KIVO_AST_##C(KIVO_AST_DEFINE, C)
// Stands after the helpers and row macros because the generated code uses them. A class added to
// the table gets its functions here, provided its shape and row tags are among those defined
// above.
KIVO_AST_NODES(KIVO_AST_DEFINE_NODE)

// The most common nodes of a component's tree: a change that widens one of
// them widens every tree.
static_assert(sizeof(IdentifierExpression) == 40);
// With 8-byte pointers, one more pointer field would make this node 48 bytes and stop the build.
static_assert(sizeof(BinaryExpression) == 40);
static_assert(sizeof(NumericLiteral) == 32, "the two flags share the word with the kind");
static_assert(sizeof(UiQualifiedId) == 48);
// Data placed after the node is not counted by sizeof, so this checks the fixed part alone.
static_assert(
    sizeof(DeclarationKind) == 16, "a one-part name's text is its part's, arguments and signature after the node");
static_assert(sizeof(UiPropertyDeclaration) == 104, "the name's text and location are its qualified id's");
static_assert(sizeof(UiObjectDefinition) == 40, "the forms' locations and names are in the detail record");

} // namespace Silver::AST
