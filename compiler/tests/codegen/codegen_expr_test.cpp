// The expression translation of the code generator: operator typing, literal
// element types, calls and their argument checks, names and members, and the
// messages each construct reports, with their positions.

#include "codegen/codegen_core_fixture.h"
#include "compiler/tests/support/small_stack.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include <pthread.h>

using namespace CodegenCoreTest;

namespace {

// A value body (statements with an implicit result) compiled into IR.
struct Body {
    // Runs the same steps for each test: parse, scan, compile. The function pointer is the
    // outcome: the tests expect null after an error and a function after success. A default
    // expected type is passed on as null, which leaves the type of the result open.
    explicit Body(const std::string& text, Typed expected = Typed(), int32_t kind = 0,
        const Ruda::Codegen::FormalList& formals = {})
        : script(text), codegen(0, 0, &script.unit), module(&script.pool)
    {
        // The scan is given the names of the formals as well, because they are declared outside
        // the text. Without them, a name such as "holder" would have no declaration the scan could
        // know of.
        std::vector<Ruda::ScanFunctions::OutsideFormal> outside;
        for (const Ruda::Codegen::Formal& formal : formals)
            outside.push_back({formal.name, nullptr});
        Ruda::ScanFunctions::scanFunction(Ruda::ScanFunctions::NoComponentContext, script.root, outside, script.unit);
        function = codegen.compileBody(
            expected.kind != TypeKind::Undefined ? &expected : nullptr, formals, script.root, nullptr, &module, kind);
    }

    // "line:column: message" per diagnostic, one a line.
    std::string messages() const
    {
        // Errors of the scan come first and those of the generator after them, so the order
        // follows the stages and not the positions in the source.
        std::string out;
        for (const Helium::Error& e : script.unit.errors)
            out +=
                std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " + e.message().toStdString() + "\n";
        for (const Helium::Error& e : codegen.diagnostics())
            out +=
                std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " + e.message().toStdString() + "\n";
        return out;
    }
    std::string ir() const
    {
        // Each function of the module is dumped, so a search in this text also covers functions
        // nested in the body.
        std::ostringstream out;
        for (const Function* f : module.functions)
            f->dump(out, &script.unit.irContext);
        return out.str();
    }

    // The order of these members matters: codegen and module are constructed from pointers into
    // script, so script has to be built first and destroyed last.
    Script script;
    Ruda::Codegen codegen;
    Module module;
    Function* function = nullptr;
};

// The static type of an expression, read back from the message of an
// assignment that no type accepts: a regular expression into it.
std::string typeOf(const std::string& prelude, const std::string& expression)
{
    // The assignment of a regular expression is meant to fail, and its message names the type of
    // r. The trailing 0 gives the body a value. The method does not work for an expression that is
    // itself a regular expression, as that assignment would be accepted.
    Body body(prelude + "\nvar r = " + expression + "; r = /x/; 0");
    const std::string text = body.messages();
    const std::string head = "Cannot assign to '";
    const size_t at = text.find(head);
    // When the expected message is missing, the text that did come back is returned, so the failed
    // comparison in the caller shows why the expression had no readable type.
    if (at == std::string::npos)
        return "no type message: " + text;
    // The name runs from the end of the head to the next quote: for "Cannot assign to 'Int' from"
    // the head is 18 characters long, and the 3 characters after it give Int.
    const size_t end = text.find('\'', at + head.size());
    return text.substr(at + head.size(), end - at - head.size());
}

TEST(CodegenExpressions, OperatorAndLiteralTypes)
{
    // One variable of each number type is declared, so that the rows can mix constants with
    // variables and show where the two are typed differently.
    const std::string u = "UInt u = 3; var i = 1; var f = 1.5;";
    struct Row {
        const char* expression;
        const char* type;
    };
    // A constant adapts to the other side, so the order of operands matters: "1 + u" is Int but "u
    // + 1" is UInt. The space in "- 2147483648" matters too: 2147483648 is one above the largest
    // Int and becomes a Float before it is negated, while the form without the space is read as
    // one Int.
    const Row rows[] = {
        {"1 + u", "Int"},
        {"u + 1", "UInt"},
        {"u * 2", "UInt"},
        {"7 / 2", "Float"},
        {"i == f", "Bool"},
        {"u < 2", "Bool"},
        {"3.0", "Float"},
        {"3", "Int"},
        {"-2147483648", "Int"},
        {"- 2147483648", "Float"},
        {"2147483648", "Float"},
        {"true ? 1 : u", "UInt"},
        {"true ? i : f", "Float"},
        {"[1, 2, u]", "Array<UInt>"},
        {"[1, 2.5]", "Array<Float>"},
        {"[\"a\": 1, \"b\": 2]", "Dictionary<String, Int>"},
        {"\"a\" + 1", "String"},
        {"0 ... 3", "System.Range"},
        {"!i", "Bool"},
        {"-f", "Float"},
        {"~u", "UInt"},
        {"i++", "Int"},
        {"Math.max(1, 2)", "Int"},
        {"Math.max(u, u)", "UInt"},
        {"Math.max(1, 2.5)", "Float"},
        {"Math.abs(2.5)", "Float"},
        {"Math.PI", "Float"},
        {"\"abc\".length", "Int"},
        {"\"abc\".indexOf(\"b\")", "Int"},
        {"[1, 2].length", "Int"},
        {"Int(\"3\" == \"3\")", "Int"},
        {"String(f)", "String"},
        {"Json(1)", "Json"},
        {"Int(Json(2))", "Int"},
        {"(i)", "Int"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(typeOf(u, row.expression), row.type) << row.expression;
}

TEST(CodegenExpressions, Messages)
{
    struct Row {
        const char* text;
        const char* message; // "line:column: text"
    };
    // The position shows which part is blamed. A binary operation is reported at its operator, so
    // "1 + true" gives column 3, while a conditional is reported at its start. A wrong argument is
    // reported at the argument: in "f(1, c: 3)" the name c is at column 6.
    const Row rows[] = {
        {"var s = \"ab\";\ns(1)", "2:1: Type 'String' is not callable; did you mean []?"},
        {"var i = 1;\ni(1)", "2:1: Type 'Int' is not callable"},
        {"Math.max()", "1:1: Expected at least 1 argument, but 0 were provided"},
        {"Math.pow(1)", "1:1: Expected 2 arguments, but 1 was provided"},
        {"function g(Int a, Int b) { return a * b }\ng(1)", "2:1: Expected 2 arguments, but 1 was provided"},
        {"function f(Int a, optional Int b = 2) { return a + b }\nf(1, c: 3)", "2:6: Unknown parameter name"},
        {"function f(Int a) { return a }\nf(\"x\")", "2:3: Expression has incompatible type 'String'; expected 'Int'"},
        {"Math.round()", "1:1: Expected 1 argument, but 0 were provided"},
        {"Math.clamp(1)", "1:1: Expected 3 arguments, but 1 was provided"},
        {"Int(\"x\")", "1:5: Cannot convert 'String' to int"},
        {"Int(1, 2)", "1:1: Expected 1 argument, but 2 were provided"},
        {"\"a\".contains(\"a\", nope: true)", "1:19: Unknown parameter name"},
        {"\"a\".contains(\"a\", caseSensitive: true, caseSensitive: false)", "1:40: Duplicate parameter name"},
        {"\"a\".contains(caseSensitive: true, \"a\")", "1:35: Positional parameter must come before named optionals"},
        {"Math.max(\"a\")", "1:10: Expression has incompatible type 'String'; expected number"},
        {"var i = 1; UInt u = 2;\nMath.max(i, u)", "2:1: Cannot infer common numeric argument type"},
        {"\"%1\".arg([1])", "1:10: Expression has incompatible type 'Array<Int>'; expected stringable"},
        {"Math.abs(\"a\")", "1:10: Expression has incompatible type 'String'; expected 'Int'"},
        {"var s = \"a\";\n++s", "2:1: Invalid argument type 'String' to prefix operation"},
        {"var s = \"a\";\ns--", "2:1: Invalid argument type 'String' to postfix operation"},
        {"3++", "1:1: Value is not assignable in postfix operation"},
        {"\"abc\".append(\"d\")", "1:1: Cannot call method on unmodifiable value"},
        {"[1, 2].append(3)", "1:1: Cannot call method on unmodifiable value"},
        {"var s = \"a\";\n-s", "2:1: Invalid argument type 'String' to unary expression"},
        {"~1.5", "1:1: Invalid argument type 'Float' to unary expression"},
        {"true ? 1 : \"a\"", "1:1: Incompatible operand types ('Int' and 'String')"},
        {"1 + true", "1:3: Invalid argument types 'Int' and 'Bool' to binary expression"},
        {"UInt u = 3;\n-1 + u", "2:4: Invalid argument types 'Int' and 'UInt' to binary expression"},
        {"var i = 1;\ni = \"a\"", "2:3: Cannot assign to 'Int' from incompatible type 'String'"},
        {"var i = 1;\ni += \"a\"", "2:3: Invalid argument types 'Int' and 'String' to binary expression"},
        {"1 = 2", "1:3: Expression is not assignable"},
        {"1 cast Math", "1:8: Expected an element type name"},
        {"/a(/", "1:1: Malformed regular expression: Missing )"},
        {"await 1", "1:1: await in non-async function"},
        {"(Math)", "1:2: Non-value type 'namespace'"},
        {"Json j = 1;\nj.Name", "2:3: Invalid JSON property literal; did you mean [\"Name\"]?"},
        {"x", "1:1: Undeclared identifier"},
        {"Nothing", "1:1: Unknown element type"},
        {"Debug", "1:1: Unknown element type"},
        {"Autotest", "1:1: Unknown element type"},
        {"System.Debug.nothing", "1:14: 'nothing' is not a member of namespace 'System.Debug'"},
        {"Math.nothing", "1:6: 'nothing' is not a member of namespace 'Math'"},
        {"\"a\".nothing", "1:5: No member named 'nothing' in 'String'"},
        {"var b = true;\nb[0]", "2:2: Type 'Bool' is not subscriptable"},
        {"var a = [1];\na[\"x\"]", "2:2: Array subscript is not an integer"},
        {"\"ab\"[true]", "1:5: String subscript is not an integer"},
        {"[1, \"a\"]", "1:1: Cannot infer common array element type"},
        {"var d = [\"a\": 1];\nd[1]", "2:2: Dictionary subscript is not a String"},
        {".red", "1:1: Member 'red' cannot be resolved without a contextual type. Use qualified name instead."},
        {"this", "1:1: 'this' in script code is not supported yet"},
        {"#nocolor", "1:1: Invalid color name"},
        {"var a = [1];\nvar t = true && a", "2:17: Value of type 'Array<Int>' is not convertible to 'Bool'"},
    };
    for (const Row& row : rows) {
        Body body(row.text);
        // The text has to parse, which shows that the message comes from a stage after the parser.
        EXPECT_TRUE(body.script.parsed) << row.text;
        // The message is searched for and not compared as a whole, so a row may also report
        // something else. The position is part of the searched text and has to match.
        EXPECT_NE(body.messages().find(row.message), std::string::npos)
            << row.text << "\nexpected: " << row.message << "\ngot:\n"
            << body.messages();
        // No function may come out of a body with an error, even where the rest of the text could
        // be compiled.
        EXPECT_FALSE(body.function) << row.text;
    }
}

// Bodies that compile without any message.
TEST(CodegenExpressions, AcceptedForms)
{
    // The rows end in values of different types, such as a Bool, a String, a Json and a colour.
    // This works because Body is given no expected type here.
    const char* const rows[] = {
        "function f(Int a, optional Int b = 2) -> Int { return a + b }\nf(1) + f(1, b: 3)",
        "function g(Int a, Int b) -> Int { return a * b }\ng(2, 3)",
        "Math.max(1, 2, 3, 4.5)",
        "var s = \"a\"; s.append(\"b\"); s.length",
        "var a = [3, 1, 2]; a.sort(); a.append(4); a.indexOf(2, fromIndex: 1)",
        "var d = [\"a\": 1]; d[\"b\"] = 2; d.contains(\"a\")",
        "Json j = 1; j.a = 2; j.b.c = 3; j[\"a\"]",
        "var x = 1; x += 2; x -= 1; x *= 3; x <<= 1; x",
        "var s = \"a\"; s += 1; s",
        "var f = 1.5; f += 1; f",
        "Float f = 1; f",
        "var i = 1; void i; i",
        "var i = 1; for (var k = 0; k < 2; k++, i++) { } i",
        "var u = UInt(3); var b = u > 1 && u < 5 || !(u == 4); b",
        "String(1) + Int(\"4\" == \"4\") + Bool(1)",
        "var r = /a+/i; 0",
        "#ff0000",
        "Math.PI * 2",
    };
    for (const char* text : rows) {
        Body body(text);
        EXPECT_TRUE(body.script.parsed) << text;
        // The whole text is compared with the empty string, so a warning would fail the row as
        // well as an error.
        EXPECT_EQ(body.messages(), "") << text;
        EXPECT_TRUE(body.function) << text;
    }
}

TEST(CodegenExpressions, UseBeforeDeclarationIsNotAccessible)
{
    // The name b is known in this scope but declared a line later, so the message differs from the
    // "Undeclared identifier" that a wholly unknown name gets. Column 9 is the use of b, not its
    // declaration.
    Body body("var a = b + 1;\nvar b = 2;\na");
    EXPECT_EQ(body.messages(), "1:9: Variable is not accessible here\n");
}

TEST(CodegenExpressions, PlaceholderIsAWarning)
{
    Body body("var a = 1; \u00abExpression\u00bb");
    bool warned = false;
    for (const Helium::Error& e : body.codegen.diagnostics()) {
        // The severity is what counts here: 1 stands for a warning, where the other messages
        // tested in this file stop the compile. Other diagnostics may be present and are ignored.
        if (e.message().toStdString() == "Expression required")
            warned = e.severity() == 1;
    }
    EXPECT_TRUE(warned) << body.messages();
}

TEST(CodegenExpressions, CorrectionsReplaceTheirRange)
{
    {
        Body body("var s = \"ab\";\ns(1)");
        ASSERT_EQ(body.codegen.diagnostics().size(), 1u);
        const auto& corrections = body.codegen.diagnostics()[0].corrections();
        ASSERT_EQ(corrections.size(), 2u);
        // "s(1)" starts at offset 14: "(" becomes "[" and ")" becomes "]".
        EXPECT_EQ(corrections[0].offset, 15u);
        // Both offsets refer to the unchanged text. The first line takes 13 characters and a line
        // break, so s is at 14, the opening bracket at 15 and the closing one at 17.
        EXPECT_EQ(corrections[0].replacement.toStdString(), "[");
        EXPECT_EQ(corrections[1].offset, 17u);
        EXPECT_EQ(corrections[1].replacement.toStdString(), "]");
    }
    {
        Body body("Json j = 1;\nj.Name");
        ASSERT_EQ(body.codegen.diagnostics().size(), 1u);
        const auto& corrections = body.codegen.diagnostics()[0].corrections();
        ASSERT_EQ(corrections.size(), 1u);
        // ".Name" (offset 13, five units) becomes the key subscript.
        EXPECT_EQ(corrections[0].offset, 13u);
        // The range includes the dot, since the subscript replaces it too: applying the correction
        // turns "j.Name" into "j[\"Name\"]".
        EXPECT_EQ(corrections[0].length, 5u);
        EXPECT_EQ(corrections[0].replacement.toStdString(), "[\"Name\"]");
    }
}

TEST(CodegenExpressions, ShortCircuitConditionsBranchWithoutABoolTemp)
{
    // The condition has two comparisons, so the right one needs a block of its own that is entered
    // when "a < 1" is false.
    Body body("var a = 1; var b = 2; if (a < 1 || b < 2) { a = 3 } a");
    ASSERT_TRUE(body.function) << body.messages();
    // The two comparisons jump straight to the blocks; no "(bool)" cast of an
    // intermediate result is made.
    EXPECT_EQ(body.ir().find("(bool)"), std::string::npos) << body.ir();
}

// Number, Bool and null literals as conditions jump to their block: no test
// is left in the code.
TEST(CodegenExpressions, LiteralConditionsJumpStraightToTheirBlock)
{
    // The list holds literals of both outcomes, including 0.0 and null, so the direct jump is
    // tested for the true block as well as for the else block.
    for (const char* condition : {"0", "null", "1", "true", "false", "0.0"}) {
        Body body(std::string("var a = 0; if (") + condition + ") { a = 1 } else { a = 2 } a");
        ASSERT_TRUE(body.function) << condition << "\n" << body.messages();
        // The search is made in the dumped IR, where a conditional jump is printed with "if (".
        // The source text has an if in each row and is not what is searched.
        EXPECT_EQ(body.ir().find("if ("), std::string::npos) << condition << "\n" << body.ir();
    }
    // This is the counter-check: a variable as condition does leave a test, even though b was just
    // set to true. It also proves that "if (" is the right text to look for in the rows above.
    Body variable("var a = 0; var b = true; if (b) { a = 1 } else { a = 2 } a");
    EXPECT_NE(variable.ir().find("if ("), std::string::npos) << variable.ir();
}

TEST(CodegenExpressions, WriteBackStoresTheInnerCopyAfterTheAssignment)
{
    // The literal is an array of arrays, so changing a[0] means working on a copy of the inner
    // array. Without the store back, the outer array would keep the old element.
    Body body("var a = [[1, 2], [3]];\na[0][1] = 5;\na[0].append(9);\na[0].length");
    ASSERT_TRUE(body.function) << body.messages();
    const std::string ir = body.ir();
    // The element a[0] is copied out into a temp, changed, and stored back in
    // the write-back block the assignment continues in; likewise around the
    // method call that changes its receiver.
    const std::regex assigned(
        R"(\t%(\d+) = %(\d+)\[%(\d+)\];\n\t%\d+ = 1;\n\t%\d+ = 5;\n\t%\1\[%\d+\] = %\d+;\n\tgoto (L\d+);\n\4:\n\t%\2\[%\3\] = %\1;)");
    // The back references tie the lines together: group 1 is the temp with the inner array, 2 the
    // outer array, 3 the index and 4 the label. Since group 3 occurs in both the read and the
    // store, the index is evaluated once and reused.
    EXPECT_TRUE(std::regex_search(ir, assigned)) << ir;
    // Here the change is made by the call itself, whose result is dropped. The argument 9 is
    // evaluated after the element was copied out, and the store still has to come after the call.
    const std::regex called(
        R"(\t%(\d+) = %(\d+)\[%(\d+)\];\n\t%\d+ = 9;\n\t\(void\) %\1\.append\(%\d+\);\n\tgoto (L\d+);\n\4:\n\t%\2\[%\3\] = %\1;)");
    EXPECT_TRUE(std::regex_search(ir, called)) << ir;
}

// A class with a Vec2 property "pos", and a field and a changing method of
// Vec2 for the test (the library has neither yet).
const MetaObject* pointHolderClass()
{
    using namespace Ruda::VM;
    // The static makes the setup run once per process, although two tests ask for the class. A
    // second run would append the same field and method to the shared library tables again.
    static const MetaObject* meta = [] {
        // The result is not used. The call stands first so that the runtime exists before the
        // class is created and the tables are extended.
        Runtime::instance();
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("PointHolder"));
        MetaObject::PropertyData pos;
        pos.offset = 16;
        pos.typeWord = Stdlib::typeWord(Stdlib::Vec2Type);
        // The flag marks pos as a value held by the property. The tests below depend on it being
        // read out into a temp, so that a change has to be stored back.
        pos.flags = MetaObject::PropertyData::ValueProperty;
        m->addProperty(KString::fromLiteral("pos"), pos);
        NativeProperty x;
        x.receiverType = Stdlib::Vec2Type;
        x.owner = StdlibOwner::TypeMembers;
        x.name = "x";
        x.typeWord = Stdlib::typeWord(Stdlib::FloatType);
        // The accessors are stubs that do no work. The tests that use this class stop at the IR
        // and never run the code, so the field just needs a getter and a setter to be present.
        x.getter = [](JSContext*, uint64_t*) -> uint64_t { return 0; };
        x.setter = [](JSContext*, uint64_t*, const uint64_t*) {};
        // The entry goes into the table shared by the whole process, so Vec2 keeps this field for
        // tests that run later, as it does the method below.
        propertyTable().append(x);
        NativeMember grow;
        grow.receiverType = Stdlib::Vec2Type;
        grow.owner = StdlibOwner::TypeMembers;
        grow.name = "growBy";
        grow.signature = Stdlib::signature({{0, 0}, {Stdlib::typeWord(Stdlib::FloatType), 0}});
        grow.implementation = [](JSContext*) {};
        nativeMemberTable().append(grow);
        return m;
    }();
    return meta;
}

TEST(CodegenExpressions, WriteBackOfAValueProperty)
{
    // The formal is given a KStringRef to this string, not the string itself, so the string has to
    // outlive the compile. Making it static ensures that.
    static const KString name = KString::fromLiteral("holder");
    Ruda::Codegen::FormalList formals{{Typed::object(pointHolderClass()), KStringRef(name), nullptr}};
    // Both forms of change are in one body, an assignment to a field and a method call, and each
    // must produce its own store into pos. The final 0 gives the body a value.
    Body body("holder.pos.x = 3;\nholder.pos.growBy(2);\n0", Typed(), 0, formals);
    ASSERT_TRUE(body.function) << body.messages();
    const std::string ir = body.ir();
    // The property is read into a temp, its field assigned, and the temp
    // stored back into the property once the assignment is done.
    const std::regex field(
        R"(\t%(\d+) = (%\d+)\.pos;\n(\t%\d+ = 3;\n)?\t%\1\.x = %\d+;\n\tgoto (L\d+);\n\4:\n\t\2\.pos = %\1;)");
    // Group 1 is the temp holding the property's value, group 2 the object and group 4 the label
    // of the write-back block. The line that loads the constant 3 is optional in the pattern, so
    // its place in the code is left open.
    EXPECT_TRUE(std::regex_search(ir, field)) << ir;
    // The same pattern with the call in place of the field assignment. The object in group 2 must
    // be the one the property was read from, so the value goes back to where it came from.
    const std::regex method(
        R"(\t%(\d+) = (%\d+)\.pos;\n(\t%\d+ = 2;\n)?\t\(void\) %\1\.growBy\(%\d+\);\n\tgoto (L\d+);\n\4:\n\t\2\.pos = %\1;)");
    EXPECT_TRUE(std::regex_search(ir, method)) << ir;
}

TEST(CodegenExpressions, MissingPropertySuggestsTheClosestName)
{
    static const KString name = KString::fromLiteral("holder");
    Ruda::Codegen::FormalList formals{{Typed::object(pointHolderClass()), KStringRef(name), nullptr}};
    Body body("holder.poss", Typed(), 0, formals);
    // Columns count from one and offsets from zero, so column 8 here and offset 7 in the
    // correction below are the same place, the first letter of "poss".
    EXPECT_EQ(body.messages(), "1:8: No member named 'poss' in 'PointHolder'; did you mean 'pos'?\n");
    ASSERT_EQ(body.codegen.diagnostics().size(), 1u);
    const auto& corrections = body.codegen.diagnostics()[0].corrections();
    ASSERT_EQ(corrections.size(), 1u);
    EXPECT_EQ(corrections[0].offset, 7u);
    // The four letters of "poss" are replaced and the dot before them is kept, unlike the Json
    // correction above, which includes the dot.
    EXPECT_EQ(corrections[0].length, 4u);
    EXPECT_EQ(corrections[0].replacement.toStdString(), "pos");
}

// Enumerators by a leading-dot name where the enum is expected, and the
// "is" tests of an enum value.
TEST(CodegenExpressions, EnumeratorsAndEnumeratorTests)
{
    // The address of this variable serves as the key of the enum, so it is static to stay valid
    // and unique for as long as the type is registered. Its value is never read here.
    static int key;
    static EnumType* shade = [] {
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("Shade"));
        e->addValue(KString::fromLiteral("Red"), 0);
        e->addValue(KString::fromLiteral("Blue"), 1);
        return e;
    }();
    static const KString name = KString::fromLiteral("e");
    Ruda::Codegen::FormalList formals{{Typed::enumeration(shade), KStringRef(name), nullptr}};
    struct Row {
        const char* text;
        const char* messages;
    };
    // The names of the tests come from the enumerators: Red and Blue give isRed and isBlue, while
    // isGreen is an unknown member. A leading-dot name takes its enum from the other side of the
    // assignment or comparison, which is why ".Blue" needs no qualifier here.
    const Row rows[] = {
        {"var f = e; f = .Blue; f.isBlue && !f.isRed", ""},
        {"e == .Red", ""},
        {"e.format(\"%1\")", ""},
        {"e.isGreen", "1:3: No member named 'isGreen' in 'Shade'\n"},
        {"e = .Green", "1:5: 'Green' is not a member of 'Shade'\n"},
    };
    for (const Row& row : rows) {
        Body body(row.text, Typed(), 0, formals);
        // The list is compared in full, so the first three rows must compile without a message and
        // the last two must report exactly one.
        EXPECT_EQ(body.messages(), row.messages) << row.text;
    }
}

// Long chains translate in loops: no stack per term or per dotted name.
TEST(CodegenExpressions, LongChainsNeedNoStackPerElement)
{
    std::string sum = "var x = 1;\nx";
    // Each round adds one more operand on the right, so the sum nests 10,000 additions deep on its
    // left side. A translation that called itself for each left operand would need a stack frame
    // for each.
    for (int i = 0; i < 10000; ++i)
        sum += " + x";
    std::string dotted = "Json j = 1;\nj";
    for (int i = 0; i < 10000; ++i)
        dotted += ".a";
    for (const std::string* text : {&sum, &dotted}) {
        std::string messages;
        bool compiled = false;
        // The body is built and destroyed inside the callback, so the parse, the scan, the compile
        // and the cleanup all have to fit on the small stack. Just the message text and the
        // outcome are handed out.
        KivoTest::onSmallStack([&] {
            Body body(*text);
            messages = body.messages();
            compiled = body.function != nullptr;
        });
        // The messages are cut to 400 characters, because a failure in a chain of 10,000 elements
        // could report a very long text.
        EXPECT_TRUE(compiled) << messages.substr(0, 400);
    }
}

} // namespace
