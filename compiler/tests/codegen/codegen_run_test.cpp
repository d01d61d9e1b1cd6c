// Script bodies compiled from source text through the compile driver, loaded,
// verified and run: control flow and functions, the statement and function
// diagnostics, and the driver's own paths.

#include "compiler/ast/ast.h"
#include "compiler/codegen/block_order.h"
#include "compiler/parser/parse_context.h"
#include "compiler/tests/support/small_stack.h"
#include "support/codegen_run.h"
#include "vm/containers/typed_array.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/anchor_hook.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/stdlib/stdlib_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

using namespace CodegenTest;
using Ruda::FunctionKind;
using Ruda::IR::Typed;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compiles, verifies and runs; the Int result.
int32_t runInt(const std::string& source)
{
    Session s(source);
    EXPECT_TRUE(s.compiled()) << source << "\n" << s.errorText() << s.parseMessages();
    if (!s.compiled())
        return INT32_MIN;
    const std::string verdict = s.load();
    EXPECT_EQ(verdict, "") << source;
    if (!verdict.empty())
        return INT32_MIN;
    return s.runInt();
}

TEST(CodegenRun, ControlFlowAndFunctions)
{
    struct Row {
        const char* source;
        int32_t expected;
    } rows[] = {
        // do-while with continue: the test runs before the body again.
        {"var i = 0\nvar n = 0\ndo { i = i + 1; if i == 2 { continue }; n = n + i } while i < 4\nn", 8},
        // A for without its three parts, left by break.
        {"var i = 0\nfor (;;) { i = i + 1; if i == 5 { break } }\ni", 5},
        // The default written first; fallthrough from it runs the next clause.
        {"var x = 1\nvar s = 0\nswitch x { default: s = s + 10; fallthrough; case 1: s = s + 1 }\ns", 1},
        {"var x = 2\nvar s = 0\nswitch x { default: s = s + 10; fallthrough; case 1: s = s + 1 }\ns", 11},
        // A clause listing 1 and 2.
        {"var x = 2\nvar s = 0\nswitch x { case 1, 2: s = 5; default: s = 7 }\ns", 5},
        {"var x = 3\nvar s = 0\nswitch x { case 1, 2: s = 5; default: s = 7 }\ns", 7},
        {"var x = 1\nvar s = 0\nswitch x { case 1: s = 1; case 2: s = 2 }\ns", 1},
        // for-each over a closed range and over an empty array.
        {"var s = 0\nfor var k in 0...3 { s = s * 10 + k + 1 }\ns", 1234},
        {"var n = 0\nArray<Int> a = []\nfor var k in a { n = n + 1 }\nn", 0},
        // Loops with break and continue.
        {"var i = 0\nvar n = 0\nwhile i < 10 { i = i + 1; if i % 3 == 0 { continue }; if i > 7 { break }; n = n + i "
         "}\nn",
            19},
        {"var n = 0\nfor var i = 0; i < 4; i = i + 1 { n = n + i }\nn", 6},
        // The loop variable of the other form is an existing variable.
        {"var k = 0\nvar n = 0\nfor k in 1...4 { n = n + k }\nn * 10 + k", 104},
        // if / else-if ladders and the value of a body.
        {"var x = 3\nif x == 1 { 10 } else if x == 2 { 20 } else if x == 3 { 30 } else { 40 }", 30},
        {"var x = 1\nif x == 1 { var y = 1 } else { var y = 2 }\nx", 1},
        // Functions: recursion and a closure over a variable of its owner.
        // A function refers to itself through a variable it captures.
        {"var fib = function(Int n) -> Int { return n }\nfib = function(Int n) -> Int { if n < 2 { return n }; "
         "return fib(n - 1) + fib(n - 2) }\nfib(20)",
            6765},
        {"var base = 5\nvar add = function(Int v) -> Int { return v + base }\nadd(2)", 7},
        {"var base = 5\nvar bump = function() { base = base + 1 }\nbump()\nbump()\nbase", 7},
    };
    for (const Row& row : rows)
        EXPECT_EQ(runInt(row.source), row.expected) << row.source;
}

// For-each over an array the caller passes: each element once, in order.
TEST(CodegenRun, ForEachOverAnArrayArgument)
{
    std::vector<int32_t> items = {4, 5, 6};
    Ruda::VM::ArrayVoid array = Ruda::VM::ArrayVoid::adopt(new Ruda::VM::ArrayInterfaceT<int32_t>(std::move(items)));
    Options options;
    MemoryPool typePool;
    static const KString name = KString::fromLiteral("a");
    options.formals.push_back({Typed::array(&typePool, Typed::value(Ruda::ValueType::Int)), KStringRef(name), nullptr});
    Session s("var n = 0\nfor var k in a { n = n * 10 + k }\nn", options);
    ASSERT_TRUE(s.compiled()) << s.errorText();
    ASSERT_EQ(s.load(), "");
    EXPECT_EQ(s.runInt({reinterpret_cast<uintptr_t>(&array)}), 456);
}

// Labelled statements are not written in source text; the lowering serves
// the trees that carry them. A labelled outer loop: continue of the label
// from the inner loop goes to the outer test, break of it leaves both.
TEST(CodegenRun, LabelledBreakAndContinueOfAnOuterLoop)
{
    struct Row {
        const char* source;
        int32_t expected;
    } rows[] = {
        {"var i = 0\nvar n = 0\nwhile i < 3 { i = i + 1; var j = 0; while j < 3 { j = j + 1; if j == 2 { continue "
         "outer }; "
         "n = n + 1 } }\nn",
            3},
        {"var i = 0\nvar n = 0\nwhile i < 3 { i = i + 1; var j = 0; while j < 3 { j = j + 1; if i == 2 { break outer "
         "}; "
         "n = n + 1 } }\nn",
            3},
    };
    for (const Row& row : rows) {
        Session probe(row.source);
        ASSERT_FALSE(probe.compiled()); // no loop is labelled yet: "invalid loop label"
        EXPECT_NE(probe.errorText().find("invalid loop label"), std::string::npos) << probe.errorText();
    }
    // The same loops under a label: the outer while is the third statement.
    for (const Row& row : rows) {
        MemoryPool pool;
        Silver::ParseContext parse(&pool);
        const KString code = KString::fromUtf8(std::string(row.source));
        auto* program = static_cast<Silver::AST::Program*>(parseBody(parse, code, false, nullptr, nullptr));
        ASSERT_TRUE(program && program->statements);
        Silver::AST::StatementList* third = program->statements->next->next;
        auto* label = pool.make<Silver::AST::LabelledStatement>();
        label->label = parse.newStringRef(KString::fromLiteral("outer"));
        label->statement = third->statement;
        label->identifierLocation = third->statement->firstLocation();
        third->statement = label;
        Session s(program);
        ASSERT_TRUE(s.compiled()) << s.errorText();
        ASSERT_EQ(s.load(), "");
        EXPECT_EQ(s.runInt(), row.expected) << row.source;
    }
}

struct MessageRow {
    const char* source;
    const char* expected; // "line:column: message", the only error
    FunctionKind kind = FunctionKind::TypedValue;
    int severity = 0; // checked when not 0
};

TEST(CodegenRun, StatementAndFunctionMessages)
{
    const MessageRow rows[] = {
        {"var f = function() -> Int { return }\n0", "1:29: A return value of type 'Int' must be provided.\n"},
        {"var x = 1\nif x == 1 { 1 }", "1:1: Not all expression paths assign a value\n"},
        {"var f = function(Int a) -> Int { if a > 0 { return 1 } }\n0",
            "1:56: Control reaches end of non-void function\n"},
        {"var x = 1\nwhile x < 3 { switch x { case 1: continue } }\n0",
            "2:34: 'continue' statement not in loop statement\n"},
        {"var x = 1\nwhile x < 3 { break nowhere }\n0", "2:15: invalid loop label\n"},
        {"var x = 1\nwhile x < 3 { continue nowhere }\n0", "2:15: invalid loop label\n"},
        {"break\n0", "1:1: 'break' statement not in loop or switch statement\n"},
        {"var x = 1\nwhile x < 3 { fallthrough }\n0", "2:15: 'fallthrough' is only allowed inside a switch\n"},
        {"var x = 1\nswitch x { case 1: fallthrough }\n0",
            "2:20: 'fallthrough' without a following 'case' or 'default' block\n"},
        {"var x = 1\nswitch x { case \"a\": x = 2 }\n0", "2:17: Invalid case clause type 'String' (expected 'Int')\n"},
        {"for var k in 5 { }\n0", "1:14: Iterable type expected\n"},
        {"var x = 1\nwhile x < 3;\n0", "2:1: Missing code block\n"},
        {"var f = function() -> Int { return \"a\" }\n0",
            "1:29: Cannot return type 'String' from a function expecting 'Int'\n"},
        {"\"a\"", "1:1: Cannot assign to 'Int' from incompatible type 'String'\n"},
        {"var f = function(Int x) -> Int { var x = 2; return x }\n0", "1:38: Redefinition of 'x'\n"},
        {"[1]", "1:1: Value of type 'Array<Int>' is not convertible to 'Bool'\n", FunctionKind::Condition},
        // A var repeating one of an enclosing block; two sibling blocks may
        // each declare one (see the run table).
        {"var x = 1\nif x == 1 { var x = 2 }\nx", "2:17: Redefinition of 'x'\n"},
        // One message for the declaration, none for the later use.
        {"var x\nx + 1", "1:5: 'var' declaration requires an initializer\n"},
        {"var f = function() { }\nf\n0", "2:1: Dangling function reference; did you mean to call it?\n"},
        // Placeholders (unfinished text) are warnings; nothing is compiled.
        {"var x = 1\n\u00abvalue\u00bb", "2:1: Expression required\n", FunctionKind::TypedValue, 1},
        {"\u00abstep\u00bb\n1", "1:1: Statement required\n", FunctionKind::TypedValue, 1},
    };
    for (const MessageRow& row : rows) {
        SCOPED_TRACE(row.source);
        Options options;
        options.kind = row.kind;
        if (row.kind == FunctionKind::Condition)
            options.expected = Typed();
        Session s(row.source, options);
        EXPECT_FALSE(s.compiled()) << row.source;
        EXPECT_EQ(s.errorText(), row.expected) << row.source;
        if (row.severity != 0 && !s.errors().empty()) {
            EXPECT_EQ(s.errors()[0].severity(), row.severity);
        }
    }
}

// Code after a jump in the same block produces nothing; a function whose
// every branch returns needs no trailing return.
TEST(CodegenRun, ReturnsOnEveryPath)
{
    EXPECT_EQ(runInt("var f = function(Int a) -> Int { if a > 0 { return 1 } else { return 2 } }\nf(0)"), 2);
    EXPECT_EQ(runInt("var f = function(Int a) -> Int { var b = a; return b; b = b + 1 }\nf(4)"), 4);
    EXPECT_EQ(runInt("var n = 0\nwhile n < 5 { n = n + 1; break; n = 100 }\nn"), 1);
}

// A long else-if ladder compiles without a call per arm, also on a thread
// with the stack of a compile thread. The parser limits nesting, so the
// ladder is linked from separately parsed if statements.
TEST(CodegenRun, TenThousandElseIfArms)
{
    constexpr int Arms = 10000;
    std::string source = "var x = 9999\nvar r = 0\n";
    for (int i = 0; i < Arms; ++i)
        source += "if x == " + std::to_string(i) + " { r = " + std::to_string(i) + " }\n";
    source += "r";
    MemoryPool pool;
    Silver::ParseContext parse(&pool);
    const KString code = KString::fromUtf8(source);
    auto* program = static_cast<Silver::AST::Program*>(parseBody(parse, code, false, nullptr, nullptr));
    ASSERT_TRUE(program && program->statements);
    Silver::AST::StatementList* first = program->statements->next->next;
    Silver::AST::StatementList* link = first;
    for (int i = 1; i < Arms; ++i) {
        auto* arm = static_cast<Silver::AST::IfStatement*>(link->statement);
        auto* next = static_cast<Silver::AST::IfStatement*>(link->next->statement);
        arm->ko = next;
        arm->elseLocation = next->ifLocation;
        link = link->next;
    }
    first->next = link->next; // the ladder, then "r"

    // Compiled on a small stack, a secondary thread's default.
    std::unique_ptr<Session> session;
    KivoTest::onSmallStack([&] { session = std::make_unique<Session>(program); });
    ASSERT_TRUE(session && session->compiled()) << (session ? session->errorText() : std::string());
    ASSERT_EQ(session->load(), "");
    EXPECT_EQ(session->runInt(), 9999);
}

// --- the driver ---

TEST(CompileDriver, RefusesUnknownKindsAndMissingBodies)
{
    Helium::Compiler compiler;
    Ruda::CompileContext context(&compiler);
    Helium::ErrorList errors;
    Session probe("1");
    for (int32_t kind : {-1, 11, 1000}) {
        EXPECT_FALSE(Ruda::compileFunction(
            context, kind, 0, 0, 0, 0, {}, 0, probe.body(), Typed::value(Ruda::ValueType::Int), nullptr, {}, errors));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].message().toStdString().rfind("Internal error: ", 0), 0u);
    }
    EXPECT_FALSE(Ruda::compileFunction(
        context, 3, 0, 0, 0, 0, {}, 0, nullptr, Typed::value(Ruda::ValueType::Int), nullptr, {}, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message().toStdString().rfind("Internal error: ", 0), 0u);
}

TEST(CompileDriver, CheckOnlyCompilesNothingAndReportsNothing)
{
    Options options;
    options.compilerOptions = Helium::Compiler::SuggestionMode;
    Session s("1 + 2", options);
    EXPECT_FALSE(s.compiled());
    EXPECT_TRUE(s.errors().empty()) << s.errorText();
}

TEST(CompileDriver, MethodFillsTheCallersCell)
{
    Options options;
    options.kind = FunctionKind::Method;
    options.declaration = true;
    Session s("Item { function f() -> Int { return 41 + 1 } }", options);
    ASSERT_TRUE(s.compiled()) << s.errorText() << s.parseMessages();
    const uint64_t word = s.compiler().image().readWord(s.cell());
    EXPECT_NE(word, 0u);
    EXPECT_EQ(s.load(), "");
    EXPECT_EQ(s.runInt(), 42);
}

TEST(CompileDriver, DebugRecordsCarryTheIrTextOnlyWhenAsked)
{
    for (uint32_t options : {0u, 2u}) {
        Helium::Debug::Data debug;
        Helium::Compiler compiler;
        compiler.setOptions(options);
        compiler.setDebugData(&debug);
        compiler.image().setModuleName(KString::fromLiteral("/projects/codegen/App.kivo"));
        Ruda::CompileContext context(&compiler);
        context.sourcePath = KString::fromLiteral("/projects/codegen/App.kivo");
        context.sourceFileId = 3;
        MemoryPool pool;
        Silver::ParseContext parse(&pool);
        const KString code = KString::fromLiteral("var a = 2\na * 21");
        Silver::AST::Node* body = parseBody(parse, code, false, nullptr, nullptr);
        Helium::ErrorList errors;
        ASSERT_NE(Ruda::compileTypedValue(context, 0, 0, Typed::value(Ruda::ValueType::Int), body, errors), 0u)
            << errors;
        ASSERT_EQ(debug.functions().size(), 1u);
        const Helium::Debug::Function& record = debug.functions()[0];
        EXPECT_EQ(record.fileId, 3u);
        EXPECT_EQ(record.offset, 0u);
        EXPECT_EQ(record.length, uint32_t(code.length()));
        EXPECT_GT(record.codeSize, 0u);
        if (options == 2)
            EXPECT_NE(record.listing.toStdString().find("%entry"), std::string::npos) << record.listing.toStdString();
        else
            EXPECT_TRUE(record.listing.isEmpty());
    }
}

TEST(CompileDriver, AssemblyDumpWhenTheVariableIsSetEvenEmpty)
{
    ::setenv("KIVO_SHOW_ASM", "", 1);
    testing::internal::CaptureStderr();
    {
        Session s("\n  1 + 2");
        EXPECT_TRUE(s.compiled());
    }
    const std::string dump = testing::internal::GetCapturedStderr();
    ::unsetenv("KIVO_SHOW_ASM");
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "Assembly for /projects/codegen/App.kivo:2:3");
    EXPECT_NE(dump.find("InitFrame"), std::string::npos);
    testing::internal::CaptureStderr();
    {
        Session s("1 + 2");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The listing of a function with a nested function that captures one of its
// variables: the nested one reads it through a Loc of depth 1, its owner at
// depth 0.
TEST(CompileDriver, ShowCodeListing)
{
    ::setenv("KIVO_SHOW_CODE", "1", 1);
    std::ostringstream out;
    std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
    {
        Session s("var base = 5\nfunction add(Int v) -> Int { return v + base }\nadd(2)");
        EXPECT_TRUE(s.compiled()) << s.errorText();
    }
    std::cout.rdbuf(saved);
    ::unsetenv("KIVO_SHOW_CODE");
    const std::string path = std::string(KIVO_FIXTURES_DIR) + "/codegen/show_code_nested.txt";
    if (std::getenv("KIVO_WRITE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << out.str();
        return;
    }
    EXPECT_EQ(out.str(), readFile(path));
}

// A component class with a String property "title" and a static Int
// property "limit", for the initial values of static properties.
const MetaObject* limitsClass()
{
    static const MetaObject* meta = [] {
        Ruda::VM::Runtime::instance();
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Limits"));
        MetaObject::PropertyData limit;
        limit.offset = 16;
        limit.typeWord = Ruda::VM::Stdlib::typeWord(Ruda::VM::Stdlib::IntType);
        limit.flags = MetaObject::PropertyData::ValueProperty;
        MetaObject::PropertyData title = limit;
        title.offset = 24;
        title.typeWord = Ruda::VM::Stdlib::typeWord(Ruda::VM::Stdlib::StringType);
        m->addProperty(KString::fromLiteral("title"), title);
        m->addStaticProperty(KString::fromLiteral("limit"), limit);
        return m;
    }();
    return meta;
}

// The initial value of a static property compiles without an owner against
// the property's declared type; a property the meta-object lacks is refused.
TEST(CompileDriver, InitialiserOfAStaticProperty)
{
    const MetaObject* meta = limitsClass();
    const MetaObject::PropertyData* found = meta->findStatic(KString::fromLiteral("limit"));
    int limit = -1;
    for (int i = 0; i < meta->propertyCount(); ++i) {
        if (meta->property(i) == found)
            limit = i;
    }
    ASSERT_GE(limit, 0);
    Options options;
    options.kind = FunctionKind::PropertyInitialiser;
    options.typeScope = reinterpret_cast<uintptr_t>(meta);
    options.propertyIndex = uint32_t(limit);
    Session s("var a = 20\na * 2 + 2", options);
    ASSERT_TRUE(s.compiled()) << s.errorText();
    EXPECT_NE(s.cell(), 0u);
    ASSERT_EQ(s.load(), "");
    EXPECT_EQ(int32_t(uint32_t(s.runBinding())), 42);

    Session mismatch("\"many\"", options);
    EXPECT_FALSE(mismatch.compiled());
    EXPECT_EQ(mismatch.cell(), 0u);
    EXPECT_EQ(mismatch.errorText(), "1:1: Cannot assign to 'Int' from incompatible type 'String'\n");

    options.propertyIndex = 1000;
    Session missing("1", options);
    EXPECT_FALSE(missing.compiled());
    ASSERT_EQ(missing.errors().size(), 1u);
    EXPECT_EQ(missing.errors()[0].message().toStdString().rfind("Internal error: ", 0), 0u);
}

// An anchor function reads its record through the registered evaluation
// with the request's axis and value kind, and returns the Float it answers.
TEST(CompileDriver, AnchorFunction)
{
    const Ruda::VM::AnchorEvaluator before = Ruda::VM::anchorEvaluator();
    Ruda::VM::setAnchorEvaluator(
        [](const void* spec, Object*, uint8_t axis, uint8_t valueKind, BindingInstance*, Context*) {
            double base = 0;
            std::memcpy(&base, spec, sizeof base);
            return base + axis * 100 + valueKind * 10;
        });
    for (uint32_t axis : {0u, 1u}) {
        for (uint32_t valueKind : {0u, 1u}) {
            AnchorOptions anchor;
            const double base = 2.5;
            std::memcpy(anchor.record, &base, sizeof base);
            anchor.axis = axis;
            anchor.valueKind = valueKind;
            Session s(anchor);
            ASSERT_TRUE(s.compiled()) << s.errorText();
            ASSERT_EQ(s.load(), "");
            EXPECT_DOUBLE_EQ(std::bit_cast<double>(s.runBinding()), 2.5 + axis * 100 + valueKind * 10);
        }
    }
    Ruda::VM::setAnchorEvaluator(before);

    AnchorOptions checkOnly;
    checkOnly.compilerOptions = Helium::Compiler::SuggestionMode;
    Session s(checkOnly);
    EXPECT_FALSE(s.compiled());
    EXPECT_TRUE(s.errors().empty()) << s.errorText();

    // A record that is not in the module data is refused.
    Helium::Compiler compiler;
    Ruda::CompileContext context(&compiler);
    Ruda::AnchorRequest request;
    request.specOffset = compiler.image().size() + 64;
    Helium::ErrorList errors;
    EXPECT_EQ(Ruda::compileAnchorFunction(context, request, errors), 0u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message().toStdString().rfind("Internal error: ", 0), 0u);
}

} // namespace
