/*
 * Plays key scripts into a code editor and converts between its text with cursor and a string with
 * marks. A script goes line by line through runKeyLine, which builds the key events and gives each
 * to sendKey; that asks the editor's key filter first and edits the display document through
 * applyDefault only when the filter declines. loadMarked and markedText work on the source
 * document instead. All state lives in the editor, so lines build on what earlier ones left there.
 */
#include "support/editor_keys.h"

#include "core/text/text_document.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/kivo_code_editor.h"
#include "runtime/input/key_event.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace EditorTest {

namespace {

// Each mark is three bytes in UTF-8, so loadMarked does its arithmetic in bytes and converts to
// code units at the end.
const std::string CaretMark = "\xE2\x80\xB8"; // U+2038
const std::string AnchorMark = "\xE2\x9F\xA6"; // U+27E6

struct NamedKey {
    const char* name;
    int32_t key;
};

constexpr NamedKey NamedKeys[] = {
    {"Up", KeyEvent::Key_Up},
    {"Down", KeyEvent::Key_Down},
    {"Left", KeyEvent::Key_Left},
    {"Right", KeyEvent::Key_Right},
    {"Backspace", KeyEvent::Key_Backspace},
    {"Delete", KeyEvent::Key_Delete},
    {"Return", KeyEvent::Key_Return},
    {"Tab", KeyEvent::Key_Tab},
    {"Backtab", KeyEvent::Key_Backtab},
    {"Escape", KeyEvent::Key_Escape},
    {"PageUp", KeyEvent::Key_PageUp},
    {"PageDown", KeyEvent::Key_PageDown},
};

// Both cases of a letter give the same key: 'c' and 'C' are Key_A + 2, and only the event's text
// and modifiers tell them apart. Punctuation and non-ASCII characters have no key and travel by
// their text.
int32_t keyOfCharacter(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return KeyEvent::Key_A + (c - u'a');
    if (c >= u'A' && c <= u'Z')
        return KeyEvent::Key_A + (c - u'A');
    if (c >= u'0' && c <= u'9')
        return KeyEvent::Key_0 + (c - u'0');
    return KeyEvent::Key_Unknown;
}

// Code units of the cluster before and after a position: a surrogate pair
// or a CR LF goes as one.
int unitsBefore(const TextDocument& document, int position)
{
    if (position >= 2) {
        const char16_t last = document.at(position - 1).unicode();
        const char16_t before = document.at(position - 2).unicode();
        if ((last >= 0xDC00 && last <= 0xDFFF && before >= 0xD800 && before <= 0xDBFF) ||
            (last == u'\n' && before == u'\r'))
            return 2;
    }
    // Zero at the start of the text, so Backspace there selects nothing and Left stays put.
    return position > 0 ? 1 : 0;
}

int unitsAfter(const TextDocument& document, int position)
{
    const int length = document.length();
    if (position + 1 < length) {
        const char16_t first = document.at(position).unicode();
        const char16_t second = document.at(position + 1).unicode();
        if ((first >= 0xD800 && first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF) ||
            (first == u'\r' && second == u'\n'))
            return 2;
    }
    return position < length ? 1 : 0;
}

// What the text item does with a key the filter passes on.
void applyDefault(KivoCodeEditor& editor, const KeyEvent& event)
{
    TextDocument* document = editor.displayDocument();
    TextCursor cursor = document->cursor();
    const int position = cursor.position();
    switch (event.key) {
    case KeyEvent::Key_Backspace:
        // An existing selection is removed as it is. Otherwise the cluster beside the cursor is
        // selected first: Backspace at 3 in "a\r\n" selects 1 to 3 and takes both units of the
        // line break.
        if (!cursor.hasSelection())
            cursor.setValues(position - unitsBefore(*document, position), position, -1);
        cursor.removeSelectedText();
        break;
    case KeyEvent::Key_Delete:
        if (!cursor.hasSelection())
            cursor.setValues(position + unitsAfter(*document, position), position, -1);
        cursor.removeSelectedText();
        break;
    case KeyEvent::Key_Return:
        cursor.insertText(KString("\n"));
        break;
    case KeyEvent::Key_Left:
    case KeyEvent::Key_Right: {
        const int next = event.key == KeyEvent::Key_Left ? position - unitsBefore(*document, position)
                                                         : position + unitsAfter(*document, position);
        // With Shift the anchor stays and the selection grows or shrinks; without it the anchor
        // follows. An unshifted arrow steps from the cursor's position even when there is a
        // selection, rather than going to the selection's edge.
        cursor.setValues(next, event.isShift() ? cursor.anchor() : next, -1);
        break;
    }
    default:
        // Named keys without a case above, such as Up or Tab, carry no text, so they end here and
        // leave the document alone unless the filter handled them.
        if (event.isCommand() || event.isControl() || event.text.isEmpty())
            return;
        cursor.insertText(event.text);
        break;
    }
    // The steps above changed a local copy of the cursor, so it has to be stored back.
    document->setCursor(cursor);
}

void sendKey(KivoCodeEditor& editor, KeyEvent event)
{
    event.type = KeyEvent::Press;
    // The order matters: the text object's filter sees the press only if the main object's
    // declined it, and the default edit happens only if both did.
    if (!editor.filterKey(KivoCodeEditor::KeyTarget::MainObject, event) &&
        !editor.filterKey(KivoCodeEditor::KeyTarget::TextObject, event))
        applyDefault(editor, event);
    event.type = KeyEvent::Release;
    // The release goes to the text object whoever took the press, and its answer is ignored.
    editor.filterKey(KivoCodeEditor::KeyTarget::TextObject, event);
}

} // namespace

bool loadMarked(KivoCodeEditor& editor, const std::string& marked, std::string& error)
{
    const size_t caret = marked.find(CaretMark);
    if (caret == std::string::npos) {
        error = "the text has no caret mark";
        return false;
    }
    const size_t anchor = marked.find(AnchorMark);
    std::string text = marked;
    size_t caretByte = caret;
    size_t anchorByte = caret;
    if (anchor == std::string::npos) {
        text.erase(caret, CaretMark.size());
    } else if (anchor < caret) {
        // The later mark goes first, so the earlier offset still holds. In "ab⟦cd‸e" the marks are
        // at bytes 2 and 7; the caret ends at 7 - 3 = 4 in "abcde", the anchor at 2.
        text.erase(caret, CaretMark.size());
        text.erase(anchor, AnchorMark.size());
        caretByte = caret - AnchorMark.size();
        anchorByte = anchor;
    } else {
        text.erase(anchor, AnchorMark.size());
        text.erase(caret, CaretMark.size());
        anchorByte = anchor - CaretMark.size();
    }
    // Marks count in code units of the text.
    const int caretUnits = KString::fromUtf8(text.substr(0, caretByte)).length();
    const int anchorUnits = KString::fromUtf8(text.substr(0, anchorByte)).length();
    TextDocument* document = editor.sourceDocument();
    document->setText(KString::fromUtf8(text));
    TextCursor cursor(document, caretUnits);
    cursor.setValues(caretUnits, anchorUnits, -1);
    document->setCursor(cursor);
    // Done after the text and cursor are set, so an undo in the script cannot go back past the
    // loaded text.
    editor.undoStack()->clear();
    return true;
}

std::string markedText(const KivoCodeEditor& editor)
{
    TextDocument* document = editor.sourceDocument();
    const TextCursor cursor = document->cursor();
    const KString& text = document->text();
    const int position = cursor.position();
    const int anchor = cursor.anchor();
    const int first = std::min(position, anchor);
    const int second = std::max(position, anchor);
    // Without a selection both ends are equal and this picks the caret mark, which is then written
    // once, the form loadMarked reads back.
    auto mark = [&](int at) { return at == position ? CaretMark : AnchorMark; };
    std::string out = text.mid(0, first).toStdString();
    out += mark(first);
    if (second != first) {
        out += text.mid(first, second - first).toStdString();
        out += mark(second);
    }
    out += text.mid(second).toStdString();
    return out;
}

bool runKeyLine(KivoCodeEditor& editor, const std::string& line, std::string& error)
{
    if (line.empty() || line[0] == '#')
        return true;
    if (line == "undo") {
        editor.undoStack()->undo();
        return true;
    }
    if (line == "redo") {
        editor.undoStack()->redo();
        return true;
    }
    // The rest of the line is typed literally, so 'undo types the word instead of undoing.
    if (line[0] == '\'') {
        const KString text = KString::fromUtf8(line.substr(1));
        for (int i = 0; i < text.length(); ++i) {
            KeyEvent event;
            int units = 1;
            const char16_t unit = text.at(i).unicode();
            // A surrogate pair is sent as one event holding both units, so the filter does not see
            // half a character.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.length())
                units = 2;
            event.text = text.mid(i, units);
            event.keyCharacters = event.text;
            event.key = keyOfCharacter(unit);
            // Only A to Z imply Shift; a character such as '!' arrives without a modifier.
            if (unit >= u'A' && unit <= u'Z')
                event.modifiers = 1;
            sendKey(editor, event);
            i += units - 1;
        }
        return true;
    }
    KeyEvent event;
    std::string key = line;
    const size_t plus = line.find('+');
    // A plus that ends the line is no separator: "+" alone is the plus character, and "C++" is
    // Command with plus.
    if (plus != std::string::npos && plus + 1 < line.size()) {
        // Letters combine as bits: "SO+Left" gives 1 | 4 = 5.
        for (size_t i = 0; i < plus; ++i) {
            switch (line[i]) {
            case 'S':
                event.modifiers |= 1;
                break;
            case 'C':
                event.modifiers |= 2;
                break;
            case 'O':
                event.modifiers |= 4;
                break;
            case 'T':
                event.modifiers |= 8;
                break;
            default:
                error = "unknown modifier in '" + line + "'";
                return false;
            }
        }
        key = line.substr(plus + 1);
    }
    bool found = false;
    for (const NamedKey& named : NamedKeys) {
        if (key == named.name) {
            event.key = named.key;
            found = true;
        }
    }
    // Digits are a decimal key code, so "7" is key code 7, while '7 types the character.
    if (!found && !key.empty() && key.find_first_not_of("0123456789") == std::string::npos) {
        event.key = std::atoi(key.c_str());
        found = true;
    }
    if (!found) {
        const KString text = KString::fromUtf8(key);
        // Misspelt names end up here too, as does a character outside the basic plane, which takes
        // two units.
        if (text.length() != 1) {
            error = "unknown key '" + line + "'";
            return false;
        }
        event.keyCharacters = text;
        event.key = keyOfCharacter(text.at(0).unicode());
        // A Command chord carries its character in keyCharacters alone. A capital sets no Shift
        // here, unlike in quoted text.
        if (!(event.modifiers & 2))
            event.text = text;
    }
    sendKey(editor, event);
    return true;
}

// Stops at the first line that cannot be read; the edits of the lines before it remain.
bool runKeyScript(KivoCodeEditor& editor, const std::string& script, std::string& error)
{
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!runKeyLine(editor, line, error))
            return false;
    }
    return true;
}

} // namespace EditorTest
