// Binary expressions: the logical operators as control flow, comparisons and
// arithmetic through the operator typing rules, assignments, compound
// assignments and the object cast "as". Chains of one operator family are
// walked in loops, so a sum of many terms takes no stack per term.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "vm/object/meta_object.h"

#include <vector>

namespace Ruda {

using namespace IR;
using Silver::SourceLocation;
namespace AST = Silver::AST;

namespace {

// Syntax-tree operator numbers that are not plain two-operand operators.
constexpr int32_t LogicalAnd = 1;
// Assignment is its own case in visit, while compound assignments are recognised by
// binopCodeOfCompoundOperator returning a nonzero code.
constexpr int32_t Assignment = 3;
constexpr int32_t CastAs = 8;
constexpr int32_t LogicalOr = 25;
// BitwiseAnd and BitwiseOr do run through the operator chain like other plain operators. They are
// named because a flags enum on one side decides the type expected of the other.
constexpr int32_t BitwiseAnd = 4;
constexpr int32_t BitwiseOr = 5;

// An enumeration counts as flags exactly when its type converts to Bool.
bool isFlagsEnum(const Typed& type)
{
    return type.kind == TypeKind::Enum && type.isConvertibleToBool();
}

// Relies on the comparison codes standing in one unbroken run from Greater to NotEqual; a new code
// placed inside that run would be treated as a comparison.
bool isComparison(uint32_t code)
{
    return code >= BinopCode::Greater && code <= BinopCode::NotEqual;
}

// An operator whose operands are evaluated as values and typed by binaryOp.
bool isPlainOperator(int32_t op)
{
    // The chain walk descends only into operators accepted here. A logical, assigning or casting
    // left operand ends the chain and is evaluated as a single operand through visit.
    return op != LogicalAnd && op != LogicalOr && op != Assignment && op != CastAs &&
        binopCodeOfCompoundOperator(op) == 0;
}

// Accepts null, so the walks down the left side need no check of their own.
AST::BinaryExpression* asBinary(AST::Node* node)
{
    return node ? node->asBinaryExpression() : nullptr;
}

} // namespace

bool Codegen::visit(AST::BinaryExpression* node)
{
    switch (node->op) {
    case LogicalAnd:
    case LogicalOr:
        return translateLogical(node);
    case Assignment:
        return translateAssignment(node);
    case CastAs:
        return translateCast(node);
    default:
        if (binopCodeOfCompoundOperator(node->op))
            return translateCompoundAssignment(node);
        return translateOperatorChain(node);
    }
}

// Flattens the chain into a list of operands and then either branches to the caller's blocks, in
// condition mode, or builds a Bool in one temp that the paths fill before they meet at a join
// block.
bool Codegen::translateLogical(AST::BinaryExpression* node)
{
    const int32_t op = node->op;
    // The operands of a chain of one logical operator, leftmost first.
    std::vector<AST::Node*> operands;
    {
        std::vector<AST::BinaryExpression*> spine;
        AST::BinaryExpression* link = node;
        while (link) {
            spine.push_back(link);
            // The walk stops at the first left operand with another operator. In "a && b || c" the
            // "||" chain has two operands, the first being the whole "a && b".
            AST::BinaryExpression* left = asBinary(link->left);
            link = left && left->op == op ? left : nullptr;
        }
        // The spine is outermost first, so its back holds the leftmost operand and the reverse
        // walk adds the right operands in source order. For "a || b || c" the spine is {(a || b)
        // || c, a || b} and the list becomes a, b, c.
        operands.push_back(spine.back()->left);
        for (auto it = spine.rbegin(); it != spine.rend(); ++it)
            operands.push_back((*it)->right);
    }
    // The spine holds at least the node itself, so there are two or more operands and last is at
    // least 1.
    const size_t last = operands.size() - 1;

    if (m_context.mode == ConditionMode) {
        BasicBlock* ifTrue = m_context.trueBlock;
        BasicBlock* ifFalse = m_context.falseBlock;
        for (size_t i = 0; i < last; ++i) {
            // Each operand but the last gets one known target and one fresh block. For "a || b", a
            // true goes straight to ifTrue and a false to next, where b is tested; "&&" mirrors
            // this with ifFalse.
            BasicBlock* next = m_function->newBlock();
            if (op == LogicalOr)
                visitCondition(operands[i], ifTrue, next, false);
            else
                visitCondition(operands[i], next, ifFalse, false);
            m_block = next;
        }
        // The last operand settles the chain both ways, so it takes both of the caller's blocks.
        visitCondition(operands[last], ifTrue, ifFalse, false);
        m_context.outcome = BranchedOutcome;
        m_context.result = nullptr;
        return false;
    }

    Temp* result = newTemp(Typed::value(ValueType::Bool), true);
    BasicBlock* join = m_function->newBlock();
    // A failure is only noted at first, so the remaining operands are still translated and the
    // blocks already opened still get their jumps.
    bool failedOperand = false;
    // Stores the operand's Bool value into the result; false when it has none.
    auto store = [&](AST::Node* operandNode) {
        Expr* value = evaluate(operandNode);
        // An operand of Error type is not reported again here; it only marks the chain as failed.
        if (value->type().kind == TypeKind::Error) {
            failedOperand = true;
            return;
        }
        if (!value->isConvertibleToBool()) {
            reportError(operandNode, "Value of type '" + typeText(value->type()) + "' is not convertible to 'Bool'");
            failedOperand = true;
            return;
        }
        emitMove(result, toTemp(cast(UnaryOp::ToBool, value, operandNode->firstLocation())));
    };
    if (op == LogicalOr) {
        for (size_t i = 0; i <= last; ++i) {
            store(operands[i]);
            // Here the result temp doubles as the condition. A true operand leaves true in it and
            // jumps to join; a false one goes on to the next block, where the next store
            // overwrites it. The last operand's value stands whatever it is.
            if (i == last) {
                m_block->jump(join);
                break;
            }
            BasicBlock* next = m_function->newBlock();
            emitCondJump(result, join, next);
            m_block = next;
        }
    } else {
        // The leading operands of "&&" only branch, since a false one fixes the result. For "a &&
        // b", a false leads to isFalse, which stores 0, and a true leads to the block that stores
        // b as Bool.
        BasicBlock* isFalse = m_function->newBlock();
        for (size_t i = 0; i < last; ++i) {
            BasicBlock* next = m_function->newBlock();
            visitCondition(operands[i], next, isFalse, false);
            m_block = next;
        }
        store(operands[last]);
        // The jump is added to m_block as it stands after the store, because translating an
        // operand can itself move m_block, as a nested logical chain does.
        m_block->jump(join);
        m_block = isFalse;
        // The number constant is retyped to Bool so that it matches the temp it is moved into.
        Const* no = m_function->number(0);
        no->setType(Typed::value(ValueType::Bool));
        emitMove(result, no);
        m_block->jump(join);
    }
    m_block = join;
    if (failedOperand) {
        m_failed = true;
        return produce(errorValue());
    }
    return produce(m_function->temp(result->number));
}

// Collects the left-leaning chain into an array, evaluates the leftmost operand, then applies the
// operators from the innermost outwards, with left carrying the running result. For "a - b + c"
// that is a - b first, then the sum with c.
bool Codegen::translateOperatorChain(AST::BinaryExpression* node)
{
    // The links of a chain of plain operators, outermost first, each with
    // the type expected of it; short chains stay on the stack.
    struct Link {
        AST::BinaryExpression* node;
        const Typed* expected;
    };
    // This pass only counts. The node counts itself, so length is at least 1 and spine[0] exists.
    size_t length = 0;
    for (AST::BinaryExpression* link = node; link; ++length) {
        AST::BinaryExpression* left = asBinary(link->left);
        link = left && isPlainOperator(left->op) ? left : nullptr;
    }
    constexpr size_t InlineLinks = 16;
    Link inlineLinks[InlineLinks];
    std::vector<Link> manyLinks;
    if (length > InlineLinks)
        manyLinks.resize(length);
    // A chain of 16 links uses the array on the stack and one of 17 the vector; the code below
    // sees just the pointer.
    Link* spine = length > InlineLinks ? manyLinks.data() : inlineLinks;
    spine[0] = {node, m_context.expectedType};
    for (size_t i = 1; i < length; ++i) {
        // A flags enum expected by "|" passes on to its left operand.
        const Typed* outer = spine[i - 1].expected;
        spine[i].node = asBinary(spine[i - 1].node->left);
        // The expectation survives only through an unbroken run of "|" from the outermost link.
        // With flags enum E expected, both links of "A | B | C" expect E, while in "A + B | C" the
        // "+" expects E but hands nothing on to A.
        spine[i].expected = spine[i - 1].node->op == BitwiseOr && outer && isFlagsEnum(*outer) ? outer : nullptr;
    }
    // The mode and target blocks are copied before the operands are evaluated and used at the end
    // for the outermost operator alone.
    const bool condition = m_context.mode == ConditionMode;
    BasicBlock* ifTrue = m_context.trueBlock;
    BasicBlock* ifFalse = m_context.falseBlock;

    const Link& innermost = spine[length - 1];
    const Typed* leftExpected =
        innermost.node->op == BitwiseOr && innermost.expected && isFlagsEnum(*innermost.expected) ? innermost.expected
                                                                                                  : nullptr;
    Expr* left = evaluate(innermost.node->left, leftExpected);
    for (size_t k = length; k-- > 0;) {
        AST::BinaryExpression* link = spine[k].node;
        const uint32_t code = binopCodeOfSyntaxOperator(uint32_t(link->op));
        const Typed* whole = spine[k].expected;
        // The right operand is evaluated with a type hint where one is known: the left side's type
        // for equality tests, the expected flags enum for "|", and the left side's own flags enum
        // for "&".
        const Typed* rightExpected = nullptr;
        if (code == BinopCode::Equal || code == BinopCode::NotEqual)
            rightExpected = &left->type();
        else if (link->op == BitwiseOr && whole && isFlagsEnum(*whole))
            rightExpected = whole;
        else if (link->op == BitwiseAnd && isFlagsEnum(left->type()))
            rightExpected = &left->type();
        // Copied so that the checks and the message use the type the left operand had before the
        // right one was evaluated.
        const Typed leftType = left->type();
        Expr* right = evaluate(link->right, rightExpected);
        // The error value becomes the left operand of the next link, which lands here again. In
        // "bad + b + c" the operands b and c are still evaluated, but no message about operand
        // types is added.
        if (leftType.kind == TypeKind::Error || right->type().kind == TypeKind::Error) {
            m_failed = true;
            left = errorValue();
            continue;
        }
        Expr* value = binaryOp(code, left, right, link->operatorLocation);
        // An Undefined type is how binaryOp tells that the typing rules accept no such pair of
        // operands.
        if (value->type().kind == TypeKind::Undefined) {
            reportError(link->operatorLocation,
                "Invalid argument types '" + typeText(leftType) + "' and '" + typeText(right->type()) +
                    "' to binary expression");
            left = errorValue();
            continue;
        }
        // Only the outermost comparison may branch directly, and only if binaryOp gave a real
        // Binop. Inner comparisons are operands, and other forms of result go to a temp like any
        // value.
        if (k == 0 && condition && isComparison(code) && value->asBinop()) {
            emitCondJump(value, ifTrue, ifFalse);
            m_context.outcome = BranchedOutcome;
            m_context.result = nullptr;
            return false;
        }
        // Held in a temp before the next right operand is evaluated, which keeps the operands in
        // left-to-right order.
        left = toTemp(value);
    }
    return produce(left);
}

// Translates the target first, then the value with the target's type as its hint, stores it, and
// finally runs any write-back the target asked for. As a statement it has no result; used as a
// value it gives undefined.
bool Codegen::translateAssignment(AST::BinaryExpression* node)
{
    const bool statement = m_context.mode == StatementMode;
    const ValueContext target = evaluateTarget(node->left, nullptr, 0);
    Expr* destination = target.result;
    Expr* value = evaluate(node->right, &destination->type());
    if (destination->type().kind == TypeKind::Error || value->type().kind == TypeKind::Error) {
        m_failed = true;
        return produce(errorValue());
    }
    assign(destination, value, node->operatorLocation, node->right ? node->right->firstLocation() : SourceLocation());
    // The write-back has to follow the store, since it passes on the changed value. The return
    // value of assign is not needed here because assign reports its own failures.
    continueInWriteBack(target.writeBack);
    if (statement) {
        m_context.outcome = DoneOutcome;
        m_context.result = nullptr;
        return false;
    }
    return produce(undefinedConstant());
}

// Evaluates the target once and uses the same expression as left operand and as destination, so
// "a.b += c" translates "a.b" a single time.
bool Codegen::translateCompoundAssignment(AST::BinaryExpression* node)
{
    const bool statement = m_context.mode == StatementMode;
    const uint32_t code = binopCodeOfCompoundOperator(node->op);
    const ValueContext target = evaluateTarget(node->left, nullptr, 0);
    Expr* destination = target.result;
    const Typed leftType = destination->type();
    // For "&=" and "|=" on a flags enum the right side is expected to be of that enum, as it is
    // for the plain operators.
    const bool flagsOperand = (code == BinopCode::And || code == BinopCode::Or) && isFlagsEnum(leftType);
    Expr* right = evaluate(node->right, flagsOperand ? &leftType : nullptr);
    if (leftType.kind == TypeKind::Error || right->type().kind == TypeKind::Error) {
        m_failed = true;
        return produce(errorValue());
    }
    // Checked before binaryOp because the target is also read as an operand. assign makes the same
    // test again, for its other callers.
    if (!destination->isAssignable() || !leftType.isComplete()) {
        reportError(node->operatorLocation, "Expression is not assignable");
        return produce(errorValue());
    }
    Expr* value = binaryOp(code, destination, right, node->operatorLocation);
    // The operator's result must fit the target's own type, but the message names the two
    // operands, which are what the source shows.
    if (!isAssignable(leftType, value->type())) {
        reportError(node->operatorLocation,
            "Invalid argument types '" + typeText(leftType) + "' and '" + typeText(right->type()) +
                "' to binary expression");
        return produce(errorValue());
    }
    assign(destination, value, node->operatorLocation, node->right ? node->right->firstLocation() : SourceLocation());
    continueInWriteBack(target.writeBack);
    if (statement) {
        m_context.outcome = DoneOutcome;
        m_context.result = nullptr;
        return false;
    }
    return produce(undefinedConstant());
}

// Checks the destination, then that the value is complete, then that the types agree, and emits
// the store last. It returns true only when the store was emitted; on the other paths it has
// reported an error or set m_failed.
bool Codegen::assign(Expr* destination, Expr* value, SourceLocation operatorLocation, SourceLocation valueLocation)
{
    const Typed& target = destination->type();
    if (!destination->isAssignable() || !target.isComplete()) {
        if (target.kind == TypeKind::Error)
            m_failed = true;
        else
            reportError(operatorLocation, "Expression is not assignable");
        return false;
    }
    // A type name with a typeReference may be assigned as a value, so it skips the completeness
    // test and is judged by isAssignableFrom alone.
    Namespace* typeName = value->asNamespace();
    if (!(typeName && typeName->namespaceKind == NamespaceKind::Type && typeName->typeReference) &&
        !value->isCompleteOrNull()) {
        reportTypeError(
            value->type(), valueLocation, "Expression has incomplete type '" + typeText(value->type()) + "'");
        return false;
    }
    if (!isAssignableFrom(target, value)) {
        if (value->type().kind == TypeKind::Error)
            m_failed = true;
        else
            reportError(operatorLocation,
                "Cannot assign to '" + typeText(target) + "' from incompatible type '" + typeText(value->type()) + "'");
        return false;
    }
    Expr* converted = convert(value, target);
    // A converted value with managed storage is stored by emitCopy unless the destination is a
    // subscript; subscripts and the remaining types take a move.
    if (!destination->asSubscript() && converted->type().hasManagedStorage())
        emitCopy(destination, converted, operatorLocation);
    else
        emitMove(destination, converted);
    return true;
}

// Settles the cast from the two classes: towards a base class it is a change of type only, towards
// a derived class it becomes a Cast instruction, and between unrelated classes it is an error.
bool Codegen::translateCast(AST::BinaryExpression* node)
{
    Expr* left = evaluate(node->left);
    if (node->right && node->right->kind == AST::Node::Kind_CompletionExpression)
        return completeTypeNameAfterCast(static_cast<AST::CompletionExpression*>(node->right));
    // The right side is a type name and not a value, so it is looked up in a form that can still
    // give a Namespace.
    const ValueContext right = evaluateUnrealised(node->right);
    Namespace* typeName = right.result ? right.result->asNamespace() : nullptr;
    if (left->type().kind == TypeKind::Error || (right.result && right.result->type().kind == TypeKind::Error)) {
        m_failed = true;
        return produce(errorValue());
    }
    if (!typeName || typeName->namespaceKind != NamespaceKind::Type || typeName->namedType.kind != TypeKind::Object) {
        reportError(node->right, "Expected an element type name");
        return produce(errorValue());
    }
    const Typed target = typeName->namedType;
    const MetaObject* targetClass = target.metaObject();
    const Typed& source = left->type();
    if (source.kind == TypeKind::Object && targetClass) {
        const MetaObject* sourceClass = source.metaObject();
        if (sourceClass == targetClass || (sourceClass && sourceClass->inherits(targetClass))) {
            Expr* same = toTemp(left);
            Temp* retyped = scratchTemp(target);
            // Retyping shares the number of the temp that holds the object: two typed views of one
            // temp, with no instruction for the cast itself.
            retyped->number = same->asTemp()->number;
            return produce(retyped);
        }
        // The object may or may not be of the derived class, which the types cannot tell, so the
        // instruction takes the type name as its second operand.
        if (sourceClass && targetClass->inherits(sourceClass)) {
            Binop* b = m_function->binop(BinopCode::Cast, toTemp(left), typeName, node->operatorLocation);
            b->setType(target);
            return produce(toTemp(b));
        }
    } else if (source.kind == TypeKind::Null) {
        // A null keeps its value but takes the target's type, so that code around the cast sees an
        // object of that class.
        Const* c = m_function->constant(TypeKind::Null);
        c->setType(target);
        return produce(c);
    }
    // Also reached by objects whose classes do not inherit from each other: with Button and Image
    // both derived from Item, casting one to the other ends here.
    reportError(
        node->operatorLocation, "Cast from '" + typeText(source) + "' to '" + typeText(target) + "' is not allowed");
    return produce(errorValue());
}

} // namespace Ruda
