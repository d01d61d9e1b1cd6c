#include "compiler/codegen/codegen.h"
#include "compiler/codegen/codegen_unit.h"
#include "compiler/codegen/function_scan.h"
#include "compiler/codegen/ir.h"
#include "compiler/tests/codegen/codegen_core_fixture.h"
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
        if (text == KString("size") && withThis) {
            answer.kind = ScriptNameAnswer::BaseProperty;
            answer.object = 1;
            answer.property = panelClass()->findProperty(text);
            return true;
        }
        if (text == KString("formal")) {
            answer.kind = ScriptNameAnswer::Member;
            return true;
        }
        return false;
    }
    bool resolveTypeReference(const AST::UiQualifiedId*, bool, Typed&) override { return false; }
    void noteTypeUse(const AST::Node*, KStringRef) override { }
    void noteNameUse(const AST::Node*, KStringRef) override { }
    void noteDeviceStateUse(const AST::Node*) override { }
    void setObjectEnvironment(const AST::UiObjectDefinition*, Environment*) override { }
    void noteNewObject(const AST::NewObjectExpression*) override { }
    void reserveForEachFormal(const AST::ForEachObjectExpression*, const FormalReservation&) override { }
    const MetaObject* commonBase(const MetaObject*, const MetaObject*) override { return nullptr; }

    std::string asked;
    uint64_t objectWord = 0x21;
};

// A value body compiled with the services as its component context.
struct ComponentBody {
    ComponentBody(const std::string& text, FakeServices& services, int32_t kind = 0)
        : script(text), codegen(0, 0, &script.unit), module(&script.pool)
    {
        script.unit.services = &services;
        Ruda::ScanFunctions::scanFunction(0, script.root, {}, script.unit);
        function = codegen.compileBody(nullptr, {}, script.root, nullptr, &module, kind);
    }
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
    EXPECT_EQ(services.asked, "panel+this size+this ");
    const std::string ir = body.ir();
    EXPECT_NE(ir.find("kivo(panel)"), std::string::npos) << ir;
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
        // Members of enclosing components wait for their slot records.
        {"formal", "Names of the enclosing component in script code is not supported yet\n"},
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

} // namespace
