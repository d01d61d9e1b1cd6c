// Project-wide rewrites: each folder under fixtures/source_model with a
// "rewrite" line holds a project before and after it. Type renames run over
// files on disk (unchanged files keep their modification time); swatch
// scans over a drive.

#include "compiler/components/compiler.h"
#include "core/fs/path.h"
#include "ide/source/source_files.h"
#include "ide/source/swatch_references.h"
#include "ide/source/type_reference_rewrite.h"
#include "support/map_drive.h"
#include "support/source_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Case {
    std::string name;
    std::string folder;
};

std::vector<Case> cases()
{
    std::vector<Case> result;
    for (const auto& entry : fs::directory_iterator(KIVO_SOURCE_FIXTURES_DIR)) {
        if (fs::exists(entry.path() / "rewrite"))
            result.push_back({entry.path().filename().string(), entry.path().string()});
    }
    std::sort(result.begin(), result.end(), [](const Case& a, const Case& b) { return a.name < b.name; });
    return result;
}

// Splits a type name into its parts: "Controls.Button" gives {"Controls", "Button"}, the form the
// names list has too.
std::vector<KString> dotted(const std::string& text)
{
    return KString::fromUtf8(text).split(KChar(u'.'));
}

// Splits at any run of white space, so the line break at the end of a rewrite file adds no empty
// word.
std::vector<std::string> words(const std::string& line)
{
    std::stringstream in(line);
    std::vector<std::string> out;
    std::string word;
    while (in >> word)
        out.push_back(word);
    return out;
}

class SourceRewrite : public testing::TestWithParam<Case> { };

TEST_P(SourceRewrite, GivesTheProjectAfter)
{
    const Case& c = GetParam();
    const std::vector<std::string> op = words(sourceFileText(c.folder + "/rewrite"));
    // The operation, the old name or colour, and the new name. The check is fatal because all
    // three are indexed below.
    ASSERT_EQ(op.size(), 3u);
    std::vector<std::string> files;
    // The list comes from the folder before alone, and each name is looked up again in the folder
    // after.
    for (const auto& entry : fs::directory_iterator(c.folder + "/before"))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());

    if (op[0] == "type") {
        const char* tmp = std::getenv("KIVO_TEST_TMP");
        const fs::path dir = fs::path(tmp ? tmp : fs::temp_directory_path().string()) / ("source_rewrite_" + c.name);
        // copy_file fails on a target that exists, so files left by a run that broke off have to
        // go first.
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::vector<std::vector<KString>> names;
        // A day back, so that a write during the test gives a clearly different time even where
        // the file system stores times coarsely.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
        // Every file is copied and every component name collected before the first rewrite, since
        // each call below is given the names of the whole project.
        for (const std::string& file : files) {
            fs::copy_file(fs::path(c.folder) / "before" / file, dir / file);
            fs::last_write_time(dir / file, old);
            const std::vector<KString> name = Helium::Compiler::componentNameForFile(KString::fromUtf8(file));
            // A file that yields no component name is still rewritten and compared, but adds
            // nothing to the names.
            if (!name.empty())
                names.push_back(name);
        }
        for (const std::string& file : files) {
            EXPECT_TRUE(
                rewriteTypeReferences(KString::fromUtf8((dir / file).string()), dotted(op[1]), dotted(op[2]), names));
        }
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            const std::string before = sourceFileText(c.folder + "/before/" + file);
            const std::string after = sourceFileText(c.folder + "/after/" + file);
            EXPECT_EQ(sourceFileText((dir / file).string()), after);
            if (before == after) {
                EXPECT_EQ(fs::last_write_time(dir / file), old) << "an unchanged file was written";
            }
        }
        // The checks above do not end the test when they fail, so the folder is removed after a
        // failed comparison too.
        fs::remove_all(dir);
        return;
    }

    MapDrive drive;
    for (const std::string& file : files)
        drive.files["/p/" + file] = sourceFileText(c.folder + "/before/" + file);
    for (const std::string& file : files) {
        const FS::Path path(&drive, KString::fromUtf8("/p/" + file));
        const std::string before = sourceFileText(c.folder + "/before/" + file);
        const std::string after = sourceFileText(c.folder + "/after/" + file);
        bool changed = false;
        if (op[0] == "replaceColor") {
            bool ok = false;
            const Color color = Color::parse(KString::fromUtf8(op[1]), nullptr, &ok);
            // A colour that does not parse ends the case here, instead of passing as a rewrite
            // that found nothing.
            ASSERT_TRUE(ok);
            changed = replaceColorLiterals(path, color, KString::fromUtf8(op[2]));
        } else {
            // Any word other than the three known operations fails here, so a mistyped rewrite
            // file cannot pass unnoticed.
            ASSERT_EQ(op[0], "renameSwatch");
            changed = renameSwatchReferences(path, KString::fromUtf8(op[1]), KString::fromUtf8(op[2]));
        }
        // The result is checked file by file: true only for a file whose text differs between the
        // two folders.
        EXPECT_EQ(changed, before != after) << file;
        EXPECT_EQ(drive.files["/p/" + file], after) << file;
    }
}

// Folder names are used as case names unchanged, so a folder with a rewrite file may have only
// letters, digits and underscores in its name.
INSTANTIATE_TEST_SUITE_P(Table, SourceRewrite, testing::ValuesIn(cases()),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A drive that keeps nothing it is given.
class ReadOnlyDrive : public MapDrive {
public:
    // Only writing is overridden: reading still finds the text in the map, so a rewrite gets as
    // far as saving before it fails.
    KResult<void> tryWriteRawFile(const KString& path, const KString&) override
    {
        return KError(KErrorCode::AccessDenied, path + KString(": cannot save: read-only"));
    }
};

TEST(SourceRewriteFailures, AFileThatCannotBeWrittenIsReported)
{
    ReadOnlyDrive drive;
    drive.files["/p/Main.kivo"] = "Item { color: #FF0000 }\n";
    const FS::Path path(&drive, KString("/p/Main.kivo"));
    // The file does contain this colour, so there is a replacement to save, and the refused write
    // has to come back as false with the text left alone.
    EXPECT_FALSE(replaceColorLiterals(path, Color::parse(KString("#FF0000")), KString("Brand")));
    EXPECT_EQ(drive.files["/p/Main.kivo"], "Item { color: #FF0000 }\n");

    // A folder where the file should be: the rename cannot write it.
    const char* tmp = std::getenv("KIVO_TEST_TMP");
    const fs::path dir = fs::path(tmp ? tmp : fs::temp_directory_path().string()) / "source_rewrite_readonly";
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before anything reads it.
        std::ofstream(dir / "Main.kivo") << "Item { Button { } }\n";
    }
    const std::vector<std::vector<KString>> names{{KString("Button")}, {KString("Main")}};
    // The editor holds the file: its unsaved text is read and rewritten in
    // place of the file on disk.
    KString taken;
    // The editor files' hooks, once installed, stay for the process: the
    // test puts them back for the tests after it.
    const SourceFiles::Hooks editorHooks = SourceFiles::setHooks({});
    // The first hook gives a file's text, or nullopt for a file it does not hold; the second
    // returns true once it has taken the new text. The editor's text has two buttons and the
    // disk's has one, so the two Big items in taken show which was read.
    SourceFiles::setHooks({[&](const KString& p) -> std::optional<KString> {
                               if (p.endsWith(KString("Main.kivo")))
                                   return KString("Item { Button { } Button { } }\n");
                               return std::nullopt;
                           },
        [&](const KString& p, const KString& text) {
            if (!p.endsWith(KString("Main.kivo")))
                return false;
            taken = text;
            return true;
        }});
    EXPECT_TRUE(rewriteTypeReferences(
        KString::fromUtf8((dir / "Main.kivo").string()), {KString("Button")}, {KString("Big")}, names));
    SourceFiles::setHooks({});
    EXPECT_EQ(taken.toStdString(), "Item { Big { } Big { } }\n");
    // The hook took the text, so the file on disk must still hold its old content.
    EXPECT_EQ(sourceFileText((dir / "Main.kivo").string()), "Item { Button { } }\n");

    fs::remove(dir / "Main.kivo");
    // A folder with something in it can neither be opened for writing nor be replaced by renaming
    // a file over it.
    fs::create_directories(dir / "Main.kivo" / "inside");
    // The read hook supplies text that a folder could not, and with no write hook the result has
    // to go to disk, where it fails.
    SourceFiles::setHooks(
        {[&](const KString&) -> std::optional<KString> { return KString("Item { Button { } }\n"); }, nullptr});
    EXPECT_FALSE(rewriteTypeReferences(
        KString::fromUtf8((dir / "Main.kivo").string()), {KString("Button")}, {KString("Big")}, names));
    SourceFiles::setHooks(editorHooks);
    // An empty path with an empty old name must be refused as well.
    EXPECT_FALSE(rewriteTypeReferences(KString(), {}, {KString("Big")}, names));
    fs::remove_all(dir);
}

} // namespace
