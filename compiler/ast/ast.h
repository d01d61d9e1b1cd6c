/*
 * Declares the syntax tree's node classes by expanding the node table several times per class:
 * flags, then locations and values, then the other fields and the operations. A constructor stamps
 * the node's kind, and that number replaces a vtable: operations and the as... casts find the
 * concrete class from it. Lists are built as rings held by their last element, and finish() has to
 * open the ring before anything walks it to a null end. The trait table at the end needs the
 * finished classes, so it and the inline casts come last.
 */
#pragma once

// Syntax tree of the component language and its script language. Nodes live
// in the parse's MemoryPool and are never freed singly; names and texts are
// views into the pool copy of the source or into the parse's string store.
// Each class lists its table rows (nodes.def) through KIVO_AST_NODE_MEMBERS;
// only constructors and helpers are written here.

#include "compiler/ast/nodes.def"
#include "compiler/ast/source_location.h"
#include "core/string/kstring_ref.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <iosfwd>
#include <new>
#include <type_traits>
#include <vector>

namespace Silver::AST {

// ExpressionNode, Statement and UiObjectMember have no rows of their own and are declared by hand;
// the table declares the node classes. With the names known up front, classes can point at each
// other in any order.
class Visitor;
class ExpressionNode;
class Statement;
class UiObjectMember;
struct FunctionSignature;
#define KIVO_AST_FORWARD(C) class C;
KIVO_AST_NODES(KIVO_AST_FORWARD)
#undef KIVO_AST_FORWARD

// What the node table declares in each node class: its operations, its fields
// and the two helpers the operations share with derived classes. Every node
// class ends with KIVO_AST_NODE_MEMBERS(Class).
#define KIVO_AST_DECLARE(C, Tag, ...) KIVO_AST_DECLARE_##Tag(C, __VA_ARGS__)
#define KIVO_AST_DECLARE_Kind(C, number) void dispatchImpl(Visitor* visitor);
#define KIVO_AST_DECLARE_Base(C, base)
#define KIVO_AST_DECLARE_Shape(C, shape) KIVO_AST_DECLARE_##shape(C)
#define KIVO_AST_DECLARE_Single(C)                                                                                     \
    void visitChildrenImpl(Visitor* visitor);                                                                          \
    void shiftLocationsImpl(const SourceEdit& edit);
#define KIVO_AST_DECLARE_Ladder(C) KIVO_AST_DECLARE_Single(C)
#define KIVO_AST_DECLARE_List(C)                                                                                       \
    KIVO_AST_DECLARE_Single(C) SourceLocation lastLocationImpl() const;                                                \
    C* next = nullptr;
#define KIVO_AST_DECLARE_Chain(C) KIVO_AST_DECLARE_List(C)
#define KIVO_AST_DECLARE_LeftChain(C)                                                                                  \
    KIVO_AST_DECLARE_Single(C) static constexpr bool IsLeftChain = true;                                               \
    bool openChainLinkImpl(Visitor* visitor);                                                                          \
    void closeChainLinkImpl(Visitor* visitor, bool children);                                                          \
    void shiftChainLinkImpl(const SourceEdit& edit);
#define KIVO_AST_DECLARE_Left(C, type, name)                                                                           \
    type* name = nullptr;                                                                                              \
    Node* leftOperandImpl() const                                                                                      \
    {                                                                                                                  \
        return name;                                                                                                   \
    }
#define KIVO_AST_DECLARE_Signature(C, ...)
#define KIVO_AST_DECLARE_SignatureChild(C, name)
#define KIVO_AST_DECLARE_Arguments(C, name)
#define KIVO_AST_DECLARE_Child(C, type, name) type* name = nullptr;
#define KIVO_AST_DECLARE_Unvisited(C, type, name) type* name = nullptr;
#define KIVO_AST_DECLARE_Loc(C, name)
#define KIVO_AST_DECLARE_LocOf(C, name)                                                                                \
    SourceLocation name() const                                                                                        \
    {                                                                                                                  \
        return detail ? detail->name : SourceLocation();                                                               \
    }
#define KIVO_AST_DECLARE_Text(C, name) KStringRef name;
#define KIVO_AST_DECLARE_TextOf(C, name)
#define KIVO_AST_DECLARE_Flag(C, type, name, init)
#define KIVO_AST_DECLARE_Value(C, type, name, init)
#define KIVO_AST_DECLARE_Data(C, type, name, init) type name = init;
#define KIVO_AST_DECLARE_First(C, rule) SourceLocation firstLocationImpl() const;
#define KIVO_AST_DECLARE_Last(C, rule) SourceLocation lastLocationImpl() const;
#define KIVO_AST_DECLARE_OwnLast(C, rule)                                                                              \
protected:                                                                                                             \
    SourceLocation ownLastLocation() const;                                                                            \
                                                                                                                       \
public:
#define KIVO_AST_DECLARE_Dump(C, style)

// The numbers and locations of a class are declared before its other fields:
// its flags first, then its locations and values (in row order within each
// group). Flags are at most 4 bytes wide, so together they fill the word
// after the node's kind; locations and 4-byte values follow in the gaps where
// a pointer or text would leave padding. The rows' order still decides what
// is visited and printed.
#define KIVO_AST_SCALAR(C, Tag, ...) KIVO_AST_SCALAR_##Tag(C, __VA_ARGS__)
#define KIVO_AST_SCALAR_Kind(C, ...)
#define KIVO_AST_SCALAR_Base(C, ...)
#define KIVO_AST_SCALAR_Shape(C, ...)
#define KIVO_AST_SCALAR_Left(C, ...)
#define KIVO_AST_SCALAR_Signature(C, ...)
#define KIVO_AST_SCALAR_SignatureChild(C, ...)
#define KIVO_AST_SCALAR_Arguments(C, ...)
#define KIVO_AST_SCALAR_Child(C, ...)
#define KIVO_AST_SCALAR_Unvisited(C, ...)
#define KIVO_AST_SCALAR_Loc(C, name) SourceLocation name;
#define KIVO_AST_SCALAR_LocOf(C, ...)
#define KIVO_AST_SCALAR_Text(C, ...)
#define KIVO_AST_SCALAR_TextOf(C, ...)
#define KIVO_AST_SCALAR_Flag(C, ...)
#define KIVO_AST_SCALAR_Value(C, type, name, init) type name = init;
#define KIVO_AST_SCALAR_Data(C, ...)
#define KIVO_AST_SCALAR_First(C, ...)
#define KIVO_AST_SCALAR_Last(C, ...)
#define KIVO_AST_SCALAR_OwnLast(C, ...)
#define KIVO_AST_SCALAR_Dump(C, ...)

#define KIVO_AST_FLAG(C, Tag, ...) KIVO_AST_FLAG_##Tag(C, __VA_ARGS__)
#define KIVO_AST_FLAG_Kind(C, ...)
#define KIVO_AST_FLAG_Base(C, ...)
#define KIVO_AST_FLAG_Shape(C, ...)
#define KIVO_AST_FLAG_Left(C, ...)
#define KIVO_AST_FLAG_Signature(C, ...)
#define KIVO_AST_FLAG_SignatureChild(C, ...)
#define KIVO_AST_FLAG_Arguments(C, ...)
#define KIVO_AST_FLAG_Child(C, ...)
#define KIVO_AST_FLAG_Unvisited(C, ...)
#define KIVO_AST_FLAG_Loc(C, ...)
#define KIVO_AST_FLAG_LocOf(C, ...)
#define KIVO_AST_FLAG_Text(C, ...)
#define KIVO_AST_FLAG_TextOf(C, ...)
#define KIVO_AST_FLAG_Flag(C, type, name, init) type name = init;
#define KIVO_AST_FLAG_Value(C, ...)
#define KIVO_AST_FLAG_Data(C, ...)
#define KIVO_AST_FLAG_First(C, ...)
#define KIVO_AST_FLAG_Last(C, ...)
#define KIVO_AST_FLAG_OwnLast(C, ...)
#define KIVO_AST_FLAG_Dump(C, ...)

#define KIVO_AST_NODE_MEMBERS(C)                                                                                       \
protected:                                                                                                             \
    void shiftOwn(const SourceEdit& edit);                                                                             \
    inline void visitMembers(Visitor* visitor);                                                                        \
                                                                                                                       \
public:                                                                                                                \
    KIVO_AST_##C(KIVO_AST_FLAG, C) KIVO_AST_##C(KIVO_AST_SCALAR, C) KIVO_AST_##C(KIVO_AST_DECLARE, C)

class Node : public MemoryPool::SimplePOD {
public:
    // The numbers are written in the table, not counted by the compiler, so the order of the
    // classes does not matter. They have to stay below Detail::KindCount (128), which sizes the
    // trait table, and they have to fit the int16_t that stores them.
    enum Kind : int32_t {
// Picks a row's handler by pasting its tag onto the macro's name. Here only the Kind row produces
// text and the other tags expand to nothing. A tag that is new to the table needs a handler in
// this set as well as in the flag, scalar, declare and trait sets, or the expansion does not
// compile.
#define KIVO_AST_KIND(C, Tag, ...) KIVO_AST_KIND_##Tag(C, __VA_ARGS__)
// A Kind row with the number 7 in a class named Sample would give the enumerator Kind_Sample = 7.
#define KIVO_AST_KIND_Kind(C, number) Kind_##C = number,
#define KIVO_AST_KIND_Base(C, ...)
#define KIVO_AST_KIND_Shape(C, ...)
#define KIVO_AST_KIND_Signature(C, ...)
#define KIVO_AST_KIND_SignatureChild(C, ...)
#define KIVO_AST_KIND_Arguments(C, ...)
#define KIVO_AST_KIND_Child(C, ...)
#define KIVO_AST_KIND_Left(C, ...)
#define KIVO_AST_KIND_Unvisited(C, ...)
#define KIVO_AST_KIND_Loc(C, ...)
#define KIVO_AST_KIND_LocOf(C, ...)
#define KIVO_AST_KIND_Text(C, ...)
#define KIVO_AST_KIND_TextOf(C, ...)
#define KIVO_AST_KIND_Flag(C, ...)
#define KIVO_AST_KIND_Value(C, ...)
#define KIVO_AST_KIND_Data(C, ...)
#define KIVO_AST_KIND_First(C, ...)
#define KIVO_AST_KIND_Last(C, ...)
#define KIVO_AST_KIND_OwnLast(C, ...)
#define KIVO_AST_KIND_Dump(C, ...)
// Adapter between the two levels of the table: KIVO_AST_NODES hands over a class name, and this
// applies KIVO_AST_KIND to the rows of that class.
#define KIVO_AST_KIND_ROWS(C) KIVO_AST_##C(KIVO_AST_KIND, C)
        KIVO_AST_NODES(KIVO_AST_KIND_ROWS)
    };

    // The node's operations, each done by its own class's version (the
    // ...Impl members the node table declares): a switch on the kind, not a
    // virtual call, so that a node holds no vtable word.
    inline ExpressionNode* asExpression();
    // This cast and the others like it are defined at the end of the header, because a static_cast
    // to a derived class needs that class to be complete.
    inline BinaryExpression* asBinaryExpression();
    inline Statement* asStatement();
    inline UiObjectMember* asUiObjectMember();
    inline UiMemberBinding* asUiMemberBinding();
    void dispatch(Visitor* visitor);
    void visitChildren(Visitor* visitor);
    // A class that declares no location of its own answers a default SourceLocation, so a caller
    // must be ready for an unset one.
    SourceLocation firstLocation() const;
    SourceLocation lastLocation() const;
    void shiftLocations(const SourceEdit& edit);

    // The left operand of a left-associative node (a LeftChain class of the
    // node table), else null. The walks follow these operands in a loop: a
    // chain of them (a + b + c ..., a.b.c ...) may be as long as the text.
    Node* leftOperand() const;
    // True in the classes whose leftOperand may be set.
    static constexpr bool IsLeftChain = false;

    void accept(Visitor* visitor);
    // Child fields start as null and optional parts stay so; this static form lets a walk pass
    // them on without a test at the call.
    static void acceptIfPresent(Node* node, Visitor* visitor)
    {
        if (node)
            node->accept(visitor);
    }

    // Stays -1 when no concrete constructor sets it; such a node fails the casts, because -1 is
    // outside the trait table. A derived constructor runs after its base's and overwrites the kind
    // set there. The 16 bits here and the 16 of the variant take four bytes together.
    int16_t kind = -1;

    // Tells apart the two classes that share a kind number: 1 for a
    // DictionaryLiteral, 0 for an ArrayLiteral and every other node.
    uint16_t kindVariant() const
    {
        return m_kindVariant;
    }

    // What a node class without its own version of an operation does (the
    // operations above call these for the node's own class).
    void dispatchImpl(Visitor*)
    {
    }
    // These defaults are not virtual. A class's own version hides the inherited one, so an ...Impl
    // must be called on the concrete type: through a plain Node pointer it would run this empty
    // body, whatever the node really is.
    void visitChildrenImpl(Visitor*)
    {
    }
    SourceLocation firstLocationImpl() const
    {
        // A default location stands for "none here"; it is not a position in the text.
        return SourceLocation();
    }
    SourceLocation lastLocationImpl() const
    {
        return SourceLocation();
    }
    void shiftLocationsImpl(const SourceEdit&)
    {
    }
    Node* leftOperandImpl() const
    {
        return nullptr;
    }
    bool openChainLinkImpl(Visitor*)
    {
        // False tells the loop that the link's children are not wanted.
        return false;
    }
    void closeChainLinkImpl(Visitor*, bool)
    {
    }
    void shiftChainLinkImpl(const SourceEdit&)
    {
    }

protected:
    // Constructor and destructor are protected so that a bare Node cannot be made, and code
    // outside cannot delete through a Node pointer. The destructor is not virtual, and the pool
    // owns the memory.
    Node() = default;
    ~Node() = default;
    // Set to 1 by the DictionaryLiteral constructor alone. Code that branches on a shared kind
    // number has to read it before it casts.
    uint16_t m_kindVariant = 0;
    // What a node class without a table base inherits for its own parts.
    void shiftOwn(const SourceEdit&)
    {
    }
    // A class with a table base reaches that base's version for the inherited parts; this empty
    // one ends the sequence at Node.
    void visitMembers(Visitor*)
    {
    }
    // One link of a left chain, for the loops that walk it: visit (true: the
    // children are wanted), the children but the left operand and endVisit,
    // and the link's own locations and children but the left operand.
    bool openChainLink(Visitor* visitor);
    // The flag carries over what opening the link answered, since opening and closing are separate
    // steps with the walk along the chain between them.
    void closeChainLink(Visitor* visitor, bool children);
    void shiftChainLink(const SourceEdit& edit);
    // The children of a LeftChain node: its left operand's chain in a loop,
    // then the link's other children.
    void visitLeftChain(Visitor* visitor);
    void shiftLeftChain(const SourceEdit& edit);
};

// The last location of a node with a terminating ";" not counted: statements
// answer through their own operation, other nodes with their last location.
SourceLocation lastLocationWithoutSemicolonOf(const Node* node);

// A FieldMemberExpression or CompletionExpression that ends a dotted name
// written with a completion marker.
bool endsInCompletion(const Node* node);

// Adds no data. Deriving from it is what sets the IsExpression bit in the trait table, and that
// bit is what asExpression() tests.
class ExpressionNode : public Node { };

// Deriving from this class sets the IsStatement bit and brings in the second end location. Catch,
// Finally and the clause and list classes are not statements and declare that operation
// separately.
class Statement : public Node {
public:
    // The last location without a terminating ";", each statement class's
    // own answer (its lastLocationWithoutSemicolonImpl).
    SourceLocation lastLocationWithoutSemicolon() const;
    // Fallback for a class without its own version. The statement classes below each declare one,
    // which hides this; a new class that leaves it out would have its ";" counted in.
    SourceLocation lastLocationWithoutSemicolonImpl() const { return lastLocation(); }
};

// Base of what may stand in an object's body or in an array binding. UiObjectMemberList and
// UiArrayMemberList store this type, so a class outside this branch cannot be put in them.
class UiObjectMember : public Node { };

// The part of a binding before its value, collected while parsing.
struct BindingHeader : MemoryPool::SimplePOD {
    // The record only carries values: UiMemberBinding copies the three fields, so a finished
    // binding keeps no pointer to its header.
    UiQualifiedId* qualifiedId = nullptr;
    UiConditionalList* conditions = nullptr;
    SourceLocation colonLocation;
};

// Common part of the object, script and array bindings. It sets no kind and its constructor is
// protected, so the kind always comes from the derived constructor.
class UiMemberBinding : public UiObjectMember {
public:
protected:
    explicit UiMemberBinding(const BindingHeader* header)
    {
        // Without a header the three fields keep their defaults, and the binding has neither name
        // nor colon.
        if (header) {
            qualifiedId = header->qualifiedId;
            conditions = header->conditions;
            colonLocation = header->colonLocation;
        }
    }

    // The expansion ends in a public section, so the fields are public although the constructor
    // before it is protected.
    KIVO_AST_NODE_MEMBERS(UiMemberBinding)
};

// Name, parameters and return type of a function; the second base of
// FunctionExpression, and a pool record of its own inside a function type.
struct FunctionSignature : MemoryPool::SimplePOD {
    // The signature's fields are written by hand because this struct is not a node: it has no kind
    // and is not visited as one.
    bool isAsync = false;
    KStringRef name;
    // Null when no return type was given, so test it before use.
    DeclarationKind* returnType = nullptr;
    FormalParameterList* formals = nullptr;
    SourceLocation asyncLocation;
    SourceLocation functionLocation;
    SourceLocation identifierLocation;
    SourceLocation lparenLocation;
    SourceLocation rparenLocation;

    // These have the same names as Node's operations. FunctionExpression inherits both pairs and
    // has to select Node's with using declarations, or a call on it would be ambiguous.
    SourceLocation firstLocation() const;
    SourceLocation lastLocation() const;
    void shift(const SourceEdit& edit);
};

// The type arguments of a declared type (`List<Int>`, `Dictionary<String,
// Int>`, `Int[]`): few declared types have them, so a type names them
// through one pointer instead of holding their fields.
struct DeclarationArguments : MemoryPool::SimplePOD {
    // For `List<Int>` the first argument is Int. For `Dictionary<String, Int>` the first is String
    // and the second Int. The second stays null where a type has only one.
    DeclarationKind* firstArgument = nullptr;
    DeclarationKind* secondArgument = nullptr;
    SourceLocation openLocation;
    SourceLocation commaLocation;
    SourceLocation closeLocation;

    void shift(const SourceEdit& edit);
};

// A node without operands: the constructor's whole work is to stamp the kind. The same holds for
// the other classes here whose constructor takes nothing.
class ThisExpression : public ExpressionNode {
public:
    ThisExpression() { kind = Kind_ThisExpression; }

    // The macro stands last, yet constructors above it may use the fields it declares, because
    // member function bodies are compiled as if the class were already complete.
    KIVO_AST_NODE_MEMBERS(ThisExpression)
};

class ParentExpression : public ExpressionNode {
public:
    ParentExpression() { kind = Kind_ParentExpression; }

    KIVO_AST_NODE_MEMBERS(ParentExpression)
};

class PlaceholderExpression : public ExpressionNode {
public:
    PlaceholderExpression() { kind = Kind_PlaceholderExpression; }

    KIVO_AST_NODE_MEMBERS(PlaceholderExpression)
};

class IdentifierExpression : public ExpressionNode {
public:
    // The name is a view, so the text it refers to has to live as long as the node.
    explicit IdentifierExpression(KStringRef name = {})
    {
        // The parameter hides the field of the same name, hence this-> here and in the
        // constructors below.
        this->name = name;
        kind = Kind_IdentifierExpression;
    }

    KIVO_AST_NODE_MEMBERS(IdentifierExpression)
};

// Has the same shape as IdentifierExpression but a kind of its own, and neither class derives from
// the other. Code that handles names has to accept both kinds.
class ContextualIdentifierExpression : public ExpressionNode {
public:
    explicit ContextualIdentifierExpression(KStringRef name = {})
    {
        this->name = name;
        kind = Kind_ContextualIdentifierExpression;
    }

    KIVO_AST_NODE_MEMBERS(ContextualIdentifierExpression)
};

class NullExpression : public ExpressionNode {
public:
    NullExpression() { kind = Kind_NullExpression; }

    KIVO_AST_NODE_MEMBERS(NullExpression)
};

// Shared base of the two boolean literals. It cannot be made by itself, and the value is told by
// the derived class's kind.
class BooleanLiteral : public ExpressionNode {
protected:
    BooleanLiteral() = default;

    KIVO_AST_NODE_MEMBERS(BooleanLiteral)
};

// Inherits through BooleanLiteral, so the trait table still marks it as an expression.
class TrueLiteral : public BooleanLiteral {
public:
    TrueLiteral() { kind = Kind_TrueLiteral; }

    KIVO_AST_NODE_MEMBERS(TrueLiteral)
};

class FalseLiteral : public BooleanLiteral {
public:
    FalseLiteral() { kind = Kind_FalseLiteral; }

    KIVO_AST_NODE_MEMBERS(FalseLiteral)
};

// The constructor takes no value: whoever makes the node fills in the table's fields afterwards.
// ConstraintRightHandSide points to this exact class for its multiplier.
class NumericLiteral : public ExpressionNode {
public:
    NumericLiteral() { kind = Kind_NumericLiteral; }

    KIVO_AST_NODE_MEMBERS(NumericLiteral)
};

// Keeps the colour as the text view it is given; nothing is converted here.
class ColorLiteral : public ExpressionNode {
public:
    explicit ColorLiteral(KStringRef value = {})
    {
        this->value = value;
        kind = Kind_ColorLiteral;
    }

    KIVO_AST_NODE_MEMBERS(ColorLiteral)
};

class ErrorLiteral : public ExpressionNode {
public:
    ErrorLiteral() { kind = Kind_ErrorLiteral; }

    KIVO_AST_NODE_MEMBERS(ErrorLiteral)
};

// The constructor stores the view as it is, so any decoding of the text has to be done before the
// call.
class StringLiteral : public ExpressionNode {
public:
    explicit StringLiteral(KStringRef value = {})
    {
        this->value = value;
        kind = Kind_StringLiteral;
    }

    KIVO_AST_NODE_MEMBERS(StringLiteral)
};

class RegExpLiteral : public ExpressionNode {
public:
    explicit RegExpLiteral(KStringRef pattern = {})
    {
        this->pattern = pattern;
        kind = Kind_RegExpLiteral;
    }

    KIVO_AST_NODE_MEMBERS(RegExpLiteral)
};

// Expects the head that ElementList::finish() returns, or null for no elements. A list that is
// still a ring would have no null end, and a walk over it would not stop.
class ArrayLiteral : public ExpressionNode {
public:
    explicit ArrayLiteral(ElementList* elements = {})
    {
        this->elements = elements;
        kind = Kind_ArrayLiteral;
    }

    KIVO_AST_NODE_MEMBERS(ArrayLiteral)
};

// Shares its kind number with ArrayLiteral, although its elements are of another list class. A
// cast based on the kind alone could therefore read the wrong list type.
class DictionaryLiteral : public ExpressionNode {
public:
    explicit DictionaryLiteral(DictionaryElementList* elements = {})
    {
        this->elements = elements;
        kind = Kind_DictionaryLiteral;
        // Without this line the node could not be told from an ArrayLiteral.
        m_kindVariant = 1;
    }

    KIVO_AST_NODE_MEMBERS(DictionaryLiteral)
};

// Its entries are keyed by PropertyName nodes, while a DictionaryLiteral takes any node as key.
class ObjectLiteral : public ExpressionNode {
public:
    explicit ObjectLiteral(PropertyNameAndValueList* properties = {})
    {
        this->properties = properties;
        kind = Kind_ObjectLiteral;
    }

    KIVO_AST_NODE_MEMBERS(ObjectLiteral)
};

// The wrapper is a node of its own, so a cast does not look through it: asBinaryExpression()
// answers null here even when the wrapped expression is a BinaryExpression. Follow expression
// first.
class NestedExpression : public ExpressionNode {
public:
    explicit NestedExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_NestedExpression;
    }

    KIVO_AST_NODE_MEMBERS(NestedExpression)
};

// Both operands are plain Node pointers, so the compiler does not notice if they are swapped: the
// indexed value comes first, the index second.
class ArrayMemberExpression : public ExpressionNode {
public:
    ArrayMemberExpression(Node* base = {}, Node* expression = {})
    {
        this->base = base;
        this->expression = expression;
        kind = Kind_ArrayMemberExpression;
    }

    KIVO_AST_NODE_MEMBERS(ArrayMemberExpression)
};

// The outermost node holds the last name: for a.b.c it has the name c and the base a.b, whose base
// in turn is a. Reading the name from left to right means going down to the innermost base first.
class FieldMemberExpression : public ExpressionNode {
public:
    FieldMemberExpression(Node* base = {}, KStringRef name = {})
    {
        this->base = base;
        this->name = name;
        kind = Kind_FieldMemberExpression;
    }

    KIVO_AST_NODE_MEMBERS(FieldMemberExpression)
};

// Given a base but no name, unlike FieldMemberExpression, so code that collects dotted names needs
// a case of its own for it.
class CompletionExpression : public ExpressionNode {
public:
    explicit CompletionExpression(Node* base = {})
    {
        this->base = base;
        kind = Kind_CompletionExpression;
    }

    KIVO_AST_NODE_MEMBERS(CompletionExpression)
};

class UserExpression : public ExpressionNode {
public:
    UserExpression() { kind = Kind_UserExpression; }

    KIVO_AST_NODE_MEMBERS(UserExpression)
};

// Keeps the created type and its arguments in one node, rather than as a wrapper around a
// CallExpression; code that looks for calls by kind does not find it.
class NewMemberExpression : public ExpressionNode {
public:
    NewMemberExpression(Node* base = {}, ArgumentList* arguments = {})
    {
        this->base = base;
        this->arguments = arguments;
        kind = Kind_NewMemberExpression;
    }

    KIVO_AST_NODE_MEMBERS(NewMemberExpression)
};

// Lets an object definition stand where an expression is needed. The definition itself is a
// UiObjectMember, and asExpression() on it answers null.
class NewObjectExpression : public ExpressionNode {
public:
    explicit NewObjectExpression(UiObjectDefinition* object = {})
    {
        this->object = object;
        kind = Kind_NewObjectExpression;
    }

    KIVO_AST_NODE_MEMBERS(NewObjectExpression)
};

// In f(1)(2) the outer node holds the argument 2, and its base is the call f(1). The arguments are
// a finished list, or null when there are none.
class CallExpression : public ExpressionNode {
public:
    CallExpression(Node* base = {}, ArgumentList* arguments = {})
    {
        this->base = base;
        this->arguments = arguments;
        kind = Kind_CallExpression;
    }

    KIVO_AST_NODE_MEMBERS(CallExpression)
};

// The postfix forms call their operand base while the prefix forms call it expression, so code
// shared between the two needs both names.
class PostIncrementExpression : public ExpressionNode {
public:
    explicit PostIncrementExpression(Node* base = {})
    {
        this->base = base;
        kind = Kind_PostIncrementExpression;
    }

    KIVO_AST_NODE_MEMBERS(PostIncrementExpression)
};

class PostDecrementExpression : public ExpressionNode {
public:
    explicit PostDecrementExpression(Node* base = {})
    {
        this->base = base;
        kind = Kind_PostDecrementExpression;
    }

    KIVO_AST_NODE_MEMBERS(PostDecrementExpression)
};

// One of the classes with a single operand. The operator is not stored as a value: the class, and
// so the kind, tells which it is.
class AwaitExpression : public ExpressionNode {
public:
    explicit AwaitExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_AwaitExpression;
    }

    KIVO_AST_NODE_MEMBERS(AwaitExpression)
};

class DeleteExpression : public ExpressionNode {
public:
    explicit DeleteExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_DeleteExpression;
    }

    KIVO_AST_NODE_MEMBERS(DeleteExpression)
};

class VoidExpression : public ExpressionNode {
public:
    explicit VoidExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_VoidExpression;
    }

    KIVO_AST_NODE_MEMBERS(VoidExpression)
};

class TypeOfExpression : public ExpressionNode {
public:
    explicit TypeOfExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_TypeOfExpression;
    }

    KIVO_AST_NODE_MEMBERS(TypeOfExpression)
};

// Differs from PostIncrementExpression in kind and in the operand's field name; the two share no
// base below ExpressionNode.
class PreIncrementExpression : public ExpressionNode {
public:
    explicit PreIncrementExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_PreIncrementExpression;
    }

    KIVO_AST_NODE_MEMBERS(PreIncrementExpression)
};

class PreDecrementExpression : public ExpressionNode {
public:
    explicit PreDecrementExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_PreDecrementExpression;
    }

    KIVO_AST_NODE_MEMBERS(PreDecrementExpression)
};

class UnaryPlusExpression : public ExpressionNode {
public:
    explicit UnaryPlusExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_UnaryPlusExpression;
    }

    KIVO_AST_NODE_MEMBERS(UnaryPlusExpression)
};

// A sign before a number is a node around the number, so a reader that wants a constant has to
// look at the operand as well.
class UnaryMinusExpression : public ExpressionNode {
public:
    explicit UnaryMinusExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_UnaryMinusExpression;
    }

    KIVO_AST_NODE_MEMBERS(UnaryMinusExpression)
};

class TildeExpression : public ExpressionNode {
public:
    explicit TildeExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_TildeExpression;
    }

    KIVO_AST_NODE_MEMBERS(TildeExpression)
};

class NotExpression : public ExpressionNode {
public:
    explicit NotExpression(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_NotExpression;
    }

    KIVO_AST_NODE_MEMBERS(NotExpression)
};

// For a + b + c the outer node has a + b on its left and c on its right, so a long sum is deep on
// the left side; walk it with a loop through leftOperand(), not by recursion. The constructor
// records only the operands, and the rest keeps its defaults until the maker writes it.
class BinaryExpression : public ExpressionNode {
public:
    BinaryExpression(Node* left = {}, Node* right = {})
    {
        this->left = left;
        this->right = right;
        kind = Kind_BinaryExpression;
    }

    KIVO_AST_NODE_MEMBERS(BinaryExpression)
};

// For c ? a : b the arguments are given in the order c, a, b. They have one type, so a mix-up
// compiles.
class ConditionalExpression : public ExpressionNode {
public:
    ConditionalExpression(Node* condition = {}, Node* trueExpression = {}, Node* falseExpression = {})
    {
        this->condition = condition;
        this->trueExpression = trueExpression;
        this->falseExpression = falseExpression;
        kind = Kind_ConditionalExpression;
    }

    KIVO_AST_NODE_MEMBERS(ConditionalExpression)
};

// Holds a state name as a UiConditionalList, the type that also holds the conditions of a binding.
class StateExpression : public ExpressionNode {
public:
    explicit StateExpression(UiConditionalList* state = {})
    {
        this->state = state;
        kind = Kind_StateExpression;
    }

    KIVO_AST_NODE_MEMBERS(StateExpression)
};

// StateExpression with a base in front: the state is asked of that base. The two classes are
// unrelated by inheritance, so both kinds need handling.
class StateMemberExpression : public ExpressionNode {
public:
    StateMemberExpression(Node* base = {}, UiConditionalList* state = {})
    {
        this->base = base;
        this->state = state;
        kind = Kind_StateMemberExpression;
    }

    KIVO_AST_NODE_MEMBERS(StateMemberExpression)
};

// Not the base class of expressions, in spite of its name: that is ExpressionNode. This is a
// concrete node that joins two operands, left and right.
class Expression : public ExpressionNode {
public:
    Expression(Node* left = {}, Node* right = {})
    {
        this->left = left;
        this->right = right;
        kind = Kind_Expression;
    }

    KIVO_AST_NODE_MEMBERS(Expression)
};

// Common type of the keys in an object literal; the three classes derived from it below are the
// possible keys. It derives from Node, so asExpression() on a key answers null.
class PropertyName : public Node {
protected:
    PropertyName() = default;

    KIVO_AST_NODE_MEMBERS(PropertyName)
};

class IdentifierPropertyName : public PropertyName {
public:
    explicit IdentifierPropertyName(KStringRef id = {})
    {
        this->id = id;
        kind = Kind_IdentifierPropertyName;
    }

    KIVO_AST_NODE_MEMBERS(IdentifierPropertyName)
};

class StringLiteralPropertyName : public PropertyName {
public:
    explicit StringLiteralPropertyName(KStringRef id = {})
    {
        this->id = id;
        kind = Kind_StringLiteralPropertyName;
    }

    KIVO_AST_NODE_MEMBERS(StringLiteralPropertyName)
};

// The constructor sets only the kind; the number is written by the maker afterwards.
class NumericLiteralPropertyName : public PropertyName {
public:
    NumericLiteralPropertyName() { kind = Kind_NumericLiteralPropertyName; }

    KIVO_AST_NODE_MEMBERS(NumericLiteralPropertyName)
};

// The pattern for the list classes below. While parsing, the handle is the last element and its
// next is the first. Adding b to a gives b -> a -> b, and b.finish() turns this into a -> b ->
// null and returns a. Appending takes constant time, and the order of the source is kept.
class ElementList : public Node {
public:
    explicit ElementList(Node* expression)
    {
        this->expression = expression;
        // A single element links to itself, so finish() also works on a list of one: it returns
        // this element with a null next.
        next = this;
        kind = Kind_ElementList;
    }
    // last has to be the newest element of a ring that is still open. On a finished list its next
    // is null, the new element would take over that null, and a later finish() would return null
    // instead of the head.
    ElementList(ElementList* last, Node* expression)
    {
        this->expression = expression;
        // The head is read from last before last is relinked; in the other order the new element
        // would point to itself and the head would be lost.
        next = last->next;
        last->next = this;
        kind = Kind_ElementList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    ElementList* finish()
    {
        // Call this once, and on the last element. In the ring a -> b -> c -> a, a.finish() would
        // return b and leave b -> c -> a, a list in the wrong order; a second call on the last
        // element returns null.
        ElementList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(ElementList)
};

// Key and value are both arbitrary nodes, so a key may be any expression, not only a name.
class DictionaryElementList : public Node {
public:
    explicit DictionaryElementList(Node* key, Node* value)
    {
        this->key = key;
        this->value = value;
        next = this;
        kind = Kind_DictionaryElementList;
    }
    // The handle moves on: after this call the new element is the last one, and the next pair has
    // to be appended to it, not to the old one.
    DictionaryElementList(DictionaryElementList* last, Node* key, Node* value)
    {
        this->key = key;
        this->value = value;
        next = last->next;
        last->next = this;
        kind = Kind_DictionaryElementList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    DictionaryElementList* finish()
    {
        DictionaryElementList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(DictionaryElementList)
};

// The list element carries the pair itself, with no separate class for an entry, so a visitor
// meets key and value directly under the list.
class PropertyNameAndValueList : public Node {
public:
    explicit PropertyNameAndValueList(PropertyName* name, Node* value)
    {
        this->name = name;
        this->value = value;
        next = this;
        kind = Kind_PropertyNameAndValueList;
    }
    PropertyNameAndValueList(PropertyNameAndValueList* last, PropertyName* name, Node* value)
    {
        // Here name is a pointer to a key node; in most other classes the field called name is a
        // text view.
        this->name = name;
        this->value = value;
        next = last->next;
        last->next = this;
        kind = Kind_PropertyNameAndValueList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    PropertyNameAndValueList* finish()
    {
        PropertyNameAndValueList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(PropertyNameAndValueList)
};

// An argument has a name field beside its expression. The list keeps the written order, so an
// argument's position can be counted along next.
class ArgumentList : public Node {
public:
    explicit ArgumentList(KStringRef name, Node* expression)
    {
        this->name = name;
        this->expression = expression;
        next = this;
        kind = Kind_ArgumentList;
    }
    // Appends to the ring and then stands for the whole list. The CallExpression should be given
    // the result of finish(), not this element.
    ArgumentList(ArgumentList* last, KStringRef name, Node* expression)
    {
        this->name = name;
        this->expression = expression;
        next = last->next;
        last->next = this;
        kind = Kind_ArgumentList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    ArgumentList* finish()
    {
        ArgumentList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(ArgumentList)
};

// A list of bare names without types; FormalParameterList is the one with types and default
// values.
class IdentifierList : public Node {
public:
    explicit IdentifierList(KStringRef name)
    {
        this->name = name;
        next = this;
        kind = Kind_IdentifierList;
    }
    IdentifierList(IdentifierList* last, KStringRef name)
    {
        this->name = name;
        next = last->next;
        last->next = this;
        kind = Kind_IdentifierList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    IdentifierList* finish()
    {
        IdentifierList* head = next;
        next = nullptr;
        return head;
    }

    // The vector holds views, so its entries are good only while the text behind the nodes is.
    std::vector<KStringRef> toStringRefList() const;

    KIVO_AST_NODE_MEMBERS(IdentifierList)
};

// One element for each part of a dotted name, with the first part at the head. This is the reverse
// of FieldMemberExpression: for a.b.c the head here is a, while there the outermost node is c.
class UiQualifiedId : public Node {
public:
    explicit UiQualifiedId(KStringRef name)
    {
        this->name = name;
        next = this;
        kind = Kind_UiQualifiedId;
    }
    UiQualifiedId(UiQualifiedId* last, KStringRef name)
    {
        this->name = name;
        next = last->next;
        last->next = this;
        kind = Kind_UiQualifiedId;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiQualifiedId* finish()
    {
        // The head returned here stands for the whole name, but its name field is only the first
        // part.
        UiQualifiedId* head = next;
        next = nullptr;
        return head;
    }

    // By default stop is null and sets no limit. The two versions that answer KString differ from
    // toStringRefList, whose entries are views on the names in the nodes.
    KString toString(const UiQualifiedId* stop = nullptr) const;
    std::vector<KString> toStringList(const UiQualifiedId* stop = nullptr) const;
    std::vector<KStringRef> toStringRefList(const UiQualifiedId* stop = nullptr) const;
    static bool equals(const UiQualifiedId* id, const KString& text);

    KIVO_AST_NODE_MEMBERS(UiQualifiedId)
};

// A tree rather than a flat list: next leads to the neighbours, and arguments to a nested list of
// the same class. A complete walk has to follow both.
class UiConditionalList : public Node {
public:
    explicit UiConditionalList(KStringRef name, UiConditionalList* arguments)
    {
        this->name = name;
        this->arguments = arguments;
        next = this;
        kind = Kind_UiConditionalList;
    }
    // The nested arguments are a list of their own and have to be finished before they are passed
    // in; finishing the outer ring does not open the inner one.
    UiConditionalList(UiConditionalList* last, KStringRef name, UiConditionalList* arguments)
    {
        this->name = name;
        this->arguments = arguments;
        next = last->next;
        last->next = this;
        kind = Kind_UiConditionalList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiConditionalList* finish()
    {
        UiConditionalList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(UiConditionalList)
};

// Root of a component source. Its three parts are separate finished lists, and any of them may be
// null.
class UiProgram : public Node {
public:
    UiProgram(UiEditorDataList* editorData = {}, UiImportList* imports = {}, UiObjectMemberList* members = {})
    {
        this->editorData = editorData;
        this->imports = imports;
        this->members = members;
        kind = Kind_UiProgram;
    }

    KIVO_AST_NODE_MEMBERS(UiProgram)
};

// The list element points to its import instead of being it, so next belongs to the list and
// UiImport stays free of links.
class UiImportList : public Node {
public:
    explicit UiImportList(UiImport* importItem)
    {
        this->importItem = importItem;
        next = this;
        kind = Kind_UiImportList;
    }
    UiImportList(UiImportList* last, UiImport* importItem)
    {
        this->importItem = importItem;
        next = last->next;
        last->next = this;
        kind = Kind_UiImportList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiImportList* finish()
    {
        UiImportList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(UiImportList)
};

// The source of an import has two fields, one for a dotted id and one for a text. Both may be
// empty, so look at both before use.
class UiImport : public Node {
public:
    UiImport(UiQualifiedId* importUri = {}, KStringRef importUriText = {}, KStringRef importId = {})
    {
        this->importUri = importUri;
        this->importUriText = importUriText;
        this->importId = importId;
        kind = Kind_UiImport;
    }

    KIVO_AST_NODE_MEMBERS(UiImport)
};

// Wraps UiEditorData in the way UiImportList wraps UiImport: the link is in this class, the
// content in the other.
class UiEditorDataList : public Node {
public:
    explicit UiEditorDataList(UiEditorData* data)
    {
        this->data = data;
        next = this;
        kind = Kind_UiEditorDataList;
    }
    UiEditorDataList(UiEditorDataList* last, UiEditorData* data)
    {
        this->data = data;
        next = last->next;
        last->next = this;
        kind = Kind_UiEditorDataList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiEditorDataList* finish()
    {
        UiEditorDataList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(UiEditorDataList)
};

class UiEditorData : public Node {
public:
    UiEditorData(KStringRef firstValue = {}, KStringRef secondValue = {})
    {
        this->firstValue = firstValue;
        this->secondValue = secondValue;
        kind = Kind_UiEditorData;
    }

    KIVO_AST_NODE_MEMBERS(UiEditorData)
};

// Carries the name and conditions of a member that has no value. It is not a UiMemberBinding
// though the fields match, so asUiMemberBinding() answers null for it.
class UiObjectMemberCompletion : public UiObjectMember {
public:
    UiObjectMemberCompletion(UiQualifiedId* qualifiedId = {}, UiConditionalList* conditions = {})
    {
        this->qualifiedId = qualifiedId;
        this->conditions = conditions;
        kind = Kind_UiObjectMemberCompletion;
    }

    KIVO_AST_NODE_MEMBERS(UiObjectMemberCompletion)
};

// Modifiers are kept as names in the order they were written, and nothing here rejects a repeated
// or unknown one.
class UiAccessModifierList : public Node {
public:
    explicit UiAccessModifierList(KStringRef name)
    {
        this->name = name;
        next = this;
        kind = Kind_UiAccessModifierList;
    }
    UiAccessModifierList(UiAccessModifierList* last, KStringRef name)
    {
        this->name = name;
        next = last->next;
        last->next = this;
        kind = Kind_UiAccessModifierList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiAccessModifierList* finish()
    {
        UiAccessModifierList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(UiAccessModifierList)
};

// The initial value has two places: statement for a plain node and binding for a UiMemberBinding.
// Both may be null, so code that asks whether a property has a value has to test both.
class UiPropertyDeclaration : public UiObjectMember {
public:
    UiPropertyDeclaration(UiAccessModifierList* modifiers = {}, DeclarationKind* memberType = {},
        UiQualifiedId* nameId = {}, Node* statement = {}, UiMemberBinding* binding = {})
    {
        this->modifiers = modifiers;
        this->memberType = memberType;
        this->nameId = nameId;
        this->statement = statement;
        this->binding = binding;
        kind = Kind_UiPropertyDeclaration;
    }

    // The declared name's text and location are its qualified id's, which
    // the IR's property value keys by (every declaration the parser makes
    // has one): held once, not again beside it.
    KStringRef name() const { return nameId ? nameId->name : KStringRef(); }
    // Without a nameId this gives an unset location, as name() gives an empty text. Both read the
    // head of the id, so for a dotted one they describe its first part.
    SourceLocation identifierLocation() const { return nameId ? nameId->identifierLocation : SourceLocation(); }

    // Answers the list element rather than a bool, so the caller gets the modifier's node itself.
    UiAccessModifierList* findModifier(const KString& name) const;

    KIVO_AST_NODE_MEMBERS(UiPropertyDeclaration)
};

class UiEnumDeclaration : public UiObjectMember {
public:
    UiEnumDeclaration(KStringRef name = {}, UiEnumClauseList* clauses = {})
    {
        this->name = name;
        this->clauses = clauses;
        kind = Kind_UiEnumDeclaration;
    }

    KIVO_AST_NODE_MEMBERS(UiEnumDeclaration)
};

// The clause is the list element itself: unlike the import list, there is no separate item class
// to follow.
class UiEnumClauseList : public Node {
public:
    explicit UiEnumClauseList(KStringRef name)
    {
        this->name = name;
        next = this;
        kind = Kind_UiEnumClauseList;
    }
    // Only the name is taken; other fields of the clause keep their defaults until they are
    // written on the new element.
    UiEnumClauseList(UiEnumClauseList* last, KStringRef name)
    {
        this->name = name;
        next = last->next;
        last->next = this;
        kind = Kind_UiEnumClauseList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiEnumClauseList* finish()
    {
        UiEnumClauseList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(UiEnumClauseList)
};

// Has its own parameters and returnType fields instead of a FunctionSignature, so code written for
// signatures cannot be reused on it directly.
class UiEventDeclaration : public UiObjectMember {
public:
    UiEventDeclaration(UiAccessModifierList* modifiers = {}, KStringRef name = {}, FormalParameterList* parameters = {},
        DeclarationKind* returnType = {})
    {
        this->modifiers = modifiers;
        this->name = name;
        this->parameters = parameters;
        this->returnType = returnType;
        kind = Kind_UiEventDeclaration;
    }

    KIVO_AST_NODE_MEMBERS(UiEventDeclaration)
};

// Wraps a script function so that it can stand among an object's members. Modifiers belong to this
// wrapper, while the name, parameters and body are in the wrapped FunctionDeclaration.
class UiFunctionDeclaration : public UiObjectMember {
public:
    UiFunctionDeclaration(UiAccessModifierList* modifiers = {}, FunctionDeclaration* functionDeclaration = {})
    {
        this->modifiers = modifiers;
        this->functionDeclaration = functionDeclaration;
        kind = Kind_UiFunctionDeclaration;
    }

    UiAccessModifierList* findModifier(const KString& name) const;

    KIVO_AST_NODE_MEMBERS(UiFunctionDeclaration)
};

// Its parameters are bare names without types, hence an IdentifierList. The body is a plain Node,
// so find out its kind before treating it as a block.
class UiEventHandler : public UiObjectMember {
public:
    UiEventHandler(
        UiQualifiedId* target = {}, IdentifierList* parameters = {}, Node* body = {}, KStringRef eventName = {})
    {
        this->target = target;
        this->parameters = parameters;
        this->body = body;
        this->eventName = eventName;
        kind = Kind_UiEventHandler;
    }

    bool hasEmptyBody() const;

    KIVO_AST_NODE_MEMBERS(UiEventHandler)
};

// What only some object forms write: the keyword, `as`, name, `with` and
// parameter locations, the object's own name and a dotted type's text. A
// plain `Item {` holds none of it.
struct UiObjectDefinitionDetail : MemoryPool::SimplePOD {
    // While an object has no record, name() answers an empty text; reading a detail never creates
    // one. Only a write through detailIn() does.
    SourceLocation keywordLocation;
    SourceLocation asLocation;
    SourceLocation identifierLocation;
    SourceLocation withLocation;
    SourceLocation lparenLocation;
    SourceLocation rparenLocation;
    KStringRef name;
    // Answered by typeNameText() when typeNameTextHeld: a dotted type's text
    // (or any other the maker gave).
    KStringRef typeNameText;
    // Needed beside the text, because an empty typeNameText is also its unset value.
    bool typeNameTextHeld = false;
};

class UiObjectDefinition : public UiObjectMember {
public:
    // Makes no detail record, as it has no pool to take one from. Use make() when a name or type
    // text has to be kept.
    explicit UiObjectDefinition(
        UiQualifiedId* typeName = {}, UiObjectInitializer* initializer = {}, FormalParameterList* parameters = {})
    {
        this->typeName = typeName;
        this->initializer = initializer;
        this->parameters = parameters;
        kind = Kind_UiObjectDefinition;
    }

    // An object in the pool. Its detail record is made only when the name or
    // the type's text asks for one (a one-part type answers its part's name).
    static UiObjectDefinition* make(MemoryPool* pool, UiQualifiedId* typeName, KStringRef typeNameText, KStringRef name,
        UiObjectInitializer* initializer, FormalParameterList* parameters = nullptr);

    // The type's name as written, parts joined by '.'; empty without a type.
    KStringRef typeNameText() const;
    KStringRef name() const { return detail ? detail->name : KStringRef(); }
    // The detail record, made in pool on first use, for a form's writes.
    UiObjectDefinitionDetail& detailIn(MemoryPool* pool)
    {
        // Later calls return the first record and leave the pool argument unused. The pool has to
        // be one that lives as long as the node, since the node keeps the pointer.
        if (!detail)
            detail = pool->make<UiObjectDefinitionDetail>();
        return *detail;
    }
    // Gives the type's text as written (a rename of the type writes it).
    void setTypeNameText(MemoryPool* pool, KStringRef text)
    {
        // Stores the view without copying the text, and leaves the parts in typeName as they were,
        // so the two can differ afterwards.
        UiObjectDefinitionDetail& held = detailIn(pool);
        held.typeNameText = text;
        // typeNameText() goes by this flag, so a text stored without it would be ignored.
        held.typeNameTextHeld = true;
    }

    KIVO_AST_NODE_MEMBERS(UiObjectDefinition)
};

// Separate from the definition, so that the body has a node and locations of its own. Null members
// mean an empty body.
class UiObjectInitializer : public Node {
public:
    explicit UiObjectInitializer(UiObjectMemberList* members = {})
    {
        this->members = members;
        kind = Kind_UiObjectInitializer;
    }

    KIVO_AST_NODE_MEMBERS(UiObjectInitializer)
};

// A statement by name only: it derives from UiObjectMember, so it can stand in an object's body,
// and asStatement() on it answers null. The loop itself is in the ForEachObjectExpression.
class UiForEachStatement : public UiObjectMember {
public:
    UiForEachStatement(KStringRef name = {}, ForEachObjectExpression* expression = {})
    {
        this->name = name;
        this->expression = expression;
        kind = Kind_UiForEachStatement;
    }

    KIVO_AST_NODE_MEMBERS(UiForEachStatement)
};

// One object serves a whole list of targets, and each target carries its own conditions in its
// UiBehaviorOnList element.
class UiBehaviorDefinition : public UiObjectMember {
public:
    UiBehaviorDefinition(UiBehaviorOnList* onList = {}, UiObjectDefinition* object = {})
    {
        this->onList = onList;
        this->object = object;
        kind = Kind_UiBehaviorDefinition;
    }

    KIVO_AST_NODE_MEMBERS(UiBehaviorDefinition)
};

// The base constructor copies name, conditions and colon before this body runs, so only the value
// is left to set.
class UiObjectBinding : public UiMemberBinding {
public:
    explicit UiObjectBinding(const BindingHeader* header, UiObjectDefinition* object = {}) : UiMemberBinding(header)
    {
        this->object = object;
        kind = Kind_UiObjectBinding;
    }

    KIVO_AST_NODE_MEMBERS(UiObjectBinding)
};

// The value is typed as Node, because a script value may be an expression or a statement;
// asExpression() and asStatement() tell which.
class UiScriptBinding : public UiMemberBinding {
public:
    explicit UiScriptBinding(const BindingHeader* header, Node* statement = {}) : UiMemberBinding(header)
    {
        this->statement = statement;
        kind = Kind_UiScriptBinding;
    }

    KIVO_AST_NODE_MEMBERS(UiScriptBinding)
};

// Holds several members where UiObjectBinding holds one object. An empty array has null members,
// not a list without elements.
class UiArrayBinding : public UiMemberBinding {
public:
    explicit UiArrayBinding(const BindingHeader* header, UiArrayMemberList* members = {}) : UiMemberBinding(header)
    {
        this->members = members;
        kind = Kind_UiArrayBinding;
    }

    KIVO_AST_NODE_MEMBERS(UiArrayBinding)
};

// Links the members of an object body. The member is stored under its base type;
// asUiMemberBinding() or the kind leads to the concrete class.
class UiObjectMemberList : public Node {
public:
    explicit UiObjectMemberList(UiObjectMember* member)
    {
        this->member = member;
        next = this;
        kind = Kind_UiObjectMemberList;
    }
    UiObjectMemberList(UiObjectMemberList* last, UiObjectMember* member)
    {
        this->member = member;
        next = last->next;
        last->next = this;
        kind = Kind_UiObjectMemberList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiObjectMemberList* finish()
    {
        UiObjectMemberList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(UiObjectMemberList)
};

// The same shape as UiObjectMemberList under another kind, so the members of an array are not
// taken for those of an object. The two list types cannot be exchanged.
class UiArrayMemberList : public Node {
public:
    explicit UiArrayMemberList(UiObjectMember* member)
    {
        this->member = member;
        next = this;
        kind = Kind_UiArrayMemberList;
    }
    UiArrayMemberList(UiArrayMemberList* last, UiObjectMember* member)
    {
        this->member = member;
        next = last->next;
        last->next = this;
        kind = Kind_UiArrayMemberList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiArrayMemberList* finish()
    {
        UiArrayMemberList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(UiArrayMemberList)
};

// Pairs a target with the conditions under which it applies. Both belong to this one element and
// are not shared along the list.
class UiBehaviorOnList : public Node {
public:
    explicit UiBehaviorOnList(UiQualifiedId* target, UiConditionalList* conditions)
    {
        this->target = target;
        this->conditions = conditions;
        next = this;
        kind = Kind_UiBehaviorOnList;
    }
    UiBehaviorOnList(UiBehaviorOnList* last, UiQualifiedId* target, UiConditionalList* conditions)
    {
        this->target = target;
        this->conditions = conditions;
        next = last->next;
        last->next = this;
        kind = Kind_UiBehaviorOnList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    UiBehaviorOnList* finish()
    {
        UiBehaviorOnList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(UiBehaviorOnList)
};

// The value is kept as text and is not parsed into nodes, so the tree says nothing about whether
// it is valid.
class UiStaticConfigDeclaration : public UiObjectMember {
public:
    UiStaticConfigDeclaration(KStringRef name = {}, KStringRef text = {})
    {
        this->name = name;
        this->text = text;
        kind = Kind_UiStaticConfigDeclaration;
    }

    KIVO_AST_NODE_MEMBERS(UiStaticConfigDeclaration)
};

// Makes a ConstraintExpression usable as a member: that class derives from Node and could not
// stand in a member list by itself.
class UiConstraintDeclaration : public UiObjectMember {
public:
    explicit UiConstraintDeclaration(ConstraintExpression* expression = {})
    {
        this->expression = expression;
        kind = Kind_UiConstraintDeclaration;
    }

    KIVO_AST_NODE_MEMBERS(UiConstraintDeclaration)
};

// Left side of a constraint and its condition list; the right side is a node of its own so that it
// can have several parts.
class ConstraintExpression : public Node {
public:
    ConstraintExpression(
        UiQualifiedId* target = {}, UiConditionalList* conditions = {}, ConstraintRightHandSide* value = {})
    {
        this->target = target;
        this->conditions = conditions;
        this->value = value;
        kind = Kind_ConstraintExpression;
    }

    KIVO_AST_NODE_MEMBERS(ConstraintExpression)
};

// Any of the three parts may be null, so a reader has to test each one. The reference is a dotted
// id, and the constant is a plain Node.
class ConstraintRightHandSide : public Node {
public:
    ConstraintRightHandSide(NumericLiteral* multiplier = {}, UiQualifiedId* reference = {}, Node* constant = {})
    {
        this->multiplier = multiplier;
        this->reference = reference;
        this->constant = constant;
        kind = Kind_ConstraintRightHandSide;
    }

    KIVO_AST_NODE_MEMBERS(ConstraintRightHandSide)
};

class UiTransitionTrigger : public Node {
public:
    UiTransitionTrigger(Node* target = {}, IdentifierList* parameters = {})
    {
        this->target = target;
        this->parameters = parameters;
        kind = Kind_UiTransitionTrigger;
    }

    KIVO_AST_NODE_MEMBERS(UiTransitionTrigger)
};

// The declaration and its kind describe the loop variable. The arguments put the object before the
// expression, the other way round from the loops that take a statement.
class ForEachObjectExpression : public ExpressionNode {
public:
    ForEachObjectExpression(DeclarationKind* declarationKind = {}, UiObjectDefinition* object = {},
        Node* expression = {}, VariableDeclaration* declaration = {})
    {
        this->declarationKind = declarationKind;
        this->object = object;
        this->expression = expression;
        this->declaration = declaration;
        kind = Kind_ForEachObjectExpression;
    }

    KIVO_AST_NODE_MEMBERS(ForEachObjectExpression)
};

// A node may have data stored directly before and after it. Such nodes have to come from make(),
// and the flags that announce the data make no sense in a copy placed elsewhere. The plain
// constructor leaves both flags off, which is right for a one-word type without arguments.
class DeclarationKind : public Node {
public:
    explicit DeclarationKind(UiQualifiedId* typeName = {})
    {
        this->typeName = typeName;
        kind = Kind_DeclarationKind;
    }

    // A declared type in the pool. A name of several parts keeps its dotted
    // text just before the node, and a type with type arguments or a
    // function signature keeps them just after it: most declared types are
    // one word (`Int`, `String`) and hold nothing but their name.
    static DeclarationKind* make(MemoryPool* pool, UiQualifiedId* typeName, KStringRef dottedText,
        DeclarationArguments* arguments = nullptr, FunctionSignature* signature = nullptr);

    // The type's name as written, parts joined by '.'; empty without a name.
    KStringRef typeNameText() const;
    KString typeString() const;
    // The type arguments (`List<Int>`) and the signature of a function type,
    // null for most types.
    DeclarationArguments* arguments() const { return m_detailAfter ? detail()->arguments : nullptr; }
    // Null has two causes: no record follows the node, or the record holds only type arguments.
    FunctionSignature* signature() const { return m_detailAfter ? detail()->signature : nullptr; }
    DeclarationKind* firstArgument() const
    {
        // Read once through arguments() and then tested, so a type without arguments answers null
        // instead of reading past the node.
        DeclarationArguments* held = arguments();
        return held ? held->firstArgument : nullptr;
    }
    DeclarationKind* secondArgument() const
    {
        DeclarationArguments* held = arguments();
        return held ? held->secondArgument : nullptr;
    }

private:
    // The fields have no initialisers, so whoever creates the record has to write both, with null
    // for the one that is absent.
    struct Detail {
        DeclarationArguments* arguments;
        FunctionSignature* signature;
    };
    // Valid only while m_detailAfter is set; otherwise the bytes after the node belong to
    // something else. The accessors above test the flag first.
    Detail* detail() const
    {
        // The record starts where the node ends: if the class were 64 bytes, at byte 64. The class
        // holds pointers, so its size is a multiple of their alignment and the record is aligned
        // too. launder is needed because the address is computed from another object, and
        // const_cast because the method is const.
        return std::launder(reinterpret_cast<Detail*>(
            const_cast<char*>(reinterpret_cast<const char*>(this)) + sizeof(DeclarationKind)));
    }

    // Set by make for a dotted name: its text precedes the node.
    bool m_dottedTextBefore = false;
    // Set by make for a type with arguments or a signature: they follow it.
    bool m_detailAfter = false;

public:
    KIVO_AST_NODE_MEMBERS(DeclarationKind)
};

// The type is written once for the whole statement: `Int a = 1, b = 2` has one declarationKind and
// two list elements.
class VariableStatement : public Statement {
public:
    VariableStatement(DeclarationKind* declarationKind = {}, VariableDeclarationList* declarations = {})
    {
        this->declarationKind = declarationKind;
        this->declarations = declarations;
        kind = Kind_VariableStatement;
    }

    // Hides the version in Statement and is reached through lastLocationWithoutSemicolon(), which
    // goes by the kind. A call on a Statement pointer would not find it.
    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(VariableStatement)
};

// The elements point to declarations, because VariableDeclaration is also used alone, where a
// statement declares exactly one variable.
class VariableDeclarationList : public Node {
public:
    explicit VariableDeclarationList(VariableDeclaration* declaration)
    {
        this->declaration = declaration;
        next = this;
        kind = Kind_VariableDeclarationList;
    }
    VariableDeclarationList(VariableDeclarationList* last, VariableDeclaration* declaration)
    {
        this->declaration = declaration;
        next = last->next;
        last->next = this;
        kind = Kind_VariableDeclarationList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    VariableDeclarationList* finish()
    {
        VariableDeclarationList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(VariableDeclarationList)
};

// Has no type: that is kept by the owner, so a declaration cannot be understood without the node
// above it. A null expression means no initial value.
class VariableDeclaration : public Node {
public:
    VariableDeclaration(KStringRef name = {}, Node* expression = {})
    {
        this->name = name;
        this->expression = expression;
        kind = Kind_VariableDeclaration;
    }

    KIVO_AST_NODE_MEMBERS(VariableDeclaration)
};

// Unlike variables in one statement, each parameter has its own type. A null defaultValue means
// that no default was written.
class FormalParameterList : public Node {
public:
    explicit FormalParameterList(DeclarationKind* type, KStringRef name, Node* defaultValue)
    {
        this->type = type;
        this->name = name;
        this->defaultValue = defaultValue;
        next = this;
        kind = Kind_FormalParameterList;
    }
    FormalParameterList(FormalParameterList* last, DeclarationKind* type, KStringRef name, Node* defaultValue)
    {
        this->type = type;
        this->name = name;
        this->defaultValue = defaultValue;
        // The same append as in ElementList, so the parameters keep their order and can be matched
        // to arguments by position.
        next = last->next;
        last->next = this;
        kind = Kind_FormalParameterList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    FormalParameterList* finish()
    {
        FormalParameterList* head = next;
        next = nullptr;
        return head;
    }

    KIVO_AST_NODE_MEMBERS(FormalParameterList)
};

// Derives from Statement, so a block can stand wherever one statement can, and blocks can be
// nested.
class Block : public Statement {
public:
    explicit Block(StatementList* statements = {})
    {
        this->statements = statements;
        kind = Kind_Block;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;
    // Looks only for a missing list. A block that holds a single ";" has an EmptyStatement in its
    // list and is not empty by this test.
    bool isEmpty() const { return !statements; }
    bool hasSingleStatement(const Node* statement) const;

    KIVO_AST_NODE_MEMBERS(Block)
};

// Elements are typed as Node, not Statement: a FunctionDeclaration, for one, derives from
// ExpressionNode and could not be stored otherwise. Expect asStatement() to answer null for some
// of them.
class StatementList : public Node {
public:
    explicit StatementList(Node* statement)
    {
        this->statement = statement;
        next = this;
        kind = Kind_StatementList;
    }
    StatementList(StatementList* last, Node* statement)
    {
        this->statement = statement;
        next = last->next;
        last->next = this;
        kind = Kind_StatementList;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    StatementList* finish()
    {
        StatementList* head = next;
        next = nullptr;
        return head;
    }

    // Declared here because the class derives from Node and does not inherit the operation of the
    // same name from Statement.
    SourceLocation lastLocationWithoutSemicolon() const;

protected:
    SourceLocation ownLastLocationWithoutSemicolon() const;

    KIVO_AST_NODE_MEMBERS(StatementList)
};

class EmptyStatement : public Statement {
public:
    EmptyStatement() { kind = Kind_EmptyStatement; }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(EmptyStatement)
};

// Turns an expression into a statement. Code that looks for a call or an assignment in a statement
// list has to look inside this wrapper.
class ExpressionStatement : public Statement {
public:
    explicit ExpressionStatement(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_ExpressionStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(ExpressionStatement)
};

// The condition is an expression; when it declares a variable instead, the node is a
// LocalIfStatement.
class IfStatement : public Statement {
public:
    IfStatement(Node* expression = {}, Node* ok = {}, Node* ko = {})
    {
        this->expression = expression;
        this->ok = ok;
        this->ko = ko;
        kind = Kind_IfStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(IfStatement)
};

// The condition is one declared variable with its type, so there is no expression field; the
// tested value is the declaration's own expression.
class LocalIfStatement : public Statement {
public:
    LocalIfStatement(
        DeclarationKind* declarationKind = {}, VariableDeclaration* declaration = {}, Node* ok = {}, Node* ko = {})
    {
        this->declarationKind = declarationKind;
        this->declaration = declaration;
        this->ok = ok;
        this->ko = ko;
        kind = Kind_LocalIfStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(LocalIfStatement)
};

// The body comes before the condition, as in the source. WhileStatement takes them the other way
// round, and as both are Node pointers a wrong order compiles.
class DoWhileStatement : public Statement {
public:
    DoWhileStatement(Node* statement = {}, Node* expression = {})
    {
        this->statement = statement;
        this->expression = expression;
        kind = Kind_DoWhileStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(DoWhileStatement)
};

class WhileStatement : public Statement {
public:
    WhileStatement(Node* expression = {}, Node* statement = {})
    {
        this->expression = expression;
        this->statement = statement;
        kind = Kind_WhileStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(WhileStatement)
};

// The three parts of the header are optional: for (;;) leaves them null. The four arguments share
// one type, so their order has to be watched.
class ForStatement : public Statement {
public:
    ForStatement(Node* initialiser = {}, Node* condition = {}, Node* expression = {}, Node* statement = {})
    {
        this->initialiser = initialiser;
        this->condition = condition;
        this->expression = expression;
        this->statement = statement;
        kind = Kind_ForStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(ForStatement)
};

// Takes a type and a list of declarations in place of the initialiser, since its header may
// declare several variables of one type.
class LocalForStatement : public Statement {
public:
    LocalForStatement(DeclarationKind* declarationKind = {}, VariableDeclarationList* declarations = {},
        Node* condition = {}, Node* expression = {}, Node* statement = {})
    {
        this->declarationKind = declarationKind;
        this->declarations = declarations;
        this->condition = condition;
        this->expression = expression;
        this->statement = statement;
        kind = Kind_LocalForStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(LocalForStatement)
};

// Assigns to something that exists already, given by initialiser; LocalForEachStatement is the
// form that declares its variable.
class ForEachStatement : public Statement {
public:
    ForEachStatement(Node* initialiser = {}, Node* expression = {}, Node* statement = {})
    {
        this->initialiser = initialiser;
        this->expression = expression;
        this->statement = statement;
        kind = Kind_ForEachStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(ForEachStatement)
};

// Has a single declaration, not a list as LocalForStatement has, because the loop fills one
// variable.
class LocalForEachStatement : public Statement {
public:
    LocalForEachStatement(DeclarationKind* declarationKind = {}, VariableDeclaration* declaration = {},
        Node* expression = {}, Node* statement = {})
    {
        this->declarationKind = declarationKind;
        this->declaration = declaration;
        this->expression = expression;
        this->statement = statement;
        kind = Kind_LocalForEachStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(LocalForEachStatement)
};

// An empty label means the plain form. The label is only text: the node has no pointer to the loop
// it names.
class ContinueStatement : public Statement {
public:
    explicit ContinueStatement(KStringRef label = {})
    {
        this->label = label;
        kind = Kind_ContinueStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(ContinueStatement)
};

// As with ContinueStatement, finding the labelled statement is left to the code that walks the
// tree, by comparing names.
class BreakStatement : public Statement {
public:
    explicit BreakStatement(KStringRef label = {})
    {
        this->label = label;
        kind = Kind_BreakStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(BreakStatement)
};

// Stands as a statement in a clause's list, not as a flag on the clause, so code that needs it has
// to look through the statements.
class FallthroughStatement : public Statement {
public:
    FallthroughStatement() { kind = Kind_FallthroughStatement; }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(FallthroughStatement)
};

// A null expression is a return without a value.
class ReturnStatement : public Statement {
public:
    explicit ReturnStatement(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_ReturnStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(ReturnStatement)
};

// The clauses are in a separate CaseBlock, which has its own locations, as a Block has for
// ordinary statements.
class SwitchStatement : public Statement {
public:
    SwitchStatement(Node* expression = {}, CaseBlock* block = {})
    {
        this->expression = expression;
        this->block = block;
        kind = Kind_SwitchStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(SwitchStatement)
};

// Keeps the source order around the default clause: clauses stand before it, moreClauses after it.
// For case 1, default, case 2 the first list holds case 1 and the second case 2. Walk the three in
// this order.
class CaseBlock : public Node {
public:
    CaseBlock(CaseClauses* clauses = {}, DefaultClause* defaultClause = {}, CaseClauses* moreClauses = {})
    {
        this->clauses = clauses;
        this->defaultClause = defaultClause;
        this->moreClauses = moreClauses;
        kind = Kind_CaseBlock;
    }

    KIVO_AST_NODE_MEMBERS(CaseBlock)
};

// Only case clauses go in this list. The default clause is not part of it, so counting the
// elements does not count the default.
class CaseClauses : public Node {
public:
    explicit CaseClauses(CaseClause* clause)
    {
        this->clause = clause;
        next = this;
        kind = Kind_CaseClauses;
    }
    CaseClauses(CaseClauses* last, CaseClause* clause)
    {
        this->clause = clause;
        next = last->next;
        last->next = this;
        kind = Kind_CaseClauses;
    }
    // Closes the ring built while parsing: this is the last element;
    // returns the first and leaves the list null-terminated.
    CaseClauses* finish()
    {
        CaseClauses* head = next;
        next = nullptr;
        return head;
    }

    SourceLocation lastLocationWithoutSemicolon() const;

protected:
    SourceLocation ownLastLocationWithoutSemicolon() const;

    KIVO_AST_NODE_MEMBERS(CaseClauses)
};

// Null statements mean a case without a body, such as the first of two labels written one after
// the other.
class CaseClause : public Node {
public:
    CaseClause(Node* expression = {}, StatementList* statements = {})
    {
        this->expression = expression;
        this->statements = statements;
        kind = Kind_CaseClause;
    }

    SourceLocation lastLocationWithoutSemicolon() const;

    KIVO_AST_NODE_MEMBERS(CaseClause)
};

// Not a CaseClause and without an expression. CaseBlock has one pointer for it, so a switch can
// hold at most one.
class DefaultClause : public Node {
public:
    explicit DefaultClause(StatementList* statements = {})
    {
        this->statements = statements;
        kind = Kind_DefaultClause;
    }

    SourceLocation lastLocationWithoutSemicolon() const;

    KIVO_AST_NODE_MEMBERS(DefaultClause)
};

// Wraps the statement it names, so code that looks for a loop by kind has to go through this node
// first.
class LabelledStatement : public Statement {
public:
    LabelledStatement(KStringRef label = {}, Node* statement = {})
    {
        this->label = label;
        this->statement = statement;
        kind = Kind_LabelledStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(LabelledStatement)
};

class ThrowStatement : public Statement {
public:
    explicit ThrowStatement(Node* expression = {})
    {
        this->expression = expression;
        kind = Kind_ThrowStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(ThrowStatement)
};

// The guarded part has to be a Block. Catch and finally parts are separate nodes, and either may
// be null.
class TryStatement : public Statement {
public:
    TryStatement(Block* statement = {}, Catch* catchExpression = {}, Finally* finallyExpression = {})
    {
        this->statement = statement;
        this->catchExpression = catchExpression;
        this->finallyExpression = finallyExpression;
        kind = Kind_TryStatement;
    }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(TryStatement)
};

// Derives from Node and not from Statement, so it cannot be reached by asStatement(); TryStatement
// points to it directly.
class Catch : public Node {
public:
    Catch(KStringRef name = {}, Block* statement = {})
    {
        this->name = name;
        this->statement = statement;
        kind = Kind_Catch;
    }

    SourceLocation lastLocationWithoutSemicolon() const;

    KIVO_AST_NODE_MEMBERS(Catch)
};

class Finally : public Node {
public:
    explicit Finally(Block* statement = {})
    {
        this->statement = statement;
        kind = Kind_Finally;
    }

    SourceLocation lastLocationWithoutSemicolon() const;

    KIVO_AST_NODE_MEMBERS(Finally)
};

class DebuggerStatement : public Statement {
public:
    DebuggerStatement() { kind = Kind_DebuggerStatement; }

    SourceLocation lastLocationWithoutSemicolonImpl() const;

    KIVO_AST_NODE_MEMBERS(DebuggerStatement)
};

// Root of a plain script, while UiProgram is the root of a component source. Null statements mean
// an empty script.
class Program : public Node {
public:
    explicit Program(StatementList* statements = {})
    {
        this->statements = statements;
        kind = Kind_Program;
    }

    KIVO_AST_NODE_MEMBERS(Program)
};

// Has two bases, so a FunctionSignature pointer to a function has another address than its Node
// pointer: convert with static_cast, never with reinterpret_cast. Name and parameters come from
// the signature; null body means no statements.
class FunctionExpression : public ExpressionNode, public FunctionSignature {
public:
    explicit FunctionExpression(StatementList* body = {})
    {
        this->body = body;
        kind = Kind_FunctionExpression;
    }

    // The node's locations, not those of the signature alone.
    using Node::firstLocation;
    using Node::lastLocation;

    KIVO_AST_NODE_MEMBERS(FunctionExpression)
};

// A declaration is still an expression for the casts: asExpression() accepts it and asStatement()
// answers null.
class FunctionDeclaration : public FunctionExpression {
public:
    // The base constructor has already set Kind_FunctionExpression; this overwrites it.
    FunctionDeclaration() { kind = Kind_FunctionDeclaration; }

    KIVO_AST_NODE_MEMBERS(FunctionDeclaration)
};

// A function that also has a target. The constructor leaves the body null, so the maker has to set
// it along with the signature.
class EventHandlerExpression : public FunctionExpression {
public:
    explicit EventHandlerExpression(Node* target = {})
    {
        this->target = target;
        kind = Kind_EventHandlerExpression;
    }

    KIVO_AST_NODE_MEMBERS(EventHandlerExpression)
};

// Writes the parts of a dotted name joined with ".", as the dump writes names.
std::ostream& operator<<(std::ostream& stream, const UiQualifiedId& id);

namespace Detail {

// What each kind number's class derives from, for the as... casts.
enum KindTrait : uint8_t {
    // Powers of two, so that they combine: a UiScriptBinding is a member and a binding and gets 4
    // | 8 = 12.
    IsExpression = 1,
    IsStatement = 2,
    IsUiObjectMember = 4,
    IsUiMemberBinding = 8,
};
// Valid kinds are 0 to 127. A larger number in the table would write past the array while
// makeKindTraits() is evaluated, and the compiler would reject it.
constexpr int KindCount = 128;
struct KindTraits {
    uint8_t bits[KindCount] = {};
};
// Reads the traits from the inheritance itself, so a class that gets another base needs no change
// here. It requires complete classes, which is why it follows all of them.
template <class C>
constexpr uint8_t traitsOf()
{
    return uint8_t((std::is_base_of_v<ExpressionNode, C> ? IsExpression : 0) |
        (std::is_base_of_v<Statement, C> ? IsStatement : 0) |
        (std::is_base_of_v<UiObjectMember, C> ? IsUiObjectMember : 0) |
        (std::is_base_of_v<UiMemberBinding, C> ? IsUiMemberBinding : 0));
}
constexpr KindTraits makeKindTraits()
{
    // Numbers without a class keep 0 and so fail each cast.
    KindTraits traits;
#define KIVO_AST_TRAIT(C, Tag, ...) KIVO_AST_TRAIT_##Tag(C, __VA_ARGS__)
// Uses |= because ArrayLiteral and DictionaryLiteral write to the same slot. Classes that share a
// number should have the same bases; otherwise a cast could accept the wrong one.
#define KIVO_AST_TRAIT_Kind(C, number) traits.bits[number] |= traitsOf<C>();
#define KIVO_AST_TRAIT_Base(C, ...)
#define KIVO_AST_TRAIT_Shape(C, ...)
#define KIVO_AST_TRAIT_Signature(C, ...)
#define KIVO_AST_TRAIT_SignatureChild(C, ...)
#define KIVO_AST_TRAIT_Arguments(C, ...)
#define KIVO_AST_TRAIT_Child(C, ...)
#define KIVO_AST_TRAIT_Left(C, ...)
#define KIVO_AST_TRAIT_Unvisited(C, ...)
#define KIVO_AST_TRAIT_Loc(C, ...)
#define KIVO_AST_TRAIT_LocOf(C, ...)
#define KIVO_AST_TRAIT_Text(C, ...)
#define KIVO_AST_TRAIT_TextOf(C, ...)
#define KIVO_AST_TRAIT_Flag(C, ...)
#define KIVO_AST_TRAIT_Value(C, ...)
#define KIVO_AST_TRAIT_Data(C, ...)
#define KIVO_AST_TRAIT_First(C, ...)
#define KIVO_AST_TRAIT_Last(C, ...)
#define KIVO_AST_TRAIT_OwnLast(C, ...)
#define KIVO_AST_TRAIT_Dump(C, ...)
#define KIVO_AST_TRAIT_ROWS(C) KIVO_AST_##C(KIVO_AST_TRAIT, C)
    // Expands to one assignment for each Kind row in the table.
    KIVO_AST_NODES(KIVO_AST_TRAIT_ROWS)
    return traits;
}
// Computed by the compiler, so the casts can be used during static initialisation too.
inline constexpr KindTraits kindTraits = makeKindTraits();

inline bool kindHas(int kind, KindTrait trait)
{
    // The comparison is unsigned, so the unset kind -1 becomes a very large number and is turned
    // away before the array is read. The mask then tests one bit: 12 & 8 is not zero, 12 & 1 is.
    return unsigned(kind) < unsigned(KindCount) && (kindTraits.bits[kind] & trait) != 0;
}

} // namespace Detail

inline ExpressionNode* Node::asExpression()
{
    // The downcast is sound because the bit was set from is_base_of for the class of this kind.
    // Unlike acceptIfPresent, the casts need a node that is not null.
    return Detail::kindHas(kind, Detail::IsExpression) ? static_cast<ExpressionNode*>(this) : nullptr;
}
inline BinaryExpression* Node::asBinaryExpression()
{
    // Compares the kind itself, which is enough because no class here derives from
    // BinaryExpression.
    return kind == Kind_BinaryExpression ? static_cast<BinaryExpression*>(this) : nullptr;
}
inline Statement* Node::asStatement()
{
    return Detail::kindHas(kind, Detail::IsStatement) ? static_cast<Statement*>(this) : nullptr;
}
inline UiObjectMember* Node::asUiObjectMember()
{
    return Detail::kindHas(kind, Detail::IsUiObjectMember) ? static_cast<UiObjectMember*>(this) : nullptr;
}
inline UiMemberBinding* Node::asUiMemberBinding()
{
    // A binding passes asUiObjectMember() as well; test for the binding first when both are
    // handled.
    return Detail::kindHas(kind, Detail::IsUiMemberBinding) ? static_cast<UiMemberBinding*>(this) : nullptr;
}

} // namespace Silver::AST
