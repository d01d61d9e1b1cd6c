// The error bars over a build of the editor's fixture compiled in process:
// one bar per display line, folds, the hidden-bars switch, F8, and errors
// whose offsets the current text does not have.
#include "core/text/text_document.h"
#include "ide/editor/code_editor_errors.h"
#include "ide/editor/kivo_code_editor.h"
#include "runtime/input/key_event.h"
#include "support/editor_build.h"
#include "support/editor_flags.h"
#include "support/ide_test_support.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <string>

using IdeTest::k;
using IdeTest::s;

namespace {

using Flags = IdeTest::FlagsEnvironment;

void pressF8(KivoCodeEditor& editor, bool shift)
{
    KeyEvent event;
    event.type = KeyEvent::Press;
    event.key = KeyEvent::Key_F1 + 7;
    event.modifiers = shift ? 1 : 0;
    EXPECT_TRUE(editor.filterKey(KivoCodeEditor::KeyTarget::MainObject, event));
}

// The cursor as line:column (1-based, as errors count).
std::string cursorAt(KivoCodeEditor& editor)
{
    TextDocument* source = editor.sourceDocument();
    const int position = source->cursor().position();
    const int line = source->lineOf(position);
    return std::to_string(line + 1) + ":" + std::to_string(position - source->lineStart(line) + 1);
}

void build(KivoCodeEditor& editor, const IdeTest::EditorBuild& result, uint64_t flags = 0)
{
    editor.errors()->buildChanged(result.data, result.errors, result.path, flags);
}

TEST(CodeEditorErrors, OneBarPerLineWithItsFirstErrorAndF8WalksThem)
{
    const IdeTest::EditorBuild result = IdeTest::compileEditorBuild("errors.kivo");
    ASSERT_EQ(result.errors.size(), 3u);
    KivoCodeEditor editor;
    editor.openText(result.text);
    build(editor, result);

    const auto& bars = editor.errors()->bars();
    ASSERT_EQ(bars.size(), 2u);
    struct Expected {
        int line, column, lineWidth;
    } expected[] = {{2, 16, 34}, {5, 8, 18}};
    for (size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(bars[i].warning);
        EXPECT_EQ(bars[i].line, expected[i].line);
        EXPECT_EQ(bars[i].column, expected[i].column);
        EXPECT_EQ(bars[i].lineWidth, expected[i].lineWidth);
        EXPECT_TRUE(bars[i].hasFix);
        EXPECT_EQ(s(bars[i].text).rfind("Unknown property", 0), 0u);
    }
    EXPECT_EQ(editor.errors()->fileErrors().size(), 2u);

    // F8 stops once per line and wraps; Shift-F8 walks back.
    pressF8(editor, false);
    EXPECT_EQ(cursorAt(editor), "3:17");
    pressF8(editor, false);
    EXPECT_EQ(cursorAt(editor), "6:9");
    pressF8(editor, false);
    EXPECT_EQ(cursorAt(editor), "3:17");
    pressF8(editor, true);
    EXPECT_EQ(cursorAt(editor), "6:9");

    // Another file's text drops the errors.
    editor.openText(k("Item { }\n"));
    EXPECT_TRUE(editor.errors()->bars().empty());
    EXPECT_TRUE(editor.errors()->fileErrors().empty());
}

TEST(CodeEditorErrors, AnErrorInAFoldedBlockShowsOnTheFoldsLine)
{
    const IdeTest::EditorBuild result = IdeTest::compileEditorBuild("errors.kivo");
    KivoCodeEditor editor;
    editor.openText(result.text);
    // The second Rectangle's block, lines 4 to 7.
    ASSERT_TRUE(editor.foldArrows().count(3));
    ASSERT_TRUE(editor.activateFoldArrow(3, editor.foldArrows().at(3).serial));
    build(editor, result);
    const auto& bars = editor.errors()->bars();
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[1].line, 3);
}

TEST(CodeEditorErrors, HiddenBarsStillCollectTheErrorsForF8)
{
    const IdeTest::EditorBuild result = IdeTest::compileEditorBuild("errors.kivo");
    Flags flags(KivoCodeEditorErrors::HideInlineErrorsFlag);
    KivoCodeEditor editor(&flags);
    editor.openText(result.text);
    build(editor, result, flags.flags);
    EXPECT_TRUE(editor.errors()->bars().empty());
    EXPECT_EQ(editor.errors()->fileErrors().size(), 2u);
    pressF8(editor, false);
    EXPECT_EQ(cursorAt(editor), "3:17");
}

TEST(CodeEditorErrors, ErrorsWithoutAPlaceOrOfOtherFilesOrPastTheText)
{
    const IdeTest::EditorBuild result = IdeTest::compileEditorBuild("errors.kivo");
    KivoCodeEditor editor;
    // The editor holds less text than the build read.
    editor.openText(k("Item {\n}\n"));
    Helium::Error noPlace(result.path, 0, 0, 2, 1, k("no offset"));
    noPlace.setOffset(-1);
    const Helium::Error elsewhere(k("/other/Other.kivo"), 3, 1, 1, 4, k("elsewhere"));
    const Helium::Error beyond(result.path, 5000, 1, 300, 1, k("beyond"));
    editor.errors()->buildChanged(result.data, {noPlace, elsewhere, beyond}, result.path, 0);
    const auto& bars = editor.errors()->bars();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(s(bars[0].text), "beyond");
    EXPECT_EQ(bars[0].line, 2); // the end of the text
    EXPECT_EQ(bars[0].column, 0);
    EXPECT_EQ(editor.errors()->fileErrors().size(), 1u);
    // F8 to a line the text no longer has stops at its last line.
    pressF8(editor, false);
    EXPECT_EQ(cursorAt(editor), "3:1");

    // Before the first build (no debug data) no bar is made.
    editor.errors()->buildChanged(nullptr, result.errors, result.path, 0);
    EXPECT_TRUE(editor.errors()->bars().empty());
    EXPECT_TRUE(editor.errors()->fileErrors().empty());
}

TEST(CodeEditorErrors, TheParsersNulWarningStandsOnItsLine)
{
    const std::string text = std::string("Item {\n    width: 1\n}\n", 22) + std::string(1, '\0') + "junk\n";
    const IdeTest::EditorBuild result = IdeTest::compileEditorBuild("nul.kivo", &text);
    KivoCodeEditor editor;
    editor.openText(result.text);
    build(editor, result);
    const auto& bars = editor.errors()->bars();
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_TRUE(bars[0].warning);
    EXPECT_EQ(bars[0].line, 3);
    EXPECT_EQ(s(bars[0].text), "The text ends at a NUL character; what follows it is ignored");
}

} // namespace
