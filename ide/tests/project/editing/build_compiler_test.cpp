// The build compiler over a small generated project: edits on disk and in
// unsaved buffers compile warm and give the cold compile's module, a broken
// edit reports the cold errors, and a compile with debug data is cold.

#include "app/tests/support/compile_test_support.h"
#include "app/tests/support/compound_segments.h"
#include "bench/support/generated_project.h"
#include "compiler/cache/compile_inputs.h"
#include "compiler/components/compiler.h"
#include "compiler/tests/support/debug_data_compare.h"
#include "core/tests/support/scratch_folder.h"
#include "core/tests/support/text_files.h"
#include "ide/project/drives/ide_drive.h"
#include "ide/project/editing/build_compiler.h"
#include "ide/project/editing/unsaved_text_drive.h"
#include "ide/shell/kivo_ide.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/ide_test_support.h"
#include "vm/debug/debug_data.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using KivoTest::drivePath;
using KivoTest::moduleBody;

// A body edit of the generated component C3 (its code keeps its length).
constexpr const char* BodyBefore = " + 1\n        }\n        return total";
constexpr const char* BodyAfter = " + 2\n        }\n        return total";

struct Delivered {
    KString name;
    std::vector<std::string> errors;
    std::shared_ptr<Helium::Debug::Data> debugData;
    KivoBuildCompiler::Result result;
};

class BuildCompiler : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuiltinComponentTypes::install();
        ComponentTypeRegistry::registerBuiltins();
        KivoIDE::debugFlags = 0;
        KivoIDEDrive::shared()->retain();
        root = KivoTest::scratchFolder("build_compiler");
        project = fs::path(root) / "project";
        fs::create_directories(project);
        for (const auto& [file, text] : BenchProject::projectFiles(6, 20, 4))
            KivoTest::writeText(project / file, text);
        main = project / "Main.kivo";
    }
    void TearDown() override
    {
        KivoIDEDrive::shared()->release();
        fs::remove_all(root);
    }

    // One compile through builder, waited for on this thread's loop.
    std::optional<Delivered> build(KivoBuildCompiler& builder, const KivoBuildCompiler::UnsavedFiles& unsaved = {},
        const std::vector<FS::Path>& extraFiles = {})
    {
        std::optional<Delivered> delivered;
        auto connection = builder.finished.connect(
            [&](const KString& name, const std::vector<Helium::Error>& errors,
                const std::shared_ptr<Helium::Debug::Data>& data, unsigned, const Helium::CompileInputs&) {
                delivered = Delivered{name, KivoTest::errorTexts(errors), data, builder.lastResult()};
            });
        builder.compile(unsaved, drivePath(main), extraFiles);
        EXPECT_TRUE(IdeTest::spinUntil([&] { return delivered.has_value(); }, 60000));
        connection.disconnect();
        return delivered;
    }

    // A plain compile of the project as the unsaved texts show it, with the
    // build compiler's options for flags.
    KString coldModule(int32_t flags, const KivoBuildCompiler::UnsavedFiles& unsaved = {},
        std::vector<std::string>* errors = nullptr, const std::vector<FS::Path>& extraFiles = {})
    {
        auto* overlay = new KivoUnsavedTextDrive(KivoIDEDrive::shared(), unsaved);
        Helium::Compiler compiler;
        compiler.setOptions(KivoBuildCompiler::compileOptions(flags));
        for (const FS::Path& extra : extraFiles)
            compiler.addExtraUnit(extra.path());
        const KString module = compiler.compile(FS::Path(overlay, drivePath(main).path()));
        overlay->release();
        if (errors)
            *errors = KivoTest::errorTexts(compiler.errors());
        return module;
    }

    // C3's text with from replaced by to, as an editor's unsaved buffer.
    KivoBuildCompiler::UnsavedFiles unsavedC3(const std::string& from, const std::string& to)
    {
        std::string text = KivoTest::readText(project / "C3.kivo");
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return {{drivePath(project / "C3.kivo"), KString::fromUtf8(text)}};
    }

    std::string root;
    fs::path project, main;
};

// Each step compiled by one build compiler without debug data: how it was
// made, and its module against a plain compile of the same sources.
TEST_F(BuildCompiler, EditsOnDiskAndInUnsavedBuffersCompileWarmToTheColdModule)
{
    // Files older than the racy margin, whose stamps can show them unchanged:
    // a buffer must be read even so, its file's stamp being unchanged.
    std::this_thread::sleep_for(std::chrono::nanoseconds(Helium::RacyMarginNs + 100000000));
    KivoBuildCompiler builder(KivoBuildCompiler::WithoutDebugData);
    struct Step {
        const char* what;
        std::function<KivoBuildCompiler::UnsavedFiles()> edit;
        bool linked;
        size_t segmentsCompiled;
    };
    const Step steps[] = {
        {"the first compile", [] { return KivoBuildCompiler::UnsavedFiles(); }, false, 0},
        {"a body edit in an unsaved buffer", [&] { return unsavedC3(" + 1\n", " + 3\n"); }, true, 1},
        {"the buffer's edit grown", [&] { return unsavedC3(" + 1\n", " + 300000\n"); }, true, 1},
        {"the buffer dropped: the file's text on disk again", [] { return KivoBuildCompiler::UnsavedFiles(); }, true,
            1},
        {"a body edit on disk",
            [&] {
                EXPECT_TRUE(KivoTest::replaceInFile(project / "C3.kivo", BodyBefore, BodyAfter));
                return KivoBuildCompiler::UnsavedFiles();
            },
            true, 1},
        {"nothing changed since", [] { return KivoBuildCompiler::UnsavedFiles(); }, true, 0},
    };
    for (const Step& step : steps) {
        const KivoBuildCompiler::UnsavedFiles unsaved = step.edit();
        const std::optional<Delivered> got = build(builder, unsaved);
        ASSERT_TRUE(got) << step.what;
        EXPECT_TRUE(got->errors.empty()) << step.what;
        EXPECT_EQ(got->name, KString("Main")) << step.what;
        EXPECT_EQ(got->debugData, nullptr) << step.what;
        EXPECT_EQ(got->result.linked, step.linked)
            << step.what << ": " << got->result.coldReason.toUtf8().toStdString();
        EXPECT_EQ(got->result.segmentsCompiled, step.segmentsCompiled) << step.what;
        const KString cold = coldModule(KivoBuildCompiler::WithoutDebugData, unsaved);
        ASSERT_FALSE(cold.isEmpty()) << step.what;
        EXPECT_EQ(moduleBody(got->result.module), moduleBody(cold)) << step.what;
    }
}

// With the project's component files as extra units, as the build manager
// passes them (the main file among them, and a file no other file names):
// a body edit in a buffer of either kind of file recompiles one segment and
// gives the cold compile's module with the same extra units; a list that
// changes between builds is the one the next build compiles with.
TEST_F(BuildCompiler, EditsWithTheProjectsFilesAsExtraUnitsCompileWarmToTheColdModule)
{
    const BenchProject::ComponentFile looseFile = BenchProject::componentFile("Loose", 6, 2);
    KivoTest::writeText(project / "Loose.kivo", looseFile.kivo);
    KivoTest::writeText(project / "Loose.states.kivo", looseFile.states);
    std::vector<FS::Path> extras;
    for (const char* name :
        {"C0.kivo", "C1.kivo", "C2.kivo", "C3.kivo", "C4.kivo", "C5.kivo", "Loose.kivo", "Main.kivo"})
        extras.push_back(drivePath(project / name));
    std::vector<FS::Path> withoutLoose = extras;
    withoutLoose.erase(withoutLoose.begin() + 6);
    const KivoBuildCompiler::UnsavedFiles c3 = unsavedC3(BodyBefore, BodyAfter);
    KivoBuildCompiler::UnsavedFiles both = c3;
    std::string loose = KivoTest::readText(project / "Loose.kivo");
    ASSERT_NE(loose.find(BodyBefore), std::string::npos);
    loose.replace(loose.find(BodyBefore), std::string(BodyBefore).size(), BodyAfter);
    both.emplace_back(drivePath(project / "Loose.kivo"), KString::fromUtf8(loose));
    KivoBuildCompiler builder(KivoBuildCompiler::WithoutDebugData);
    struct Step {
        const char* what;
        KivoBuildCompiler::UnsavedFiles unsaved;
        bool linked;
        size_t segmentsCompiled;
        const std::vector<FS::Path>* extras = nullptr;
    };
    const Step steps[] = {
        {"the first compile", {}, false, 0},
        {"a body edit in a file the main file names", c3, true, 1},
        {"a body edit in a file only the extra units name", both, true, 1},
        {"that buffer dropped", c3, true, 1},
        {"the loose file left out of the list", c3, false, 0, &withoutLoose},
        {"the whole list again", c3, true, 1},
    };
    for (const Step& step : steps) {
        const std::vector<FS::Path>& stepExtras = step.extras ? *step.extras : extras;
        const std::optional<Delivered> got = build(builder, step.unsaved, stepExtras);
        ASSERT_TRUE(got) << step.what;
        EXPECT_TRUE(got->errors.empty()) << step.what;
        EXPECT_EQ(got->name, KString("Main")) << step.what;
        EXPECT_EQ(got->result.linked, step.linked)
            << step.what << ": " << got->result.coldReason.toUtf8().toStdString();
        EXPECT_EQ(got->result.segmentsCompiled, step.segmentsCompiled) << step.what;
        const KString cold = coldModule(KivoBuildCompiler::WithoutDebugData, step.unsaved, nullptr, stepExtras);
        ASSERT_FALSE(cold.isEmpty()) << step.what;
        EXPECT_EQ(moduleBody(got->result.module), moduleBody(cold)) << step.what;
        // The loose file's compound is in the module of the list that names
        // it only: the other list gives other bytes.
        const std::vector<FS::Path>& otherExtras = step.extras ? extras : withoutLoose;
        EXPECT_NE(moduleBody(cold),
            moduleBody(coldModule(KivoBuildCompiler::WithoutDebugData, step.unsaved, nullptr, otherExtras)))
            << step.what;
    }
}

// A broken edit gives the cold compile's errors and no module; undoing it
// links the segments kept from before it, and so does the next good edit.
TEST_F(BuildCompiler, ABrokenEditReportsTheColdErrorsAndTheNextGoodEditIsWarm)
{
    KivoBuildCompiler builder(KivoBuildCompiler::WithoutDebugData);
    ASSERT_TRUE(build(builder));
    const KivoBuildCompiler::UnsavedFiles broken = unsavedC3(" + 1\n", " + \n");
    std::vector<std::string> coldErrors;
    EXPECT_TRUE(coldModule(KivoBuildCompiler::WithoutDebugData, broken, &coldErrors).isEmpty());
    ASSERT_FALSE(coldErrors.empty());
    const std::optional<Delivered> failed = build(builder, broken);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->errors, coldErrors);
    EXPECT_TRUE(failed->name.isEmpty());
    EXPECT_TRUE(failed->result.module.isEmpty());

    // Undone: the kept segments are the module.
    const std::optional<Delivered> undone = build(builder);
    ASSERT_TRUE(undone);
    EXPECT_TRUE(undone->errors.empty());
    EXPECT_TRUE(undone->result.linked) << undone->result.coldReason.toUtf8().toStdString();
    EXPECT_EQ(undone->result.segmentsCompiled, 0u);
    EXPECT_EQ(moduleBody(undone->result.module), moduleBody(coldModule(KivoBuildCompiler::WithoutDebugData)));

    const KivoBuildCompiler::UnsavedFiles good = unsavedC3(BodyBefore, BodyAfter);
    const std::optional<Delivered> mended = build(builder, good);
    ASSERT_TRUE(mended);
    EXPECT_TRUE(mended->errors.empty());
    EXPECT_TRUE(mended->result.linked) << mended->result.coldReason.toUtf8().toStdString();
    EXPECT_EQ(mended->result.segmentsCompiled, 1u);
    EXPECT_EQ(moduleBody(mended->result.module), moduleBody(coldModule(KivoBuildCompiler::WithoutDebugData, good)));
}

// With debug data (the environment's build) an edit links and fills the
// debug data a plain compile fills: the module it holds is the plain
// compile's with debug data, and an unsaved buffer's text is the source
// file's. A build that changes nothing gives the kept module and a copy of
// the kept records.
TEST_F(BuildCompiler, ACompileWithDebugDataLinksAndFillsThePlainCompilesDebugData)
{
    KivoBuildCompiler builder(0);
    ASSERT_TRUE(build(builder));
    const KivoBuildCompiler::UnsavedFiles unsaved = unsavedC3(BodyBefore, BodyAfter);
    const std::optional<Delivered> got = build(builder, unsaved);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->errors.empty());
    EXPECT_TRUE(got->result.linked) << got->result.coldReason.toUtf8().toStdString();
    ASSERT_NE(got->debugData, nullptr);
    EXPECT_EQ(got->debugData->moduleData(), got->result.module);

    auto* overlay = new KivoUnsavedTextDrive(KivoIDEDrive::shared(), unsaved);
    Helium::Debug::Data plain;
    Helium::Compiler compiler;
    compiler.setOptions(KivoBuildCompiler::compileOptions(0));
    const KString module = compiler.compile(FS::Path(overlay, drivePath(main).path()), &plain);
    overlay->release();
    EXPECT_EQ(moduleBody(got->result.module), moduleBody(module));
    const KString c3 = drivePath(project / "C3.kivo").path();
    EXPECT_EQ(got->debugData->sourceText(got->debugData->sourceFileId(c3)), plain.sourceText(plain.sourceFileId(c3)));
    EXPECT_NE(KivoTest::readText(project / "C3.kivo"),
        got->debugData->sourceText(got->debugData->sourceFileId(c3)).toUtf8().toStdString());
    EXPECT_EQ(got->debugData->locationCount(), plain.locationCount());
    EXPECT_EQ(KivoTest::debugDataDifference(*got->debugData, plain), "");

    // Built again with nothing changed: the kept module, and a copy of the
    // kept records in the new build's own data.
    const std::optional<Delivered> again = build(builder, unsaved);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->result.linked) << again->result.coldReason.toUtf8().toStdString();
    EXPECT_EQ(moduleBody(again->result.module), moduleBody(module));
    ASSERT_NE(again->debugData, nullptr);
    EXPECT_NE(again->debugData, got->debugData);
    EXPECT_NE(again->debugData->name(), got->debugData->name());
    EXPECT_EQ(KivoTest::debugDataDifference(*again->debugData, plain), "");
}

// The environment's own settings (debug data, the project's component files
// as extra units, as the build manager passes them): each build gives the
// module and debug data of a cold compile with the same settings; a body
// edit links its recompiled compound (and at most its importer) with the
// kept ones, a build that changes nothing gives the kept module.
TEST_F(BuildCompiler, TheEnvironmentsSettingsGiveTheColdModuleAndDebugData)
{
    std::vector<FS::Path> extras;
    for (const char* name : {"C0.kivo", "C1.kivo", "C2.kivo", "C3.kivo", "C4.kivo", "C5.kivo", "Main.kivo"})
        extras.push_back(drivePath(project / name));
    const KivoBuildCompiler::UnsavedFiles edited = unsavedC3(BodyBefore, BodyAfter);
    KivoBuildCompiler builder(0);
    struct Step {
        const char* what;
        KivoBuildCompiler::UnsavedFiles unsaved;
        const char* coldReason; // empty: linked
        bool recompiles;
    };
    const Step steps[] = {
        {"the first compile", {}, "no build record", false},
        {"a body edit in a buffer", edited, "", true},
        {"nothing changed", edited, "", false},
    };
    for (const Step& step : steps) {
        const std::optional<Delivered> got = build(builder, step.unsaved, extras);
        ASSERT_TRUE(got) << step.what;
        EXPECT_TRUE(got->errors.empty()) << step.what;
        EXPECT_EQ(got->result.coldReason, KString(step.coldReason)) << step.what;
        EXPECT_EQ(got->result.linked, !*step.coldReason) << step.what;
        EXPECT_EQ(got->result.segmentsCompiled != 0, step.recompiles) << step.what;
        EXPECT_LE(got->result.segmentsCompiled, 2u) << step.what;
        auto* overlay = new KivoUnsavedTextDrive(KivoIDEDrive::shared(), step.unsaved);
        Helium::Debug::Data cold;
        Helium::Compiler compiler;
        compiler.setOptions(KivoBuildCompiler::compileOptions(0));
        for (const FS::Path& extra : extras)
            compiler.addExtraUnit(extra.path());
        const KString module = compiler.compile(FS::Path(overlay, drivePath(main).path()), &cold);
        overlay->release();
        ASSERT_FALSE(module.isEmpty()) << step.what;
        EXPECT_EQ(moduleBody(got->result.module), moduleBody(module)) << step.what;
        ASSERT_NE(got->debugData, nullptr) << step.what;
        EXPECT_EQ(KivoTest::debugDataDifference(*got->debugData, cold), "") << step.what;
    }
}

} // namespace
