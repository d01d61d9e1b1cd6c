/*
 * Checks how script names that belong to a component are compiled, with a fake standing in for the
 * component's answers. A test sets the fake's public fields first and then constructs a
 * ComponentBody, which parses, scans and compiles at once and asks the fake along the way. What
 * comes out is read in three ways: the fake's log of questions, the diagnostics as text, and the
 * dumped IR. Refusals are compared as whole messages, accepted code by fragments of IR.
 */
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/codegen_unit.h"
#include "compiler/codegen/function_scan.h"
#include "compiler/codegen/ir.h"
#include "compiler/tests/codegen/codegen_core_fixture.h"
#include "compiler/tests/support/codegen_run.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace CodegenCoreTest;

namespace {

const MetaObject* panelClass()
{
    static const MetaObject* meta = [] {
        Ruda::VM::Runtime::instance();
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("NamesPanel"));
        // The property's fields are filled in before addProperty takes them. The lambda runs once,
        // so `size` is added a single time although the fake calls panelClass() for each answer.
        MetaObject::PropertyData size;
        size.offset = 16;
        size.typeWord = Ruda::VM::Stdlib::typeWord(Ruda::VM::Stdlib::FloatType);
        size.flags = MetaObject::PropertyData::ValueProperty;
        m->addProperty(KString::fromLiteral("size"), size);
        return m;
    }();
    return meta;
}

// Answers "panel" as an object id and "size" as a property of the body's
// object; records what it was asked.
class FakeServices final : public Ruda::ComponentServices {
public:
    // Logs the question before answering it, so refused names show up in the log as well. The
    // class is also set before the name is looked at; only the return value tells whether the rest
    // of the answer counts.
    bool resolveScriptName(const AST::IdentifierExpression* name, bool withThis, ScriptNameAnswer& answer) override
    {
        const KString text = name->name.toString();
        asked += text.toStdString() + (withThis ? "+this " : " ");
        answer.metaObject = panelClass();
        if (text == KString("panel")) {
            answer.kind = ScriptNameAnswer::ObjectId;
            answer.object = objectWord;
            return true;
        }
        // Given only when the question is asked with an object. Asked without one, `size` falls
        // through to the final false, which is what the condition test relies on.
        if (text == KString("size") && withThis) {
            answer.kind = ScriptNameAnswer::BaseProperty;
            answer.object = 1;
            answer.property = panelClass()->findProperty(text);
            return true;
        }
        // Both names share one object, slot, type and variable and differ only in kind, so any
        // difference in how they compile comes from Member against Declaration.
        if (text == KString("formal") || text == KString("captured")) {
            answer.kind = text == KString("formal") ? ScriptNameAnswer::Member : ScriptNameAnswer::Declaration;
            answer.object = cellObject;
            answer.type = Typed::value(Ruda::VM::Stdlib::IntType);
            answer.slot = cellSlot;
            answer.dispatcher = 77;
            answer.variable = variable;
            return true;
        }
        return false;
    }
    // Does not look at the node: the flag alone decides, and any type name asked for is answered
    // with the panel class.
    bool resolveTypeName(const AST::Node*, Typed& type) override
    {
        if (!namesPanel)
            return false;
        type = Typed::object(panelClass());
        return true;
    }
    // The object and class are filled in whatever the verdict, so a refusal in the tests comes
    // from the returned answer and not from a missing object. Found together with a parentWord of
    // 0 is the one mixed case.
    SelfAnswer resolveSelf(bool parent, ScriptNameAnswer& answer) override
    {
        asked += parent ? "parent " : "this ";
        answer.metaObject = panelClass();
        answer.object = parent ? parentWord : 1;
        return parent ? parentAnswer : thisAnswer;
    }
    bool resolveTypeReference(const AST::UiQualifiedId*, bool, Typed&) override { return false; }
    void noteTypeUse(const AST::Node*, KStringRef) override { }
    void noteNameUse(const AST::Node*, KStringRef) override { }
    void noteDeviceStateUse(const AST::Node*) override { }
    void setObjectEnvironment(const AST::UiObjectDefinition*, Environment*) override { }
    void noteNewObject(const AST::NewObjectExpression*) override { }
    void reserveForEachFormal(const AST::ForEachObjectExpression*, const FormalReservation&) override { }
    const MetaObject* commonBase(const MetaObject*, const MetaObject*) override { return nullptr; }

    // Questions in the order they came, each ended by a space and marked "+this" when asked with
    // an object. It only grows, so a test that compares it needs a fake of its own.
    std::string asked;
    uint64_t objectWord = 0x21;
    uint64_t parentWord = 0x41;
    SelfAnswer thisAnswer = SelfAnswer::Found;
    SelfAnswer parentAnswer = SelfAnswer::Found;
    uint64_t cellObject = 1;
    uint64_t cellSlot = 24;
    const Variable* variable = nullptr;
    bool namesPanel = true;
};

// A value body compiled with the services as its component context.
struct ComponentBody {
    // The object word handed to the code generator is 0, which leaves the services to supply the
    // objects that names refer to. The fake is kept by pointer and must outlive the body.
    ComponentBody(const std::string& text, FakeServices& services, int32_t kind = 0)
        : script(text), codegen(0, 0, &script.unit), module(&script.pool)
    {
        script.unit.services = &services;
        Ruda::ScanFunctions::scanFunction(0, script.root, {}, script.unit);
        function = codegen.compileBody(nullptr, {}, script.root, nullptr, &module, kind);
    }
    // Positions are left out, so the expected texts in these tests are bare messages, one a line.
    std::string messages() const
    {
        std::string out;
        for (const Helium::Error& e : codegen.diagnostics())
            out += e.message().toStdString() + "\n";
        return out;
    }
    std::string ir() const
    {
        std::ostringstream out;
        for (const Function* f : module.functions)
            f->dump(out, &script.unit.irContext);
        return out.str();
    }

    // Declared first because the code generator and the module hold pointers into the script; it
    // has to be built before them and destroyed after them.
    Script script;
    Ruda::Codegen codegen;
    Module module;
    Function* function = nullptr;
};

TEST(CodegenComponentNames, ObjectIdsAndBasePropertiesComeFromTheServices)
{
    FakeServices services;
    ComponentBody body("panel.size + size", services);
    ASSERT_FALSE(body.codegen.failed()) << body.messages();
    EXPECT_TRUE(body.messages().empty()) << body.messages();
    // Two questions for three names: the `size` after `panel.` is looked up in the panel's class
    // and never reaches the services. Only the bare `size` does.
    EXPECT_EQ(services.asked, "panel+this size+this ");
    const std::string ir = body.ir();
    EXPECT_NE(ir.find("kivo(panel)"), std::string::npos) << ir;
    // The bare `size` is read through the body's own object, as though `this.size` had been
    // written.
    EXPECT_NE(ir.find("kivo(this)"), std::string::npos) << ir;
    EXPECT_NE(ir.find(".size"), std::string::npos) << ir;
}

TEST(CodegenComponentNames, UnansweredNamesAreRefusedLoudly)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        // Not the component's: the name is not supported yet, not undeclared.
        {"other", "Names of the enclosing component in script code is not supported yet\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FakeServices services;
        ComponentBody body(c.text, services);
        EXPECT_TRUE(body.codegen.failed());
        EXPECT_EQ(body.messages(), c.message);
    }

    // A condition has no object: the component is asked without one.
    FakeServices condition;
    // Kind 1 makes the body a condition. The same `size` that compiles in the test above is
    // refused here, because the fake answers it only when asked with an object.
    ComponentBody unanswered("size", condition, 1);
    EXPECT_EQ(condition.asked, "size ");
    EXPECT_TRUE(unanswered.codegen.failed());

    // Known to the component but not laid out: an internal error, no code.
    FakeServices services;
    services.objectWord = 0;
    ComponentBody body("panel", services);
    EXPECT_TRUE(body.codegen.failed());
    EXPECT_EQ(body.messages(), "Internal error: no object reference for 'panel'\n");
}

TEST(CodegenComponentNames, ThisAndParentAreTheServicesObjects)
{
    FakeServices services;
    ComponentBody body("this.size + parent.size", services);
    ASSERT_FALSE(body.codegen.failed()) << body.messages();
    // `this` and `parent` go through resolveSelf, so the log has no "+this" marks, and the `.size`
    // after each is not asked about.
    EXPECT_EQ(services.asked, "this parent ");
    const std::string ir = body.ir();
    EXPECT_NE(ir.find("kivo(this).size"), std::string::npos) << ir;
    EXPECT_NE(ir.find("kivo(parent).size"), std::string::npos) << ir;

    using Self = Ruda::ComponentServices::SelfAnswer;
    struct Case {
        const char* text;
        Self thisAnswer;
        Self parentAnswer;
        uint64_t parentWord;
        int32_t kind;
        const char* message;
    };
    // In the last two rows the services answer Found with a valid object, so it is the kind of
    // body that refuses: 1 for `parent`, 7 for `this`. The fourth row is also Found, but its zero
    // parent word leaves nothing to refer to.
    const Case cases[] = {
        {"this", Self::StaticContext, Self::Found, 0x41, 0, "Invalid use of 'this' in static context\n"},
        {"parent", Self::Found, Self::StaticContext, 0x41, 0, "Invalid use of 'parent' in static context\n"},
        {"parent", Self::Found, Self::NoParent, 0x41, 0, "Invalid use of 'parent' in a root element context\n"},
        {"parent", Self::Found, Self::Found, 0, 0, "Internal error: no object reference for 'parent'\n"},
        {"this", Self::Unknown, Self::Found, 0x41, 0, "'this' in script code is not supported yet\n"},
        {"parent", Self::Found, Self::Found, 0x41, 1, "Invalid use of 'parent' in condition expression\n"},
        {"this", Self::Found, Self::Found, 0x41, 7, "Invalid use of 'this' in root event handler\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FakeServices refusing;
        refusing.thisAnswer = c.thisAnswer;
        refusing.parentAnswer = c.parentAnswer;
        refusing.parentWord = c.parentWord;
        ComponentBody failing(c.text, refusing, c.kind);
        EXPECT_TRUE(failing.codegen.failed());
        EXPECT_EQ(failing.messages(), c.message);
    }
}

TEST(CodegenComponentNames, MembersAndCapturedDeclarationsReadTheirCells)
{
    MemoryPool pool;
    // declareLocal is given the address of this name, so it is static and cannot go away before
    // the variable that uses it.
    static const KString name("captured");
    Environment* environment = Environment::create(&pool, nullptr);
    Variable* variable =
        environment
            ->locals[size_t(environment->declareLocal(nullptr, &name, {}, Typed::value(Ruda::VM::Stdlib::IntType)))];
    // A window from 0 with length 1000 covers the whole of the short script, including `captured`
    // at offset 9.
    variable->scopeStart = 0;
    variable->scopeLength = 1000;

    FakeServices services;
    services.variable = variable;
    ComponentBody body("formal + captured", services);
    ASSERT_FALSE(body.codegen.failed()) << body.messages();
    const std::string ir = body.ir();
    EXPECT_NE(ir.find("kivo(formal).formal"), std::string::npos) << ir;
    EXPECT_NE(ir.find("kivo(captured).captured"), std::string::npos) << ir;

    // Both cells compile to member reads the module verifier accepts.
    CodegenTest::Options options;
    options.services = &services;
    CodegenTest::Session session("formal + captured", options);
    ASSERT_TRUE(session.compiled()) << session.errorText();
    // Loading is as far as this goes; the expression is not run, since its cells exist only in the
    // fake's answers.
    EXPECT_EQ(session.load(), "");

    struct Case {
        const char* text;
        bool withVariable;
        uint32_t windowLength;
        uint64_t slot;
        const char* message;
    };
    // Each row changes one thing from the setup accepted above, which had a variable, a length of
    // 1000 and slot 24: first the variable is null, then the window is empty, then the slot is 0.
    const Case cases[] = {
        // Found by the component, but a variable it cannot give a cell.
        {"captured", false, 1000, 24, "Variable cannot be captured\n"},
        // Used outside the variable's window.
        {"captured", true, 0, 24, "Variable is not accessible here\n"},
        // A member whose cell was not made (no layout): no code.
        {"formal", true, 1000, 0, "Internal error: no object reference for 'formal'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The rows share one Variable, so both fields are written on every pass; otherwise the
        // closed window of the second row would carry over into the third. A length of 0 also
        // moves the start to 500, well past the use at offset 0.
        variable->scopeLength = c.windowLength;
        variable->scopeStart = c.windowLength ? 0 : 500;
        FakeServices refusing;
        refusing.variable = c.withVariable ? variable : nullptr;
        refusing.cellSlot = c.slot;
        ComponentBody failing(c.text, refusing);
        EXPECT_TRUE(failing.codegen.failed());
        EXPECT_EQ(failing.messages(), c.message);
    }
}

TEST(CodegenComponentNames, TypeNamesOfTheComponentAreClassNamespaces)
{
    FakeServices services;
    ComponentBody body("NamesPanel.size + size", services);
    ASSERT_FALSE(body.codegen.failed()) << body.messages();
    // The '=' and ';' around the text make sure the read is from the class name itself and not
    // from an object in front of it.
    EXPECT_NE(body.ir().find("= NamesPanel.size;"), std::string::npos) << body.ir();

    // A name the component does not know stays refused loudly.
    FakeServices unknown;
    unknown.namesPanel = false;
    ComponentBody refused("NamesPanel.size", unknown);
    EXPECT_TRUE(refused.codegen.failed());
    // The wording differs from the refusal of `other` above, which shows that a capitalised name
    // is asked for as a type and not as a script name.
    EXPECT_EQ(refused.messages(), "Type names of the component in script code is not supported yet\n");
}

} // namespace
