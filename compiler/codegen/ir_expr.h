#pragma once

#include "compiler/ast/source_location.h"
#include "compiler/codegen/ir_tables.def"
#include "compiler/codegen/ir_types.h"

#include <cstdint>
#include <ostream>

namespace Silver::AST {
class Node;
}

namespace Ruda::IR {

using Silver::SourceLocation;

class ExprVisitor;
struct Function;
struct Variable;
#define KIVO_IR_DECLARE(C) class C;
KIVO_IR_EXPRS(KIVO_IR_DECLARE)
#undef KIVO_IR_DECLARE

namespace BinopCode {
enum : uint32_t {
    And = 1,
    Or = 2,
    Xor = 3,
    AndNot = 4,
    Add = 5,
    Sub = 6,
    Mul = 7,
    Div = 8,
    Pow = 9,
    Mod = 10,
    RangeInclusive = 11,
    RangeHalfOpen = 12,
    Shl = 13,
    Shr = 14,
    Greater = 15,
    Less = 16,
    GreaterEqual = 17,
    LessEqual = 18,
    Equal = 19,
    NotEqual = 20,
    LogicalAnd = 21,
    LogicalOr = 22,
    Cast = 23,
};
} // namespace BinopCode

namespace BuiltinCode {
enum : uint32_t {
#define KIVO_IR_BUILTIN_CODE(code, name, text) name = code,
    KIVO_IR_BUILTINS(KIVO_IR_BUILTIN_CODE)
#undef KIVO_IR_BUILTIN_CODE
};
} // namespace BuiltinCode

// The printed name of an operator code: "?" for codes without one.
const char* binopName(uint32_t code);
const char* unopName(uint32_t code);
// The IR code of a two-operand syntax-tree operator (0 when it has none).
uint32_t binopCodeOfSyntaxOperator(uint32_t op);
// The IR code of a compound assignment's syntax-tree operator (0 when it is
// not one).
uint32_t binopCodeOfCompoundOperator(int32_t op);

// An expression node: allocated in the function's pool, never freed singly,
// possibly shared by several parents.
class Expr : public MemoryPool::SimplePOD, public Typed {
public:
    virtual void accept(ExprVisitor* visitor) = 0;
    virtual bool isLocation() const { return false; }
    virtual bool isAssignable() const { return false; }
#define KIVO_IR_AS(C)                                                                                                  \
    virtual C* as##C()                                                                                                 \
    {                                                                                                                  \
        return nullptr;                                                                                                \
    }
    KIVO_IR_AS_EXPRS_FIRST(KIVO_IR_AS)
    virtual ResolvedName* asResolvedNameOfKind(uint32_t)
    {
        return nullptr;
    }
    KIVO_IR_AS_EXPRS_SECOND(KIVO_IR_AS)
#undef KIVO_IR_AS
    virtual SourceLocation location() const = 0;
    virtual void dump(std::ostream& out, const CompilerContext* context) const = 0;

    const Typed& type() const
    {
        return *this;
    }
    void setType(const Typed& type)
    {
        static_cast<Typed&>(*this) = type;
    }

protected:
    Expr() = default;
    ~Expr() = default;
};

class ExprVisitor {
public:
    virtual ~ExprVisitor() = default;
#define KIVO_IR_VISIT(C) virtual void visit##C(C* node) = 0;
    KIVO_IR_EXPRS(KIVO_IR_VISIT)
#undef KIVO_IR_VISIT
};

// The common overrides of a concrete kind.
#define KIVO_IR_EXPR_KIND(C)                                                                                           \
    void accept(ExprVisitor* visitor) override                                                                         \
    {                                                                                                                  \
        visitor->visit##C(this);                                                                                       \
    }                                                                                                                  \
    C* as##C() override                                                                                                \
    {                                                                                                                  \
        return this;                                                                                                   \
    }                                                                                                                  \
    void dump(std::ostream& out, const CompilerContext* context) const override;

#define KIVO_IR_EXPR_LOCATION                                                                                          \
    SourceLocation location() const override                                                                           \
    {                                                                                                                  \
        return loc;                                                                                                    \
    }                                                                                                                  \
    SourceLocation loc;

// One argument of a call: a pool node of a singly linked list.
struct ArgumentList : MemoryPool::SimplePOD {
    Expr* value = nullptr;
    Silver::AST::Node* syntax = nullptr;
    ArgumentList* next = nullptr;
    int32_t formalIndex = -1;
    int32_t optionalIndex = -1;
};

class Const final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Const)
    KIVO_IR_EXPR_LOCATION
    uint64_t bits = 0; // a double, or a colour's value bit for bit
    double number() const;
};

class String final : public Expr {
public:
    KIVO_IR_EXPR_KIND(String)
    const KString* text = nullptr;
    KIVO_IR_EXPR_LOCATION
};

class Builtin final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Builtin)
    uint32_t code = 0;
    Expr* first = nullptr;
    Typed typeOperand;
    Expr* second = nullptr;
    int32_t integer = 0;
    uint64_t word = 0;
    const void* reference = nullptr;
    KIVO_IR_EXPR_LOCATION
};

// The operators of Unop, by name.
namespace UnaryOp {
#define KIVO_IR_UNOP_ENUM(code, name, text) name = code,
enum : uint32_t {
    KIVO_IR_UNOPS(KIVO_IR_UNOP_ENUM)
};
#undef KIVO_IR_UNOP_ENUM
} // namespace UnaryOp

// What a Namespace expression names.
namespace NamespaceKind {
enum : uint32_t {
    Library = 0, // a standard-library namespace (libraryIndex)
    Type = 1, // the namespace of a type (namedType)
};
} // namespace NamespaceKind

class Namespace final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Namespace)
    uint32_t namespaceKind = NamespaceKind::Library;
    Typed namedType;
    const void* typeReference = nullptr;
    uint32_t libraryIndex = 0; // 0 "Math", 1 "System", 2 "System.Debug"
    KIVO_IR_EXPR_LOCATION
    KString nameText(const CompilerContext* context = nullptr) const;
};

// What a ResolvedName stands for.
namespace Resolution {
enum : uint32_t {
    Callable = 0,
    LibraryProperty = 1,
    ObjectName = 2, // an object of the component
    State = 3,
    Component = 4,
};
} // namespace Resolution

class ResolvedName final : public Expr {
public:
    KIVO_IR_EXPR_KIND(ResolvedName)
    ResolvedName* asResolvedNameOfKind(uint32_t k) override { return k == resolution ? this : nullptr; }
    const KString* name = nullptr; // interned by the function
    uint32_t resolution = Resolution::Callable;
    KIVO_IR_EXPR_LOCATION
    const void* target = nullptr;
    int32_t index = 0;
};

class Argument final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Argument)
    SourceLocation location() const override { return {}; }
    uint32_t index = 0;
    uint8_t optional = 0;
    Variable* formal = nullptr;
};

class Temp final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Temp)
    SourceLocation location() const override { return {}; }
    bool isAssignable() const override { return assignable; }
    uint32_t number = 0; // 0 scratch, n >= 1 the function's temp n - 1
    uint8_t assignable = 0;
};

class Loc final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Loc)
    bool isLocation() const override { return true; }
    bool isAssignable() const override { return true; }
    uint32_t depth = 0;
    uint64_t frameOffset = 0;
    Variable* variable = nullptr;
    KIVO_IR_EXPR_LOCATION
};

class Closure final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Closure)
    Function* function = nullptr;
    KIVO_IR_EXPR_LOCATION
};

class Unop final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Unop)
    uint32_t op = 0;
    Expr* operand = nullptr;
    KIVO_IR_EXPR_LOCATION
};

class Binop final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Binop)
    uint32_t op = 0;
    Expr* left = nullptr;
    Expr* right = nullptr;
    KIVO_IR_EXPR_LOCATION
};

class Call final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Call)
    Expr* callee = nullptr;
    ArgumentList* arguments = nullptr;
    ArgumentList* namedArguments = nullptr;
    KIVO_IR_EXPR_LOCATION
};

// The compiler's record of a component type defined inside the script: the
// variables of the enclosing function that it uses.
struct InlineComponent {
    std::vector<Variable*> usedVariables;
};

class New final : public Expr {
public:
    KIVO_IR_EXPR_KIND(New)
    Expr* target = nullptr;
    ArgumentList* arguments = nullptr;
    KIVO_IR_EXPR_LOCATION
    const InlineComponent* component = nullptr;
};

class Subscript final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Subscript)
    bool isAssignable() const override;
    Expr* base = nullptr;
    Expr* index = nullptr;
    KIVO_IR_EXPR_LOCATION
};

// What a Member expression has been resolved to.
namespace MemberKind {
enum : uint32_t {
    Unresolved = 0,
    LibraryFunction = 1,
    LibraryProperty = 2,
    MetaProperty = 3, // a property of a meta-object
};
} // namespace MemberKind

class Member final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Member)
    bool isAssignable() const override { return assignable; }
    Expr* base = nullptr;
    const KString* name = nullptr; // interned by the function
    uint8_t assignable = 0;
    KIVO_IR_EXPR_LOCATION
    uint32_t memberKind = MemberKind::Unresolved;
    const void* property = nullptr;
    int32_t propertyIndex = -1;
    uint8_t staticAccess = 0;
    // A cell of a compound (a member or a captured script declaration):
    // property is its own MetaObject::PropertyData, not one of a class.
    uint8_t slotMember = 0;

    bool isResolvedProperty() const { return memberKind == MemberKind::MetaProperty && propertyIndex != -1; }
    // The meta-object that owns the resolved property, and the property; null
    // for a member that is not a resolved property.
    const MetaObject* ownerMetaObject() const;
    const void* resolvedProperty() const;
};

class Anchor final : public Expr {
public:
    KIVO_IR_EXPR_KIND(Anchor)
    // The anchor record: its module-data reference (offset, tag bit 1 set).
    const void* target = nullptr;
    uint8_t code1 = 0;
    uint8_t code2 = 0;
    KIVO_IR_EXPR_LOCATION
};

#undef KIVO_IR_EXPR_KIND
#undef KIVO_IR_EXPR_LOCATION

// A zero-initialised node of kind T with type Undefined, in the pool.
template <class T>
T* newNode(MemoryPool* pool)
{
    return pool->make<T>();
}

// The text of a string literal as the IR prints it.
void writeQuoted(std::ostream& out, const KString& text);
// The text of a number constant: 16 significant digits, shortest form.
void writeNumber(std::ostream& out, double value);

} // namespace Ruda::IR
