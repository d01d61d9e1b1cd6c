#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/compile_script_pass.h"
#include "compiler/tests/support/project_compile.h"
#include "compiler/tests/support/small_stack.h"
#include "core/fs/memory_drive.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

using Helium::Compiler;

namespace {

std::string text(const KString& value)
{
    return value.toUtf8().toStdString();
}

std::string orderText(const Compiler& compiler)
{
    std::ostringstream out;
    Helium::CompileScriptPass::dumpOrder(compiler.compoundOrder(), out);
    return out.str();
}

std::vector<std::string> messages(const Compiler& compiler)
{
    std::vector<std::string> out;
    for (const Helium::Error& error : compiler.errors()) {
        if (error.severity() != 3)
            out.push_back(text(error.toString()));
    }
    return out;
}

} // namespace

TEST(ScriptTypesPass, LongChainOfFilesIsOrderedWithoutNesting)
{
    // Main uses C1, C1 uses C2, ..., each file the next one.
    constexpr int Count = 2000;
    std::map<std::string, std::string> files;
    for (int i = 0; i < Count; ++i) {
        const std::string name = i == 0 ? "Main" : "C" + std::to_string(i);
        const std::string body = i + 1 < Count ? "Item { C" + std::to_string(i + 1) + " { } }\n" : "Item { }\n";
        files["p/" + name + ".kivo"] = body;
    }
    KivoTest::onSmallStack([&] {
        const auto project = compileProject(files, "p/Main.kivo", Compiler::NoSuggestionPasses);
        const Compiler& compiler = *project->compiler;
        EXPECT_TRUE(messages(compiler).empty());
        const auto& order = compiler.compoundOrder();
        ASSERT_EQ(order.size(), size_t(Count));
        // Every unit after the one it uses: the last file first, Main last.
        EXPECT_EQ(text(order.front()->source->path), "p/C1999.kivo");
        EXPECT_EQ(text(order.back()->source->path), "p/Main.kivo");
        for (size_t i = 0; i + 1 < order.size(); ++i)
            ASSERT_EQ(text(order[i]->source->path), "p/C" + std::to_string(Count - 1 - i) + ".kivo");
    });
}

TEST(ScriptTypesPass, DefinitionsNestedAsDeepAsTheParserAllows)
{
    // Definitions nested each in the one before are listed outermost first.
    // The front end builds the IR of nested objects recursively (and its
    // parser stops at a nesting depth of its own), so the depth here is what
    // it builds on a 512 KB stack in the sanitizer build too.
    constexpr int Depth = 40;
    std::string source;
    for (int i = 0; i < Depth; ++i)
        source += "Item { element D" + std::to_string(i) + " { ";
    source += "Item { }";
    for (int i = 0; i < Depth; ++i)
        source += " } }";
    source += "\n";
    KivoTest::onSmallStack([&] {
        const auto project = compileProject({{"p/Main.kivo", source}}, "p/Main.kivo", Compiler::NoSuggestionPasses);
        const Compiler& compiler = *project->compiler;
        EXPECT_TRUE(messages(compiler).empty()) << messages(compiler).front();
        const auto& order = compiler.compoundOrder();
        ASSERT_EQ(order.size(), size_t(Depth + 1));
        // The file, then each definition before the one it holds; each
        // definition unit is nested in the unit that holds it.
        EXPECT_NE(order.front()->asElement(), nullptr);
        for (size_t i = 1; i < order.size(); ++i) {
            const Helium::ComponentCompoundUnit* unit = order[i]->asComponent();
            ASSERT_NE(unit, nullptr);
            ASSERT_EQ(text(unit->definition->declarationName), "D" + std::to_string(i - 1));
            ASSERT_EQ(unit->outer, order[i - 1]);
        }
        EXPECT_EQ(text(order[1]->name), "D0");
        EXPECT_EQ(text(order[3]->name), "D0.D1.D2");
    });
}

TEST(ScriptTypesPass, AChainOfDefinitionsUsedThroughTypesIsOrderedWithoutNesting)
{
    // Each definition's body is an instance of the next definition, so each
    // is processed at once when the one before it is.
    constexpr int Count = 2000;
    std::string source = "Item {\n    D0 { }\n";
    for (int i = 0; i < Count; ++i) {
        const std::string body = i + 1 < Count ? "D" + std::to_string(i + 1) + " { }" : "Item { }";
        source += "    element D" + std::to_string(i) + " { " + body + " }\n";
    }
    source += "}\n";
    KivoTest::onSmallStack([&] {
        const auto project = compileProject({{"p/Main.kivo", source}}, "p/Main.kivo", Compiler::NoSuggestionPasses);
        const Compiler& compiler = *project->compiler;
        ASSERT_TRUE(messages(compiler).empty()) << messages(compiler).front();
        const auto& order = compiler.compoundOrder();
        ASSERT_EQ(order.size(), size_t(Count + 1));
        for (int i = 0; i < Count; ++i) {
            const Helium::ComponentCompoundUnit* unit = order[size_t(i)]->asComponent();
            ASSERT_NE(unit, nullptr);
            ASSERT_EQ(text(unit->definition->declarationName), "D" + std::to_string(Count - 1 - i));
            // Nested in the file unit once its definition was visited there.
            ASSERT_EQ(unit->outer, order.back());
        }
        EXPECT_NE(order.back()->asElement(), nullptr);
    });
}

TEST(ScriptTypesPass, ACycleOfThreeFilesIsReportedOnceAndListedOnce)
{
    const auto project = compileProject(
        {
            {"p/Main.kivo", "Item {\n    B { }\n}\n"},
            {"p/B.kivo", "Item {\n    C { }\n}\n"},
            {"p/C.kivo", "Item {\n    Main { }\n    Main { }\n}\n"},
        },
        "p/Main.kivo", Compiler::NoSuggestionPasses);
    const Compiler& compiler = *project->compiler;
    EXPECT_EQ(orderText(compiler), "p/C.kivo\np/B.kivo\np/Main.kivo\n");
    // Each use inside the cycle is one report; the type is marked as failed.
    EXPECT_EQ(messages(compiler),
        (std::vector<std::string>{"p/C.kivo:2:5:Recursive type usage", "p/C.kivo:3:5:Recursive type usage"}));
    const Helium::IR::Object* use = compiler.fileUnitOf(compiler.compoundOrder()[0]->source)->roots[0]->firstChild;
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(const_cast<Compiler&>(compiler).typeRecord(use->typeReference).flags & 3, 3u);
}

TEST(ScriptTypesPass, AFullCompileReturnsTheModuleAndTypesOnlyNone)
{
    // A registered base, so that the object layout has nothing to report.
    const auto project = compileProject({{"p/Main.kivo", "FixtureItem { }\n"}}, "p/Main.kivo", 0);
    EXPECT_FALSE(project->module.isEmpty());
    EXPECT_TRUE(project->compiler->errors().empty());
    EXPECT_EQ(project->compiler->compoundOrder().size(), 1u);

    // Types only: no module, no error.
    const auto typesOnly = compileProject({{"p/Main.kivo", "Item { }\n"}}, "p/Main.kivo", Compiler::NoSuggestionPasses);
    EXPECT_TRUE(typesOnly->module.isEmpty());
    EXPECT_TRUE(typesOnly->compiler->errors().empty());
}

TEST(ScriptTypesPass, ACancelledCompileListsNoUnits)
{
    std::map<std::string, std::string> files{{"p/Main.kivo", "Item { A { } }\n"}, {"p/A.kivo", "Item { }\n"}};
    Compiler compiler;
    auto token = std::make_shared<std::atomic<uint8_t>>(1);
    compiler.setCancelToken(token);
    compiler.setOptions(Compiler::NoSuggestionPasses);
    const std::unique_ptr<CompiledProject> unused = compileProject(files, "p/Main.kivo", 0);
    // The same drive, compiled by a cancelled compiler.
    EXPECT_TRUE(compiler.compile(FS::Path(unused->drive, KString("p/Main.kivo"))).isEmpty());
    EXPECT_TRUE(compiler.compoundOrder().empty());
}

TEST(ScriptTypesPass, DefinitionParametersGetTypesAndReportUnknownAnnotations)
{
    const auto project = compileProject({{"p/Main.kivo",
                                            "FixtureItem {\n"
                                            "    element Card(Int size, Nope other, FixtureItem owner) {\n"
                                            "        FixtureItem { }\n"
                                            "    }\n"
                                            "}\n"}},
        "p/Main.kivo", Compiler::NoSuggestionPasses);
    const Compiler& compiler = *project->compiler;
    EXPECT_EQ(messages(compiler), (std::vector<std::string>{"p/Main.kivo:2:28:Unknown type name 'Nope'"}));
    const auto& order = compiler.compoundOrder();
    ASSERT_EQ(order.size(), 2u);
    const Helium::ComponentCompoundUnit* card = order[1]->asComponent();
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->parameters.size(), 3u);
    struct Row {
        const char* name;
        int32_t kind;
        int line;
        int column;
    };
    const Row rows[] = {
        {"size", Ruda::IR::TypeKind::Value, 2, 18},
        {"other", Ruda::IR::TypeKind::Undefined, 2, 28},
        {"owner", Ruda::IR::TypeKind::Object, 2, 40},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].name);
        const auto& parameter = card->parameters[i];
        EXPECT_EQ(parameter.index, int32_t(i));
        EXPECT_EQ(text(parameter.name), rows[i].name);
        EXPECT_EQ(parameter.type.kind, rows[i].kind);
        EXPECT_EQ(int(parameter.location.startLine), rows[i].line);
        EXPECT_EQ(int(parameter.location.startColumn), rows[i].column);
    }
}
