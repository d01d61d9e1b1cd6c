// Script expressions that reach into the component world: JSON object
// literals, state and device tests, element construction with `new`, and
// for-each object expressions, with the component's answers faked.

#include "compiler/codegen/codegen.h"
#include "compiler/codegen/codegen_unit.h"
#include "compiler/codegen/function_scan.h"
#include "compiler/codegen/ir.h"
#include "compiler/tests/codegen/codegen_core_fixture.h"
#include "core/device/device_info.h"
#include "support/codegen_run.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>

using namespace CodegenCoreTest;

namespace {

// The class is made once per process by the static local's lambda, after the runtime has been
// brought up. Each call returns the same pointer, so an object type built here in one test names
// the same class as one built in another.
const MetaObject* buttonClass()
{
    static const MetaObject* meta = [] {
        Ruda::VM::Runtime::instance();
        return MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("ExprButton"));
    }();
    return meta;
}

// Answers the state "pressed", the element type "Pair" and the for-each
// body's formals as a test sets them.
class FakeServices final : public Ruda::ComponentServices {
public:
    bool resolveTypeReference(const AST::UiQualifiedId*, bool, Typed&) override { return false; }
    void noteTypeUse(const AST::Node*, KStringRef) override { }
    void noteNameUse(const AST::Node*, KStringRef) override { }
    void noteDeviceStateUse(const AST::Node*) override { }
    void setObjectEnvironment(const AST::UiObjectDefinition*, Environment*) override { }
    void noteNewObject(const AST::NewObjectExpression*) override { }
    // The reservation goes into the same vector that forEachBodyFormals hands out, so what the
    // code generator reserves while compiling a loop can be read back by the test afterwards, and
    // an entry put there beforehand is seen by the code generator.
    void reserveForEachFormal(const AST::ForEachObjectExpression*, const FormalReservation& reservation) override
    {
        formals.push_back(reservation);
    }
    const MetaObject* commonBase(const MetaObject*, const MetaObject*) override { return nullptr; }

    // Ignores both parameters and never answers Found. The flag alone decides between a static
    // context and an unknown self, and the answer structure is left untouched.
    SelfAnswer resolveSelf(bool, ScriptNameAnswer&) override
    {
        return staticContext ? SelfAnswer::StaticContext : SelfAnswer::Unknown;
    }
    // Knows one name, so "@released" takes the NotFound path. The id and machine word only have to
    // be filled in; the tests look for the state's name in the IR and not for these numbers.
    int32_t resolveStateName(KStringRef name, StateAnswer& answer) override
    {
        if (!(name == "pressed"))
            return NotFound;
        answer.stateId = 3;
        answer.machine = 0x41;
        return Found;
    }
    int32_t resolveElementType(const AST::Node* type, ElementAnswer& answer) override
    {
        // The kind is tested before the cast because only an identifier expression may be read as
        // one. The short-circuit keeps any other node from reaching the name comparison.
        if (type->kind != AST::Node::Kind_IdentifierExpression ||
            !(static_cast<const AST::IdentifierExpression*>(type)->name == "Pair"))
            return NotFound;
        answer.kind = ElementAnswer::IsolatedComponent;
        answer.type = elementType;
        answer.record = 0x81;
        return Found;
    }
    void setForEachVariableType(const AST::VariableDeclaration*, const Typed& type) override { registered = type; }
    // Gives out the address of the member vector rather than a copy, so both sides work on one
    // list. The pointer is set even when the answer is NotFound; the return value is what says
    // whether a body exists.
    int32_t forEachBodyFormals(const AST::ForEachObjectExpression*, std::vector<FormalReservation>*& list) override
    {
        list = &formals;
        return bodyFound ? Found : NotFound;
    }

    // Has to be set before a Body compiles `new Pair`, because resolveElementType copies it into
    // the answer as it stands at that moment.
    Typed elementType;
    std::vector<FormalReservation> formals;
    Typed registered;
    bool bodyFound = true;
    bool staticContext = false;
};

// A body compiled into IR, with or without the component's services, for
// the enclosing object word given.
struct Body {
    // Parses, scans and compiles in one go, so whatever a test wants the services to answer has to
    // be set on them before the Body is constructed. Afterwards the results can only be read.
    Body(const std::string& text, FakeServices* services = nullptr, uintptr_t object = 0x21, int32_t kind = 0,
        const Ruda::Codegen::FormalList& formals = {}, int start = Silver::Parser::StartStatementList,
        Typed expected = Typed())
        : script(text, start), codegen(0, object, &script.unit), module(&script.pool)
    {
        Ruda::VM::Runtime::instance();
        // The services are attached before the scan and the compile, since both work from this
        // unit.
        script.unit.services = services;
        root = script.root;
        if (start == Silver::Parser::StartProgram) {
            // A for-each object expression compiles as the value of a program
            // of its own, as the component compiler hands it over.
            auto* expression =
                findNode<AST::ForEachObjectExpression>(script.root, AST::Node::Kind_ForEachObjectExpression);
            // The expression found in the tree is wrapped again as a statement, a one-entry list
            // and a program, so the `Item` definition around it in the source is not part of what
            // gets compiled. The new nodes come from the script's own pool and live as long as the
            // tree they point into.
            auto* statement = script.pool.make<AST::ExpressionStatement>(expression);
            auto* list = script.pool.make<AST::StatementList>(statement);
            root = script.pool.make<AST::Program>(list->finish());
        }
        // The scan gets the same outside names as compileBody, but without their types. A name
        // such as `make` or `button` has to be in both lists, or the two passes would disagree
        // about what is declared.
        std::vector<Ruda::ScanFunctions::OutsideFormal> outside;
        for (const Ruda::Codegen::Formal& formal : formals)
            outside.push_back({formal.name, nullptr});
        // The mode follows the services pointer, not the object word: a Body without services is
        // scanned as having no component even though its object word defaults to 0x21.
        const int32_t mode = services ? 0 : Ruda::ScanFunctions::NoComponentContext;
        Ruda::ScanFunctions::scanFunction(mode, root, outside, script.unit);
        // Without an expected type a value that has no effect is dropped.
        const Typed* result = expected.kind != TypeKind::Undefined ? &expected : nullptr;
        function = codegen.compileBody(result, formals, root, nullptr, &module, kind);
    }
    // "line:column: message" per diagnostic, one a line.
    std::string messages() const
    {
        std::string out;
        for (const Helium::Error& e : script.unit.errors)
            out +=
                std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " + e.message().toStdString() + "\n";
        for (const Helium::Error& e : codegen.diagnostics())
            out +=
                std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " + e.message().toStdString() + "\n";
        return out;
    }
    // Dumps every function of the module, not just the one compileBody returned, so a search in
    // this text may match in any of them.
    std::string ir() const
    {
        std::ostringstream out;
        for (const Function* f : module.functions)
            f->dump(out, &script.unit.irContext);
        return out.str();
    }

    // The order of these members matters. The code generator and the module are built with
    // pointers to the script's unit and pool, so the script has to be constructed first and
    // destroyed last.
    Script script;
    Ruda::Codegen codegen;
    Module module;
    AST::Node* root = nullptr;
    Function* function = nullptr;
};

// A formal from outside the body; its name lives as long as the process.
Ruda::Codegen::Formal formal(const char* name, const Typed& type)
{
    // A deque does not move its elements when it grows at the end, so references handed out by
    // earlier calls stay good. A vector could reallocate and leave them dangling. Names are never
    // removed, and a repeated name simply gets another entry.
    static std::deque<KString> names;
    names.push_back(KString::fromCString(name));
    Ruda::Codegen::Formal f;
    f.name = KStringRef(names.back());
    f.type = type;
    return f;
}

// ---- JSON object literals ----

TEST(CodegenJsonLiterals, MembersAreStoredUnderTheirNames)
{
    struct Row {
        const char* source;
        int32_t expected;
    };
    // Most rows weight one member by ten so that a swap shows: with a = 3 and b = 4 the first
    // gives 3 * 10 + 4 = 34, while exchanged members would give 43. The last adds the array's
    // third element, 3, to true converted to 1, giving 4.
    const Row rows[] = {
        {"var o = {a: 3, \"b\": 4}\nInt(o.a) * 10 + Int(o[\"b\"])", 34},
        // Number names in the 'g' form with 16 digits.
        {"var o = {1.5: 7, 1e21: 8}\nInt(o[\"1.5\"]) * 10 + Int(o[\"1e+21\"])", 78},
        // A nested literal leaves the outer one's names alone.
        {"var o = {a: {b: 2}, c: 5}\nInt(o.a.b) * 10 + Int(o.c)", 25},
        {"var o = {a: [1, 2, 3], t: true}\nInt(o.a[2]) + Int(o.t)", 4},
    };
    for (const Row& row : rows) {
        CodegenTest::Session s(row.source);
        // Each stage needs the one before it, so a failed compile or load ends the test here
        // instead of running a module that is not there.
        ASSERT_TRUE(s.compiled()) << row.source << "\n" << s.errorText() << s.parseMessages();
        ASSERT_EQ(s.load(), "") << row.source;
        EXPECT_EQ(s.runInt(), row.expected) << row.source;
    }
}

TEST(CodegenJsonLiterals, ReportsKeepTheLiteral)
{
    // An empty literal is a fresh object with nothing stored.
    Body empty("var o = {}\n0");
    EXPECT_EQ(empty.messages(), "");
    EXPECT_NE(empty.ir().find("json<object>"), std::string::npos) << empty.ir();
    // No bracket anywhere in the dump is how the test sees that no member was stored.
    EXPECT_EQ(empty.ir().find("["), std::string::npos) << empty.ir();

    // A capitalised identifier is offered in quotes, and its member is kept.
    Body capital("var o = {Name: 1, \"Other\": 2}\n0");
    EXPECT_EQ(capital.messages(), "1:10: Illegal literal identifier; did you mean \"Name\"?\n");
    ASSERT_EQ(capital.codegen.diagnostics().size(), 1u);
    const auto& corrections = capital.codegen.diagnostics()[0].corrections();
    ASSERT_EQ(corrections.size(), 1u);
    // Offsets count from zero and columns from one: `Name` starts at column 10 in the message and
    // at offset 9 in the correction. The length of 4 covers the bare identifier, which the quoted
    // text replaces.
    EXPECT_EQ(corrections[0].offset, 9u);
    EXPECT_EQ(corrections[0].length, 4u);
    EXPECT_EQ(corrections[0].replacement, KString("\"Name\""));
    EXPECT_NE(capital.ir().find("\"Name\""), std::string::npos) << capital.ir();

    // Values JSON cannot hold are skipped with a report at the value.
    const Ruda::Codegen::FormalList formals = {formal("button", Typed::object(buttonClass()))};
    Body object("var o = {a: button, b: 1}\n0", nullptr, 0, 0, formals);
    EXPECT_EQ(object.messages(), "1:13: Type 'ExprButton' cannot be a JSON member\n");
    // The name of the refused member must not reach the IR either, while the member after it is
    // still stored, so one bad value does not end the literal.
    EXPECT_EQ(object.ir().find("\"a\""), std::string::npos) << object.ir();
    EXPECT_NE(object.ir().find("\"b\""), std::string::npos) << object.ir();
}

// ---- Device and state tests ----

TEST(CodegenStateTests, DeviceMasksAreOredAndNamesChecked)
{
    const uint32_t iPad = uint32_t(DeviceInfo::deviceMask(KString("iPad")));
    const uint32_t iPod = uint32_t(DeviceInfo::deviceMask(KString("iPod")));
    // With equal masks, ORing the two would look the same as taking just one, and the first row
    // would prove nothing.
    ASSERT_NE(iPad, iPod);
    struct Row {
        std::string source;
        std::string expected; // IR text, or the messages when it starts with a digit
    };
    // The column tells which part is blamed. Column 2 is the name after the '@', used when the
    // list is missing; 9 is the first argument and 15 the second, as for `Toaster`. The ORed mask
    // is printed through int32_t, so a mask with its top bit set would be expected as a negative
    // number.
    const Row rows[] = {
        {"@device(iPad, iPod)", "device_test(" + std::to_string(int32_t(iPad | iPod)) + ")"},
        {"@device(Preview)", "device_test(268435456)"},
        {"@device", "1:2: Expected device list\n"},
        {"@device(iPad, Toaster)", "1:15: Unknown conditional\n"},
        {"@device(iPad(x))", "1:9: Unknown conditional\n"},
        {"@device(\u00abdevice\u00bb)", "1:9: Device conditional expected\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        // The Bool expectation makes the test's result a wanted value. Without it the bare
        // expression has no effect and could be dropped before the IR is searched.
        Body body(
            row.source, nullptr, 0x21, 0, {}, Silver::Parser::StartStatementList, Typed::value(Ruda::ValueType::Bool));
        if (row.expected[0] >= '0' && row.expected[0] <= '9') {
            EXPECT_EQ(body.messages(), row.expected);
            EXPECT_TRUE(body.codegen.failed());
        } else {
            EXPECT_EQ(body.messages(), "");
            EXPECT_NE(body.ir().find(row.expected), std::string::npos) << body.ir();
        }
    }
}

// A device test asks the running program's device: the preview host only
// under the preview, the current device's own class always.
TEST(CodegenStateTests, DeviceTestsRunAgainstTheCurrentDevice)
{
    KString own;
    // Takes the first name that is not null, since the list may have null entries, and ignores the
    // rest.
    for (const KString& name : DeviceInfo::current().names) {
        if (!name.isNull() && own.isNull())
            own = name;
    }
    ASSERT_FALSE(own.isNull());
    // Preview alone does not match here and gives 2. Adding the device's own name to the same list
    // gives 1, so one matching entry is enough.
    const std::string rows[][2] = {
        {"@device(Preview) ? 1 : 2", "2"},
        {"@device(Preview, " + own.toStdString() + ") ? 1 : 2", "1"},
    };
    for (const auto& row : rows) {
        CodegenTest::Session s(row[0]);
        ASSERT_TRUE(s.compiled()) << row[0] << "\n" << s.errorText();
        ASSERT_EQ(s.load(), "") << row[0];
        EXPECT_EQ(std::to_string(s.runInt()), row[1]) << row[0];
    }
}

TEST(CodegenStateTests, StatesResolveThroughTheComponent)
{
    FakeServices services;
    Body pressed(
        "@pressed", &services, 0x21, 0, {}, Silver::Parser::StartStatementList, Typed::value(Ruda::ValueType::Bool));
    EXPECT_EQ(pressed.messages(), "");
    EXPECT_NE(pressed.ir().find("state(pressed)"), std::string::npos) << pressed.ir();

    struct Row {
        const char* source;
        bool staticContext;
        const char* message;
    };
    // The third row fixes the order of the checks: `@released` is unknown as well, yet in a static
    // context the context is reported and not the name.
    const Row rows[] = {
        {"@released", false, "1:2: Unknown state name\n"},
        // A static function has no machine to ask.
        {"@pressed", true, "1:2: Invalid state name in static context\n"},
        {"@released", true, "1:2: Invalid state name in static context\n"},
        {"@pressed(x)", false, "1:2: Unknown conditional\n"},
        // Device tests need no object.
        {"@device(Preview)", true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        // A fresh fake for each row keeps one row's static flag from reaching the next.
        FakeServices context;
        context.staticContext = row.staticContext;
        Body body(row.source, &context);
        EXPECT_EQ(body.messages(), row.message);
    }

    // Without a component there are no machines.
    Body alone("@pressed");
    EXPECT_EQ(alone.messages(), "1:2: Unknown state name\n");
}

// ---- Element construction ----

TEST(CodegenNewExpressions, ArgumentsAreCheckedAgainstTheElement)
{
    Ruda::VM::Runtime::instance();
    MemoryPool pool;
    FunctionSignature* signature = pool.make<FunctionSignature>();
    signature->result = Typed::object(buttonClass());
    signature->formals = {Typed::value(Ruda::ValueType::Int), Typed::value(Ruda::ValueType::String)};
    // Equal to the number of formals, so neither argument is optional and both 1 and 3 arguments
    // are refused with a plain "Expected 2".
    signature->requiredCount = 2;
    const Ruda::Codegen::FormalList formals = {formal("make", Typed::element(signature))};

    const Typed button = Typed::object(buttonClass());
    Body good("new make(1, \"a\")", nullptr, 0, 0, formals, Silver::Parser::StartStatementList, button);
    EXPECT_EQ(good.messages(), "");
    EXPECT_NE(good.ir().find("new "), std::string::npos) << good.ir();

    struct Row {
        const char* source;
        int32_t kind;
        const char* message;
    };
    // Wrong counts and a forbidden context are reported at the `new`, column 1, and a bad argument
    // at its own start, column 10. `new make` without parentheses counts as 0 arguments. The last
    // row's arguments are right, so only the kind of body can refuse it.
    const Row rows[] = {
        {"new make(1)", 0, "1:1: Expected 2 arguments, but 1 was provided\n"},
        {"new make(1, \"a\", 3)", 0, "1:1: Expected 2 arguments, but 3 were provided\n"},
        {"new make", 0, "1:1: Expected 2 arguments, but 0 were provided\n"},
        {"new make(\"a\", \"b\")", 0, "1:10: Expression has incompatible type 'String'; expected 'Int'\n"},
        {"new make(n: 1, \"b\")", 0, "1:10: Unknown parameter name\n"},
        {"new make(Math, \"b\")", 0, "1:10: Expression has incomplete type 'namespace'\n"},
        {"new 5(1)", 0, "1:5: Expected an element\n"},
        {"new make(1, \"a\")", 1, "1:1: new not permitted in transition condition\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        Body body(row.source, nullptr, 0, row.kind, formals);
        EXPECT_EQ(body.messages(), row.message);
        EXPECT_TRUE(body.codegen.failed());
    }

    // A component type the component names builds from its record.
    FakeServices services;
    // Same signature as `make`, so the arguments pass the same checks. No formals are handed in
    // here, which leaves the services as the only source for `Pair`.
    services.elementType = Typed::element(signature);
    Body named("new Pair(1, \"a\")", &services, 0x21, 0, {}, Silver::Parser::StartStatementList, button);
    EXPECT_EQ(named.messages(), "");
    EXPECT_NE(named.ir().find("component()"), std::string::npos) << named.ir();
}

TEST(CodegenNewExpressions, ArgumentCountMessages)
{
    using C = Ruda::Codegen;
    // The first parameter is the count given, and it picks "was" or "were"; the noun follows the
    // expected count instead. So 1 given of 2 reads "2 arguments, but 1 was", and 2 given of 1
    // reads "1 argument, but 2 were".
    EXPECT_EQ(C::argumentCountMessage(1, 2, 2, false).toStdString(), "Expected 2 arguments, but 1 was provided");
    EXPECT_EQ(C::argumentCountMessage(3, 2, 2, false).toStdString(), "Expected 2 arguments, but 3 were provided");
    // One optional argument, given two.
    EXPECT_EQ(C::argumentCountMessage(2, 0, 1, false).toStdString(), "Expected 1 argument, but 2 were provided");
    // Here the required count, 1, is the number named, not the 3 that follows it.
    EXPECT_EQ(
        C::argumentCountMessage(0, 1, 3, true).toStdString(), "Expected at least 1 argument, but 0 were provided");
}

// ---- For-each object expressions ----

TEST(CodegenForEachObjects, LoopVariableTypes)
{
    struct Row {
        const char* loop;
        Typed type; // the loop variable's type when accepted
        const char* message;
    };
    const Row rows[] = {
        {"for (var i in 0...3) { Item { } }", Typed::value(Ruda::ValueType::Int), ""},
        {"for (var i in [\"a\", \"b\"]) { Item { } }", Typed::value(Ruda::ValueType::String), ""},
        {"for (Int i in 0...3) { Item { } }", Typed(TypeKind::Error), "2:6: var expected\n"},
        {"for (var i in 5) { Item { } }", Typed(TypeKind::Error), "2:15: Iterable type expected\n"},
        // A missing name is reported and the loop still typed.
        {"for (var \u00abname\u00bb in 0...3) { Item { } }", Typed::value(Ruda::ValueType::Int),
            "2:10: Variable name required\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loop);
        FakeServices services;
        Body body(std::string("Item {\n") + row.loop + "\n}", &services, 0x21, 0, {}, Silver::Parser::StartProgram,
            Typed::value(Ruda::ValueType::ForEachExpression));
        EXPECT_EQ(body.messages(), row.message);
        // Refused loops must reserve their formal too, exactly once, with the Error type. The
        // check stops the test on a mismatch because the next line indexes the list.
        ASSERT_EQ(services.formals.size(), 1u);
        EXPECT_EQ(services.formals[0].type, row.type);
        // The type reaches the services by two calls, the reservation and the variable's
        // registration, and both have to agree.
        EXPECT_EQ(services.registered, row.type);
        if (!body.codegen.failed()) {
            EXPECT_NE(body.ir().find("System.ForEach.Expression("), std::string::npos) << body.ir();
        }
    }

    FakeServices missing;
    missing.bodyFound = false;
    Body noBody("Item {\nfor (var i in 0...3) { Item { } }\n}", &missing, 0x21, 0, {}, Silver::Parser::StartProgram);
    EXPECT_EQ(noBody.messages(), "2:1: Missing for body\n");

    // The body's one formal must still be open.
    FakeServices twice;
    // An empty reservation already in the list stands for a body whose formal has been taken,
    // which is reported at the `for` itself.
    twice.formals.push_back({});
    Body reserved("Item {\nfor (var i in 0...3) { Item { } }\n}", &twice, 0x21, 0, {}, Silver::Parser::StartProgram);
    EXPECT_EQ(reserved.messages(), "2:1: Internal error: Compound missing formal reservation\n");
}

} // namespace
