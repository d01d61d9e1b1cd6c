/*
 * Feeds keys, commands and strings to the code editor and checks the resulting text, mode and undo
 * steps. The fixture tests take one folder each: they load the marked text, replay the key script,
 * compare text and marks with the expected file, and can then undo everything to check the step
 * count. The remaining tests call filterKey, toggleComment or the static text helpers directly,
 * where a true result from filterKey means the editor consumed the event.
 */
#include "core/text/text_document.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/kivo_code_editor.h"
#include "runtime/input/key_event.h"
#include "support/editor_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk, so comparisons are exact. A file that is
// missing or empty gives an empty string, not an error.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A case of fixtures/editor: before.kivo, keys.txt and after.kivo. A line
// "steps N" of keys.txt checks that N undos bring the text back.
class EditorKeyCase : public testing::TestWithParam<std::string> { };

TEST_P(EditorKeyCase, TypesToTheExpectedText)
{
    const fs::path dir = fs::path(KIVO_FIXTURES_DIR) / "editor" / GetParam();
    KivoCodeEditor editor;
    std::string error;
    const std::string before = readFile(dir / "before.kivo");
    ASSERT_TRUE(EditorTest::loadMarked(editor, before, error)) << error;
    const std::string original = editor.sourceDocument()->text().toStdString();
    std::istringstream keys(readFile(dir / "keys.txt"));
    std::string line;
    // Stays -1 without a "steps" line, which skips the undo check; "steps 0" instead demands that
    // the keys left nothing to undo.
    int steps = -1;
    std::string script;
    while (std::getline(keys, line)) {
        // rfind from position 0 matches only at the start of the line, and such lines stay out of
        // the key script.
        if (line.rfind("steps ", 0) == 0)
            steps = std::stoi(line.substr(6));
        else
            script += line + "\n";
    }
    ASSERT_TRUE(EditorTest::runKeyScript(editor, script, error)) << error;
    EXPECT_EQ(EditorTest::markedText(editor), readFile(dir / "after.kivo"));
    if (steps >= 0) {
        int undone = 0;
        // The bound allows one undo more than expected: with "steps 2" and three steps on the
        // stack, undone ends at 3 and the check fails, without draining a longer stack.
        while (editor.undoStack()->canUndo() && undone <= steps) {
            editor.undoStack()->undo();
            ++undone;
        }
        EXPECT_EQ(undone, steps);
        EXPECT_EQ(editor.sourceDocument()->text().toStdString(), original);
    }
}

std::vector<std::string> editorCases()
{
    std::vector<std::string> cases;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(KIVO_FIXTURES_DIR) / "editor")) {
        if (fs::exists(entry.path() / "keys.txt"))
            cases.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order; sorting keeps the test order stable.
    std::sort(cases.begin(), cases.end());
    return cases;
}

// The folder name becomes the test's name suffix, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, EditorKeyCase, testing::ValuesIn(editorCases()),
    [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(CodeEditorKeys, CommandBracketsSwitchTheMode)
{
    KivoCodeEditor editor;
    KeyEvent event;
    event.modifiers = 2;
    event.keyCharacters = KString("[");
    // Both brackets flip between the modes: the presses give code, visual, code, visual.
    EXPECT_TRUE(editor.filterKey(KivoCodeEditor::KeyTarget::MainObject, event));
    EXPECT_EQ(editor.mode(), KivoCodeEditor::CodeMode);
    EXPECT_TRUE(editor.filterKey(KivoCodeEditor::KeyTarget::MainObject, event));
    EXPECT_EQ(editor.mode(), KivoCodeEditor::VisualMode);
    event.keyCharacters = KString("]");
    EXPECT_TRUE(editor.filterKey(KivoCodeEditor::KeyTarget::MainObject, event));
    EXPECT_EQ(editor.mode(), KivoCodeEditor::CodeMode);
    EXPECT_TRUE(editor.filterKey(KivoCodeEditor::KeyTarget::MainObject, event));
    EXPECT_EQ(editor.mode(), KivoCodeEditor::VisualMode);
    EXPECT_TRUE(editor.undoStack()->isEditModeKnown());
    // Releases and keys without Command pass.
    event.type = KeyEvent::Release;
    EXPECT_FALSE(editor.filterKey(KivoCodeEditor::KeyTarget::MainObject, event));
    event.type = KeyEvent::Press;
    event.modifiers = 0;
    EXPECT_FALSE(editor.filterKey(KivoCodeEditor::KeyTarget::MainObject, event));
}

TEST(CodeEditorKeys, ReleasesOfCommandKeysAreConsumed)
{
    KivoCodeEditor editor;
    KeyEvent event;
    event.type = KeyEvent::Release;
    for (int32_t key : {KeyEvent::Key_Tab, KeyEvent::Key_Backtab, KeyEvent::Key_Return}) {
        event.key = key;
        EXPECT_TRUE(editor.filterKey(KivoCodeEditor::KeyTarget::TextObject, event)) << key;
    }
    event.key = KeyEvent::Key_A;
    event.text = KString("a");
    EXPECT_FALSE(editor.filterKey(KivoCodeEditor::KeyTarget::TextObject, event));
    // The key is still Key_A, so the text alone decides that this release is consumed.
    event.text = KString("}");
    EXPECT_TRUE(editor.filterKey(KivoCodeEditor::KeyTarget::TextObject, event));
}

TEST(CodeEditorKeys, UncommentRemovesTheMarkerAndItsSpace)
{
    struct Case {
        const char* before;
        const char* after;
    };
    // All the slashes go, plus one following space or tab, but blanks with nothing after them
    // stay. In a selection each line is uncommented at its own indentation.
    const Case cases[] = {
        {"    // x‸", "    x‸"},
        {"//x‸", "x‸"},
        {"/// x‸", "x‸"},
        {"//   ‸", "   ‸"},
        {"//\tx‸", "x‸"},
        {"⟦// a\n    //b\n‸", "⟦a\n    b\n‸"},
    };
    for (const Case& c : cases) {
        KivoCodeEditor editor;
        std::string error;
        ASSERT_TRUE(EditorTest::loadMarked(editor, c.before, error)) << error;
        editor.toggleComment();
        EXPECT_EQ(EditorTest::markedText(editor), c.after) << c.before;
    }
}

TEST(CodeEditorKeys, TextFunctions)
{
    EXPECT_TRUE(KivoCodeEditor::isBlank(KString(" \t\r\n")));
    EXPECT_FALSE(KivoCodeEditor::isBlank(KString("  x")));
    EXPECT_EQ(KivoCodeEditor::leadingSpaces(KString("   ")), 3);
    EXPECT_EQ(KivoCodeEditor::leadingSpaces(KString("  \tx")), 2);
    // Position 5 is the "d"; its line starts at 4, after the "\r\n", so the column is 1.
    EXPECT_EQ(KivoCodeEditor::columnOf(KString("ab\r\ncd"), 5), 1);
    EXPECT_EQ(KivoCodeEditor::indentationAt(KString("x\n    y"), 7), 4);
    int slashes = 0;
    int after = 0;
    EXPECT_TRUE(KivoCodeEditor::isCommentLine(KString("  //  x"), &slashes, &after));
    EXPECT_EQ(slashes, 2);
    // Index of the first non-blank after the slashes: two spaces, two slashes, two spaces, then
    // "x" at 6. It is -1 when nothing follows.
    EXPECT_EQ(after, 6);
    EXPECT_TRUE(KivoCodeEditor::isCommentLine(KString("//"), &slashes, &after));
    EXPECT_EQ(after, -1);
    EXPECT_FALSE(KivoCodeEditor::isCommentLine(KString("x // y")));
}

} // namespace
