// Unary, increment and conditional operators, and the scalar literals.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/common/compile_options.h"
#include "core/color/color.h"

#include <algorithm>
#include <cmath>

namespace Ruda {

using namespace IR;
using Silver::SourceLocation;
namespace AST = Silver::AST;

namespace {

constexpr uint32_t ColorTypeId = idOf(ValueType::Color);

// Being an enum is not enough: the type must also convert to bool. TildeExpression uses this to
// admit such enums beside the integers, while a plain enum is refused.
bool isFlagsEnum(const Typed& type)
{
    return type.kind == TypeKind::Enum && type.isConvertibleToBool();
}

} // namespace

// Picks the literal's type from both its spelling and its value. 7 becomes Int; 7.0 written as a
// floating-point literal stays Double through the fractional flag; 3000000000 is whole but past
// the int32 range, so it is Double too.
Const* Codegen::numberConstant(double value, bool fractional, SourceLocation location)
{
    Const* c = m_function->number(value, location);
    const bool integral = !fractional && value >= -2147483648.0 && value <= 2147483647.0 && value == std::floor(value);
    c->setType(Typed::value(integral ? ValueType::Int : ValueType::Double));
    return c;
}

bool Codegen::produceNumber(double value, bool fractional, SourceLocation location)
{
    // Under a condition the value is known now, so the jump goes straight to one successor and no
    // constant is made. Returning false with BranchedOutcome tells the caller that the block has
    // been ended and there is no result to test. When debug data is collected the shortcut is
    // skipped and the literal goes through produce like any other value.
    if (m_context.mode == ConditionMode && !(m_unit && m_unit->debugData)) {
        m_block->jump(value != 0 || std::isnan(value) ? m_context.trueBlock : m_context.falseBlock);
        m_context.outcome = BranchedOutcome;
        return false;
    }
    return produce(numberConstant(value, fractional, location));
}

bool Codegen::visit(AST::NumericLiteral* node)
{
    return produceNumber(node->value, node->isFloatingPoint, node->literalLocation);
}

bool Codegen::produceBool(bool value, SourceLocation location)
{
    // Folds the branch as produceNumber does, with the same exception for debug data.
    if (m_context.mode == ConditionMode && !(m_unit && m_unit->debugData)) {
        m_block->jump(value ? m_context.trueBlock : m_context.falseBlock);
        m_context.outcome = BranchedOutcome;
        return false;
    }
    Const* c = m_function->number(value ? 1 : 0, location);
    c->setType(Typed::value(ValueType::Bool));
    return produce(c);
}

bool Codegen::visit(AST::TrueLiteral* node)
{
    return produceBool(true, node->literalLocation);
}

bool Codegen::visit(AST::FalseLiteral* node)
{
    return produceBool(false, node->literalLocation);
}

bool Codegen::visit(AST::NullExpression* node)
{
    // Null counts as false in a condition. Unlike numbers and booleans, this branch is folded even
    // when debug data is collected.
    if (m_context.mode == ConditionMode) {
        m_block->jump(m_context.falseBlock);
        m_context.outcome = BranchedOutcome;
        return false;
    }
    Const* c = m_function->constant(TypeKind::Null);
    c->loc = node->nullLocation;
    return produce(c);
}

bool Codegen::visit(AST::StringLiteral* node)
{
    constexpr uint32_t symbols =
        Helium::CompileOptionBits::SuggestionMode | Helium::CompileOptionBits::SymbolInformation;
    // Both option bits must be set; suggestion mode or symbol information alone reports nothing.
    // The report is a side effect, and the string constant is produced either way.
    if (m_unit && m_unit->compiler && (m_unit->compiler->options() & symbols) == symbols) {
        const Typed* expected = m_context.expectedType;
        m_unit->compiler->reportStringLiteral(int32_t(node->literalLocation.offset),
            int32_t(node->literalLocation.length), node->value.toString(), expected ? *expected : Typed());
    }
    return produce(m_function->string(node->value.toString(), node->literalLocation));
}

// Tries the text as a color first and as a style color name second, so text that parses never
// reaches the style lookup. A fixed style color becomes a constant like a parsed one; a dynamic
// one becomes a builtin that carries its name.
bool Codegen::visit(AST::ColorLiteral* node)
{
    const KString text = node->value.toString();
    bool ok = false;
    const Color parsed = Color::parse(text, nullptr, &ok);
    if (ok) {
        Const* c = m_function->make<Const>();
        c->setType(Typed::value(ColorTypeId));
        c->bits = parsed.value();
        c->loc = node->literalLocation;
        return produce(c);
    }
    // The style is asked for the name without the literal's first character.
    const KString name = text.mid(1);
    if (m_unit && m_unit->compiler) {
        const std::optional<CodegenHost::StyleColor> entry = m_unit->compiler->styleColor(name);
        if (entry && !entry->dynamic) {
            Const* c = m_function->make<Const>();
            c->setType(Typed::value(ColorTypeId));
            c->bits = entry->color;
            c->loc = node->literalLocation;
            return produce(c);
        }
        if (entry) {
            Builtin* b = m_function->make<Builtin>();
            b->code = BuiltinCode::DynamicColor;
            b->first = m_function->string(name);
            // The exclusive or flips the top eight bits and leaves the lower 24 alone: 0xff336699
            // is stored as 0x00336699. Whatever reads this integer has to flip them back to get
            // the color.
            b->integer = int32_t(uint32_t(entry->color) ^ 0xff000000u);
            b->loc = node->literalLocation;
            b->setType(Typed::value(ColorTypeId));
            return produce(construction(b));
        }
    }
    reportError(node->literalLocation, "Invalid color name");
    return produce(errorValue());
}

// ---- Unary operators ----

bool Codegen::visit(AST::NotExpression* node)
{
    Expr* operand = evaluate(node->expression);
    const Typed& type = operand->type();
    // An operand of type Error yields another error value without a message here, so one mistake
    // does not raise a chain of them. The other operators in this file do the same.
    if (type.kind == TypeKind::Error)
        return produce(errorValue());
    if (!type.isConvertibleToBool() && !isFlagsEnum(type)) {
        reportError(node->operatorLocation, "Invalid argument type '" + typeText(type) + "' to unary expression");
        return produce(errorValue());
    }
    // The operand is turned into a bool before it is negated, so Not does not have to deal with
    // the operand's own type.
    Expr* result = cast(UnaryOp::Not, cast(UnaryOp::ToBool, operand, node->operatorLocation), node->operatorLocation);
    result->setType(Typed::value(ValueType::Bool));
    return produce(result);
}

bool Codegen::visit(AST::TildeExpression* node)
{
    Expr* operand = evaluate(node->expression);
    const Typed& type = operand->type();
    if (type.kind == TypeKind::Error)
        return produce(errorValue());
    if (!type.isInteger() && !isFlagsEnum(type)) {
        reportError(node->operatorLocation, "Invalid argument type '" + typeText(type) + "' to unary expression");
        return produce(errorValue());
    }
    return produce(cast(UnaryOp::Complement, operand, node->operatorLocation));
}

bool Codegen::visit(AST::UnaryMinusExpression* node)
{
    // A literal that starts right after the sign is one negative number.
    if (node->expression && node->expression->kind == AST::Node::Kind_NumericLiteral) {
        auto* literal = static_cast<AST::NumericLiteral*>(node->expression);
        const SourceLocation sign = node->operatorLocation;
        // Adjacency is judged by source offsets. For -5 with the sign at offset 10, 10 + 1 equals
        // the literal's offset 11, and the joined location has length 11 + 1 - 10 = 2. Negating
        // before the type is chosen matters at the edge: 2147483648 alone is Double, but
        // -2147483648 fits and becomes Int. With a space after the sign, the general path below
        // negates the operand instead.
        if (sign.offset + sign.length == literal->literalLocation.offset) {
            SourceLocation at = sign;
            at.length = literal->literalLocation.offset + literal->literalLocation.length - sign.offset;
            return produceNumber(-literal->value, literal->isFloatingPoint, at);
        }
    }
    Expr* operand = evaluate(node->expression);
    const Typed type = operand->type();
    if (type.kind == TypeKind::Error)
        return produce(errorValue());
    if (type.isIntOrFloat()) {
        Temp* t = newTemp(type);
        emitMove(t, cast(UnaryOp::Negate, operand, node->operatorLocation));
        return produce(t);
    }
    if (type.kind == TypeKind::Value) {
        // Value types may supply their own minus as a method. A null call means none was found,
        // and control falls through to the error below.
        if (Call* call = unaryOperatorMethodCall(Names::OperatorSub, operand, node->operatorLocation))
            return produce(toTemp(call));
    }
    reportError(node->operatorLocation, "Invalid argument type '" + typeText(type) + "' to unary expression");
    return produce(errorValue());
}

bool Codegen::visit(AST::UnaryPlusExpression* node)
{
    Expr* operand = evaluate(node->expression);
    const Typed& type = operand->type();
    if (type.kind == TypeKind::Error)
        return produce(errorValue());
    // Plus yields the operand itself and emits no operation of its own; only the type check sets
    // it apart from the bare operand.
    if (type.isNumberType())
        return produce(operand);
    reportError(node->operatorLocation, "Invalid argument type '" + typeText(type) + "' to unary expression");
    return produce(errorValue());
}

bool Codegen::visit(AST::VoidExpression* node)
{
    // Taken before the operand is visited, so the choice below depends on how the void expression
    // itself is used. As a statement it leaves no result; elsewhere its value is undefined.
    const bool statement = m_context.mode == StatementMode;
    visitEffect(node->expression, true);
    if (statement) {
        m_context.outcome = DoneOutcome;
        m_context.result = nullptr;
        return false;
    }
    return produce(undefinedConstant());
}

// ---- Increments ----

bool Codegen::visit(AST::PreIncrementExpression* node)
{
    return emitIncrement(node->expression, true, 1, node->operatorLocation, node);
}

bool Codegen::visit(AST::PreDecrementExpression* node)
{
    return emitIncrement(node->expression, true, -1, node->operatorLocation, node);
}

bool Codegen::visit(AST::PostIncrementExpression* node)
{
    return emitIncrement(node->base, false, 1, node->operatorLocation, node);
}

bool Codegen::visit(AST::PostDecrementExpression* node)
{
    return emitIncrement(node->base, false, -1, node->operatorLocation, node);
}

// Serves all four forms: a decrement is an addition with step -1. With i at 5, i++ saves 5 in a
// temporary, stores 6 and yields the saved 5, while ++i stores 6 and yields i itself.
bool Codegen::emitIncrement(
    AST::Node* operandNode, bool prefix, int step, SourceLocation location, const AST::Node* expression)
{
    const bool statement = m_context.mode == StatementMode;
    const char* form = prefix ? "prefix" : "postfix";
    const ValueContext target = evaluateTarget(operandNode, nullptr, 0);
    Expr* operand = target.result;
    if (!operand || operand->type().kind == TypeKind::Error)
        return produce(errorValue());
    if (!operand->isAssignable()) {
        reportError(operandNode, KString::fromLiteral("Value is not assignable in ") + form + " operation");
        return produce(errorValue());
    }
    const Typed type = operand->type();
    if (!type.isNumberType()) {
        reportError(expression,
            "Invalid argument type '" + typeText(type) + "' to " + KString::fromLiteral(form) + " operation");
        return produce(errorValue());
    }
    Const* one = m_function->number(step, location);
    // The step takes the operand's type, so the addition gets two operands of one type.
    one->setType(type);
    Expr* result = operand;
    // The old value must be copied before the store below overwrites it. In statement mode nobody
    // reads the result, so the copy is left out.
    if (!prefix && !statement) {
        Temp* old = newTemp(type);
        emitMove(old, operand);
        result = old;
    }
    Expr* next = binaryOp(BinopCode::Add, operand, one, location);
    emitMove(operand, toTemp(next));
    // Must follow the store: this call may switch m_block to the write-back block, and the new
    // value has to be in the operand before that block runs.
    continueInWriteBack(target.writeBack);
    if (statement) {
        m_context.outcome = DoneOutcome;
        m_context.result = nullptr;
        return false;
    }
    return produce(result);
}

// ---- The conditional operator ----

bool Codegen::visit(AST::ConditionalExpression* node)
{
    BasicBlock* thenBlock = m_function->newBlock();
    BasicBlock* elseBlock = m_function->newBlock();
    BasicBlock* join = m_function->newBlock();
    // Saved before the condition is visited, because both arms are evaluated against the type
    // expected of the whole expression.
    const Typed* expected = m_context.expectedType;
    visitCondition(node->condition, thenBlock, elseBlock, false);

    auto arm = [&](AST::Node* armNode, BasicBlock* block, BasicBlock*& end) {
        m_block = block;
        Expr* value = evaluate(armNode, expected);
        if (expected && expected->kind == TypeKind::PropRef && canMakePropertyReference(value)) {
            if (Expr* reference = makePropertyReference(value))
                value = reference;
        }
        // An arm may itself create blocks, as a nested conditional does, so the block it ends in
        // can differ from the one it began in. The conversion, the move and the jump to join
        // belong at this end.
        end = m_block;
        return value;
    };
    BasicBlock* thenEnd = nullptr;
    BasicBlock* elseEnd = nullptr;
    Expr* a = arm(node->trueExpression, thenBlock, thenEnd);
    Expr* b = arm(node->falseExpression, elseBlock, elseEnd);
    if (a->type().kind == TypeKind::Error || b->type().kind == TypeKind::Error) {
        m_failed = true;
        // Code generation goes on after an error, so the current block is set to join rather than
        // left inside an arm.
        m_block = join;
        return produce(errorValue());
    }
    // The common type needs both arms, which is why neither has been converted or closed with a
    // jump yet. Undefined means that the two types do not unify.
    const Typed common = unifyOperands(a, b, false);
    if (common.kind == TypeKind::Undefined) {
        reportError(
            node, "Incompatible operand types ('" + typeText(a->type()) + "' and '" + typeText(b->type()) + "')");
        m_block = join;
        return produce(errorValue());
    }
    Temp* result = newTemp(common);
    // Goes back to the end of each arm to finish it. Both write the same temporary, and since only
    // one arm runs, join finds exactly one value in it.
    m_block = thenEnd;
    emitMove(result, convert(a, common));
    m_block->jump(join);
    m_block = elseEnd;
    emitMove(result, convert(b, common));
    m_block->jump(join);
    m_block = join;
    return produce(result);
}

// Moves code generation into the write-back block of an assignment target, behind the statements
// it already holds. With a null or empty block nothing changes and the current block goes on.
void Codegen::continueInWriteBack(BasicBlock* writeBack)
{
    if (!writeBack || writeBack->statements.empty())
        return;
    writeBack->insertIndex = uint32_t(writeBack->statements.size());
    // The block is added to the function only if it is not listed yet, so that it does not appear
    // twice.
    if (std::find(m_function->blocks.begin(), m_function->blocks.end(), writeBack) == m_function->blocks.end())
        m_function->blocks.push_back(writeBack);
    // The jump has to be emitted while m_block is still the old block; after the switch it would
    // make the write-back block jump to itself.
    m_block->jump(writeBack);
    m_block = writeBack;
}

} // namespace Ruda
