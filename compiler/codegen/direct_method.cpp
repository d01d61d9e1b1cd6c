#include "compiler/codegen/direct_method.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/direct_selection.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/ir_expr.h"
#include "compiler/codegen/ir_types.h"

#include <array>
#include <cstddef>

namespace Ruda {

using namespace IR;
using VM::Opcode;
namespace AST = Silver::AST;
namespace Op = VM::Op;

namespace {

using DirectSelection::IntId;
using DirectSelection::intOperatorId;
using DirectSelection::isTypeLike;
using DirectSelection::MostDepth;
using DirectSelection::ResultRegister;
using DirectSelection::withoutParentheses;
constexpr size_t MostFormals = 16;
constexpr size_t MostLocals = 32;
constexpr size_t MostStatements = 64;

// The syntax-tree operator of a plain assignment.
constexpr int32_t AssignmentOperator = 3;

bool isArithmetic(uint32_t code)
{
    return code == BinopCode::Add || code == BinopCode::Sub || code == BinopCode::Mul || code == BinopCode::Mod;
}

bool isOrdering(uint32_t code)
{
    return code == BinopCode::Greater || code == BinopCode::Less || code == BinopCode::GreaterEqual ||
        code == BinopCode::LessEqual;
}

int32_t intCopyOperation()
{
    static const int32_t operation = TypeValues::copyOperation(Typed::value(IntId));
    return operation;
}

// A declared type of one plain name.
bool isPlainType(const AST::DeclarationKind* kind, const char* name)
{
    if (!kind || kind->signature || kind->arguments || !kind->typeName)
        return false;
    const AST::UiQualifiedId* id = kind->typeName;
    if (id->next && id->next != id)
        return false;
    return kind->typeNameText == name;
}

// A list of at most N items kept in place: a method's statements, formals
// and locals are few, and the direct path allocates nothing for them.
template <class T, size_t N>
class Small {
public:
    bool full() const { return m_size == N; }
    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    void clear() { m_size = 0; }
    void push_back(const T& item) { m_items[m_size++] = item; }
    void pop_back() { --m_size; }
    T& back() { return m_items[m_size - 1]; }
    const T& operator[](size_t i) const { return m_items[i]; }
    const T* begin() const { return m_items.data(); }
    const T* end() const { return m_items.data() + m_size; }

private:
    std::array<T, N> m_items{};
    size_t m_size = 0;
};

using Statements = Small<AST::Node*, MostStatements>;

// The statements of a list, at most MostStatements of them; false for a
// longer list.
bool collect(AST::StatementList* list, Statements& out)
{
    out.clear();
    for (AST::StatementList* item = list; item; item = item->next) {
        if (!item->statement || out.full())
            return false;
        out.push_back(item->statement);
        if (item->next == list)
            break;
    }
    return true;
}

// The one statement of a block.
AST::Node* soleStatement(AST::Node* node)
{
    if (!node || node->kind != AST::Node::Kind_Block)
        return nullptr;
    AST::StatementList* list = static_cast<AST::Block*>(node)->statements;
    if (!list || (list->next && list->next != list))
        return nullptr;
    return list->statement;
}

// The method's body in the general path's parts: the statements before the
// branch (with the loop's initialiser, the entry chain whose formal reads
// later reads reuse), the branch, and the statements after it.
struct Shape {
    enum Kind : uint8_t {
        Straight,
        Branch, // if (test) { return ifReturn }
        Loop // for (var loopName = loopStart; test; loopName++) { body }
    };
    Kind kind = Straight;
    Statements prefix;
    Statements rest;
    AST::ReturnStatement* result = nullptr;
    AST::Node* test = nullptr;
    AST::ReturnStatement* ifReturn = nullptr;
    AST::VariableDeclaration* loopVariable = nullptr;
    Statements body;
};

AST::ReturnStatement* asReturn(AST::Node* node)
{
    if (!node || node->kind != AST::Node::Kind_ReturnStatement)
        return nullptr;
    auto* statement = static_cast<AST::ReturnStatement*>(node);
    return statement->expression ? statement : nullptr;
}

bool shapeOf(AST::FunctionDeclaration* function, Shape& shape)
{
    Statements statements;
    if (!collect(function->body, statements) || statements.empty())
        return false;
    shape.result = asReturn(statements.back());
    if (!shape.result)
        return false;
    statements.pop_back();
    size_t i = 0;
    for (; i < statements.size(); ++i) {
        const int kind = statements[i]->kind;
        if (kind == AST::Node::Kind_IfStatement || kind == AST::Node::Kind_LocalForStatement)
            break;
        shape.prefix.push_back(statements[i]);
    }
    if (i == statements.size())
        return true;
    AST::Node* branch = statements[i];
    for (++i; i < statements.size(); ++i)
        shape.rest.push_back(statements[i]);
    if (branch->kind == AST::Node::Kind_IfStatement) {
        auto* statement = static_cast<AST::IfStatement*>(branch);
        if (statement->ko || !statement->expression)
            return false;
        shape.ifReturn = asReturn(soleStatement(statement->ok));
        if (!shape.ifReturn)
            return false;
        shape.kind = Shape::Branch;
        shape.test = statement->expression;
        return true;
    }
    auto* loop = static_cast<AST::LocalForStatement*>(branch);
    AST::VariableDeclarationList* declarations = loop->declarations;
    if (!isPlainType(loop->declarationKind, "var") || !declarations || !declarations->declaration ||
        (declarations->next && declarations->next != declarations) || !declarations->declaration->expression ||
        !loop->condition || !loop->expression || !loop->statement || loop->statement->kind != AST::Node::Kind_Block)
        return false;
    // The update: the loop's variable counted up.
    AST::Node* update = loop->expression;
    if (update->kind != AST::Node::Kind_PostIncrementExpression)
        return false;
    AST::Node* counted = static_cast<AST::PostIncrementExpression*>(update)->base;
    if (!counted || counted->kind != AST::Node::Kind_IdentifierExpression ||
        !(static_cast<AST::IdentifierExpression*>(counted)->name == declarations->declaration->name))
        return false;
    if (!collect(static_cast<AST::Block*>(loop->statement)->statements, shape.body) || shape.body.empty())
        return false;
    shape.kind = Shape::Loop;
    shape.loopVariable = declarations->declaration;
    shape.test = loop->condition;
    return true;
}

// The emission, in the general path's order and numbering. It runs twice:
// dry in translation order (which numbers the temps, checks the body's form
// and says where each part's temps start), then in layout order with each
// part's temps started where the dry run found them.
class Method {
public:
    using Formals = Small<KStringRef, MostFormals>;

    Method(InstructionSelection& selection, const Shape& shape, const Formals& formals)
        : m_selection(selection), m_shape(shape), m_formals(formals)
    {
    }

    bool select()
    {
        if (!number())
            return false;
        emitAll();
        return true;
    }

private:
    struct Value {
        enum Kind : uint8_t {
            Formal,
            Constant,
            InTemp
        };
        Kind kind = Constant;
        uint32_t reg = 0;
        int32_t constant = 0;
        uint32_t formal = 0;
    };
    // Where a value is written: a temp of its own, a register given (a
    // local's or the result), or a new local's register made after the
    // value's own temp.
    enum class Into : uint8_t {
        Own,
        Given,
        NewLocal
    };
    struct Local {
        KStringRef name;
        uint32_t reg = 0;
    };
    // Where each part's temps start, found by the dry run.
    struct Bases {
        uint32_t test = 0;
        uint32_t ifReturn = 0;
        uint32_t body = 0;
        uint32_t update = 0;
        uint32_t rest = 0;
        uint32_t end = 0;
    };

    // The dry run: false when the body is not of the direct form.
    bool number()
    {
        m_dry = true;
        start();
        chain();
        if (m_shape.kind == Shape::Branch) {
            m_bases.test = m_next;
            test();
            m_inChain = false;
            m_bases.ifReturn = m_next;
            const Small<Local, MostLocals> scope = m_locals;
            ret(m_shape.ifReturn);
            m_locals = scope;
            m_bases.rest = m_next;
            rest();
        } else if (m_shape.kind == Shape::Loop) {
            m_inChain = false;
            m_bases.test = m_next;
            m_emitted = 0;
            m_readsFormal = false;
            test();
            // The loop's test is repeated at the update's jump back when it
            // is a few operations of temps and constants (no formal read).
            m_repeatsTest = m_emitted <= 3 && !m_readsFormal;
            m_bases.body = m_next;
            body();
            m_bases.update = m_next;
            update();
            m_bases.rest = m_next;
            m_locals.pop_back();
            rest();
        } else {
            rest();
        }
        m_bases.end = m_next;
        return m_ok;
    }

    void emitAll()
    {
        m_dry = false;
        start();
        m_selection.beginDirectFunction(
            BodyKind::Declaration, Typed::value(IntId), Typed::value(IntId), m_formals.size());
        chain();
        if (m_shape.kind == Shape::Branch) {
            const size_t jumpToReturn = testJump();
            const Small<Local, MostLocals> scope = m_locals;
            m_next = m_bases.rest;
            rest();
            ret();
            m_locals = scope;
            const size_t ifReturn = m_selection.code().size();
            m_next = m_bases.ifReturn;
            this->ret(m_shape.ifReturn);
            patch(jumpToReturn + offsetof(Op::CJump, target), ifReturn);
        } else if (m_shape.kind == Shape::Loop) {
            const size_t header = m_selection.code().size();
            const size_t jumpToBody = testJump();
            const Small<Local, MostLocals> scope = m_locals;
            m_locals.pop_back();
            m_next = m_bases.rest;
            const size_t exit = m_selection.code().size();
            rest();
            ret();
            m_locals = scope;
            const size_t bodyStart = m_selection.code().size();
            m_next = m_bases.body;
            body();
            m_next = m_bases.update;
            update();
            patch(jumpToBody + offsetof(Op::CJump, target), bodyStart);
            if (m_repeatsTest) {
                m_next = m_bases.test;
                const size_t again = testJump();
                patch(again + offsetof(Op::CJump, target), bodyStart);
                const size_t out = m_selection.emit<Op::Jump>({});
                patch(out + offsetof(Op::Jump, target), exit);
            } else {
                const size_t back = m_selection.emit<Op::Jump>({});
                patch(back + offsetof(Op::Jump, target), header);
            }
        } else {
            rest();
        }
        // The exit block's return.
        ret();
        m_selection.endDirectFunction(m_bases.end - 1);
    }

    void start()
    {
        m_next = ResultRegister + 1;
        m_locals.clear();
        m_held.fill(0);
        m_inChain = true;
    }

    // The statements before the branch, and the loop's initialiser: the
    // entry chain.
    void chain()
    {
        for (AST::Node* statement : m_shape.prefix)
            this->statement(statement, false);
        if (m_shape.kind == Shape::Loop)
            declare(m_shape.loopVariable);
        if (m_shape.kind == Shape::Straight)
            ret(m_shape.result);
    }

    // The branch's test, and the conditional jump the caller points. An
    // if's test ends the entry chain; a loop's test is its own block.
    size_t testJump()
    {
        if (m_shape.kind == Shape::Loop)
            m_inChain = false;
        const uint32_t tested = test();
        m_inChain = false;
        return m_selection.emit<Op::CJump>({.condition = tested});
    }

    void rest()
    {
        if (m_shape.kind == Shape::Straight)
            return;
        m_inChain = false;
        for (AST::Node* statement : m_shape.rest)
            this->statement(statement, false);
        ret(m_shape.result);
    }

    void body()
    {
        m_inChain = false;
        for (AST::Node* statement : m_shape.body)
            this->statement(statement, true);
    }

    // The loop variable counted up: the increment's value takes a temp
    // nothing reads.
    void update()
    {
        ++m_next;
        const uint32_t counted = m_locals.back().reg;
        binop(intOperatorId(BinopCode::Add), counted, {Value::InTemp, counted, 0, 0}, {Value::Constant, 0, 1, 0});
    }

    uint32_t test()
    {
        AST::Node* node = withoutParentheses(m_shape.test);
        if (!node || node->kind != AST::Node::Kind_BinaryExpression)
            return fail();
        auto* binary = static_cast<AST::BinaryExpression*>(node);
        const uint32_t code = binopCodeOfSyntaxOperator(uint32_t(binary->op));
        if (!isOrdering(code))
            return fail();
        return operation(binary, code, Into::Own, 0, 1).reg;
    }

    void ret(AST::ReturnStatement* statement)
    {
        // A bare formal returned where the result is written once is a read
        // the peephole may rename: the general path's.
        const bool once = m_shape.kind != Shape::Branch;
        AST::Node* value = withoutParentheses(statement->expression);
        if (once && value && value->kind == AST::Node::Kind_IdentifierExpression &&
            formalIndex(static_cast<AST::IdentifierExpression*>(value)->name) >= 0) {
            fail();
            return;
        }
        write(statement->expression, Into::Given, ResultRegister);
    }

    // The return of the result register.
    void ret()
    {
        if (!m_dry)
            m_selection.emit<Op::Ret>({.value = ResultRegister, .copyOp = intCopyOperation()});
    }

    void statement(AST::Node* node, bool inBody)
    {
        if (!m_ok)
            return;
        if (node->kind == AST::Node::Kind_VariableStatement && !inBody) {
            auto* statement = static_cast<AST::VariableStatement*>(node);
            AST::VariableDeclarationList* list = statement->declarations;
            if (!isPlainType(statement->declarationKind, "var") || !list || (list->next && list->next != list)) {
                fail();
                return;
            }
            declare(list->declaration);
            return;
        }
        if (node->kind != AST::Node::Kind_ExpressionStatement) {
            fail();
            return;
        }
        AST::Node* expression = static_cast<AST::ExpressionStatement*>(node)->expression;
        if (!expression || expression->kind != AST::Node::Kind_BinaryExpression) {
            fail();
            return;
        }
        auto* binary = static_cast<AST::BinaryExpression*>(expression);
        AST::Node* target = binary->left;
        const Local* local = target && target->kind == AST::Node::Kind_IdentifierExpression
            ? findLocal(static_cast<AST::IdentifierExpression*>(target)->name)
            : nullptr;
        if (!local || !binary->right) {
            fail();
            return;
        }
        const uint32_t reg = local->reg;
        if (binary->op == AssignmentOperator) {
            // x = x moves a register onto itself: left to the general path.
            AST::Node* value = withoutParentheses(binary->right);
            if (value && value->kind == AST::Node::Kind_IdentifierExpression &&
                static_cast<AST::IdentifierExpression*>(value)->name == local->name) {
                fail();
                return;
            }
            write(binary->right, Into::Given, reg);
            return;
        }
        // Only the arithmetic compound forms (+= -= *= %=) are taken.
        const uint32_t code = binopCodeOfCompoundOperator(binary->op);
        if (!isArithmetic(code)) {
            fail();
            return;
        }
        // x op= v: the value in a temp (or a constant) and the operator
        // writing the local, whose register is its left operand.
        Value right = value(binary->right, 1);
        if (right.kind != Value::Constant)
            right = toTemp(right);
        binop(intOperatorId(code), reg, {Value::InTemp, reg, 0, 0}, right);
    }

    // var name = value: the local's register is made after the value's
    // temps.
    void declare(AST::VariableDeclaration* declaration)
    {
        if (!m_ok)
            return;
        if (!declaration || !declaration->expression || isTypeLike(declaration->name) ||
            formalIndex(declaration->name) >= 0 || findLocal(declaration->name) || m_locals.full()) {
            fail();
            return;
        }
        const uint32_t reg = write(declaration->expression, Into::NewLocal, 0);
        m_locals.push_back({declaration->name, reg});
    }

    // A value written to a register: an operator writes it itself (the
    // peephole folds its temp's move away); a formal, literal or local is
    // loaded or moved there.
    uint32_t write(AST::Node* node, Into into, uint32_t reg)
    {
        node = withoutParentheses(node);
        if (node && node->kind == AST::Node::Kind_BinaryExpression) {
            auto* binary = static_cast<AST::BinaryExpression*>(node);
            const uint32_t code = binopCodeOfSyntaxOperator(uint32_t(binary->op));
            if (!isArithmetic(code))
                return fail();
            return operation(binary, code, into, reg, 1).reg;
        }
        const Value v = value(node, 1);
        const uint32_t dst = into == Into::NewLocal ? m_next++ : reg;
        if (!m_ok)
            return 0;
        switch (v.kind) {
        case Value::Formal:
            // A local's or the result's register: never a read the peephole
            // reuses or drops.
            loadArgument(dst, v.formal);
            break;
        case Value::Constant:
            loadInt(dst, v.constant);
            break;
        case Value::InTemp:
            count();
            if (!m_dry)
                m_selection.emit<Op::Move>({.src = v.reg, .dst = dst});
            break;
        }
        return dst;
    }

    // An operand: a literal, a formal (unread until its operator takes it),
    // a local (in its register) or an operator's value in its own temp.
    Value value(AST::Node* node, int depth)
    {
        node = withoutParentheses(node);
        if (!node || depth > MostDepth || !m_ok) {
            fail();
            return {};
        }
        switch (node->kind) {
        case AST::Node::Kind_NumericLiteral: {
            auto* literal = static_cast<AST::NumericLiteral*>(node);
            const double v = literal->value;
            // What the code generator types Int; anything else is a Double.
            if (literal->isFloatingPoint || !(v >= -2147483648.0 && v <= 2147483647.0) || v != double(int64_t(v))) {
                fail();
                return {};
            }
            return {Value::Constant, 0, static_cast<int32_t>(v), 0};
        }
        case AST::Node::Kind_IdentifierExpression: {
            const KStringRef name = static_cast<AST::IdentifierExpression*>(node)->name;
            if (const Local* local = findLocal(name))
                return {Value::InTemp, local->reg, 0, 0};
            const int formal = formalIndex(name);
            if (formal < 0) {
                fail();
                return {};
            }
            return {Value::Formal, 0, 0, uint32_t(formal)};
        }
        case AST::Node::Kind_BinaryExpression: {
            auto* binary = static_cast<AST::BinaryExpression*>(node);
            const uint32_t code = binopCodeOfSyntaxOperator(uint32_t(binary->op));
            if (!isArithmetic(code)) {
                fail();
                return {};
            }
            return operation(binary, code, Into::Own, 0, depth + 1);
        }
        default:
            fail();
            return {};
        }
    }

    // An operator over two operands in its Int form: a formal operand is read
    // once the operator takes it, after the other operand's code; a literal
    // on the left puts the right operand in a temp; the operator's value takes
    // the next temp, which it writes unless into names another register.
    Value operation(AST::BinaryExpression* binary, uint32_t code, Into into, uint32_t reg, int depth)
    {
        Value left = value(binary->left, depth);
        Value right = value(binary->right, depth);
        const int32_t id = intOperatorId(code);
        if (!m_ok || id < 0) {
            fail();
            return {};
        }
        if (left.kind == Value::Constant) {
            right = toTemp(right);
        } else {
            left = toTemp(left);
            if (right.kind != Value::Constant)
                right = toTemp(right);
        }
        const uint32_t temp = m_next++;
        const uint32_t dst = into == Into::Given ? reg : into == Into::NewLocal ? m_next++ : temp;
        binop(id, dst, left, right);
        return {Value::InTemp, dst, 0, 0};
    }

    // A value in a temp of its own. The first read of a formal into an
    // operand's temp in the entry chain is held; every later one takes the
    // held temp (its own temp is still counted) and is not emitted.
    Value toTemp(const Value& v)
    {
        if (v.kind == Value::InTemp)
            return v;
        const uint32_t t = m_next++;
        if (v.kind == Value::Constant) {
            loadInt(t, v.constant);
            return {Value::InTemp, t, 0, 0};
        }
        uint32_t& held = m_held[v.formal];
        if (held)
            return {Value::InTemp, held, 0, 0};
        if (m_inChain)
            held = t;
        loadArgument(t, v.formal);
        return {Value::InTemp, t, 0, 0};
    }

    void binop(int32_t id, uint32_t dst, const Value& left, const Value& right)
    {
        count();
        if (m_dry)
            return;
        auto operand = [](const Value& v) {
            return v.kind == Value::Constant ? DirectSelection::BinopOperand{true, 0, uint64_t(uint32_t(v.constant))}
                                             : DirectSelection::BinopOperand{false, v.reg, 0};
        };
        DirectSelection::emitBinop(m_selection, id, dst, operand(left), operand(right));
    }

    void loadArgument(uint32_t dst, uint32_t index)
    {
        count();
        m_readsFormal = true;
        if (!m_dry)
            m_selection.emit<Op::LoadArgument>({.dst = dst, .index = index});
    }

    void loadInt(uint32_t dst, int32_t v)
    {
        count();
        if (!m_dry)
            m_selection.emit<Op::LoadInt>({.dst = dst, .value = v});
    }

    void count() { ++m_emitted; }

    void patch(size_t field, size_t target) { m_selection.setJumpTarget(field, target); }

    const Local* findLocal(KStringRef name) const
    {
        for (size_t i = m_locals.size(); i > 0; --i) {
            if (m_locals[i - 1].name == name)
                return &m_locals[i - 1];
        }
        return nullptr;
    }

    int formalIndex(KStringRef name) const
    {
        for (size_t i = 0; i < m_formals.size(); ++i) {
            if (m_formals[i] == name)
                return int(i);
        }
        return -1;
    }

    uint32_t fail()
    {
        m_ok = false;
        return 0;
    }

    InstructionSelection& m_selection;
    const Shape& m_shape;
    const Formals& m_formals;
    Small<Local, MostLocals> m_locals;
    std::array<uint32_t, MostFormals> m_held{};
    Bases m_bases;
    uint32_t m_next = ResultRegister + 1;
    uint32_t m_emitted = 0;
    bool m_readsFormal = false;
    bool m_repeatsTest = false;
    bool m_inChain = true;
    bool m_dry = true;
    bool m_ok = true;
};

} // namespace

bool selectDirectMethod(AST::Node* body, InstructionSelection& selection)
{
    if (!body || body->kind != AST::Node::Kind_FunctionDeclaration)
        return false;
    auto* function = static_cast<AST::FunctionDeclaration*>(body);
    if (function->isAsync || !isPlainType(function->returnType, "Int"))
        return false;
    // Int formals, each required and named once.
    Method::Formals formals;
    for (AST::FormalParameterList* formal = function->formals; formal; formal = formal->next) {
        if (formals.full() || formal->defaultValue || formal->optionalLocation.length != 0 ||
            isTypeLike(formal->name) || !isPlainType(formal->type, "Int"))
            return false;
        for (const KStringRef& other : formals) {
            if (other == formal->name)
                return false;
        }
        formals.push_back(formal->name);
        if (formal->next == function->formals)
            break;
    }
    Shape shape;
    if (!shapeOf(function, shape))
        return false;
    Method method(selection, shape, formals);
    return method.select();
}

} // namespace Ruda
