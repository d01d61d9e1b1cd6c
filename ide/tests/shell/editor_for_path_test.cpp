// The choice of editor for the browser's current path, as a table: folders,
// the reserved names, extensions compared case-sensitively and the editor
// directive at the head of a component file.
#include "ide/shell/editor_for_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EditorForPath, ChoosesByFolderNameExtensionAndDirective)
{
    struct Case {
        const char* path;
        bool folder;
        bool projectRoot;
        const char* head;
        uint64_t flags;
        EditorChoice expected;
    };
    const Case cases[] = {
        {"", false, false, "", 0, EditorChoice::NoProject},
        {"/p", true, true, "", 0, EditorChoice::Project},
        {"/p/assets", true, false, "", 0, EditorChoice::Directory},
        {"/p/__share__", false, false, "", 0, EditorChoice::Share},
        {"/p/__style__", false, false, "", 0, EditorChoice::Style},
        {"/p/App.kivo", false, false, "Item { }\n", 0, EditorChoice::Code},
        {"/p/Pic.kivo", false, false, "__editor draw\nItem { }\n", 0, EditorChoice::Draw},
        {"/p/M.kivo", false, false, "__editor jsonmodel\n", 0, EditorChoice::JsonModel},
        {"/p/U.kivo", false, false, "__editor usermodel\n", 0, EditorChoice::UserModel},
        // A dotted directive name, or one the table does not know: code.
        {"/p/D.kivo", false, false, "__editor draw.more\n", 0, EditorChoice::Code},
        {"/p/O.kivo", false, false, "__editor other\n", 0, EditorChoice::Code},
        // The directive counts only as the first token.
        {"/p/L.kivo", false, false, "Item { }\n__editor draw\n", 0, EditorChoice::Code},
        // Text that is not UTF-8 arrives as replacement characters: code.
        {"/p/B.kivo", false, false, "\xEF\xBF\xBD\xEF\xBF\xBD", 0, EditorChoice::Code},
        {"/p/a.png", false, false, "", 0, EditorChoice::Image},
        {"/p/a.heic", false, false, "", 0, EditorChoice::Image},
        {"/p/a.PNG", false, false, "", 0, EditorChoice::None},
        {"/p/a.sketch", false, false, "", 0, EditorChoice::None},
        {"/p/a.sketch", false, false, "", enableSketchEditorFlag, EditorChoice::Sketch},
        {"/p/en.strings", false, false, "", 0, EditorChoice::Strings},
        {"/p/data.json", false, false, "", 0, EditorChoice::Json},
        {"/p/data.json5", false, false, "", 0, EditorChoice::Json},
        {"/p/readme.txt", false, false, "", 0, EditorChoice::None},
        {"/p/Makefile", false, false, "", 0, EditorChoice::None},
    };
    for (const Case& c : cases) {
        EditorPathFacts facts;
        facts.path = KString::fromUtf8(std::string(c.path));
        facts.isFolder = c.folder;
        facts.isProjectRoot = c.projectRoot;
        facts.head = KString::fromUtf8(std::string(c.head));
        facts.debugFlags = c.flags;
        EXPECT_EQ(editorForPath(facts), c.expected) << c.path << " " << c.head;
    }
    EXPECT_STREQ(editorChoiceName(EditorChoice::Code), "codeEditor");
    EXPECT_STREQ(editorChoiceName(EditorChoice::None), "noEditor");
}

} // namespace
