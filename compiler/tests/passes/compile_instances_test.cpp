// Projects compiled into modules and run on the VM: the instances a context
// creates hold what the source says and re-evaluate their bindings.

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

// The root context of a compiled module, with reads and writes of the root
// object's members by name.
class RunningModule {
public:
    explicit RunningModule(const KString& image) : m_module(KivoModule::create(image))
    {
        if (!m_module)
            return;
        const CompiledContextRecord record = m_module->rootRecord();
        m_context = Context::create(m_module, &record);
    }
    ~RunningModule()
    {
        if (m_context)
            Context::destroyExplicitly(m_context);
        if (m_module)
            m_module->release();
    }
    RunningModule(const RunningModule&) = delete;
    RunningModule& operator=(const RunningModule&) = delete;

    Object* root() const { return m_context ? m_context->rootObject() : nullptr; }
    MemberReference member(const char* name) const
    {
        const MetaObject* meta = root() ? root()->metaObject() : nullptr;
        const MetaObject::PropertyData* data = meta ? meta->findProperty(KString(name)) : nullptr;
        return data ? MemberReference{data->offset, data->handleOps, 0} : MemberReference();
    }
    template <class T>
    T read(const char* name) const
    {
        const MemberReference reference = member(name);
        T value{};
        HandleOps::dispatch(HandleOps::Read, root(), &reference, &value);
        return value;
    }
    template <class T>
    void write(const char* name, T value)
    {
        const MemberReference reference = member(name);
        HandleOps::WriteArgs args{&value, nullptr};
        HandleOps::dispatch(HandleOps::Write, root(), &reference, &args);
    }
    bool hasBinding(const char* name) const
    {
        const MemberReference reference = member(name);
        return HandleOps::dispatch(HandleOps::BindingInstance, root(), &reference) != nullptr;
    }

private:
    KivoModule* m_module = nullptr;
    Context* m_context = nullptr;
};

} // namespace

TEST(CompileInstances, BindingsRunAndFollowANativeWrite)
{
    auto project = compileProject({{"p/Main.kivo",
                                      "Object as app {\n    property Int a: 2\n"
                                      "    property Int b: a * 3 + 1\n}\n"}},
        "p/Main.kivo", 0);
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    ASSERT_FALSE(project->module.isEmpty());
    RunningModule run(project->module);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.read<int32_t>("a"), 2);
    EXPECT_FALSE(run.hasBinding("a"));
    EXPECT_EQ(run.read<int32_t>("b"), 7);
    EXPECT_TRUE(run.hasBinding("b"));
    run.write<int32_t>("a", 5);
    EXPECT_EQ(run.read<int32_t>("b"), 16);
    // The literal was stored; only the expression reached the code generator.
    EXPECT_EQ(project->compiler->compiledValueCount(), 1u);
}

TEST(CompileInstances, LiteralsOfThePropertysTypeAreStoredWithoutCode)
{
    // Each row: a property, its value, the number it reads, and whether the
    // value had to be compiled.
    struct Row {
        const char* declaration;
        float value;
        bool compiled;
    };
    const Row rows[] = {
        {"property Float f: 10", 10.0f, false},
        {"property Float g: 10 + 0", 10.0f, true},
        {"property Int minus: -5", -5.0f, false},
        {"property Int spaced: - 5", -5.0f, true},
        {"property Int lowest: -2147483647", -2147483647.0f, false},
        {"property Bool flag: true", 1.0f, false},
    };
    std::string source = "Object {\n";
    for (const Row& row : rows)
        source += std::string("    ") + row.declaration + "\n";
    source += "}\n";
    auto project = compileProject({{"p/Main.kivo", source}}, "p/Main.kivo", 0);
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    RunningModule run(project->module);
    ASSERT_NE(run.root(), nullptr);
    uint64_t compiled = 0;
    for (const Row& row : rows) {
        const std::string text = row.declaration;
        const size_t colon = text.find(':');
        const std::string name = text.substr(text.rfind(' ', colon) + 1, colon - text.rfind(' ', colon) - 1);
        const MetaObject::PropertyData* data = run.root()->metaObject()->findProperty(KString(name.c_str()));
        ASSERT_NE(data, nullptr) << name;
        float value = 0;
        data->readNumber(run.root(), &value);
        EXPECT_EQ(value, row.value) << name;
        EXPECT_EQ(run.hasBinding(name.c_str()), row.compiled) << name;
        compiled += row.compiled ? 1 : 0;
    }
    EXPECT_EQ(project->compiler->compiledValueCount(), compiled);
}

TEST(CompileInstances, IntegersOutsideThirtyTwoBitsReachTheCodeGenerator)
{
    // 2^31 and -2^31 are no Int literals: both are compiled, and the code
    // generator decides (it refuses the number that does not fit).
    auto project = compileProject({{"p/Main.kivo",
                                      "Object {\n    property Int wide: 2147483648\n"
                                      "    property Int lowest: -2147483648\n}\n"}},
        "p/Main.kivo", 0);
    EXPECT_EQ(project->compiler->compiledValueCount(), 2u);
    EXPECT_NE(errorText(*project->compiler).find("p/Main.kivo:2:"), std::string::npos) << errorText(*project->compiler);
}
