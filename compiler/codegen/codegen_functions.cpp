// Function compilation: the entry points, the prologue and epilogue of every
// function, and the finishing pass (fall-through jumps, block order, the
// end-of-body checks, liveness, the KIVO_SHOW_CODE listing).

#include "compiler/ast/ast.h"
#include "compiler/codegen/block_order.h"
#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/implicit_return.h"
#include "compiler/codegen/ir_peephole.h"
#include "compiler/codegen/liveness.h"

#include <iostream>

namespace Ruda {

using namespace IR;
namespace AST = Silver::AST;

namespace {

// From the first location to the end of the last.
SourceLocation spanning(SourceLocation first, SourceLocation last)
{
    SourceLocation out = first;
    if (last.offset + last.length > first.offset)
        out.length = last.offset + last.length - first.offset;
    return out;
}

} // namespace

Function* Codegen::compileBody(const Typed* expectedResult, const FormalList& formals, AST::Node* node,
    const SourceLocation* locationOverride, Module* module, int32_t kind)
{
    if (!node)
        return nullptr;
    if (node->kind == AST::Node::Kind_Program)
        return compileProgram(
            expectedResult, formals, static_cast<AST::Program*>(node), locationOverride, module, kind);
    if (node->kind == AST::Node::Kind_FunctionDeclaration && kind >= BodyKind::Declaration &&
        kind <= BodyKind::RootHandler)
        return compileFunctionDeclaration(
            expectedResult, formals, static_cast<AST::FunctionDeclaration*>(node), locationOverride, module, kind);
    internalError(node, "a body of this kind cannot be compiled as a function of this kind");
    return nullptr;
}

Function* Codegen::finishEntry(Function* function, size_t firstNew)
{
    if (m_failed || !function)
        return nullptr;
    // The body's function first, then every nested function made while
    // translating it, in creation order.
    for (size_t i = firstNew; i < m_module->functions.size(); ++i)
        finishFunction(m_module->functions[i]);
    return m_failed ? nullptr : function;
}

Function* Codegen::compileProgram(const Typed* expectedResult, const FormalList& formals, AST::Program* node,
    const SourceLocation* locationOverride, Module* module, int32_t kind)
{
    m_module = module;
    m_environment = nullptr;
    if (kind >= BodyKind::Binding && kind <= BodyKind::TypedValue)
        ImplicitReturn::mark(m_implicitReturns, node);
    const size_t firstNew = module->functions.size();
    Function* f = compileFunctionBody(Names::Entry, node, locationOverride, expectedResult ? *expectedResult : Typed(),
        formals, node->statements, kind, nullptr);
    return finishEntry(f, firstNew);
}

Function* Codegen::compileFunctionDeclaration(const Typed*, const FormalList&, AST::FunctionDeclaration* node,
    const SourceLocation*, Module* module, int32_t kind)
{
    m_module = module;
    m_environment = nullptr;
    const size_t firstNew = module->functions.size();
    Function* f = compileDeclaredFunction(
        node->name.toString(), node, node->formals, node->returnType, node->body, kind, nullptr);
    return finishEntry(f, firstNew);
}

Function* Codegen::compileDeclaredFunction(const KString& name, AST::FunctionExpression* declaration,
    AST::FormalParameterList* formals, AST::DeclarationKind* resultType, AST::StatementList* body, int32_t kind,
    const Typed* expectedType)
{
    const bool async = declaration && declaration->isAsync;
    if (kind == BodyKind::Declaration && async)
        kind = BodyKind::AsyncDeclaration;
    Typed result;
    if (resultType) {
        KString error;
        result = async ? resolveAsyncResultType(resultType, &error, *m_unit)
                       : resolveTypeName(resultType, &error, *m_unit, true);
        if (result.kind == TypeKind::Undefined && !error.isEmpty()) {
            reportError(rangeOf(resultType), error);
            result = async ? Typed::task(m_unit->pool, Typed()) : Typed();
        }
    } else if (async) {
        result = Typed::task(m_unit->pool, Typed());
    }
    const FormalList list = checkFormals(formals, expectedType);
    return compileFunctionBody(name, declaration, nullptr, result, list, body, kind, expectedType);
}

Function* Codegen::compileFunctionBody(const KString& name, AST::Node* node, const SourceLocation* locationOverride,
    const Typed& resultType, const FormalList& formals, AST::StatementList* body, int32_t kind,
    const Typed* expectedType)
{
    Environment* environment = environmentFor(node);
    if (!environment) {
        internalError(node, "the function scan has no environment for this function");
        return nullptr;
    }
    MemoryPool* typePool = m_unit->pool;

    // Result type; a function passed where a Closure is expected takes that
    // signature's result when it declares none.
    Typed result = resultType;
    if (result.kind == TypeKind::Undefined && (environment->flags & Environment::ReturnsValue) &&
        !(environment->flags & Environment::Awaits) && expectedType && expectedType->kind == TypeKind::Closure &&
        expectedType->signature())
        result = expectedType->signature()->result;
    // A task body of the caller's choosing completes its task with the
    // caller's result type.
    if (kind == BodyKind::Task && result.kind != TypeKind::Task)
        result = Typed::task(typePool, result);
    if ((kind == BodyKind::MemberHandler || kind == BodyKind::RootHandler) &&
        (environment->flags & Environment::Awaits)) {
        if (result.kind != TypeKind::Undefined)
            reportError(node, KString::fromLiteral("await not permitted within a non-void handler"));
        result = Typed::task(typePool, result);
        kind = kind == BodyKind::MemberHandler ? BodyKind::AwaitingMemberHandler : BodyKind::AwaitingRootHandler;
    }
    const bool task = isTaskKind(kind);
    Variable* taskVariable = nullptr;
    if (kind >= BodyKind::Task && kind <= BodyKind::AwaitingRootHandler) {
        taskVariable = environment->findLocal(Names::Task);
        if (!taskVariable) {
            environment->declareLocal(nullptr, &Names::Task, SourceLocation{}, Typed());
            taskVariable = environment->locals.back();
            taskVariable->storage = 1;
        }
    } else if (task) {
        taskVariable = environment->findLocal(Names::Task);
    }

    // Locations: the function's start spans from its first location (or the
    // override) to the end of its last; its end is the last location.
    const SourceLocation last = node->lastLocation();
    const SourceLocation first =
        locationOverride && locationOverride->length != 0 ? *locationOverride : node->firstLocation();
    Function* f = m_module->newFunction(name, spanning(first, last), last);
    BasicBlock* entry = f->newBlock(first);
    BasicBlock* bodyBlock = f->newBlock(first);
    BasicBlock* exit = f->newBlock(last, true);
    f->functionKind = kind;
    f->environment = environment;
    environment->function = f;

    // Save the enclosing function's state: nested functions compile in the
    // middle of their parent's body.
    Function* savedFunction = m_function;
    BasicBlock* savedBlock = m_block;
    BasicBlock* savedExit = m_exitBlock;
    const uint32_t savedResult = m_resultTemp;
    const ValueContext savedContext = m_context;
    JumpTarget* savedTargets = m_jumpTargets;
    const KStringRef savedLabel = m_pendingLabel;
    m_context = ValueContext{};
    m_jumpTargets = nullptr;
    m_pendingLabel = KStringRef();
    m_function = f;
    m_block = entry;
    m_exitBlock = exit;
    f->result = result;

    if (task && taskVariable) {
        taskVariable->type = result;
        allocateVariable(environment, taskVariable);
        // A function with its own task starts it pending; the handlers that
        // await run on their caller's task.
        if ((kind == BodyKind::AsyncDeclaration || kind == BodyKind::Task) && result.kind == TypeKind::Task) {
            Member* reset = taskMember(loadVariable(taskVariable), Names::ResetPending, node->firstLocation());
            if (reset) {
                Call* call = f->call(reset, nullptr, nullptr, node->firstLocation());
                entry->exp(call);
            }
        }
    }

    // The result temp and the exit block.
    const Typed taskResult = task ? taskResultType(result) : Typed();
    uint32_t resultNumber = 0;
    if (result.kind == TypeKind::Undefined ||
        (task && taskResult.kind == TypeKind::Undefined && kind >= BodyKind::AwaitingMemberHandler)) {
        exit->ret();
    } else if (task && taskResult.kind == TypeKind::Undefined) {
        resultNumber = f->newTemp(result);
        if (taskVariable) {
            // The completion is emitted into the exit block itself.
            m_block = exit;
            Member* value = taskValueMember(loadVariable(taskVariable), last);
            if (value)
                exit->move(value, undefinedConstant());
            exit->move(f->temp(resultNumber, true), loadVariable(taskVariable));
            m_block = entry;
        }
        Temp* r = f->temp(resultNumber);
        r->setType(result);
        exit->ret(r);
    } else {
        resultNumber = f->newTemp(result);
        Temp* r = f->temp(resultNumber);
        r->setType(result);
        exit->ret(r);
    }
    m_resultTemp = resultNumber;

    // Formals: positional and optional ones are counted apart.
    uint32_t positional = 0;
    uint32_t optional = 0;
    for (size_t i = 0; i < formals.size() && i < environment->formals.size(); ++i) {
        const Formal& formal = formals[i];
        Variable* v = environment->formals[i];
        const bool isOptional = v->flags & Variable::OptionalFormal;
        const bool hasDefault = formal.syntax && formal.syntax->defaultValue;
        if (!isOptional)
            f->addReceiveFormal(v->name ? v->name : f->intern(formal.name.toString()), formal.type);
        else
            f->optionals.push_back({formal.name.toString(), formal.type, optional});
        v->type = formal.type;
        // An optional is known by its place among the optionals, here, in
        // the caller's named-argument table and in the signature record.
        if (isOptional)
            v->optionalIndex = int32_t(optional);
        if (task || (v->flags & Variable::Captured) || (isOptional && hasDefault)) {
            v->storage = 2;
            v->storageIndex = int32_t(environment->frameSize);
            environment->frameSize += TypeValues::valueSize(formal.type);
            Argument* argument = f->argument(isOptional ? optional : positional, v, formal.type);
            argument->optional = isOptional ? 1 : 0;
            Loc* slot = f->loc(v, 0, uint64_t(v->storageIndex), formal.type);
            if (formal.type.hasManagedStorage())
                entry->copy(slot, argument, formal.type);
            else
                entry->move(slot, argument);
        } else if (isOptional) {
            v->storage = 4;
        } else {
            v->storage = 3;
            v->storageIndex = int32_t(positional);
        }
        for (Variable* other : environment->locals) {
            if (other != v && other->name && v->name && *other->name == *v->name) {
                KString text = KString::fromLiteral("Redefinition of '");
                text += *v->name;
                text += KString::fromLiteral("'");
                reportError(declarationLocation(other), text);
            }
        }
        if (isOptional)
            ++optional;
        else
            ++positional;
    }

    // Default values run only when the caller passed no argument.
    m_block = bodyBlock;
    for (size_t i = 0; i < formals.size() && i < environment->formals.size(); ++i) {
        const Formal& formal = formals[i];
        Variable* v = environment->formals[i];
        if (!formal.syntax || !formal.syntax->defaultValue)
            continue;
        BasicBlock* absent = f->newBlock(formal.syntax->firstLocation());
        BasicBlock* join = f->newBlock(formal.syntax->firstLocation());
        Builtin* test = f->make<Builtin>();
        test->code = BuiltinCode::OptionalTest;
        if (v->optionalIndex < 0) {
            reportError(formal.syntax->firstLocation(), "Internal error: default value of a positional formal");
            continue;
        }
        test->integer = v->optionalIndex;
        New* passed = f->make<New>();
        passed->target = test;
        passed->setType(Typed::value(ValueType::Bool)); // Bool
        emitCondJump(passed, join, absent);
        m_block = absent;
        Expr* value = evaluate(formal.syntax->defaultValue, &formal.type);
        if (isAssignableFrom(formal.type, value)) {
            Expr* converted = convert(value, formal.type);
            if (formal.type.hasManagedStorage())
                emitCopy(loadVariable(v), converted, formal.syntax->firstLocation());
            else
                emitMove(loadVariable(v), converted);
        } else {
            reportTypeError(value->type(), formal.syntax->firstLocation(), assignMessage(formal.type, value->type()));
        }
        jumpTo(join);
        m_block = join;
        emitStackRollback();
    }

    visitStatementList(body);
    f->blocks.push_back(exit);
    jumpTo(exit);

    // Closures of the nested functions, stored at the end of the entry block.
    if (!environment->nestedFunctions.empty()) {
        m_block = entry;
        for (const Environment::NestedFunction& nested : environment->nestedFunctions) {
            Variable* holder = environment->findLocal(nested.syntax);
            if (!holder || !nested.function)
                continue;
            Closure* closure = f->make<Closure>();
            closure->function = nested.function;
            closure->loc = node->firstLocation();
            closure->setType(holder->type);
            emitCopy(loadVariable(holder), closure, node->firstLocation());
        }
        emitStackRollback();
    }

    m_function = savedFunction;
    m_block = savedBlock;
    m_exitBlock = savedExit;
    m_resultTemp = savedResult;
    m_context = savedContext;
    m_jumpTargets = savedTargets;
    m_pendingLabel = savedLabel;
    m_environment = environment->parent;
    return f;
}

Function* Codegen::compileAnchorFunction(
    uint32_t axis, uint32_t valueKind, uint64_t specReference, SourceLocation location, Module* module)
{
    m_module = module;
    m_environment = nullptr;
    const size_t firstNew = module->functions.size();
    Function* f = module->newFunction(Names::Entry, location, location);
    f->functionKind = BodyKind::Binding;
    f->result = Typed::value(ValueType::Double); // Float
    BasicBlock* block = f->newBlock(location);
    Anchor* anchor = f->make<Anchor>();
    anchor->target = reinterpret_cast<const void*>(uintptr_t(specReference));
    anchor->code1 = uint8_t(axis);
    anchor->code2 = uint8_t(valueKind);
    anchor->loc = location;
    anchor->setType(f->result);
    const uint32_t number = f->newTemp(f->result);
    block->move(f->temp(number, true), anchor);
    Temp* value = f->temp(number);
    value->setType(f->result);
    block->ret(value);
    return finishEntry(f, firstNew);
}

namespace {

// Whether a statement of the function awaits.
bool suspends(const Function* f)
{
    for (const BasicBlock* block : f->blocks) {
        for (Stmt* statement : block->statements) {
            const Exp* e = statement->asExp();
            const Builtin* b = e && e->expression ? e->expression->asBuiltin() : nullptr;
            if (b && b->code == BuiltinCode::Await)
                return true;
        }
    }
    return false;
}

} // namespace

void Codegen::finishFunction(Function* f)
{
    BlockList& blocks = f->blocks;
    if (blocks.empty())
        return;
    // Blocks left open continue with the block created after them.
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        if (!blocks[i]->isTerminated())
            blocks[i]->jump(blocks[i + 1]);
    }
    if (blocks.size() == 1) {
        blocks.front()->number = 0;
    } else {
        BasicBlock* exit = blocks.back();
        // The exit is placed last: marked placed for the walk, numbered after.
        for (BasicBlock* b : blocks)
            b->number = -1;
        exit->number = int32_t(blocks.size());
        BlockList order(blocks.get_allocator());
        order.reserve(blocks.size());
        orderBlocks(blocks.front(), order);

        const Typed& result = f->result;
        if (!m_failed && result.kind != TypeKind::Undefined) {
            bool allReturn = true;
            for (BasicBlock* p : exit->predecessors) {
                if (p->number == -1)
                    continue;
                Jump* j = p->terminator() ? p->terminator()->asJump() : nullptr;
                if (!j || !j->isReturn) {
                    allReturn = false;
                    break;
                }
            }
            if (!allReturn) {
                const int32_t kind = f->functionKind;
                if (kind >= BodyKind::Binding && kind <= BodyKind::TypedValue)
                    reportError(f->functionLocation, KString::fromLiteral("Not all expression paths assign a value"));
                else if (kind == BodyKind::Declaration || kind == BodyKind::MemberHandler ||
                    kind == BodyKind::RootHandler ||
                    (isTaskKind(kind) && taskResultType(result).kind != TypeKind::Undefined))
                    reportError(f->bodyLocation, KString::fromLiteral("Control reaches end of non-void function"));
            }
        }
        exit->number = int32_t(order.size());
        order.push_back(exit);
        blocks.swap(order);
    }
    IR::simplifyFunction(f);
    // The live sets are read only where a function suspends (the registers
    // an await saves) and by the code listing: other functions skip the
    // analysis, which costs a small binding as much as its translation.
    const bool listed = listsCode();
    if (f->functionKind != BodyKind::Initialiser && (listed || suspends(f)))
        computeLiveness(f);
    if (listed)
        showCode(std::cout, &m_unit->irContext, f, unitPath());
}

bool Codegen::listsCode() const
{
    return m_unit ? (m_unit->listingBits() & CodegenHost::ListsCode) != 0 : showCodeEnabled();
}

void Codegen::computeLiveness(Function* f)
{
    IR::computeLiveness(f, listsCode() ? StatementLiveSets::All : StatementLiveSets::Suspensions);
}

} // namespace Ruda
