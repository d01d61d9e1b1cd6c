// The command line's compile lets each file's text go after the load and its
// syntax tree go after the file's last compound is laid out, and the trees of
// the states companions that hold no code go before the passes. It must give
// the bytes and the errors of a compile that keeps every tree: with no error
// the trees go; after an error nothing more goes, and what went before is
// still reported as a compile keeping it reports it.
#include "app/tests/support/compound_segments.h"
#include "bench/support/generated_project.h"
#include "compiler/components/compiler.h"
#include "core/tests/support/scratch_folder.h"
#include "core/tests/support/text_files.h"
#include "ide/project/drives/ide_drive.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using KivoTest::moduleBody;
using KivoTest::readText;
using KivoTest::replaceInFile;
using KivoTest::writeText;

struct Compiled {
    std::string body;
    std::vector<std::string> errors;
    size_t treesReleased = 0;
    size_t companionsReleased = 0;
    size_t textsDropped = 0;
    // Each segment's interface digest, when the segments are kept.
    std::vector<std::string> interfaces;
};

Compiled compile(const fs::path& main, bool releasing, bool keepsSegments = false)
{
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    FS::Drive* drive = KivoIDEDrive::shared();
    drive->retain();
    Compiled result;
    {
        Helium::Compiler compiler;
        compiler.setReleasesUnitsBeforeLink(releasing);
        compiler.setKeepsSegments(keepsSegments);
        result.body = moduleBody(compiler.compile(FS::Path(drive, KString::fromUtf8(main.string()))));
        if (const std::vector<Helium::Segment>* segments = compiler.segments()) {
            for (const Helium::Segment& segment : *segments)
                result.interfaces.emplace_back(
                    reinterpret_cast<const char*>(segment.interface.data()), segment.interface.size());
        }
        for (const Helium::Error& error : compiler.errors())
            result.errors.push_back(error.toString().toUtf8().toStdString());
        result.treesReleased = compiler.treesReleasedInLayout();
        result.companionsReleased = compiler.companionTreesReleased();
        result.textsDropped = compiler.textsDroppedAfterLoad();
    }
    drive->release();
    return result;
}

// Generated files, each (but the last) also holding the last one as a
// property, so that an error in the last reaches every other file's report.
// Every companion holds only its states' names and ids but C1's, whose state
// B animates the width: a behaviour is compiled from the companion's tree
// in the layout, so that tree stays.
void writeProject(const fs::path& folder, int files)
{
    fs::create_directories(folder);
    const std::string last = "C" + std::to_string(files - 1);
    for (auto [name, text] : BenchProject::projectFiles(files, 20, 4)) {
        if (name.starts_with("C") && !name.ends_with(".states.kivo") && name != last + ".kivo")
            text.insert(text.find('\n') + 1, "    property " + last + " late\n");
        if (name == "C1.states.kivo")
            text.replace(text.find("name: \"B\""), 9, "name: \"B\"\n behavior on width { duration: 100 }");
        writeText(folder / name, text);
    }
}

TEST(CompileMemory, ReleasedTreesGiveTheBytesAndErrorsOfKeptOnes)
{
    const int files = 80;
    const std::string root = KivoTest::scratchFolder("compile_memory");
    ASSERT_FALSE(root.empty());
    const fs::path project = fs::path(root) / "project";
    writeProject(project, files);
    const fs::path main = project / "Main.kivo";

    const Compiled kept = compile(main, false);
    const Compiled released = compile(main, true);
    ASSERT_FALSE(kept.body.empty());
    EXPECT_TRUE(released.body == kept.body);
    EXPECT_TRUE(released.errors.empty());
    EXPECT_EQ(kept.treesReleased, 0u);
    // Every file but the main one and the last batch's.
    EXPECT_GT(released.treesReleased, size_t(files / 2));
    EXPECT_EQ(kept.companionsReleased, 0u);
    EXPECT_EQ(released.companionsReleased, size_t(files - 1));
    // Every component file's text goes after the load; the main one's stays.
    EXPECT_EQ(kept.textsDropped, 0u);
    EXPECT_EQ(released.textsDropped, size_t(files));
    // Its segments, made where the split leaves them, store what copied
    // ones store.
    KivoTest::expectSegmentsInPlaceAsCopied(main);
    // The interface digests read each compound's instance image, which the
    // release drops as soon as its digest is taken: the same digests as a
    // compile keeping every image.
    const Compiled keptSegments = compile(main, false, true);
    const Compiled releasedSegments = compile(main, true, true);
    ASSERT_GT(keptSegments.interfaces.size(), size_t(files));
    EXPECT_TRUE(releasedSegments.body == kept.body);
    EXPECT_EQ(releasedSegments.interfaces, keptSegments.interfaces);
    EXPECT_NE(releasedSegments.interfaces.back(), std::string(releasedSegments.interfaces.back().size(), '\0'));

    // Errors in the layout come after the companions went; those of the
    // load (a companion's duplicate state id) and of the machines' links (an
    // element name no component has) keep every companion.
    struct Case {
        const char* what;
        std::string file;
        std::string from, to;
        bool someReleased;
        size_t companionsReleased;
        size_t textsDropped;
    };
    const std::string body = "        return total\n", broken = "        return total + missingName\n";
    const Case cases[] = {
        {"an error in the first file laid out", "C0.kivo", body, broken, false, size_t(files - 1), size_t(files)},
        {"an error in the last file laid out", "C" + std::to_string(files - 1) + ".kivo", body, broken, true,
            size_t(files - 1), size_t(files)},
        {"a duplicate state id", "C3.states.kivo", "id: 2", "id: 1", false, 0, 0},
        {"an unknown element name", "C4.states.kivo", "\"C4\"", "\"Nowhere\"", false, 0, size_t(files)},
    };
    for (const Case& error : cases) {
        SCOPED_TRACE(error.what);
        const fs::path file = project / error.file;
        const std::string good = readText(file);
        ASSERT_TRUE(replaceInFile(file, error.from, error.to));
        const Compiled keptErrors = compile(main, false);
        const Compiled releasedErrors = compile(main, true);
        EXPECT_TRUE(releasedErrors.body.empty());
        EXPECT_FALSE(keptErrors.errors.empty());
        EXPECT_EQ(releasedErrors.errors, keptErrors.errors);
        EXPECT_EQ(releasedErrors.treesReleased > 0, error.someReleased) << releasedErrors.treesReleased;
        EXPECT_EQ(releasedErrors.companionsReleased, error.companionsReleased);
        EXPECT_EQ(releasedErrors.textsDropped, error.textsDropped);
        writeText(file, good);
    }
    fs::remove_all(root);
}

} // namespace
