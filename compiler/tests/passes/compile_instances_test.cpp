// Projects compiled into modules and run on the VM: the instances a context
// creates hold what the source says and re-evaluate their bindings.

#include "compiler/components/compiler.h"
#include "compiler/tests/support/module_reader.h"
#include "compiler/tests/support/project_compile.h"
#include "compiler/tests/support/running_module.h"
#include "core/color/color.h"
#include "core/fs/kurl.h"
#include "vm/debug/debug_data.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Helium::Compiler;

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

TEST(CompileInstances, AChangedTypeIndexRefusesTheContext)
{
    auto project = compileProject({{"p/Main.kivo", "Object {\n    property Int a: 2\n}\n"}}, "p/Main.kivo", 0);
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    const ModuleReader reader(project->module);
    const std::vector<size_t> indices = reader.typeIndexPositions(reader.rootRecord());
    ASSERT_FALSE(indices.empty());
    {
        RunningModule good(project->module);
        EXPECT_NE(good.root(), nullptr);
    }
    // One word changed: an index past the registry.
    KString changed = project->module;
    changed.ensureOwned();
    const uint32_t bad = 0x7FFFFF;
    std::memcpy(const_cast<char*>(changed.constData()) + indices.front(), &bad, 4);
    KivoModule* module = KivoModule::create(changed);
    ASSERT_NE(module, nullptr);
    const CompiledContextRecord record = module->rootRecord();
    const KResult<Context*> created = Context::tryCreate(module, &record);
    ASSERT_FALSE(created.ok());
    EXPECT_NE(created.error().message().toStdString().find("Invalid component type index"), std::string::npos);
    module->release();
}

TEST(CompileInstances, DesignerModesReturnPlaceholderModulesAndKeepTheErrors)
{
    for (const uint32_t option : {uint32_t(Compiler::NoBehaviours), uint32_t(Compiler::RootMode)}) {
        auto project = compileProject({{"p/Main.kivo",
                                          "Object {\n    property Int a: nope\n    property Int b: 3\n"
                                          "    property String s: \"x\"\n    Nowhere { }\n    unknown: 1\n}\n"}},
            "p/Main.kivo", option);
        // The module comes back; the errors are set aside, not lost.
        EXPECT_TRUE(project->compiler->errors().empty());
        ASSERT_FALSE(project->module.isEmpty()) << option;
        const std::string discarded = [&] {
            std::string text;
            for (const Helium::Error& error : project->compiler->discardedErrors())
                text += error.toString().toUtf8().toStdString() + "\n";
            return text;
        }();
        EXPECT_NE(discarded.find("Unknown type"), std::string::npos) << discarded;
        EXPECT_NE(discarded.find("Unknown property"), std::string::npos) << discarded;
        RunningModule run(project->module);
        ASSERT_NE(run.root(), nullptr);
        // Every member of the root reads without harm.
        const MetaObject* meta = run.root()->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const MetaObject::PropertyData* data = meta->property(i);
            if (!data || !(data->flags & MetaObject::PropertyData::ValueProperty))
                continue;
            const MemberReference reference{data->offset, data->handleOps, 0};
            HandleOps::DebuggerValueRecord value;
            HandleOps::dispatch(HandleOps::DebuggerValue, run.root(), &reference, &value);
        }
        EXPECT_EQ(run.read<int32_t>("a"), 0);
        EXPECT_EQ(run.read<int32_t>("b"), 3);
    }
}

TEST(CompileInstances, ASuccessfulCompileHandsItsModuleToTheDebugData)
{
    Helium::Debug::Data data(KString("build:1"));
    auto project = compileProject({{"p/Main.kivo", "FixtureItem {\n    width: 4\n}\n"}}, "p/Main.kivo", 0, &data);
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    ASSERT_FALSE(project->module.isEmpty());
    // The debug data keeps the module bytes; the compiler forgets the data.
    EXPECT_EQ(data.moduleData(), project->module);
    EXPECT_EQ(project->compiler->debugData(), nullptr);
    const ModuleReader reader(project->module);
    EXPECT_EQ(int32_t(reader.word32(0)), data.id());

    // A failed compile leaves no module in it.
    Helium::Debug::Data failed(KString("build:2"));
    auto broken = compileProject({{"p/Main.kivo", "FixtureItem {\n    width: nope\n}\n"}}, "p/Main.kivo", 0, &failed);
    EXPECT_TRUE(broken->module.isEmpty());
    EXPECT_TRUE(failed.moduleData().isEmpty());
}

TEST(CompileInstances, TextsUrlsAndColoursAreStoredAsConstants)
{
    auto project = compileProject({{"p/a/b/Main.kivo",
                                      "Object {\n    property String s: \"hello\"\n"
                                      "    property Url u: \"img/x.png\"\n    property Url empty: \"\"\n"
                                      "    property Color c: #ff0000\n}\n"}},
        "p/a/b/Main.kivo", 0);
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    EXPECT_EQ(project->compiler->compiledValueCount(), 0u);
    RunningModule run(project->module);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.read<KString>("s"), KString("hello"));
    EXPECT_FALSE(run.hasBinding("s"));
    // A relative Url is resolved against the folder of its file.
    EXPECT_EQ(run.read<KUrl>("u").text(), KUrl::resolvePath(KString("p/a/b/Main.kivo"), KString("img/x.png")));
    EXPECT_NE(run.read<KUrl>("u").text().toStdString().find("a/b/img/x.png"), std::string::npos);
    EXPECT_TRUE(run.read<KUrl>("empty").text().isEmpty());
    EXPECT_EQ(run.read<Color>("c").value(), Color::parse(KString("#ff0000"), nullptr, nullptr).value());
    EXPECT_FALSE(run.hasBinding("c"));

    // A colour that neither parses nor names a project colour is compiled
    // (and the code generator refuses it).
    auto unknown =
        compileProject({{"p/Main.kivo", "Object {\n    property Color c: #nosuchcolour\n}\n"}}, "p/Main.kivo", 0);
    EXPECT_EQ(unknown->compiler->compiledValueCount(), 1u);
    EXPECT_EQ(errorText(*unknown->compiler), "p/Main.kivo:2:23:Invalid color name\n");
}

// An integer on a member of an enumeration, the program's own or a native
// one, is left to the code generator; on a UInt member it is stored.
TEST(CompileInstances, AnIntegerOnAnEnumerationIsCompiled)
{
    auto own = compileProject({{"p/Main.kivo",
                                  "Object {\n    enum Size { case Small; case Large }\n"
                                  "    property Size s: 1\n    property UInt u: 7\n}\n"}},
        "p/Main.kivo", 0);
    EXPECT_EQ(own->compiler->compiledValueCount(), 1u);
    EXPECT_EQ(
        errorText(*own->compiler), "p/Main.kivo:3:22:Cannot assign to 'Main.Size' from incompatible type 'Int'\n");
    auto native = compileProject({{"p/Main.kivo", "FixtureGauge {\n    edges: 1\n}\n"}}, "p/Main.kivo", 0);
    EXPECT_EQ(native->compiler->compiledValueCount(), 1u);
    EXPECT_EQ(errorText(*native->compiler),
        "p/Main.kivo:2:12:Cannot assign to 'FixtureGauge.Edges' from incompatible type 'Int'\n");
}

TEST(CompileInstances, RefusedValuesAreReportedAtTheValue)
{
    auto project = compileProject(
        {
            {"p/Base.kivo",
                "Object {\n    event fired()\n    function f() { }\n    readonly property Int r: 1\n"
                "    property Int width: 0\n}\n"},
            {"p/Main.kivo",
                "Base as root {\n    property Object o\n    property FixtureItem fi\n    property Array<Int> xs\n"
                "    alias w: root.width\n    fired: 1\n    f: 1\n    r: 2\n    widht: 1\n"
                "    o: [Object { }, Object { }]\n    fi: Object { }\n    xs: Object { }\n    w: 3\n"
                "    with Object { }\n}\n"},
        },
        "p/Main.kivo", 0);
    EXPECT_EQ(errorText(*project->compiler),
        "p/Main.kivo:6:12:Cannot assign to an event property\n"
        "p/Main.kivo:7:8:Can't assign to functions\n"
        "p/Main.kivo:8:8:Cannot assign to a read-only property\n"
        "p/Main.kivo:9:5:Unknown property; did you mean 'width'?\n"
        "p/Main.kivo:10:9:Cannot assign an object array\n"
        "p/Main.kivo:11:9:Cannot coerce assignment object\n"
        "p/Main.kivo:12:9:Incompatible value assignment\n"
        "p/Main.kivo:13:8:Alias property is not active in this context\n"
        "p/Main.kivo:14:10:Not an extension object\n");
    EXPECT_TRUE(project->module.isEmpty());
}

TEST(CompileInstances, StateValuesBecomeOneBindingWithThePlainValueLast)
{
    const char* const states = "System.Vador.Machine {\n    elementName: \"Main\"\n"
                               "    State { id: 1\n name: \"A\" }\n    State { id: 2\n name: \"B\" }\n}\n";
    auto project = compileProject({{"p/Main.kivo",
                                       "Object {\n    property Int h: 3\n    property Int w: 2\n    w@A: 5\n"
                                       "    w@B: h + 1\n}\n"},
                                      {"p/Main.states.kivo", states}},
        "p/Main.kivo", 0);
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    // Literal state values are constant records: only h + 1 is code.
    EXPECT_EQ(project->compiler->compiledValueCount(), 1u);
    RunningModule run(project->module);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_TRUE(run.hasBinding("w"));
    EXPECT_FALSE(run.hasBinding("h"));
    // The machine starts in its first state: A's value holds.
    EXPECT_EQ(run.read<int32_t>("w"), 5);

    // A state no machine knows, and an object given under a state (the
    // parser takes it as the plain value, so the next plain value is a
    // second one).
    auto broken =
        compileProject({{"p/Main.kivo", "FixtureItem {\n    width@Z: 5\n    width@A: Object { }\n    width: 1\n}\n"},
                           {"p/Main.states.kivo", states}},
            "p/Main.kivo", 0);
    EXPECT_EQ(errorText(*broken->compiler),
        "p/Main.kivo:2:11:Unknown state\n"
        "p/Main.kivo:3:14:Conditional object literals are not permitted\n"
        "p/Main.kivo:4:5:Property value set multiple times\n");
}

// Literal state values are frozen into the image: their value records point
// at the constant's value word, and those on the main file's root object say
// so (a live write re-evaluates the root alone).
TEST(CompileInstances, StateLiteralsAreFrozenValuesMarkedOnTheRoot)
{
    const char* const states = "System.Vador.Machine {\n    elementName: \"Main\"\n"
                               "    State { id: 1\n name: \"A\" }\n}\n";
    Helium::Debug::Data data(KString("frozen:1"));
    auto project = compileProject({{"p/Main.kivo",
                                       "Object {\n    property Int w: 2\n    w@A: 5\n"
                                       "    property Object inner: Object {\n        property Bool shown: true\n"
                                       "        shown@A: false\n    }\n}\n"},
                                      {"p/Main.states.kivo", states}},
        "p/Main.kivo", 0, &data);
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    struct Expected {
        int line;
        uint8_t kind;
        uint64_t value;
        bool root;
    };
    // (the plain values of conditional assignments are constant records too)
    const Expected expected[] = {{2, 1, 2, true}, {3, 1, 5, true}, {5, 4, 1, false}, {6, 4, 0, false}};
    for (const Expected& want : expected) {
        const Helium::Debug::ValueRecord* found = nullptr;
        for (const Helium::Debug::ValueRecord* record : data.records()) {
            if (data.location(record->locationIndex).line == want.line)
                found = record;
        }
        ASSERT_NE(found, nullptr) << "line " << want.line;
        EXPECT_EQ(found->constantKind, want.kind) << "line " << want.line;
        EXPECT_EQ(found->constantValue, want.value) << "line " << want.line;
        EXPECT_TRUE(found->flags & Helium::Debug::ValueRecord::HasValueReference) << "line " << want.line;
        EXPECT_GE(found->valueReference, 4u) << "line " << want.line;
        EXPECT_EQ(bool(found->programFlags & Helium::Debug::ValueRecord::WholeProgram), want.root)
            << "line " << want.line;
    }

    // The image holds the state's value where the record says: a new one
    // written there is what the root's binding gives when it runs again.
    const Helium::Debug::ValueRecord* state = nullptr;
    for (const Helium::Debug::ValueRecord* record : data.records()) {
        if (data.location(record->locationIndex).line == 3)
            state = record;
    }
    ASSERT_NE(state, nullptr);
    RunningModule run(project->module);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.read<int32_t>("w"), 5);
    char* at = run.module()->imageBase() + (state->valueReference & ~uint64_t(3));
    int32_t stored = 0;
    std::memcpy(&stored, at, 4);
    EXPECT_EQ(stored, 5);
    const int32_t written = 9;
    run.module()->unprotectImage();
    std::memcpy(at, &written, 4);
    run.module()->protectImage();
    const MemberReference w = run.member("w");
    HandleOps::dispatch(HandleOps::RunBinding, run.root(), &w, nullptr);
    EXPECT_EQ(run.read<int32_t>("w"), 9);
}
