#include "compiler/codegen/codegen.h"

#include "compiler/ast/ast.h"
#include "vm/types/type_descriptor.h"

namespace Ruda {

using namespace IR;
using Silver::SourceLocation;
namespace AST = Silver::AST;

namespace {

KString quoted(const KString& text)
{
    return KString::fromLiteral("'") + text + '\'';
}

} // namespace

Codegen::Codegen(uintptr_t contextWord, uintptr_t enclosingObject, CodegenUnit* unit)
    : m_contextWord(contextWord), m_enclosingObject(enclosingObject), m_unit(unit)
{
    m_nestedFunctions.max_load_factor(1.0f);
    m_environments = unit ? &unit->environments : nullptr;
}

Codegen::~Codegen()
{
    teardown();
}

void Codegen::teardown()
{
    while (m_jumpTargets)
        popJumpTarget();
}

Helium::ErrorList Codegen::takeDiagnostics()
{
    Helium::ErrorList list = std::move(m_diagnostics);
    m_diagnostics.clear();
    return list;
}

const KString& Codegen::unitPath() const
{
    static const KString none;
    return m_unit ? m_unit->sourcePath : none;
}

MemoryPool* Codegen::pool() const
{
    return m_function ? m_function->pool : (m_unit ? m_unit->pool : nullptr);
}

bool Codegen::produce(Expr* result)
{
    m_context.result = result;
    m_context.outcome = ValueOutcome;
    return false;
}

// ---- Environments, variables and temps ----

Environment* Codegen::environmentFor(const AST::Node* functionNode)
{
    Environment* environment = m_environments ? m_environments->at(functionNode) : nullptr;
    if (!environment) {
        internalError(functionNode, "function was not scanned");
        return nullptr;
    }
    m_environment = environment;
    if (environment->flags & Environment::HadDiagnostic)
        m_failed = true;
    return environment;
}

Expr* Codegen::loadVariable(Variable* variable)
{
    uint32_t depth = 0;
    for (const Environment* e = m_environment; e && e != variable->environment; e = e->parent)
        ++depth;
    if (depth > 0)
        return m_function->loc(variable, depth, uint64_t(variable->storageIndex), variable->type);
    switch (variable->storage) {
    case 1: {
        Temp* t = m_function->temp(uint32_t(variable->storageIndex + 1), true);
        t->setType(variable->type);
        return t;
    }
    case 2:
        return m_function->loc(variable, 0, uint64_t(variable->storageIndex), variable->type);
    case 3:
        return m_function->argument(uint32_t(variable->storageIndex), variable, variable->type);
    case 4: {
        Argument* a = m_function->argument(uint32_t(variable->optionalIndex), variable, variable->type);
        a->optional = 1;
        return a;
    }
    default:
        return scratchTemp(variable->type, true);
    }
}

namespace {

// Bytes a frame slot of the type takes: the value type's frame size, or for
// an array the array-handle size its element type gives.
uint32_t frameBytes(const Typed& type)
{
    using VM::TypeDescriptor;
    TypeDescriptor::setUpAll();
    const bool array = type.kind == TypeKind::Array;
    const uint32_t id = array ? type.elementType().valueTypeId() : type.valueTypeId();
    if (id >= uint32_t(TypeDescriptor::Count))
        return 8;
    const TypeDescriptor& descriptor = TypeDescriptor::at(id);
    return uint32_t(array ? descriptor.arrayFrameSize : descriptor.frameSize);
}

} // namespace

void Codegen::allocateVariable(Environment* environment, Variable* variable)
{
    if (variable->type.kind == TypeKind::Undefined)
        variable->type = Typed(TypeKind::Error);
    if ((variable->flags & Variable::Captured) || variable->type.hasManagedStorage()) {
        variable->storage = 2;
        variable->storageIndex = int32_t(environment->frameSize);
        environment->frameSize += frameBytes(variable->type);
        return;
    }
    variable->storage = 1;
    variable->storageIndex = int32_t(m_function->newTemp(variable->type)) - 1;
}

Expr* Codegen::toTemp(Expr* expression)
{
    if (expression->asTemp())
        return expression;
    Temp* t = m_function->temp(
        m_function->newTemp(expression->type(), expression->isLocation() ? 1 : 0), expression->isAssignable());
    t->setType(expression->type());
    m_block->move(t, expression);
    return t;
}

Temp* Codegen::newTemp(const Typed& type, bool assignable)
{
    Temp* t = m_function->newTempExpr(type, assignable);
    t->setType(type);
    return t;
}

Temp* Codegen::scratchTemp(const Typed& type, bool assignable) const
{
    Temp* t = newNode<Temp>(pool());
    t->number = 0;
    t->assignable = assignable;
    t->setType(type);
    return t;
}

Temp* Codegen::errorValue() const
{
    return scratchTemp(Typed(TypeKind::Error));
}

Const* Codegen::undefinedConstant() const
{
    return newNode<Const>(pool());
}

// ---- Emission ----

void Codegen::emitMove(Expr* destination, Expr* source)
{
    if (!destination->asTemp() && !source->asTemp())
        source = toTemp(source);
    m_block->move(destination, source);
}

void Codegen::emitCopy(Expr* destination, Expr* source, SourceLocation)
{
    source = toTemp(source);
    m_block->copy(destination, source, destination->type());
}

void Codegen::emitCondJump(Expr* condition, BasicBlock* ifTrue, BasicBlock* ifFalse)
{
    m_block->cjump(toTemp(condition), ifTrue, ifFalse);
}

void Codegen::emitStackRollback()
{
    Builtin* b = newNode<Builtin>(pool());
    b->code = BuiltinCode::StackRollback;
    m_block->exp(b);
}

// ---- Jump targets ----

void Codegen::pushJumpTarget(int32_t kind, AST::Node* node, BasicBlock* breakBlock, BasicBlock* continueBlock)
{
    JumpTarget* target = new JumpTarget;
    target->kind = kind;
    target->label = m_pendingLabel;
    target->node = node;
    target->breakBlock = breakBlock;
    target->continueBlock = continueBlock;
    target->next = m_jumpTargets;
    m_pendingLabel = KStringRef();
    m_jumpTargets = target;
}

void Codegen::popJumpTarget()
{
    JumpTarget* target = m_jumpTargets;
    if (!target)
        return;
    m_jumpTargets = target->next;
    delete target;
}

// ---- Evaluation ----

Codegen::ValueContext Codegen::evaluateUnrealised(AST::Node* node, const Typed* expectedType)
{
    const ValueContext saved = m_context;
    m_context = ValueContext();
    m_context.expectedType = expectedType;
    if (node)
        node->accept(this);
    ValueContext out = m_context;
    m_context = saved;
    if (!out.result && out.outcome == ValueOutcome) {
        m_failed = true;
        out.result = errorValue();
    }
    return out;
}

Expr* Codegen::evaluate(AST::Node* node, const Typed* expectedType)
{
    if (!node) {
        m_failed = true;
        return errorValue();
    }
    ValueContext out = evaluateUnrealised(node, expectedType);
    if (!out.result) {
        // A statement-like visit left no value where one was wanted.
        m_failed = true;
        return errorValue();
    }
    return realise(out.result);
}

Codegen::ValueContext Codegen::evaluateTarget(AST::Node* node, const Typed* expectedType, uint8_t flag)
{
    const ValueContext saved = m_context;
    m_context = ValueContext();
    m_context.expectedType = expectedType;
    m_context.mode = TargetMode;
    m_context.flag = flag;
    if (saved.mode == TargetMode && saved.writeBack) {
        m_context.writeBack = saved.writeBack;
        m_context.writeBackDepth = saved.writeBackDepth + 1;
    } else {
        m_context.writeBack = m_function->newBlock({}, true);
        m_context.writeBackDepth = 0;
    }
    if (node)
        node->accept(this);
    ValueContext out = m_context;
    m_context = saved;
    if (!out.result && out.outcome == ValueOutcome) {
        m_failed = true;
        out.result = errorValue();
    }
    if (out.writeBack)
        out.writeBack->insertIndex = 0;
    return out;
}

void Codegen::visitStatement(AST::Node* statement)
{
    if (!statement)
        return;
    const ValueContext saved = m_context;
    m_context = ValueContext();
    m_context.mode = StatementMode;
    statement->accept(this);
    m_context = saved;
}

void Codegen::visitStatementList(AST::StatementList* list)
{
    for (AST::StatementList* it = list; it; it = it->next) {
        visitStatement(it->statement);
        if (it->next == list)
            break;
    }
}

void Codegen::visitEffect(AST::Node* expression, bool allowDangling)
{
    if (!expression)
        return;
    const ValueContext saved = m_context;
    m_context = ValueContext();
    m_context.mode = StatementMode;
    expression->accept(this);
    const ValueContext out = m_context;
    m_context = saved;
    if (out.outcome != ValueOutcome || !out.result)
        return;
    Expr* r = out.result;
    if (r->asCall() || r->asBuiltin()) {
        m_block->exp(r);
        return;
    }
    if (r->kind == TypeKind::Closure) {
        if (!allowDangling)
            reportError(expression->firstLocation(),
                KString::fromLiteral("Dangling function reference; did you mean to call it?"));
        return;
    }
    if (r->asTemp())
        return;
    if (r->kind == TypeKind::Undefined || r->isComplete()) {
        emitMove(newTemp(r->type()), r);
        return;
    }
    reportTypeError(r->type(), expression->firstLocation(),
        KString::fromLiteral("Expression has incomplete type ") + quoted(typeText(r->type())));
}

void Codegen::visitCondition(AST::Node* expression, BasicBlock* ifTrue, BasicBlock* ifFalse, bool rollback)
{
    const ValueContext saved = m_context;
    m_context = ValueContext();
    m_context.mode = ConditionMode;
    m_context.trueBlock = ifTrue;
    m_context.falseBlock = ifFalse;
    if (expression)
        expression->accept(this);
    const ValueContext out = m_context;
    m_context = saved;
    if (out.outcome != ValueOutcome)
        return;
    if (!out.result) {
        m_failed = true;
        return;
    }
    Expr* value = realise(out.result);
    const SourceLocation at = expression ? expression->firstLocation() : SourceLocation();
    if (!value->isConvertibleToBool()) {
        reportTypeError(value->type(), at,
            KString::fromLiteral("Value of type ") + quoted(typeText(value->type())) +
                KString::fromLiteral(" is not convertible to 'Bool'"));
        return;
    }
    Expr* condition = toTemp(cast(UnaryOp::ToBool, value, at));
    if (rollback)
        emitStackRollback();
    emitCondJump(condition, ifTrue, ifFalse);
}

void Codegen::declareVariables(AST::VariableDeclarationList* list)
{
    for (AST::VariableDeclarationList* it = list; it; it = it->next) {
        if (it->declaration)
            declareVariable(it->declaration);
        if (it->next == list)
            break;
    }
}

void Codegen::declareVariable(AST::VariableDeclaration* declaration)
{
    Variable* v = m_environment ? m_environment->findLocal(declaration) : nullptr;
    Expr* r = nullptr;
    if (declaration->expression)
        r = evaluate(declaration->expression, v ? &v->type : nullptr);
    if (!v) {
        internalError(declaration, "variable declaration was not scanned");
        return;
    }
    if (v->type.kind == TypeKind::Var) {
        if (r && r->isComplete()) {
            v->type = r->type();
        } else if (r) {
            reportTypeError(r->type(), declaration->identifierLocation,
                KString::fromLiteral("variable has incomplete type ") + quoted(typeText(r->type())));
            v->type = Typed(TypeKind::Error);
            r = nullptr;
        } else {
            reportError(
                declaration->identifierLocation, KString::fromLiteral("'var' declaration requires an initializer"));
            v->type = Typed(TypeKind::Error);
        }
    } else if (r && v->type.kind == TypeKind::Error) {
        // The declared type did not resolve; that was reported already.
        r = nullptr;
    } else if (r) {
        if (r->isCompleteOrNull()) {
            if (isAssignableFrom(v->type, r)) {
                r = convert(r, v->type);
            } else {
                reportTypeError(r->type(), declaration->operatorLocation,
                    KString::fromLiteral("Cannot assign to ") + quoted(typeText(v->type)) +
                        KString::fromLiteral(" from incompatible type ") + quoted(typeText(r->type())));
                r = nullptr;
            }
        } else {
            reportTypeError(r->type(), declaration->expression->firstLocation(),
                KString::fromLiteral("Expression has incomplete type ") + quoted(typeText(r->type())));
            r = nullptr;
        }
    }
    if (m_unit && m_unit->debugData)
        recordDeclaration(m_unit->debugData, m_unit->fileId, declaration, v->type, &m_unit->irContext);
    allocateVariable(m_environment, v);

    Expr* destination = loadVariable(v);
    const SourceLocation at = declaration->identifierLocation;
    if (v->type.hasManagedStorage()) {
        if (r)
            emitCopy(destination, r, at);
        else if (m_jumpTargets)
            emitCopy(destination, defaultValue(v->type, nullptr, at), at);
        return;
    }
    emitMove(destination, r ? r : undefinedConstant());
}

// ---- Diagnostics ----

KString Codegen::typeText(const Typed& type) const
{
    return type.text(m_unit ? &m_unit->irContext : nullptr);
}

Helium::Error Codegen::errorAt(const KString& file, SourceLocation location, const KString& message)
{
    return Helium::Error(file, location, message);
}

SourceLocation Codegen::rangeOf(const AST::Node* node)
{
    if (!node)
        return {};
    const SourceLocation first = node->firstLocation();
    const SourceLocation last = node->lastLocation();
    const uint32_t end = last.offset + last.length;
    const uint32_t length = end >= first.offset ? end - first.offset : first.length;
    return SourceLocation(first.offset, length, first.startLine, first.startColumn);
}

void Codegen::reportError(SourceLocation location, const KString& message)
{
    m_diagnostics.push_back(errorAt(unitPath(), location, message));
    m_failed = true;
}

void Codegen::reportError(const AST::Node* node, const KString& message)
{
    reportError(rangeOf(node), message);
}

void Codegen::reportTypeError(const Typed& offending, SourceLocation location, const KString& message)
{
    if (offending.kind == TypeKind::Error) {
        m_failed = true;
        return;
    }
    reportError(location, message);
}

void Codegen::internalError(const AST::Node* node, const char* what)
{
    reportError(node ? node->firstLocation() : SourceLocation(),
        KString::fromLiteral("Internal error: ") + KString::fromCString(what));
}

void Codegen::notSupportedYet(const AST::Node* node, const char* construct)
{
    reportError(rangeOf(node), KString::fromCString(construct) + KString::fromLiteral(" is not supported yet"));
    produce(errorValue());
}

// ---- Kinds their parents translate ----

#define KIVO_CODEGEN_DEFINE_VISIT(C)                                                                                   \
    bool Codegen::visit(AST::C* node)                                                                                  \
    {                                                                                                                  \
        internalError(node, "unexpected syntax node " #C);                                                             \
        return produce(errorValue());                                                                                  \
    }
KIVO_CODEGEN_UNDISPATCHED_NODES(KIVO_CODEGEN_DEFINE_VISIT)
#undef KIVO_CODEGEN_DEFINE_VISIT

} // namespace Ruda
