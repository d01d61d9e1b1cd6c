// Statements: every structured construct becomes basic blocks joined by
// jumps. Each visit translates its node completely and returns false to the
// walk.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/implicit_return.h"
#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_tables.h"

#include <string>

namespace Ruda {

using namespace IR;
namespace AST = Silver::AST;

namespace {

KString message(const char* text)
{
    return KString::fromLiteral(text);
}

KString quoted(const char* before, const KString& name, const char* after)
{
    KString out = KString::fromLiteral(before);
    out += name;
    out += KString::fromLiteral(after);
    return out;
}

constexpr uint32_t BoolTypeId = idOf(ValueType::Bool);
constexpr uint32_t IntTypeId = idOf(ValueType::Int);
constexpr uint32_t RangeTypeId = idOf(ValueType::Range);
constexpr uint32_t ArrayReceiverKind = TypeKind::Array;
constexpr uint32_t TaskReceiverKind = TypeKind::Task;

bool isLoopOrSwitch(const AST::Node* node)
{
    switch (node ? node->kind : -1) {
    case AST::Node::Kind_DoWhileStatement:
    case AST::Node::Kind_WhileStatement:
    case AST::Node::Kind_ForStatement:
    case AST::Node::Kind_LocalForStatement:
    case AST::Node::Kind_ForEachStatement:
    case AST::Node::Kind_LocalForEachStatement:
    case AST::Node::Kind_SwitchStatement:
        return true;
    default:
        return false;
    }
}

} // namespace

Typed Codegen::taskResultType(const Typed& task)
{
    return task.kind == TypeKind::Task && task.a ? task.elementType() : Typed();
}

Temp* Codegen::resultTemp()
{
    Temp* t = m_function->temp(m_resultTemp, true);
    if (m_resultTemp >= 1 && m_resultTemp <= m_function->temps.size())
        t->setType(m_function->temps[m_resultTemp - 1].type);
    return t;
}

Variable* Codegen::taskVariable() const
{
    return m_environment ? m_environment->findLocal(Names::Task) : nullptr;
}

Member* Codegen::libraryProperty(Expr* base, const KString& name, uint32_t receiverKind, uint32_t receiverType,
    const Typed& type, SourceLocation location)
{
    const VM::StdlibTable<VM::NativeProperty>& table = VM::propertyTable();
    const std::string wanted = name.toStdString();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const VM::NativeProperty& entry = table[int32_t(i)];
        if (entry.owner != VM::StdlibOwner::TypeMembers || entry.name != wanted)
            continue;
        if (receiverKind ? entry.receiverKind != receiverKind : entry.receiverType != receiverType)
            continue;
        LibraryRecord* record = m_unit->pool->make<LibraryRecord>();
        record->qualifiedName = KString::fromUtf8(VM::propertyDisplayName(entry));
        record->tableIndex = int32_t(i);
        Member* member = m_function->member(toTemp(base), name, false, location);
        member->memberKind = MemberKind::LibraryProperty;
        member->property = record;
        member->setType(type);
        return member;
    }
    KString text = KString::fromLiteral("Internal error: the standard library has no property '");
    text += name;
    text += KString::fromLiteral("'");
    reportError(location, text);
    return nullptr;
}

Member* Codegen::taskMember(Expr* task, const KString& name, SourceLocation location)
{
    Expr* found = lookupNativeMember(toTemp(task), task->type(), name, location);
    if (Member* member = found ? found->asMember() : nullptr)
        return member;
    KString text = KString::fromLiteral("Internal error: the standard library has no task member '");
    text += name;
    text += KString::fromLiteral("'");
    reportError(location, text);
    return nullptr;
}

Member* Codegen::taskValueMember(Expr* task, SourceLocation location)
{
    // Write-only: storing into it completes the task with the value (a task
    // without a result takes the undefined constant).
    return libraryProperty(task, Names::DollarValue, TaskReceiverKind, 0, taskResultType(task->type()), location);
}

Expr* Codegen::rangeBound(Expr* range, bool start, SourceLocation location)
{
    Member* m = libraryProperty(
        range, start ? Names::StartIndex : Names::EndIndex, 0, RangeTypeId, Typed::value(IntTypeId), location);
    return m ? static_cast<Expr*>(m) : errorValue();
}

Expr* Codegen::lengthOf(Expr* array, SourceLocation location)
{
    Member* m = libraryProperty(array, Names::Length, ArrayReceiverKind, 0, Typed::value(IntTypeId), location);
    return m ? static_cast<Expr*>(m) : errorValue();
}

const MetaObject* Codegen::modelClassOf(const Typed& type) const
{
    if (type.kind != TypeKind::Object || !type.metaObject() || !m_unit->irContext.modelBase)
        return nullptr;
    return type.metaObject()->inherits(m_unit->irContext.modelBase) ? type.metaObject() : nullptr;
}

Typed Codegen::modelElementType(const MetaObject* model) const
{
    // A model's elements are typed by its "$__modelObjectType" member when
    // it declares one, else they are plain objects.
    const MetaObject::PropertyData* member = model ? model->findProperty(Names::ModelObjectType) : nullptr;
    if (member && member->isPlainObject() && member->objectMetaObject())
        return Typed::object(member->objectMetaObject());
    return Typed::object(nullptr);
}

void Codegen::storeInto(Expr* destination, Expr* value, SourceLocation location)
{
    const Typed& target = destination->type();
    if (!isAssignableFrom(target, value)) {
        reportTypeError(value->type(), location, assignMessage(target, value->type()));
        return;
    }
    Expr* converted = convert(value, target);
    if (target.hasManagedStorage())
        emitCopy(destination, converted, location);
    else
        emitMove(destination, converted);
}

void Codegen::assignTo(AST::Node* target, Expr* value)
{
    if (!target) {
        m_failed = true;
        return;
    }
    const ValueContext written = evaluateTarget(target, nullptr, 0);
    Expr* destination = written.result ? written.result : errorValue();
    if (destination->type().kind == TypeKind::Error || value->type().kind == TypeKind::Error) {
        m_failed = true;
        return;
    }
    assign(destination, value, target->firstLocation(), target->firstLocation());
    continueInWriteBack(written.writeBack);
}

bool Codegen::isTaskKind(int32_t kind)
{
    return kind == BodyKind::AsyncDeclaration || kind == BodyKind::Task || kind == BodyKind::AwaitingMemberHandler ||
        kind == BodyKind::AwaitingRootHandler;
}

BasicBlock* Codegen::newBlock(const AST::Node* node)
{
    return m_function->newBlock(node ? node->firstLocation() : SourceLocation{});
}

void Codegen::jumpTo(BasicBlock* target)
{
    m_block->jump(target);
}

bool Codegen::visit(AST::Block* node)
{
    visitStatementList(node->statements);
    return false;
}

bool Codegen::visit(AST::EmptyStatement*)
{
    return false;
}

bool Codegen::visit(AST::DebuggerStatement*)
{
    return false;
}

bool Codegen::visit(AST::ExpressionStatement* node)
{
    AST::Node* expression = node->expression;
    // Only value-producing bodies return their tail statements: the marking
    // also reaches into function expressions, which return explicitly.
    const bool implicit = m_function->functionKind >= BodyKind::Binding &&
        m_function->functionKind <= BodyKind::TypedValue && ImplicitReturn::isMarked(m_implicitReturns, node);
    if (expression && expression->kind == AST::Node::Kind_PlaceholderExpression) {
        reportError(expression->firstLocation(),
            message(implicit ? "placeholder:Expression required" : "placeholder:Statement required"));
        return false;
    }
    // A bare completion point may start a statement; a leading dot (a member
    // of the expected type) may not.
    if (expression && expression->kind == AST::Node::Kind_CompletionExpression &&
        !static_cast<AST::CompletionExpression*>(expression)->base &&
        !static_cast<AST::CompletionExpression*>(expression)->contextDotLocation.length && m_unit && m_unit->compiler &&
        m_unit->compiler->completionMode() == 0)
        suggestStatementKeywords();
    if (implicit) {
        translateReturn(expression, node, true);
        return false;
    }
    visitEffect(expression);
    emitStackRollback();
    return false;
}

bool Codegen::visit(AST::VariableStatement* node)
{
    declareVariables(node->declarations);
    emitStackRollback();
    return false;
}

// An else-if ladder is walked in one frame: each else part that is itself an
// if statement continues the loop, and the joins are closed afterwards from
// the innermost outward, so a ladder of any length needs no recursion.
bool Codegen::visit(AST::IfStatement* node)
{
    std::vector<BasicBlock*> openJoins;
    AST::IfStatement* current = node;
    while (current) {
        BasicBlock* thenBlock = newBlock(current);
        BasicBlock* elseBlock = current->ko ? newBlock(current) : nullptr;
        BasicBlock* join = newBlock(current);
        visitCondition(current->expression, thenBlock, elseBlock ? elseBlock : join, true);
        if (!current->ok) {
            reportError(current, message("Missing code block"));
            m_block = thenBlock;
            break;
        }
        m_block = thenBlock;
        visitStatement(current->ok);
        jumpTo(join);
        if (!elseBlock) {
            m_block = join;
            break;
        }
        m_block = elseBlock;
        if (current->ko->kind == AST::Node::Kind_IfStatement) {
            openJoins.push_back(join);
            current = static_cast<AST::IfStatement*>(current->ko);
            continue;
        }
        visitStatement(current->ko);
        jumpTo(join);
        m_block = join;
        break;
    }
    while (!openJoins.empty()) {
        jumpTo(openJoins.back());
        m_block = openJoins.back();
        openJoins.pop_back();
    }
    return false;
}

bool Codegen::visit(AST::LocalIfStatement* node)
{
    AST::VariableDeclaration* declaration = node->declaration;
    if (declaration)
        declareVariable(declaration);
    BasicBlock* thenBlock = newBlock(node);
    BasicBlock* elseBlock = node->ko ? newBlock(node) : nullptr;
    BasicBlock* join = newBlock(node);
    Variable* variable = declaration ? m_environment->findLocal(declaration) : nullptr;
    if (variable) {
        Expr* value = loadVariable(variable);
        if (value->type().isConvertibleToBool()) {
            Expr* condition = toTemp(cast(UnaryOp::ToBool, value, declaration->firstLocation()));
            emitStackRollback();
            emitCondJump(condition, thenBlock, elseBlock ? elseBlock : join);
        } else {
            reportTypeError(value->type(), declaration->firstLocation(),
                quoted("Value of type '", typeText(value->type()), "' is not convertible to 'Bool'"));
        }
    }
    if (!node->ok) {
        reportError(node, message("Missing code block"));
        m_block = thenBlock;
        return false;
    }
    m_block = thenBlock;
    visitStatement(node->ok);
    jumpTo(join);
    if (elseBlock) {
        m_block = elseBlock;
        visitStatement(node->ko);
        jumpTo(join);
    }
    m_block = join;
    return false;
}

bool Codegen::visit(AST::WhileStatement* node)
{
    BasicBlock* test = newBlock(node);
    BasicBlock* body = newBlock(node);
    BasicBlock* exit = newBlock(node);
    jumpTo(test);
    m_block = test;
    visitCondition(node->expression, body, exit, true);
    pushJumpTarget(JumpTarget::Loop, node, exit, test);
    m_block = body;
    if (!node->statement) {
        reportError(node, message("Missing code block"));
        popJumpTarget();
        return false;
    }
    visitStatement(node->statement);
    jumpTo(test);
    popJumpTarget();
    m_block = exit;
    return false;
}

bool Codegen::visit(AST::DoWhileStatement* node)
{
    BasicBlock* body = newBlock(node);
    BasicBlock* test = newBlock(node);
    BasicBlock* exit = newBlock(node);
    jumpTo(body);
    pushJumpTarget(JumpTarget::Loop, node, exit, test);
    m_block = body;
    visitStatement(node->statement);
    jumpTo(test);
    popJumpTarget();
    m_block = test;
    visitCondition(node->expression, body, exit, true);
    m_block = exit;
    return false;
}

void Codegen::translateFor(AST::Node* node, AST::Node* condition, AST::Node* update, AST::Node* statement)
{
    BasicBlock* test = newBlock(node);
    BasicBlock* body = newBlock(node);
    BasicBlock* step = newBlock(node);
    BasicBlock* exit = newBlock(node);
    jumpTo(test);
    m_block = test;
    // Without a test the block stays open and the finishing pass continues
    // it with the body: a loop left only by break or return.
    if (condition)
        visitCondition(condition, body, exit, true);
    pushJumpTarget(JumpTarget::Loop, node, exit, step);
    m_block = body;
    visitStatement(statement);
    jumpTo(step);
    popJumpTarget();
    m_block = step;
    if (update) {
        visitEffect(update, true);
        emitStackRollback();
    }
    jumpTo(test);
    m_block = exit;
}

bool Codegen::visit(AST::ForStatement* node)
{
    if (node->initialiser) {
        visitEffect(node->initialiser, true);
        emitStackRollback();
    }
    translateFor(node, node->condition, node->expression, node->statement);
    return false;
}

bool Codegen::visit(AST::LocalForStatement* node)
{
    declareVariables(node->declarations);
    emitStackRollback();
    translateFor(node, node->condition, node->expression, node->statement);
    return false;
}

bool Codegen::visit(AST::ForEachStatement* node)
{
    translateForEach(node, node->initialiser, nullptr, node->expression, node->statement);
    return false;
}

bool Codegen::visit(AST::LocalForEachStatement* node)
{
    translateForEach(node, nullptr, node->declaration, node->expression, node->statement);
    return false;
}

void Codegen::translateForEach(AST::Node* node, AST::Node* target, AST::VariableDeclaration* declaration,
    AST::Node* iterableNode, AST::Node* statement)
{
    Expr* iterable = evaluate(iterableNode, nullptr);
    const Typed iterableType = iterable->type();
    const bool isRange = iterableType.kind == TypeKind::Value && iterableType.valueId() == RangeTypeId;
    const bool isArray = iterableType.kind == TypeKind::Array;
    const MetaObject* model = modelClassOf(iterableType);
    Variable* loopVariable = declaration ? m_environment->findLocal(declaration) : nullptr;
    if (!isRange && !isArray && !model) {
        reportTypeError(iterableType, iterableNode ? iterableNode->firstLocation() : node->firstLocation(),
            message("Iterable type expected"));
        if (loopVariable) {
            if (loopVariable->type.kind == TypeKind::Var)
                loopVariable->type = Typed(TypeKind::Error);
            allocateVariable(m_environment, loopVariable);
        }
        return;
    }

    // The iterable is evaluated once, into a hidden variable of the loop.
    const int hiddenIndex = m_environment->declareCodegenLocal(node, iterableType, node->firstLocation());
    Variable* hidden = m_environment->locals[size_t(hiddenIndex)];
    allocateVariable(m_environment, hidden);
    Expr* hiddenValue = loadVariable(hidden);
    if (iterableType.hasManagedStorage())
        emitCopy(hiddenValue, iterable, node->firstLocation());
    else
        emitMove(hiddenValue, iterable);

    const Typed intType = Typed::value(IntTypeId);
    Temp* index = newTemp(intType, true);
    Temp* limit = newTemp(intType, true);
    uint32_t test = BinopCode::Less;
    if (isRange) {
        emitMove(index, rangeBound(loadVariable(hidden), true, node->firstLocation()));
        emitMove(limit, rangeBound(loadVariable(hidden), false, node->firstLocation()));
        test = BinopCode::LessEqual;
    } else {
        Const* zero = m_function->number(0);
        zero->setType(intType);
        emitMove(index, zero);
        emitMove(limit, lengthOf(loadVariable(hidden), node->firstLocation()));
    }

    BasicBlock* testBlock = newBlock(node);
    BasicBlock* body = newBlock(node);
    BasicBlock* step = newBlock(node);
    BasicBlock* exit = newBlock(node);
    pushJumpTarget(JumpTarget::Loop, node, exit, step);
    jumpTo(testBlock);

    m_block = testBlock;
    Binop* more = m_function->binop(test, index, limit, node->firstLocation());
    more->setType(Typed::value(BoolTypeId));
    emitCondJump(more, body, exit);

    m_block = body;
    Expr* element = index;
    if (!isRange) {
        Subscript* at = m_function->subscript(toTemp(loadVariable(hidden)), index, node->firstLocation());
        at->setType(isArray ? iterableType.elementType() : modelElementType(model));
        element = at;
    }
    if (declaration) {
        if (loopVariable) {
            if (loopVariable->type.kind == TypeKind::Var)
                loopVariable->type = element->type();
            allocateVariable(m_environment, loopVariable);
            storeInto(loadVariable(loopVariable), element, declaration->firstLocation());
        }
    } else {
        assignTo(target, element);
    }
    emitStackRollback();
    visitStatement(statement);
    jumpTo(step);

    m_block = step;
    if (isRange) {
        // A range's last bound is inclusive: the loop ends at it before the
        // step, which past the highest Int would wrap to the lowest.
        BasicBlock* advance = newBlock(node);
        Binop* atLast = m_function->binop(BinopCode::Equal, index, limit, node->firstLocation());
        atLast->setType(Typed::value(BoolTypeId));
        emitCondJump(atLast, exit, advance);
        m_block = advance;
    }
    Const* one = m_function->number(1);
    one->setType(intType);
    Binop* next = m_function->binop(BinopCode::Add, index, one, node->firstLocation());
    next->setType(intType);
    emitMove(index, next);
    jumpTo(testBlock);

    m_block = exit;
    popJumpTarget();
}

// A jump target whose label names the statement: the newest entry with a
// label of that text.
Codegen::JumpTarget* Codegen::labelledTarget(KStringRef label) const
{
    for (JumpTarget* t = m_jumpTargets; t; t = t->next) {
        if (!t->label.isEmpty() && t->label == label)
            return t;
    }
    return nullptr;
}

bool Codegen::visit(AST::BreakStatement* node)
{
    if (!m_jumpTargets) {
        reportError(node, message("'break' statement not in loop or switch statement"));
        return false;
    }
    JumpTarget* target = m_jumpTargets;
    if (!node->label.isEmpty()) {
        target = labelledTarget(node->label);
        if (!target) {
            reportError(node, message("invalid loop label"));
            return false;
        }
    }
    jumpTo(target->breakBlock);
    return false;
}

bool Codegen::visit(AST::ContinueStatement* node)
{
    if (node->label.isEmpty()) {
        if (!m_jumpTargets || !m_jumpTargets->continueBlock) {
            reportError(node, message("'continue' statement not in loop statement"));
            return false;
        }
        jumpTo(m_jumpTargets->continueBlock);
        return false;
    }
    JumpTarget* target = labelledTarget(node->label);
    if (!target || !target->continueBlock) {
        reportError(node, message("invalid loop label"));
        return false;
    }
    jumpTo(target->continueBlock);
    return false;
}

bool Codegen::visit(AST::FallthroughStatement* node)
{
    if (!m_jumpTargets || m_jumpTargets->kind != JumpTarget::Switch) {
        reportError(node, message("'fallthrough' is only allowed inside a switch"));
        return false;
    }
    if (!m_jumpTargets->fallThrough) {
        reportError(node, message("'fallthrough' without a following 'case' or 'default' block"));
        return false;
    }
    jumpTo(m_jumpTargets->fallThrough);
    return false;
}

bool Codegen::visit(AST::LabelledStatement* node)
{
    setPendingLabel(node->label);
    if (isLoopOrSwitch(node->statement)) {
        visitStatement(node->statement);
        return false;
    }
    BasicBlock* exit = newBlock(node);
    pushJumpTarget(JumpTarget::Loop, node, exit, nullptr);
    visitStatement(node->statement);
    jumpTo(exit);
    popJumpTarget();
    m_block = exit;
    return false;
}

bool Codegen::visit(AST::ReturnStatement* node)
{
    translateReturn(node->expression, node, false);
    return false;
}

void Codegen::translateReturn(AST::Node* expression, AST::Node* statement, bool implicit)
{
    Typed result = m_function->result;
    const int32_t kind = m_function->functionKind;
    const bool task = isTaskKind(kind);
    const Typed taskResult = task ? taskResultType(result) : Typed();
    if (expression) {
        // The contextual type is what the value must become: a task's
        // result, else the declared result.
        const Typed contextual = task ? taskResult : result;
        ValueContext saved = m_context;
        m_context = ValueContext{};
        m_context.mode = ReturnMode;
        m_context.expectedType = &contextual;
        expression->accept(this);
        Expr* value = m_context.result;
        m_context = saved;
        value = realise(value ? value : errorValue());
        const Typed valueType = value->type();
        const bool silent = valueType.kind == TypeKind::Error || result.kind == TypeKind::Error;
        const SourceLocation functionAt = m_function->functionLocation;
        if (result.kind == TypeKind::PropRef) {
            if (canMakePropertyReference(value)) {
                Expr* reference = makePropertyReference(value);
                emitMove(resultTemp(), reference);
                m_function->result = reference->type();
            } else if (!silent) {
                reportError(statement, message("Illegal property reference assignment"));
            } else {
                m_failed = true;
            }
        } else if (task) {
            if (taskResult.kind == TypeKind::Undefined) {
                // A task without a result: the value is evaluated and dropped.
            } else if (isAssignableFrom(taskResult, value)) {
                Expr* converted = convert(value, taskResult);
                Expr* taskValue = loadVariable(taskVariable());
                if (Member* slot = taskValueMember(taskValue, statement->firstLocation())) {
                    if (taskResult.hasManagedStorage())
                        emitCopy(slot, converted, statement->firstLocation());
                    else
                        emitMove(slot, converted);
                    emitMove(resultTemp(), loadVariable(taskVariable()));
                }
            } else if (!silent) {
                reportError(statement, returnMessage(valueType, taskResult));
            } else {
                m_failed = true;
            }
        } else if (result.kind == TypeKind::Undefined && implicit) {
            // A value-producing body without a result type: the value is
            // evaluated for its effect only.
        } else if (implicit && (kind == BodyKind::Condition || kind == BodyKind::EventCondition)) {
            if (valueType.isConvertibleToBool())
                emitMove(resultTemp(), cast(UnaryOp::ToBool, value, value->location()));
            else
                reportTypeError(valueType, functionAt,
                    quoted("Value of type '", typeText(valueType), "' is not convertible to 'Bool'"));
        } else if (isAssignableFrom(result, value)) {
            emitMove(resultTemp(), convert(value, result));
        } else if (silent) {
            m_failed = true;
        } else if (kind >= BodyKind::Binding && kind <= BodyKind::TypedValue) {
            reportError(functionAt, assignMessage(result, valueType));
        } else {
            reportError(statement, returnMessage(valueType, result));
        }
    } else {
        const Typed required = task ? taskResult : result;
        if (required.kind != TypeKind::Undefined)
            reportError(statement, quoted("A return value of type '", typeText(required), "' must be provided."));
    }
    if (!m_block->isTerminated()) {
        if (Jump* jump = m_block->jump(m_exitBlock))
            jump->isReturn = 1;
    }
}

KString Codegen::assignMessage(const Typed& target, const Typed& source) const
{
    KString out = KString::fromLiteral("Cannot assign to '");
    out += typeText(target);
    out += KString::fromLiteral("' from incompatible type '");
    out += typeText(source);
    out += KString::fromLiteral("'");
    return out;
}

KString Codegen::returnMessage(const Typed& value, const Typed& expected) const
{
    KString out = KString::fromLiteral("Cannot return type '");
    out += typeText(value);
    out += KString::fromLiteral("' from a function expecting '");
    out += typeText(expected);
    out += KString::fromLiteral("'");
    return out;
}

bool Codegen::visit(AST::SwitchStatement* node)
{
    BasicBlock* exit = newBlock(node);
    Expr* discriminant = evaluate(node->expression, nullptr);
    if (discriminant->type().kind == TypeKind::Undefined) {
        reportError(node->expression ? node->expression->firstLocation() : node->firstLocation(),
            message("Cannot switch on undefined value"));
        return false;
    }
    discriminant = toTemp(discriminant);

    // Clauses in source order; each gets its block in that order.
    struct Clause {
        AST::CaseClause* caseClause = nullptr;
        AST::StatementList* statements = nullptr;
        BasicBlock* block = nullptr;
    };
    std::vector<Clause> clauses;
    AST::CaseBlock* caseBlock = node->block;
    auto addClauses = [&](AST::CaseClauses* list) {
        for (AST::CaseClauses* c = list; c; c = c->next == list ? nullptr : c->next) {
            if (c->clause)
                clauses.push_back({c->clause, c->clause->statements, nullptr});
        }
    };
    int defaultIndex = -1;
    if (caseBlock) {
        addClauses(caseBlock->clauses);
        if (caseBlock->defaultClause) {
            defaultIndex = int(clauses.size());
            clauses.push_back({nullptr, caseBlock->defaultClause->statements, nullptr});
        }
        addClauses(caseBlock->moreClauses);
    }
    for (Clause& clause : clauses)
        clause.block = newBlock(clause.caseClause ? static_cast<AST::Node*>(clause.caseClause) : node);

    BasicBlock* before = m_block;
    pushJumpTarget(JumpTarget::Switch, node, exit, nullptr);
    JumpTarget* target = m_jumpTargets;
    for (size_t i = 0; i < clauses.size(); ++i) {
        target->fallThrough = i + 1 < clauses.size() ? clauses[i + 1].block : nullptr;
        m_block = clauses[i].block;
        visitStatementList(clauses[i].statements);
        jumpTo(exit);
    }
    popJumpTarget();

    m_block = before;
    const Typed discriminantType = discriminant->type();
    for (const Clause& clause : clauses) {
        if (!clause.caseClause)
            continue;
        // The values a clause lists, in source order: a comma expression
        // chains them to the left.
        std::vector<AST::Node*> values;
        for (AST::Node* v = clause.caseClause->expression; v;) {
            if (v->kind == AST::Node::Kind_Expression) {
                auto* comma = static_cast<AST::Expression*>(v);
                values.push_back(comma->right);
                v = comma->left;
            } else {
                values.push_back(v);
                v = nullptr;
            }
        }
        for (auto it = values.rbegin(); it != values.rend(); ++it) {
            AST::Node* valueNode = *it;
            Expr* value = evaluate(valueNode, &discriminantType);
            BasicBlock* next = newBlock(valueNode);
            const SourceLocation at = valueNode ? valueNode->firstLocation() : clause.caseClause->firstLocation();
            Expr* equal = binaryOp(BinopCode::Equal, discriminant, value, at);
            if (!equal || equal->type().kind == TypeKind::Undefined) {
                if (value->type().kind != TypeKind::Error && discriminantType.kind != TypeKind::Error) {
                    KString text = KString::fromLiteral("Invalid case clause type '");
                    text += typeText(value->type());
                    text += KString::fromLiteral("' (expected '");
                    text += typeText(discriminantType);
                    text += KString::fromLiteral("')");
                    reportError(at, text);
                } else {
                    m_failed = true;
                }
            } else {
                emitCondJump(equal, clause.block, next);
            }
            m_block = next;
        }
    }
    jumpTo(defaultIndex >= 0 ? clauses[size_t(defaultIndex)].block : exit);
    m_block = exit;
    return false;
}

} // namespace Ruda
