// Names in compiled bindings, run on the VM: this, parent, object ids of the
// compound and of the compounds around it, and type names: enumerations and
// their values, static members of compiled classes through the class name,
// dotted type paths.

#include "compiler/components/compiler.h"
#include "compiler/tests/support/project_compile.h"
#include "compiler/tests/support/running_module.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using Helium::Compiler;

namespace {

// Int members and object members of the objects of a running module.
class Running : public RunningModule {
public:
    using RunningModule::RunningModule;

    // Checks that the property exists before the base class looks it up, so a misspelt name is
    // reported by name. EXPECT_NE only records the failure: the base lookup below still runs.
    static MemberReference member(Object* object, const char* name)
    {
        EXPECT_NE(property(object, name), nullptr) << name;
        return RunningModule::member(object, name);
    }
    // Hides the base class's read and takes the object explicitly, so nested objects can be read
    // as well as the root. The result of member() is dropped because the call is there for its
    // name check.
    static int32_t read(Object* object, const char* name)
    {
        member(object, name);
        return RunningModule::read<int32_t>(object, name);
    }
    // Gives the object held by a property of owner, for stepping from the root into a nested
    // object. The result can be null, so callers check it before reading through it.
    static Object* object(Object* owner, const char* name)
    {
        member(owner, name);
        return RunningModule::read<Object*>(owner, name);
    }
    // Stores from native code, as opposed to a script assignment. Bindings that read the property
    // are expected to have followed by the next read.
    static void write(Object* object, const char* name, int32_t value)
    {
        member(object, name);
        RunningModule::write<int32_t>(object, name, value);
    }
};

// One project and what its root must read: files maps a path to its source, expected maps an Int
// property of the root to its value. The text in what labels failures of the case.
struct TypeNameCase {
    const char* what;
    std::map<std::string, std::string> files;
    std::map<std::string, int32_t> expected;
};

} // namespace

// Reads the same property once through this and once through the object's own id. With a at 2, b
// is 2 * 3 = 6 and c is 2 + 1 = 3.
TEST(CompileNames, ThisAndOwnIdsReadTheRootObject)
{
    auto project = compileProject({{"p/Main.kivo",
                                      "Object as app {\n"
                                      "    property Int a: 2\n"
                                      "    property Int b: this.a * 3\n"
                                      "    property Int c: app.a + 1\n"
                                      "}\n"}},
        "p/Main.kivo", 0);
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    Running run(project->module);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(Running::read(run.root(), "b"), 6);
    EXPECT_EQ(Running::read(run.root(), "c"), 3);
    // Both bindings must have recorded a as a dependency, whichever name they reached it by: 5 * 3
    // = 15 and 5 + 1 = 6.
    Running::write(run.root(), "a", 5);
    EXPECT_EQ(Running::read(run.root(), "b"), 15);
    EXPECT_EQ(Running::read(run.root(), "c"), 6);
}

TEST(CompileNames, ParentOfTheRootIsRefused)
{
    auto project = compileProject({{"p/Main.kivo",
                                      "Object {\n"
                                      "    property Int a: parent.a\n"
                                      "}\n"}},
        "p/Main.kivo", 0);
    const std::string errors = errorText(*project->compiler);
    // Column 21 is where the word parent starts, not the member after it. Searching for the text
    // instead of comparing the whole string lets further errors follow without failing the test.
    EXPECT_NE(errors.find("p/Main.kivo:2:21:Invalid use of 'parent' in a root element context"), std::string::npos)
        << errors;
}

// The inner object is the value of the property near, and its parent is the object owning that
// property. So c reads app's a: 4 + 1 = 5.
TEST(CompileNames, ParentIsTheObjectThatHoldsTheValue)
{
    auto project = compileProject({{"p/Main.kivo",
                                      "Object as app {\n"
                                      "    property Int a: 4\n"
                                      "    property Object near: Object { property Int c: parent.a + 1 }\n"
                                      "}\n"}},
        "p/Main.kivo", 0);
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    Running run(project->module);
    Object* app = run.root();
    ASSERT_NE(app, nullptr);
    Object* near = Running::object(app, "near");
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(Running::read(near, "c"), 5);
    // The write is on the outer object and the binding on the inner one, so this covers a
    // dependency that crosses objects: 7 + 1 = 8.
    Running::write(app, "a", 7);
    EXPECT_EQ(Running::read(near, "c"), 8);
}

// Each project compiles without errors and its root's Int properties read
// the values the script computes from the type names.
TEST(CompileNames, EnumerationsStaticsAndTypePathsReadTheirValues)
{
    // In the first case m is Auto, so v fails the On test and takes 11 from the inner choice.
    // There p is pick(Off) * 10 + pick(Auto) = 3 * 10 + 4 = 34, so each call shows in its own
    // digit. In the static case s is 5, giving 5 + 1 = 6 and twice(5) = 10.
    const TypeNameCase cases[] = {
        {"an enumeration of the file: values, equality and a typed parameter",
            {{"p/Main.kivo",
                "Object {\n"
                "    enum Mode { case Off; case On; case Auto }\n"
                "    property Mode m: Mode.Auto\n"
                "    property Int k: m == Mode.Auto ? 7 : 1\n"
                "    property Int v: m == Mode.On ? 1 : (m == Mode.Auto ? 11 : 2)\n"
                "    function pick(Mode x) -> Int { return x == Mode.Off ? 3 : 4 }\n"
                "    property Int p: pick(Mode.Off) * 10 + pick(m)\n"
                "}\n"}},
            {{"k", 7}, {"v", 11}, {"p", 34}}},
        {"an enumeration of another component through a dotted path",
            {{"p/Main.kivo",
                 "Object {\n"
                 "    property Card.Size s: Card.Size.Large\n"
                 "    property Int a: s == Card.Size.Medium ? 1 : 2\n"
                 "    property Int b: Card.Size.Small == Card.Size.Small ? 5 : 6\n"
                 "}\n"},
                {"p/Card.kivo", "Object {\n    enum Size { case Small; case Medium; case Large }\n}\n"}},
            {{"a", 2}, {"b", 5}}},
        {"static members of a compiled class through the class name",
            {{"p/Main.kivo", "Object {\n    property Int v: Card.s + 1\n    property Int w: Card.twice(Card.s)\n}\n"},
                {"p/Card.kivo",
                    "Object {\n    static property Int s: 5\n"
                    "    static function twice(Int n) -> Int { return n * 2 }\n}\n"}},
            {{"v", 6}, {"w", 10}}},
    };
    // The checks in this loop are EXPECT, not ASSERT, because an ASSERT would return from the test
    // and leave the later cases unrun.
    for (const TypeNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto project = compileProject(c.files, "p/Main.kivo", 0);
        EXPECT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
        Running run(project->module);
        EXPECT_NE(run.root(), nullptr);
        // The failure is already recorded above; skipping here keeps the reads below from going
        // through a null root.
        if (!run.root())
            continue;
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(Running::read(run.root(), name.c_str()), value) << name;
    }
}

// Names that are no member of the type they follow are refused with the
// type's name, not as unsupported.
TEST(CompileNames, UnknownMembersOfTypeNamesAreRefused)
{
    // Both messages point at column 26, the member name after the dot, while the type name starts
    // at column 21. The second text stops before the namespace's name, so that part is not
    // checked.
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"Object {\n    enum Mode { case Off }\n    property Int a: Mode.Never\n}\n",
            "p/Main.kivo:3:26:'Never' is not a member of namespace 'Main.Mode'"},
        {"Object {\n    property Int a: Card.t\n}\n", "p/Main.kivo:2:26:'t' is not a member of namespace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Card.kivo is part of both projects though only the second source names it. It declares s
        // but not t, so the type resolves and the member alone is unknown.
        auto project =
            compileProject({{"p/Main.kivo", c.source}, {"p/Card.kivo", "Object {\n    static property Int s: 5\n}\n"}},
                "p/Main.kivo", 0);
        const std::string errors = errorText(*project->compiler);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        // A separate check, since the expected message could be present with an
        // unsupported-feature error beside it.
        EXPECT_EQ(errors.find("not supported yet"), std::string::npos) << errors;
    }
}
