// Names in compiled bindings, run on the VM: this, parent, object ids of the
// compound and of the compounds around it.

#include "compiler/components/compiler.h"
#include "compiler/tests/support/project_compile.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <string>

using Helium::Compiler;

namespace {

std::string errorText(const Compiler& compiler)
{
    std::string text;
    for (const Helium::Error& error : compiler.errors())
        text += error.toString().toUtf8().toStdString() + "\n";
    return text;
}

// The root context of a compiled module and Int members of its objects.
class Running {
public:
    explicit Running(const KString& image) : m_module(KivoModule::create(image))
    {
        if (!m_module)
            return;
        const CompiledContextRecord record = m_module->rootRecord();
        m_context = Context::create(m_module, &record);
    }
    ~Running()
    {
        if (m_context)
            Context::destroyExplicitly(m_context);
        if (m_module)
            m_module->release();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    Object* root() const { return m_context ? m_context->rootObject() : nullptr; }
    static MemberReference member(Object* object, const char* name)
    {
        const MetaObject* meta = object ? object->metaObject() : nullptr;
        const MetaObject::PropertyData* data = meta ? meta->findProperty(KString(name)) : nullptr;
        EXPECT_NE(data, nullptr) << name;
        return data ? MemberReference{data->offset, data->handleOps, 0} : MemberReference();
    }
    static int32_t read(Object* object, const char* name)
    {
        const MemberReference reference = member(object, name);
        int32_t value = 0;
        HandleOps::dispatch(HandleOps::Read, object, &reference, &value);
        return value;
    }
    static Object* object(Object* owner, const char* name)
    {
        const MemberReference reference = member(owner, name);
        Object* value = nullptr;
        HandleOps::dispatch(HandleOps::Read, owner, &reference, &value);
        return value;
    }
    static void write(Object* object, const char* name, int32_t value)
    {
        const MemberReference reference = member(object, name);
        HandleOps::WriteArgs args{&value, nullptr};
        HandleOps::dispatch(HandleOps::Write, object, &reference, &args);
    }

private:
    KivoModule* m_module = nullptr;
    Context* m_context = nullptr;
};

} // namespace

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
    EXPECT_NE(errors.find("p/Main.kivo:2:21:Invalid use of 'parent' in a root element context"), std::string::npos)
        << errors;
}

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
    Running::write(app, "a", 7);
    EXPECT_EQ(Running::read(near, "c"), 8);
}
