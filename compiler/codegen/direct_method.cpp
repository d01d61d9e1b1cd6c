#include "compiler/codegen/direct_method.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/direct_selection.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/ir_expr.h"
#include "compiler/codegen/ir_types.h"
#include "core/string/string_units.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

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
// The operations a method's walk records before its layout.
constexpr size_t MostOperations = 256;

// The syntax-tree operator of a plain assignment.
constexpr int32_t AssignmentOperator = 3;

// The Int operators of values: + - * % and the bitwise & | |^ << >>.
bool isArithmetic(uint32_t code)
{
    switch (code) {
    case BinopCode::Add:
    case BinopCode::Sub:
    case BinopCode::Mul:
    case BinopCode::Mod:
    case BinopCode::And:
    case BinopCode::Or:
    case BinopCode::Xor:
    case BinopCode::Shl:
    case BinopCode::Shr:
        return true;
    default:
        return false;
    }
}

// The compound assignments taken: += -= *= %=.
bool isCompoundArithmetic(uint32_t code)
{
    return code == BinopCode::Add || code == BinopCode::Sub || code == BinopCode::Mul || code == BinopCode::Mod;
}

// The comparisons of tests: > < >= <= == !=.
bool isComparison(uint32_t code)
{
    return code >= BinopCode::Greater && code <= BinopCode::NotEqual;
}

int32_t intCopyOperation()
{
    static const int32_t operation = TypeValues::copyOperation(Typed::value(IntId));
    return operation;
}

// A list of at most N items kept in place: a method's statements, formals
// and locals are few, and the direct path allocates nothing for them. Only
// the items held are written or copied (a scope saved around a branch
// copies its few locals, not the whole room).
template <class T, size_t N>
class Small {
public:
    Small() = default;
    Small(const Small& other) { *this = other; }
    Small& operator=(const Small& other)
    {
        m_size = other.m_size;
        std::copy(other.m_items, other.m_items + other.m_size, m_items);
        return *this;
    }
    bool full() const { return m_size == N; }
    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    void clear() { m_size = 0; }
    void push_back(const T& item) { m_items[m_size++] = item; }
    void pop_back() { --m_size; }
    T& back() { return m_items[m_size - 1]; }
    const T& operator[](size_t i) const { return m_items[i]; }
    const T* begin() const { return m_items; }
    const T* end() const { return m_items + m_size; }

private:
    T m_items[N];
    size_t m_size = 0;
};

using Statements = Small<AST::Node*, MostStatements>;

// A name's units, taken once: every read of a name looks through the
// method's locals and formals, so their names are compared by their units
// in line instead of through their strings each time.
struct Name {
    const void* data;
    int length;
    bool wide;

    static Name of(KStringRef name)
    {
        const KStringUnits units = KStringUnits::of(name);
        return {units.data, units.length, units.utf16};
    }
    uint16_t at(int i) const
    {
        return wide ? static_cast<const uint16_t*>(data)[i] : static_cast<const unsigned char*>(data)[i];
    }
    bool operator==(const Name& other) const
    {
        if (length != other.length)
            return false;
        if (length == 0)
            return true;
        if (wide != other.wide)
            return KStringUnits::equal({data, length, wide}, {other.data, other.length, other.wide}, false);
        if (at(0) != other.at(0))
            return false;
        return std::memcmp(data, other.data, size_t(length) << (wide ? 1 : 0)) == 0;
    }
};

Name nameOf(const AST::IdentifierExpression* identifier)
{
    return Name::of(identifier->name);
}

// A declared type of one plain name (a literal: "Int", "var").
template <size_t N>
bool isPlainType(const AST::DeclarationKind* kind, const char (&name)[N])
{
    if (!kind || kind->signature() || kind->arguments() || !kind->typeName)
        return false;
    const AST::UiQualifiedId* id = kind->typeName;
    if (id->next && id->next != id)
        return false;
    const Name text = Name::of(kind->typeNameText());
    if (text.length != int(N - 1))
        return false;
    for (int i = 0; i < text.length; ++i) {
        if (text.at(i) != static_cast<unsigned char>(name[i]))
            return false;
    }
    return true;
}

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

// The translation, in the general path's order and numbering, then the
// layout. One walk in translation order numbers the temps, checks the body's
// form and records each part's operations on a tape (the entry chain, the
// test, the if's return, the loop's body and update, the statements after);
// the layout then plays the parts in the block order's sequence with the
// branches between them. A part's operations do not depend on the order the
// parts are laid out in: each starts at the temps its translation found, and
// reads only locals in scope and formal reads held by the entry chain.
class Method {
public:
    using Formals = Small<Name, MostFormals>;

    Method(InstructionSelection& selection, const Shape& shape, const Formals& formals)
        : m_selection(selection), m_shape(shape), m_formals(formals)
    {
    }

    bool select()
    {
        if (!translate())
            return false;
        layOut();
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
    // Made whole when declared: a list's room is left unwritten.
    struct Local {
        Name name;
        uint32_t reg;
    };
    // One operation on the tape: a binary operator (a and b its operands'
    // registers, or a constant's bits where constants says so), a formal's
    // load (a its index), an Int literal's load (a its bits) or a move (a
    // its source).
    struct Operation {
        enum Kind : uint8_t {
            Binop,
            LoadArgument,
            LoadInt,
            Move
        };
        Kind kind;
        uint8_t constants; // ConstantLeft, ConstantRight
        int32_t id;
        uint32_t dst;
        uint32_t a;
        uint32_t b;
    };
    static constexpr uint8_t ConstantLeft = 1;
    static constexpr uint8_t ConstantRight = 2;
    enum Part : uint8_t {
        Chain,
        Test,
        IfReturn,
        Body,
        Update,
        Rest,
        Parts
    };

    // The walk in translation order: false when the body is not of the
    // direct form.
    bool translate()
    {
        m_next = ResultRegister + 1;
        begin(Chain);
        chain();
        if (m_shape.kind == Shape::Branch) {
            begin(Test);
            m_tested = test();
            m_inChain = false;
            begin(IfReturn);
            const Small<Local, MostLocals> scope = m_locals;
            ret(m_shape.ifReturn);
            m_locals = scope;
            begin(Rest);
            rest();
        } else if (m_shape.kind == Shape::Loop) {
            m_inChain = false;
            begin(Test);
            m_tested = test();
            begin(Body);
            body();
            begin(Update);
            update();
            begin(Rest);
            // The loop variable goes out of scope (a walk that failed
            // before declaring it has no local to drop).
            if (!m_locals.empty())
                m_locals.pop_back();
            rest();
        }
        begin(Parts);
        m_end = m_next;
        return m_ok;
    }

    void layOut()
    {
        m_selection.beginDirectFunction(
            BodyKind::Declaration, Typed::value(IntId), Typed::value(IntId), m_formals.size());
        play(Chain);
        if (m_shape.kind == Shape::Branch) {
            const size_t jumpToReturn = testJump();
            play(Rest);
            ret();
            const size_t ifReturn = m_selection.code().size();
            play(IfReturn);
            patch(jumpToReturn + offsetof(Op::CJump, target), ifReturn);
        } else if (m_shape.kind == Shape::Loop) {
            const size_t header = m_selection.code().size();
            const size_t jumpToBody = testJump();
            const size_t exit = m_selection.code().size();
            play(Rest);
            ret();
            const size_t bodyStart = m_selection.code().size();
            play(Body);
            play(Update);
            patch(jumpToBody + offsetof(Op::CJump, target), bodyStart);
            if (repeatsTest()) {
                const size_t again = testJump();
                patch(again + offsetof(Op::CJump, target), bodyStart);
                const size_t out = m_selection.emit<Op::Jump>({});
                patch(out + offsetof(Op::Jump, target), exit);
            } else {
                const size_t back = m_selection.emit<Op::Jump>({});
                patch(back + offsetof(Op::Jump, target), header);
            }
        }
        // The exit block's return.
        ret();
        m_selection.endDirectFunction(m_end - 1);
    }

    // The loop's test is repeated at the update's jump back when it is a
    // few operations of temps and constants (no formal read).
    bool repeatsTest() const
    {
        if (m_ends[Test] - m_starts[Test] > 3)
            return false;
        for (uint32_t i = m_starts[Test]; i < m_ends[Test]; ++i) {
            if (m_tape[i].kind == Operation::LoadArgument)
                return false;
        }
        return true;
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

    // The branch's test, and the conditional jump the caller points.
    size_t testJump()
    {
        play(Test);
        return m_selection.emit<Op::CJump>({.condition = m_tested});
    }

    void rest()
    {
        m_inChain = false;
        for (AST::Node* statement : m_shape.rest)
            this->statement(statement, false);
        ret(m_shape.result);
    }

    void body()
    {
        for (AST::Node* statement : m_shape.body)
            this->statement(statement, true);
    }

    // The loop variable counted up: the increment's value takes a temp
    // nothing reads.
    void update()
    {
        // A walk that failed before the loop variable was declared has
        // nothing to count.
        if (!m_ok || m_locals.empty()) {
            fail();
            return;
        }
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
        if (!isComparison(code))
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
            formalIndex(nameOf(static_cast<AST::IdentifierExpression*>(value))) >= 0) {
            fail();
            return;
        }
        write(statement->expression, Into::Given, ResultRegister);
    }

    // The return of the result register.
    void ret() { m_selection.emit<Op::Ret>({.value = ResultRegister, .copyOp = intCopyOperation()}); }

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
            ? findLocal(nameOf(static_cast<AST::IdentifierExpression*>(target)))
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
                nameOf(static_cast<AST::IdentifierExpression*>(value)) == local->name) {
                fail();
                return;
            }
            write(binary->right, Into::Given, reg);
            return;
        }
        // Only the arithmetic compound forms (+= -= *= %=) are taken.
        const uint32_t code = binopCodeOfCompoundOperator(binary->op);
        if (!isCompoundArithmetic(code)) {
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
        if (!declaration || !declaration->expression || m_locals.full()) {
            fail();
            return;
        }
        const Name name = Name::of(declaration->name);
        if (isTypeLike(declaration->name) || formalIndex(name) >= 0 || findLocal(name)) {
            fail();
            return;
        }
        const uint32_t reg = write(declaration->expression, Into::NewLocal, 0);
        m_locals.push_back({name, reg});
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
            record({Operation::LoadArgument, 0, 0, dst, v.formal, 0});
            break;
        case Value::Constant:
            record({Operation::LoadInt, 0, 0, dst, uint32_t(v.constant), 0});
            break;
        case Value::InTemp:
            record({Operation::Move, 0, 0, dst, v.reg, 0});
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
            const Name name = nameOf(static_cast<AST::IdentifierExpression*>(node));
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
        // A shift's count must be known to fit an unsigned Int: the general
        // path refuses any other with an error. A literal count of a value
        // that is not a literal is taken.
        if ((code == BinopCode::Shl || code == BinopCode::Shr) &&
            (left.kind == Value::Constant || right.kind != Value::Constant || right.constant < 0)) {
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
            record({Operation::LoadInt, 0, 0, t, uint32_t(v.constant), 0});
            return {Value::InTemp, t, 0, 0};
        }
        uint32_t& held = m_held[v.formal];
        if (held)
            return {Value::InTemp, held, 0, 0};
        if (m_inChain)
            held = t;
        record({Operation::LoadArgument, 0, 0, t, v.formal, 0});
        return {Value::InTemp, t, 0, 0};
    }

    void binop(int32_t id, uint32_t dst, const Value& left, const Value& right)
    {
        if (left.kind == Value::Constant)
            record({Operation::Binop, ConstantLeft, id, dst, uint32_t(left.constant), right.reg});
        else if (right.kind == Value::Constant)
            record({Operation::Binop, ConstantRight, id, dst, left.reg, uint32_t(right.constant)});
        else
            record({Operation::Binop, 0, id, dst, left.reg, right.reg});
    }

    void record(const Operation& operation)
    {
        if (m_tape.full()) {
            fail();
            return;
        }
        m_tape.push_back(operation);
    }

    // The operations recorded from here on are part's.
    void begin(Part part)
    {
        const uint32_t at = uint32_t(m_tape.size());
        if (m_part < Parts)
            m_ends[m_part] = at;
        m_part = part;
        if (part < Parts)
            m_starts[part] = at;
    }

    void play(Part part)
    {
        for (uint32_t i = m_starts[part]; i < m_ends[part]; ++i)
            emit(m_tape[i]);
    }

    void emit(const Operation& operation)
    {
        switch (operation.kind) {
        case Operation::Binop: {
            const DirectSelection::BinopOperand left{
                (operation.constants & ConstantLeft) != 0, operation.a, uint64_t(operation.a)};
            const DirectSelection::BinopOperand right{
                (operation.constants & ConstantRight) != 0, operation.b, uint64_t(operation.b)};
            DirectSelection::emitBinop(m_selection, operation.id, operation.dst, left, right);
            break;
        }
        case Operation::LoadArgument:
            m_selection.emit<Op::LoadArgument>({.dst = operation.dst, .index = operation.a});
            break;
        case Operation::LoadInt:
            m_selection.emit<Op::LoadInt>({.dst = operation.dst, .value = int32_t(operation.a)});
            break;
        case Operation::Move:
            m_selection.emit<Op::Move>({.src = operation.a, .dst = operation.dst});
            break;
        }
    }

    void patch(size_t field, size_t target) { m_selection.setJumpTarget(field, target); }

    const Local* findLocal(const Name& name) const
    {
        for (size_t i = m_locals.size(); i > 0; --i) {
            if (m_locals[i - 1].name == name)
                return &m_locals[i - 1];
        }
        return nullptr;
    }

    int formalIndex(const Name& name) const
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
    Small<Operation, MostOperations> m_tape;
    std::array<uint32_t, MostFormals> m_held{};
    std::array<uint32_t, Parts> m_starts{};
    std::array<uint32_t, Parts> m_ends{};
    Part m_part = Parts;
    uint32_t m_next = ResultRegister + 1;
    uint32_t m_end = 0;
    uint32_t m_tested = 0;
    bool m_inChain = true;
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
            !isPlainType(formal->type, "Int"))
            return false;
        const Name name = Name::of(formal->name);
        if (isTypeLike(formal->name))
            return false;
        for (const Name& other : formals) {
            if (other == name)
                return false;
        }
        formals.push_back(name);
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
