/*
 * Pins down how the compiler's static name functions turn strings and paths into component names,
 * with no compiler object involved. Two helpers convert KString results to std::string, so the
 * checks compare with plain literals and a failure prints readable text. The table-driven tests
 * stream the input of the current row into their checks, so a failure names its row and the loop
 * goes on to the next.
 */
#include "compiler/components/compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Helium::Compiler;

namespace {

std::string text(const KString& s)
{
    return s.toUtf8().toStdString();
}

// Brackets keep an empty list apart from a list holding an empty name: the first gives "", the
// second "[]". The checks below that expect "" rely on this.
std::string joined(const std::vector<KString>& parts)
{
    std::string out;
    for (const KString& part : parts)
        out += "[" + text(part) + "]";
    return out;
}

} // namespace

TEST(ComponentNames, ValidComponentNames)
{
    struct Case {
        const char* name;
        const char* message; // null: valid
    };
    // Dotted names are judged part by part, so "Menu..Item" fails on the empty part in its middle.
    // The match on "States" ignores case, as "STATES" shows, but takes the whole name, so
    // "Statesman" passes.
    const Case cases[] = {
        {"", "cannot be empty"},
        {"button", "must start with an uppercase letter"},
        {"_Button", "must start with an uppercase letter"},
        {"My-Button", "can only contain letters, number and underscores"},
        {"STATES", "cannot be \"States\""},
        {"States", "cannot be \"States\""},
        {"Math", "cannot conflict with global namespaces"},
        {"Color", "cannot conflict with global namespaces"},
        {"Button_2", nullptr},
        {"Statesman", nullptr},
        {"Menu.Item", nullptr},
        {"Menu..Item", "cannot be empty"},
        {"Menu.item", "must start with an uppercase letter"},
    };
    for (const Case& c : cases) {
        KString message;
        const bool valid = Compiler::isValidComponentName(KString(c.name), &message);
        EXPECT_EQ(valid, c.message == nullptr) << c.name;
        if (c.message) {
            EXPECT_EQ(text(message), c.message) << c.name;
        }
    }
    EXPECT_FALSE(Compiler::isValidComponentName(KString("x")));
}

TEST(ComponentNames, ValidMemberNames)
{
    struct Case {
        const char* name;
        bool plain;
        bool reservedAllowed;
    };
    // Passing true lets through keywords and even "two words", but an empty name, an uppercase
    // start, a leading underscore and a dollar sign are refused under both settings.
    const Case cases[] = {
        {"width", true, true},
        {"item2_b", true, true},
        {"", false, false},
        {"Width", false, false},
        {"$width", false, false},
        {"wi$dth", false, false},
        {"_width", false, false},
        {"function", false, true},
        {"if", false, true},
        {"two words", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compiler::isValidMemberName(KString(c.name), false), c.plain) << c.name;
        EXPECT_EQ(Compiler::isValidMemberName(KString(c.name), true), c.reservedAllowed) << c.name;
    }
}

TEST(ComponentNames, FilesBundlesAndEditorDeclarations)
{
    EXPECT_EQ(joined(Compiler::componentNameForFile(KString("dir/A.B.kivo"))), "[A][B]");
    EXPECT_EQ(joined(Compiler::componentNameForFile(KString("dir/A..B.kivo"))), "");
    EXPECT_EQ(joined(Compiler::componentNameForFile(KString("A.states.kivo"))), "");
    EXPECT_EQ(joined(Compiler::componentNameForFile(KString("dir/a.kivo"))), "");
    EXPECT_EQ(joined(Compiler::componentNameForFile(KString("dir/A.json"))), "");

    // A bundle file stands for its directory when that directory's name ends in .kivo; otherwise
    // the path comes back unchanged.
    EXPECT_EQ(text(Compiler::bundleFilePath(KString("/p/Card.kivo/bundle.kivo"))), "/p/Card.kivo");
    EXPECT_EQ(text(Compiler::bundleFilePath(KString("/p/Card/bundle.kivo"))), "/p/Card/bundle.kivo");

    // The dotted name ends at a newline or at the end of the input, and a comment line may come
    // before it.
    EXPECT_EQ(
        joined(Compiler::editorDeclaration(KString("__editor Tools.Panel.Left\nItem {}"))), "[Tools][Panel][Left]");
    EXPECT_EQ(joined(Compiler::editorDeclaration(KString("// note\n__editor One"))), "[One]");
    EXPECT_EQ(joined(Compiler::editorDeclaration(KString("Item { }"))), "");
    EXPECT_EQ(joined(Compiler::editorDeclaration(KString(""))), "");
}

TEST(ComponentNames, DisplayNames)
{
    struct Case {
        const char* path;
        const char* display;
        const char* relative;
    };
    // "/elsewhere/Card.kivo/bundle.kivo" is folded to its bundle directory before the path outside
    // /p/ is cut to its last part, which gives "Card.kivo"; the other order would leave
    // "bundle.kivo". Parentheses mark a path that yields no component name, such as lib/util.kivo.
    const Case cases[] = {
        {"/p/Menu/Item.kivo", "Menu.Item", "Menu/Item.kivo"},
        {"/p/lib/util.kivo", "(lib/util.kivo)", "lib/util.kivo"},
        {"/p/Card.kivo/bundle.kivo", "Card", "Card.kivo"},
        {"/p/Menu/Card.kivo/bundle.kivo", "Menu.Card", "Menu/Card.kivo"},
        {"/elsewhere/Card.kivo/bundle.kivo", "Card", "Card.kivo"},
        {"/p/__kivo_builtin__/$Core/Button.kivo", "Button", "Button.kivo"},
        {"/p/__kivo_builtin__/Shapes/Star.kivo", "Shapes.Star", "Shapes/Star.kivo"},
        {"/p/$Gen.kivo", "$Gen", "$Gen.kivo"},
        {"/elsewhere/deep/Other.kivo", "Other", "Other.kivo"},
        {"/elsewhere/deep/notes.txt", "(notes.txt)", "notes.txt"},
        {"/p/", "(anonymous)", ""},
        {"", "(anonymous)", ""},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that a row cannot pass on the path left by the row before
        // it.
        KString relative;
        EXPECT_EQ(text(Compiler::unitDisplayName(KString(c.path), KString("/p/"), &relative)), c.display) << c.path;
        EXPECT_EQ(text(relative), c.relative) << c.path;
    }
}
