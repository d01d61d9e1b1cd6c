// Type names in compiled script code, run on the VM: enumerations and their
// values, static members of compiled classes through the class's name, and
// dotted type paths.

#include "compiler/components/compiler.h"
#include "compiler/tests/support/project_compile.h"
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

// Joins every recorded error, whatever its severity, into one text with a newline after each;
// without errors it is empty. The tests print it on failure, and the second one also searches it
// for substrings.
std::string errorText(const Compiler& compiler)
{
    std::string text;
    for (const Helium::Error& error : compiler.errors())
        text += error.toString().toUtf8().toStdString() + "\n";
    return text;
}

// The root context of a compiled module, and Int reads of its root.
class Running {
public:
    // Loads in two steps. When the module cannot be created both members stay null, so root()
    // gives null and the destructor has nothing to undo.
    explicit Running(const KString& image) : m_module(KivoModule::create(image))
    {
        if (!m_module)
            return;
        const CompiledContextRecord record = m_module->rootRecord();
        m_context = Context::create(m_module, &record);
    }
    // Undoes the construction in reverse: the context was made from the module, so it goes before
    // the module's reference is given up.
    ~Running()
    {
        if (m_context)
            Context::destroyExplicitly(m_context);
        if (m_module)
            m_module->release();
    }
    // A copy would hold the same two pointers, and both destructors would then destroy the context
    // and release the module.
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    Object* root() const { return m_context ? m_context->rootObject() : nullptr; }
    // Finds the property by name in the root's meta object and dispatches a Read through its
    // handle operations into a 32-bit variable. The property must be an Int, as its type is not
    // checked here. A missing root or property records a failure before -1 is returned, so the
    // test fails even if -1 was expected.
    int32_t read(const char* name) const
    {
        Object* object = root();
        const MetaObject* meta = object ? object->metaObject() : nullptr;
        const MetaObject::PropertyData* data = meta ? meta->findProperty(KString(name)) : nullptr;
        EXPECT_NE(data, nullptr) << name;
        if (!data)
            return -1;
        const MemberReference reference{data->offset, data->handleOps, 0};
        int32_t value = 0;
        HandleOps::dispatch(HandleOps::Read, object, &reference, &value);
        return value;
    }

private:
    KivoModule* m_module = nullptr;
    Context* m_context = nullptr;
};

struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::map<std::string, int32_t> expected;
};

} // namespace

// Each project compiles without errors and its root's Int properties read
// the values the script computes from the type names.
TEST(TypeNames, EnumerationsStaticsAndTypePathsReadTheirValues)
{
    // In the first project m is Auto, so k is 7 and v passes the On branch and reaches 11. pick
    // gives 3 for Off and 4 otherwise, so p is 3 * 10 + 4 = 34. In the last project s is 5, so v
    // is 6.
    const Case cases[] = {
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
                 "    property Int a: Card.Size.Large == Card.Size.Medium ? 1 : 2\n"
                 "    property Int b: Card.Size.Small == Card.Size.Small ? 5 : 6\n"
                 "}\n"},
                {"p/Card.kivo", "Object {\n    enum Size { case Small; case Medium; case Large }\n}\n"}},
            {{"a", 2}, {"b", 5}}},
        {"a static property of a compiled class through the class name",
            {{"p/Main.kivo", "Object {\n    property Int v: Card.s + 1\n}\n"},
                {"p/Card.kivo", "Object {\n    static property Int s: 5\n}\n"}},
            {{"v", 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto project = compileProject(c.files, "p/Main.kivo", 0);
        EXPECT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
        Running run(project->module);
        EXPECT_NE(run.root(), nullptr);
        // Skips only this project, where an assertion would end the test and leave the later
        // projects unchecked.
        if (!run.root())
            continue;
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(run.read(name.c_str()), value) << name;
    }
}

// Names that are no member of the type they follow are refused with the
// type's name, not as unsupported.
TEST(TypeNames, UnknownMembersOfTypeNamesAreRefused)
{
    // Column 26 is where the member after the dot starts: 'Mode' and 'Card' both begin at column
    // 21 and the dot is at 25. The second message stops before the namespace's name, which works
    // because messages are searched for as substrings.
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
        auto project =
            compileProject({{"p/Main.kivo", c.source}, {"p/Card.kivo", "Object {\n    static property Int s: 5\n}\n"}},
                "p/Main.kivo", 0);
        const std::string errors = errorText(*project->compiler);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(errors.find("not supported yet"), std::string::npos) << errors;
    }
}
