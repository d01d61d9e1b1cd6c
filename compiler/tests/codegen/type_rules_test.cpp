// The type rules (unification, assignability, conversions, casts, operator
// typing) and written type names, formal lists and function expressions.

#include "codegen/codegen_core_fixture.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <gtest/gtest.h>

using namespace CodegenCoreTest;

namespace {

// The value type ids that Typed::value takes, shortened so that the rows below read like the rules
// they state.
constexpr uint32_t Bool = 1, Int = 2, UInt = 3, Float = 5, String = 6, Url = 7, Json = 19;

// Used in failure messages and wherever a test compares types by their written form.
std::string text(const Typed& t)
{
    return t.text().toStdString();
}

// A code generator over an empty body, for rules that emit into a block.
struct RuleBench {
    // scan runs before begin, and begin before any test body, so constant and temp can be used as
    // soon as the bench exists.
    RuleBench() : script("x;"), codegen(&script.unit)
    {
        script.scan();
        codegen.begin(script.root);
    }
    // Every constant sits at offset 7, which lets a test see whether a result kept the location of
    // its operand. The id replaces the type that number chose, so a fraction such as 3.5 has to be
    // passed with Float.
    Expr* constant(double value, uint32_t id = Int)
    {
        Const* c = codegen.function()->number(value, {7, 1, 1, 8});
        c->setType(Typed::value(id));
        return c;
    }
    Expr* temp(const Typed& type) { return codegen.newTemp(type); }

    // Must stay ahead of codegen: members are initialised in declaration order, and codegen is
    // given the address of script.unit.
    Script script;
    TestCodegen codegen;
};

// Two types unify to the type that can hold both, or to Typed() when there is none.
TEST(CodegenTypeRules, Unification)
{
    RuleBench bench;
    MemoryPool& pool = bench.script.pool;
    MetaObject* base = MetaObject::createNative(nullptr, KString::fromLiteral("RulesBase"));
    // Only this one has base as its parent; other is unrelated, so a pair with it has no common
    // ancestor.
    MetaObject* derived = MetaObject::createNative(base, KString::fromLiteral("RulesDerived"));
    MetaObject* other = MetaObject::createNative(nullptr, KString::fromLiteral("RulesOther"));
    const Typed arrayOfInt = Typed::array(&pool, Typed::value(Int));
    struct Row {
        Typed a, b;
        // Strict unification refuses to widen Int to Float, but still merges String and Url.
        bool strict;
        Typed expected;
    };
    // Several rows come in pairs. Null does not join an Array while NullArray does; base and
    // derived give base in either order; a Task without a result absorbs Task<Int> from either
    // side. Bool and Int stay apart although a conversion between them exists.
    const std::vector<Row> rows = {
        {Typed::value(Int), Typed::value(Float), false, Typed::value(Float)},
        {Typed::value(Int), Typed::value(Float), true, Typed()},
        {Typed::value(String), Typed::value(Url), true, Typed::value(Url)},
        {Typed::value(Url), Typed::value(String), false, Typed::value(Url)},
        {Typed(TypeKind::Null), arrayOfInt, false, Typed()},
        {Typed(TypeKind::NullArray), arrayOfInt, false, arrayOfInt},
        {Typed(TypeKind::Null), Typed::object(base), false, Typed::object(base)},
        {Typed::object(base), Typed::object(derived), false, Typed::object(base)},
        {Typed::object(derived), Typed::object(base), false, Typed::object(base)},
        {Typed::object(derived), Typed::object(other), false, Typed()},
        {Typed::value(Int), Typed::object(base), false, Typed()},
        {Typed::value(Json), arrayOfInt, false, Typed::value(Json)},
        {Typed::task(&pool, Typed()), Typed::task(&pool, Typed::value(Int)), false, Typed::task(&pool, Typed())},
        {Typed::task(&pool, Typed::value(Int)), Typed::task(&pool, Typed()), false, Typed::task(&pool, Typed())},
        {Typed::value(Bool), Typed::value(Int), false, Typed()},
    };
    for (const Row& row : rows) {
        // The order of the operands is kept as written in the row, since the mirrored rows are
        // there to show that it makes no difference.
        const Typed u = bench.codegen.unify(row.a, row.b, row.strict);
        EXPECT_EQ(u, row.expected) << text(row.a) << " with " << text(row.b) << (row.strict ? " strictly" : "")
                                   << " gave " << text(u);
    }
}

// Checks which source types a target accepts, first from types alone and then with the value of a
// constant taken into account.
TEST(CodegenTypeRules, Assignability)
{
    RuleBench bench;
    MemoryPool& pool = bench.script.pool;
    MetaObject* base = MetaObject::createNative(nullptr, KString::fromLiteral("AssignBase"));
    MetaObject* derived = MetaObject::createNative(base, KString::fromLiteral("AssignDerived"));
    struct Row {
        // Target first, source second, in the order isAssignable takes them; the failure message
        // prints them the other way round.
        Typed target, source;
        bool expected;
    };
    // Assignment is directional where unification is not: Float takes Int but not the reverse, and
    // base takes derived but not the reverse. String and Url go both ways. An Error source is
    // refused, so a failed expression does not pass as a value.
    const std::vector<Row> rows = {
        {Typed::value(Float), Typed::value(Int), true},
        {Typed::value(Int), Typed::value(Float), false},
        {Typed::value(String), Typed::value(Url), true},
        {Typed::value(Url), Typed::value(String), true},
        {Typed::value(Json), Typed::array(&pool, Typed::value(String)), true},
        {Typed::value(Json), Typed(TypeKind::Null), true},
        {Typed::object(base), Typed(TypeKind::Null), true},
        {Typed::object(base), Typed::object(derived), true},
        {Typed::object(derived), Typed::object(base), false},
        {Typed::array(&pool, Typed::value(Int)), Typed(TypeKind::NullArray), true},
        {Typed::dictionary(&pool, Typed::value(String), Typed::value(Int)), Typed(TypeKind::NullArray), true},
        {Typed::value(Int), Typed(TypeKind::Error), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(bench.codegen.isAssignable(row.target, row.source), row.expected)
            << text(row.source) << " to " << text(row.target);
    // A non-negative Int constant fits a UInt; a negative one does not.
    EXPECT_TRUE(bench.codegen.isAssignableFrom(Typed::value(UInt), bench.constant(3)));
    EXPECT_FALSE(bench.codegen.isAssignableFrom(Typed::value(UInt), bench.constant(-3)));
    // The type is Int as in the two cases above, but a temp has no value to look at, so it is
    // refused as well.
    EXPECT_FALSE(bench.codegen.isAssignableFrom(Typed::value(UInt), bench.temp(Typed::value(Int))));
}

// cast is given a numeric target code and convert a type. Both either rewrite a constant in place
// or wrap the operand in a new expression.
TEST(CodegenTypeRules, ConversionsAndCasts)
{
    RuleBench bench;
    TestCodegen& c = bench.codegen;
    // A constant cast to Float stays a constant, at the constant's place.
    Expr* seven = c.cast(3, bench.constant(7), {});
    // Fatal, because the following lines read through the pointer.
    ASSERT_TRUE(seven->asConst());
    EXPECT_EQ(seven->type(), Typed::value(Float));
    EXPECT_EQ(seven->asConst()->number(), 7);
    // cast was handed an empty location, so this 7 can only be the offset that bench.constant gave
    // its operand.
    EXPECT_EQ(seven->location().offset, 7u);
    // A variable gets a Unop over a temp.
    Expr* flag = c.cast(0, bench.temp(Typed::value(String)), {});
    ASSERT_TRUE(flag->asUnop());
    // The code passed to cast becomes the operator of the Unop, here 0 for Bool.
    EXPECT_EQ(flag->asUnop()->op, 0u);
    EXPECT_EQ(flag->type(), Typed::value(Bool));
    // Null as Bool is the constant false; Null as Json a json<null> value.
    Expr* null = c.scratchTemp(Typed(TypeKind::Null));
    // No Unop is needed here, as the truth of null is known without running anything.
    EXPECT_TRUE(c.cast(0, null, {})->asConst());
    New* json = c.convert(null, Typed::value(Json))->asNew();
    ASSERT_TRUE(json);
    // Json null is built by a New over a Builtin, the same shape as the empty container below, and
    // is told apart by its code.
    EXPECT_EQ(json->target->asBuiltin()->code, BuiltinCode::JsonNull);
    // Bool to Int, String to Url, Int to Json.
    EXPECT_EQ(c.convert(bench.temp(Typed::value(Bool)), Typed::value(Int))->asUnop()->op, 1u);
    // The operator names the target and not the source: across this test 0 is Bool, 1 Int, 3
    // Float, 5 Url and 6 Json.
    EXPECT_EQ(c.convert(bench.temp(Typed::value(String)), Typed::value(Url))->asUnop()->op, 5u);
    EXPECT_EQ(c.convert(bench.temp(Typed::value(Int)), Typed::value(Json))->asUnop()->op, 6u);
    // An empty array literal becomes an empty container of the target type.
    MemoryPool& pool = bench.script.pool;
    const Typed array = Typed::array(&pool, Typed::value(Int));
    New* empty = c.convert(c.scratchTemp(Typed(TypeKind::NullArray)), array)->asNew();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->type(), array);
    // The type is needed twice: on the New for whoever uses the value, and as the operand that
    // tells the builtin what to construct.
    EXPECT_EQ(empty->target->asBuiltin()->typeOperand, array);
}

// Checks the result type of an operator first, then the operands it leaves in the Binop.
TEST(CodegenTypeRules, BinaryOperatorTyping)
{
    RuleBench bench;
    TestCodegen& c = bench.codegen;
    MemoryPool& pool = bench.script.pool;
    EnumType* plain = TypeRegistry::createEnum(&bench, KString::fromLiteral("RulesPlain"));
    // The two enums differ only in kind: values of a plain enum can be ordered, while those of a
    // flag enum cannot but can be combined with Or.
    EnumType* flags = TypeRegistry::createFlagEnum(&pool, KString::fromLiteral("RulesFlags"));
    const Typed u = Typed::value(UInt);
    struct Row {
        const char* name;
        uint32_t op;
        Expr* left;
        Expr* right;
        // Typed() stands for a pair of operands that the operator refuses.
        Typed expected;
    };
    // In 1 + u and u + 1 the result takes the type of the left operand, Int and then UInt,
    // although both are computed as UInt. -1 + u is refused because -1 has no UInt form. 7 / 2 is
    // a Float even for two Ints, and a range needs Int at both ends.
    const std::vector<Row> rows = {
        {"1 + u", BinopCode::Add, bench.constant(1), bench.temp(u), Typed::value(Int)},
        {"u + 1", BinopCode::Add, bench.temp(u), bench.constant(1), u},
        {"-1 + u", BinopCode::Add, bench.constant(-1), bench.temp(u), Typed()},
        {"7 / 2", BinopCode::Div, bench.constant(7), bench.constant(2), Typed::value(Float)},
        {"0...3", BinopCode::RangeInclusive, bench.constant(0), bench.constant(3),
            Typed::value(Ruda::ValueType::Range)},
        {"0...3.5", BinopCode::RangeInclusive, bench.constant(0), bench.constant(3.5, Float), Typed()},
        {"i == f", BinopCode::Equal, bench.temp(Typed::value(Int)), bench.temp(Typed::value(Float)),
            Typed::value(Bool)},
        {"plain < plain", BinopCode::Less, bench.temp(Typed::enumeration(plain)), bench.temp(Typed::enumeration(plain)),
            Typed::value(Bool)},
        {"flags < flags", BinopCode::Less, bench.temp(Typed::enumeration(flags)), bench.temp(Typed::enumeration(flags)),
            Typed()},
        {"flags | flags", BinopCode::Or, bench.temp(Typed::enumeration(flags)), bench.temp(Typed::enumeration(flags)),
            Typed::enumeration(flags)},
        {"s + i", BinopCode::Add, bench.temp(Typed::value(String)), bench.temp(Typed::value(Int)),
            Typed::value(String)},
    };
    for (const Row& row : rows) {
        // The operands were created when the table was built, so each row has its own and none is
        // used twice.
        Expr* result = c.binaryOp(row.op, row.left, row.right, {});
        EXPECT_EQ(result->type(), row.expected) << row.name << " gave " << text(result->type());
    }

    // 1 + u: both operands are UInt, the constant on the left.
    Binop* sum = c.binaryOp(BinopCode::Add, bench.constant(1), bench.temp(u), {})->asBinop();
    ASSERT_TRUE(sum);
    ASSERT_TRUE(sum->left->asConst());
    // The constant was retyped and not wrapped in a conversion: it is still a Const, now of type
    // UInt. Read with the first row above, this shows that operand type and result type can
    // differ.
    EXPECT_EQ(sum->left->type(), u);
    EXPECT_EQ(sum->right->type(), u);
    // Int == Float converts the Int side.
    Binop* equal =
        c.binaryOp(BinopCode::Equal, bench.temp(Typed::value(Int)), bench.temp(Typed::value(Float)), {})->asBinop();
    ASSERT_TRUE(equal);
    // The Float side needs nothing; widening the Int keeps the comparison from losing a fraction.
    EXPECT_EQ(equal->left->type(), Typed::value(Float));
    // At most one constant operand, and then on the left.
    Binop* constants = c.binaryOp(BinopCode::Add, bench.constant(1), bench.constant(2), {})->asBinop();
    ASSERT_TRUE(constants);
    EXPECT_TRUE(constants->left->asConst());
    // Two constants are not folded here: 1 + 2 remains a Binop with 1 as the constant and 2 moved
    // into a temp.
    EXPECT_TRUE(constants->right->asTemp());
}

// ---- Type names, formals, function expressions ----

AST::DeclarationKind* declaredTypeOf(Script& script, int n = 0)
{
    // Finds the n-th variable statement, the default 0 being the first. A script without one gives
    // null.
    auto* statement = findNode<AST::VariableStatement>(script.root, AST::Node::Kind_VariableStatement, n);
    return statement ? statement->declarationKind : nullptr;
}

// Resolves the declared type of a one-line script and compares either the text of the type or the
// message it fails with.
TEST(CodegenTypeNames, WrittenTypes)
{
    struct Row {
        const char* text;
        const char* type; // the resolved type's text, or empty when it fails
        const char* message;
    };
    // A failure names the whole written type, so an unknown Foo inside an Array is reported as
    // 'Array<Foo>'. Messages print type arguments without a space after the comma, resolved types
    // with one. Task may stand alone, but Array needs its element type.
    const std::vector<Row> rows = {
        {"Dictionary<String, Int> d;", "Dictionary<String, Int>", ""},
        {"Dictionary<Json, Int> d;", "",
            "Unknown type name 'Dictionary<Json,Int>' ('Json' is not a valid Dictionary key)"},
        {"Array<Array<Int>> a;", "Array<Array<Int>>", ""},
        {"Array<Foo> a;", "", "Unknown type name 'Array<Foo>'"},
        {"Task t;", "Task", ""},
        {"Task<Int> t;", "Task<Int>", ""},
        {"Float f;", "Float", ""},
        {"var v = 1;", "var", ""},
        {"Foo f;", "", "Unknown type name 'Foo'"},
        {"Array a;", "", "Unknown type name 'Array'"},
    };
    for (const Row& row : rows) {
        Script script(row.text);
        ASSERT_TRUE(script.parsed) << row.text;
        // A new string for each row, so that a message from one row cannot be taken for the result
        // of the next.
        KString error;
        const Typed type = Ruda::Codegen::resolveTypeName(declaredTypeOf(script), &error, script.unit, true);
        if (*row.type)
            EXPECT_EQ(text(type), row.type) << row.text;
        else
            EXPECT_EQ(type.kind, TypeKind::Undefined) << row.text;
        // Compared for each row, whichever branch ran above.
        EXPECT_EQ(error.toStdString(), row.message) << row.text;
    }
}

TEST(CodegenTypeNames, AsyncResultsAndFunctionTypes)
{
    Script var("var v = 1;");
    KString error;
    // var has no type to wrap in a Task, so it is refused with a message of its own, although the
    // table above resolves it as a plain declaration.
    EXPECT_EQ(Ruda::Codegen::resolveAsyncResultType(declaredTypeOf(var), &error, var.unit).kind, TypeKind::Undefined);
    EXPECT_EQ(error.toStdString(), "Illegal async type name 'var'");

    Script integer("Int i;");
    // Still holds the message about var; cleared so that the check for an empty error below speaks
    // only of Int.
    error = KString();
    EXPECT_EQ(text(Ruda::Codegen::resolveAsyncResultType(declaredTypeOf(integer), &error, integer.unit)), "Task<Int>");
    EXPECT_TRUE(error.isEmpty());

    // Puts a function type in parameter position, where resolveTypeName must build a Closure from
    // it.
    Script callback("function g(async function(Int) -> Int cb) {}");
    ASSERT_TRUE(callback.parsed);
    auto* formal = findNode<AST::FormalParameterList>(callback.root, AST::Node::Kind_FormalParameterList);
    ASSERT_TRUE(formal);
    const Typed type = Ruda::Codegen::resolveTypeName(formal->type, &error, callback.unit, true);
    // Fatal, since signature() is read below and only makes sense for a Closure.
    ASSERT_EQ(type.kind, TypeKind::Closure);
    // async changes only the result: the written Int becomes Task<Int>, while the formal stays
    // Int.
    EXPECT_EQ(text(type), "function(Int)->Task<Int>");
    EXPECT_EQ(type.signature()->requiredCount, 1u);
}

// Checks the types given to formals, the messages reported and the place of the last one.
TEST(CodegenTypeNames, FormalLists)
{
    struct Row {
        const char* text;
        bool contextual; // checked where a function(Int,String) is expected
        std::vector<std::string> types;
        std::vector<std::string> messages;
        int offset; // of the last message
    };
    // Offsets count from 0 in the row's text. In the second row the second var begins at 18; in
    // the third row the repeated name a is at 25, after String at 18. A duplicate keeps its own
    // type, and an unknown type spoils only its own formal.
    const std::vector<Row> rows = {
        {"function f(var a, var b) {}", true, {"Int", "String"}, {}, 0},
        {"function f(var a, var b) {}", false, {"error", "error"}, {"Type name expected", "Type name expected"}, 18},
        {"function f(Int a, String a) {}", false, {"Int", "String"}, {"Duplicate parameter name"}, 25},
        {"function f(Int a, Nope b) {}", false, {"Int", "error"}, {"Unknown type name 'Nope'"}, 18},
    };
    for (const Row& row : rows) {
        Script script(row.text);
        ASSERT_TRUE(script.parsed) << row.text;
        script.scan();
        TestCodegen codegen(&script.unit);
        codegen.begin(script.root);
        auto* function = findNode<AST::FunctionExpression>(script.root, AST::Node::Kind_FunctionExpression);
        // Built for each row, but handed over only when the row is contextual. It is what lets var
        // a, var b become Int and String.
        FunctionSignature* expected = script.pool.make<FunctionSignature>();
        expected->formals = {Typed::value(Int), Typed::value(String)};
        const Typed closure = Typed::closure(expected);
        // A null closure means that no function type is expected here, so a var formal has nothing
        // to take its type from.
        const Ruda::Codegen::FormalList formals =
            codegen.checkFormals(function->formals, row.contextual ? &closure : nullptr);
        std::vector<std::string> types;
        for (const Ruda::Codegen::Formal& f : formals)
            types.push_back(text(f.type));
        EXPECT_EQ(types, row.types) << row.text;
        EXPECT_EQ(codegen.messages(), row.messages) << row.text;
        if (!row.messages.empty()) {
            // Only the last diagnostic is located: in the row with two errors, the first one at
            // offset 11 goes unchecked.
            EXPECT_EQ(codegen.diagnostics().back().offset(), row.offset) << row.text;
        }
    }
}

TEST(CodegenTypeNames, EventHandlerInScriptIsASyntaxError)
{
    Script script("x;");
    script.scan();
    TestCodegen codegen(&script.unit);
    codegen.begin(script.root);
    // The node is made directly in the pool instead of being parsed, so the generator's own
    // refusal is what gets tested.
    auto* handler = script.pool.make<AST::EventHandlerExpression>();
    // The refusal is an ordinary result of kind Error together with one diagnostic, so the caller
    // can carry on.
    EXPECT_EQ(codegen.evaluate(handler)->kind, TypeKind::Error);
    EXPECT_EQ(codegen.messages(), std::vector<std::string>{"Syntax error"});
}

} // namespace
