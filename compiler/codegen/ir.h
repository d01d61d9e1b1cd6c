#pragma once

#include "compiler/codegen/ir_expr.h"
#include "compiler/codegen/pool_allocator.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <unordered_map>
#include <vector>

namespace Silver::AST {
class IdentifierExpression;
}
namespace Helium::Debug {
class Data;
}

namespace Ruda::IR {

struct BasicBlock;
struct Environment;
struct Module;
class StmtVisitor;
#define KIVO_IR_DECLARE(C) class C;
KIVO_IR_STMTS(KIVO_IR_DECLARE)
#undef KIVO_IR_DECLARE

// A set of temp indexes (temp number - 1), kept sorted. Sparse, so that a
// function's live sets take memory in proportion to what is live, not to the
// function's temp count times its block or statement count.
class TempSet {
public:
    bool isEmpty() const { return m_members.empty(); }
    size_t size() const { return m_members.size(); }
    bool contains(uint32_t index) const;
    void insert(uint32_t index);
    void erase(uint32_t index);
    void clear() { m_members.clear(); }
    // Adds every member of other; true when this set grew.
    bool unite(const TempSet& other);
    // Removes every member of other.
    void subtract(const TempSet& other);
    const std::vector<uint32_t>& members() const { return m_members; }
    bool operator==(const TempSet& other) const { return m_members == other.m_members; }

private:
    std::vector<uint32_t> m_members;
};

// A statement: made in the function's pool, never freed singly.
class Stmt : public MemoryPool::SimplePOD {
public:
    // The record of the use/definition and liveness passes.
    struct Data {
        std::vector<uint32_t> uses;
        std::vector<uint32_t> defs;
        TempSet liveIn;
        TempSet liveOut;
    };

    virtual Stmt* asTerminator() { return nullptr; }
    virtual void accept(StmtVisitor* visitor) = 0;
#define KIVO_IR_AS(C)                                                                                                  \
    virtual C* as##C()                                                                                                 \
    {                                                                                                                  \
        return nullptr;                                                                                                \
    }
    KIVO_IR_STMTS(KIVO_IR_AS)
#undef KIVO_IR_AS
    // The text of the statement; the short form of a CJump names its true
    // target only.
    virtual void dump(std::ostream& out, const CompilerContext* context, bool shortForm) const = 0;

    Data* data = nullptr;

protected:
    Stmt() = default;
    ~Stmt() = default;
};

class StmtVisitor {
public:
    virtual ~StmtVisitor() = default;
#define KIVO_IR_VISIT(C) virtual void visit##C(C* node) = 0;
    KIVO_IR_STMTS(KIVO_IR_VISIT)
#undef KIVO_IR_VISIT
};

#define KIVO_IR_STMT_KIND(C)                                                                                           \
    void accept(StmtVisitor* visitor) override                                                                         \
    {                                                                                                                  \
        visitor->visit##C(this);                                                                                       \
    }                                                                                                                  \
    C* as##C() override                                                                                                \
    {                                                                                                                  \
        return this;                                                                                                   \
    }                                                                                                                  \
    void dump(std::ostream& out, const CompilerContext* context, bool shortForm) const override;

class Exp final : public Stmt {
public:
    KIVO_IR_STMT_KIND(Exp)
    Expr* expression = nullptr;
};

class Move final : public Stmt {
public:
    KIVO_IR_STMT_KIND(Move)
    Expr* target = nullptr;
    Expr* source = nullptr;
    uint32_t op = 0; // 0 plain assignment, else a Binop code
};

class Copy final : public Stmt {
public:
    KIVO_IR_STMT_KIND(Copy)
    Expr* destination = nullptr;
    Expr* source = nullptr;
    int32_t typeKind = 0;
    uintptr_t typeWord = 0;
};

class Jump final : public Stmt {
public:
    KIVO_IR_STMT_KIND(Jump)
    Stmt* asTerminator() override { return this; }
    uint8_t isReturn = 0;
    BasicBlock* target = nullptr;
};

class CJump final : public Stmt {
public:
    KIVO_IR_STMT_KIND(CJump)
    Stmt* asTerminator() override { return this; }
    Expr* condition = nullptr;
    BasicBlock* ifTrue = nullptr;
    BasicBlock* ifFalse = nullptr;
};

class Ret final : public Stmt {
public:
    KIVO_IR_STMT_KIND(Ret)
    Stmt* asTerminator() override { return this; }
    Expr* value = nullptr;
};

#undef KIVO_IR_STMT_KIND

// A block's statement and edge lists live in its function's pool.
using StmtList = PoolVector<Stmt*>;
using BlockList = PoolVector<BasicBlock*>;

struct BasicBlock {
    BasicBlock() = default;
    explicit BasicBlock(MemoryPool* pool)
        : statements(PoolAllocator<Stmt*>(pool)), predecessors(PoolAllocator<BasicBlock*>(pool)),
          successors(PoolAllocator<BasicBlock*>(pool))
    {
    }

    Function* function = nullptr;
    StmtList statements;
    uint32_t insertIndex = 0;
    BlockList predecessors;
    BlockList successors;
    TempSet liveIn;
    TempSet liveOut;
    int32_t number = -1;
    SourceLocation location;
    // Where instruction selection placed the block in its code, -1 before.
    int64_t codeOffset = -1;

    Stmt* terminator() const { return statements.empty() ? nullptr : statements.back()->asTerminator(); }
    bool isTerminated() const { return terminator() != nullptr; }

    // Statement builders: null, and nothing built, on a terminated block.
    Exp* exp(Expr* expression);
    Move* move(Expr* target, Expr* source, uint32_t op = 0);
    Copy* copy(Expr* destination, Expr* source, const Typed& type);
    Jump* jump(BasicBlock* target);
    // With both targets the same block: the condition moves into a new Bool
    // temp and the block jumps; the Jump is returned.
    Stmt* cjump(Expr* condition, BasicBlock* ifTrue, BasicBlock* ifFalse);
    Ret* ret(Expr* value = nullptr);

    MemoryPool* pool() const;

private:
    template <class T>
    T* insert();
};

struct Variable {
    Environment* environment = nullptr;
    Silver::AST::Node* declaration = nullptr;
    int32_t storage = 0; // 0 none, 1 temp, 2 frame, 3 positional formal, 4 named optional formal
    uint8_t flags = 0; // 1 captured, 2 optional formal
    int32_t storageIndex = -1;
    int32_t optionalIndex = -1;
    const KString* name = nullptr;
    Typed type;
    uint32_t scopeStart = 0;
    uint32_t scopeLength = 0;

    static constexpr uint8_t Captured = 1;
    static constexpr uint8_t OptionalFormal = 2;

    bool isVisibleAt(uint32_t offset) const { return scopeStart <= offset && offset - scopeStart < scopeLength; }
};

// The source location of a variable's declared name; zero, with a line in
// the debug log, for a variable without a declaring node of a known kind.
SourceLocation declarationLocation(const Variable* variable);
SourceLocation declarationLocation(const Silver::AST::Node* node);

// Appends the inferred type of a declaration to the debug information, when
// there is a collector, a node, and the type is not Error.
void recordDeclaration(Helium::Debug::Data* collector, uint16_t fileId, const Silver::AST::Node* node,
    const Typed& type, const CompilerContext* context);

struct Environment {
    struct NestedFunction {
        Silver::AST::Node* syntax = nullptr;
        Function* function = nullptr;
    };

    static constexpr uint8_t Awaits = 1;
    static constexpr uint8_t ReturnsValue = 2;
    static constexpr uint8_t HadDiagnostic = 4;
    static constexpr uint8_t NoComponentContext = 8;
    static constexpr uint8_t HasNestedFunctions = 16;

    static Environment* create(MemoryPool* pool, Environment* parent);

    Environment* parent = nullptr;
    const void* component = nullptr;
    uint8_t flags = 0;
    uint32_t frameSize = 0;
    std::vector<Variable*> locals;
    std::vector<NestedFunction> nestedFunctions;
    std::vector<Variable*> formals;
    Function* function = nullptr;
    MemoryPool* pool = nullptr;

    int declareLocal(Silver::AST::Node* node, const KString* name, SourceLocation declaration, const Typed& type);
    int declareFormal(Silver::AST::Node* node, const KString* name, uint32_t scopeStart, uint32_t scopeLength,
        bool optional, const Typed& type);
    int declareCodegenLocal(Silver::AST::Node* node, const Typed& type, SourceLocation location);
    void closeScope(const std::vector<int>& locals, SourceLocation end);
    bool hasOpenLocal(const KString& name) const;
    Variable* findLocal(const KString& name) const;
    Variable* findLocal(const Silver::AST::Node* node) const;
    // The variable a name at a source offset refers to, from here outward.
    Variable* lookup(const KString& name, uint32_t offset) const;
    Variable* lookup(const Silver::AST::IdentifierExpression* identifier) const;
    int depthTo(const Environment* ancestor) const;
    bool awaitsOrHasNestedFunctions() const { return flags & (Awaits | HasNestedFunctions); }

private:
    struct NameHash {
        size_t operator()(const KString& name) const { return name.hash(); }
    };
    // The locals of a name in declaration order, or null; large environments
    // look names up through an index, small ones scan.
    const std::vector<Variable*>* localsNamed(const KString& name) const;
    void indexLocals() const;
    // Indexes of the locals, brought up to date with the list on each use.
    mutable std::unordered_map<KString, std::vector<Variable*>, NameHash> m_byName;
    mutable std::unordered_map<const Silver::AST::Node*, Variable*> m_byDeclaration;
    mutable size_t m_indexed = 0;
};

// The kind of body a function holds (Function::functionKind): it decides how
// the result is handled and what is checked at the end of the body.
namespace BodyKind {
enum : int32_t {
    Binding = 0, // a binding or property value
    Condition = 1, // a transition condition without an event
    EventCondition = 2, // a transition condition with an event
    TypedValue = 3, // a value of a type the caller gives
    Declaration = 4, // a function declaration
    AsyncDeclaration = 5, // an async function declaration, with its own Task
    MemberHandler = 6, // a handler of an event member or a property change
    RootHandler = 7, // a root event handler
    Task = 8, // an asynchronous body of the caller's choosing
    AwaitingMemberHandler = 9, // a MemberHandler that awaits, on its caller's Task
    AwaitingRootHandler = 10, // a RootHandler that awaits, on its caller's Task
    Initialiser = 11, // a property initialiser without argument entries: no result
};
} // namespace BodyKind

struct Function : FunctionSignature {
    struct TempRecord {
        Typed type;
        uint32_t isLocation = 0;
    };

    Module* module = nullptr;
    MemoryPool* pool = nullptr;
    Environment* environment = nullptr;
    KString name;
    int32_t functionKind = BodyKind::Declaration;
    // The lists below, the blocks and the interned names live in the pool
    // the function is made with (the heap for a function made without one).
    BlockList blocks;
    PoolVector<TempRecord> temps;
    PoolVector<KString*> strings;
    PoolVector<const KString*> receiveNames;
    SourceLocation functionLocation;
    SourceLocation bodyLocation;
    uintptr_t codeOffset = 0;

    Function() = default;
    explicit Function(MemoryPool* listPool);
    ~Function();
    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;

    BasicBlock* newBlock(SourceLocation location = {}, bool detached = false);
    uint32_t newTemp(const Typed& type, uint32_t isLocation = 0);
    const KString* intern(const KString& text);
    void addReceiveFormal(const KString* name, const Typed& type);
    bool hasNoComponentContext() const { return environment && (environment->flags & Environment::NoComponentContext); }
    FunctionSignature* newSignature() const;

    // Expression factories: nodes in the function's pool.
    template <class T>
    T* make() const
    {
        return newNode<T>(pool);
    }
    Temp* temp(uint32_t number, bool assignable = false) const;
    // A new temp of the type, as an expression.
    Temp* newTempExpr(const Typed& type, bool assignable = false);
    Const* number(double value, SourceLocation location = {}) const;
    Const* constant(int32_t kind) const;
    String* string(const KString& text, SourceLocation location = {});
    Loc* loc(Variable* variable, uint32_t depth, uint64_t frameOffset, const Typed& type,
        SourceLocation location = {}) const;
    Argument* argument(uint32_t index, Variable* formal, const Typed& type) const;
    Unop* unop(uint32_t op, Expr* operand, SourceLocation location = {}) const;
    Binop* binop(uint32_t op, Expr* left, Expr* right, SourceLocation location = {}) const;
    Call* call(
        Expr* callee, ArgumentList* arguments, ArgumentList* named = nullptr, SourceLocation location = {}) const;
    Member* member(Expr* base, const KString& name, bool assignable, SourceLocation location = {});
    Subscript* subscript(Expr* base, Expr* index, SourceLocation location = {}) const;
    // Prepends an argument to a list.
    ArgumentList* argumentList(Expr* value, Silver::AST::Node* syntax, ArgumentList* next) const;

    // The plain text form: name, receive names, then each block and its
    // statements.
    void dump(std::ostream& out, const CompilerContext* context) const;
};

struct Module {
    explicit Module(MemoryPool* pool) : pool(pool), functions(PoolAllocator<Function*>(pool)) { }
    MemoryPool* pool;
    PoolVector<Function*> functions;

    Function* newFunction(const KString& name, SourceLocation functionLocation, SourceLocation bodyLocation);
};

// Names the code generator looks up or declares, defined once.
namespace Names {
#define KIVO_IR_FIXED_NAMES(X)                                                                                         \
    X(Entry, "%entry")                                                                                                 \
    X(Task, "%task")                                                                                                   \
    X(This, "this")                                                                                                    \
    X(Formal, "formal")                                                                                                \
    X(Captured, "captured")                                                                                            \
    X(DollarThis, "$this")                                                                                             \
    X(Parent, "parent")                                                                                                \
    X(Length, "length")                                                                                                \
    X(Value, "value")                                                                                                  \
    X(DollarValue, "$value")                                                                                           \
    X(StartIndex, "$startIndex")                                                                                       \
    X(EndIndex, "$endIndex")                                                                                           \
    X(ResetPending, "$resetPending")                                                                                   \
    X(ModelObjectType, "$__modelObjectType")                                                                           \
    X(OperatorAdd, "%operator+")                                                                                       \
    X(OperatorSub, "%operator-")                                                                                       \
    X(OperatorMul, "%operator*")                                                                                       \
    X(OperatorDiv, "%operator/")                                                                                       \
    X(OperatorGreater, "%operator>")                                                                                   \
    X(OperatorLess, "%operator<")                                                                                      \
    X(OperatorGreaterEqual, "%operator>=")                                                                             \
    X(OperatorLessEqual, "%operator<=")
#define KIVO_IR_DECLARE_NAME(name, text) extern const KString name;
KIVO_IR_FIXED_NAMES(KIVO_IR_DECLARE_NAME)
#undef KIVO_IR_DECLARE_NAME
} // namespace Names

} // namespace Ruda::IR
