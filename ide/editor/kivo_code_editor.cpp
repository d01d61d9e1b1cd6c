/*
 * Turns the keys of the code editor into edits of its source document: indentation, paired
 * brackets and quotes, line deletion, comment toggling, undo and redo. filterKey is the entry; it
 * offers a key to the completion popup, then to the commands, and returns false for keys that the
 * receiving item should handle itself. The commands take a copy of the document's cursor, change
 * it and set it back, and ask the lexer whether a place is code before pairing anything. Edits of
 * several steps run inside an EditGroup, so that the document and the undo stack see them as one.
 * Backspace alone works on the displayed text, where folds can hide source.
 */
#include "ide/editor/kivo_code_editor.h"
#include "ide/editor/code_editor_errors.h"
#include "ide/editor/code_editor_live_values.h"

#include "ide/editor/basic_code_editor.h"

#include "core/text/text_document.h"
#include "ide/editor/code_editor_folds.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/text_line_lexer.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "vm/interpreter/native_bridge.h"

#include <algorithm>
#include <climits>

namespace {

// Spaces in one indentation level, for Tab, Backtab, Backspace and the re-indenting commands
// alike.
constexpr int IndentWidth = 4;
// The key of Command-I (re-indent).
constexpr int32_t KeyI = KeyEvent::Key_A + ('i' - 'a');

bool isLineBreak(KChar c)
{
    return c.unicode() == u'\n' || c.unicode() == u'\r';
}

// ASCII only: an underscore or an accented letter before the caret does not keep typeQuote from
// inserting a pair.
bool isAsciiLetterOrDigit(KChar c)
{
    const uint16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Expects an opening bracket; whatever is not ( or [ gets a closing brace.
KChar closingPartner(KChar c)
{
    switch (c.unicode()) {
    case u'(':
        return KChar(u')');
    case u'[':
        return KChar(u']');
    default:
        return KChar(u'}');
    }
}

// The text of a key ignoring its modifiers, as far as the event carries it.
const KString& plainText(const KeyEvent& event)
{
    return event.keyCharacters.isEmpty() ? event.text : event.keyCharacters;
}

} // namespace

// Opens the document's edit first and the undo group inside it; the destructor closes them in
// reverse order. Groups nest: insertNewline holds one while reindentSelection opens another. The
// editor must outlive the group.
KivoCodeEditor::EditGroup::EditGroup(KivoCodeEditor* editor) : m_editor(editor)
{
    m_editor->m_source->beginEdit();
    m_editor->m_undo->beginGroup();
}

KivoCodeEditor::EditGroup::~EditGroup()
{
    m_editor->m_undo->endGroup();
    m_editor->m_source->endEdit();
}

// The undo stack learns the mode first. With a main object the mode then goes through its
// property; without one it is applied directly, since no change handler would do it.
void KivoCodeEditor::setMode(int32_t mode)
{
    m_mode = mode;
    m_undo->setEditMode(mode);
    if (m_mainObject) {
        // The main object's change handler stores it again.
        static Kivo::I::CallSiteCache modeSite;
        Kivo::I::kivoWrite(modeSite, m_mainObject, "mode", mode);
    } else {
        applyEditMode();
    }
}

// Text functions.

bool KivoCodeEditor::isBlank(const KString& text)
{
    // An empty text counts as blank.
    for (int i = 0; i < text.length(); ++i) {
        if (!isWhitespace(text.at(i)))
            return false;
    }
    return true;
}

// Counts spaces only, so a line that starts with a tab has 0.
int KivoCodeEditor::leadingSpaces(const KString& text)
{
    int count = 0;
    while (count < text.length() && text.at(count).unicode() == u' ')
        ++count;
    return count;
}

// Walks back to the nearest line break: in "ab\ncd" position 4 gives column 1. A position outside
// the text is clamped to its ends.
int KivoCodeEditor::columnOf(const KString& text, int position)
{
    position = std::clamp(position, 0, text.length());
    int start = position;
    while (start > 0 && !isLineBreak(text.at(start - 1)))
        --start;
    return position - start;
}

int KivoCodeEditor::indentationAt(const KString& text, int position)
{
    // The line's start is the clamped position less its column; the spaces are counted from there,
    // wherever in the line the position lies. In "ab\n  cd" position 6 gives start 3 and the
    // answer 2.
    const int start = std::clamp(position, 0, text.length()) - columnOf(text, position);
    int count = 0;
    while (start + count < text.length() && text.at(start + count).unicode() == u' ')
        ++count;
    return count;
}

// For "  // x" slashes becomes 2 and firstAfter 5. Both are -1 for a line that is no comment, and
// firstAfter also when only whitespace follows the slashes. Either pointer may be null.
bool KivoCodeEditor::isCommentLine(const KString& line, int* slashes, int* firstAfter)
{
    int i = 0;
    while (i < line.length() && isWhitespace(line.at(i)))
        ++i;
    const bool comment = i + 1 < line.length() && line.at(i).unicode() == u'/' && line.at(i + 1).unicode() == u'/';
    if (slashes)
        *slashes = comment ? i : -1;
    if (firstAfter) {
        *firstAfter = -1;
        if (comment) {
            for (int j = i + 2; j < line.length(); ++j) {
                if (!isWhitespace(line.at(j))) {
                    *firstAfter = j;
                    break;
                }
            }
        }
    }
    return comment;
}

// Queries over the source.

KString KivoCodeEditor::lineBody(int line) const
{
    // The line without its break, be it LF, CR or both; callers can then take the length as the
    // end of the line's own text.
    KString text = m_source->lineText(line);
    int length = text.length();
    while (length > 0 && isLineBreak(text.at(length - 1)))
        --length;
    return length == text.length() ? text : text.left(length);
}

// For the closed string "ab" at position 0, positions 0 and 4 are in code and positions 1 to 3 are
// not.
bool KivoCodeEditor::inCode(int position) const
{
    // A position at the end of an open string or of a line comment is inside
    // it; one at the start of a string or comment is still in code.
    if (position > 0) {
        const KivoTextLineLexer::Chunk before = m_lexer->chunkAt(position - 1);
        if (!before.isCode() && (before.kind == KivoTextLineLexer::LineComment || !before.terminated))
            return false;
    }
    const KivoTextLineLexer::Chunk chunk = m_lexer->chunkAt(position);
    return chunk.isCode() || chunk.position == position;
}

// Whether a closing partner may be inserted in front of this position: at the end of the text,
// before whitespace or before closing punctuation. Before a name it is false, so an opening
// bracket typed there stays single.
bool KivoCodeEditor::isCloser(int position) const
{
    if (position >= m_source->length())
        return true;
    const KChar c = m_source->at(position);
    if (c.unicode() == 0 || isWhitespace(c))
        return true;
    switch (c.unicode()) {
    case u')':
    case u',':
    case u'.':
    case u':':
    case u';':
    case u']':
    case u'}':
        return true;
    default:
        return false;
    }
}

bool KivoCodeEditor::selectionIsEmptyOrWord(const TextCursor& cursor) const
{
    if (!cursor.hasSelection())
        return true;
    // The spans are relative to the selection's start, so a single word must begin at 0 and cover
    // the full length; a word with more selected around it does not count.
    const int start = cursor.selectionStart();
    const int length = cursor.selectionEnd() - start;
    const std::vector<TextCursor::Span> spans = TextCursor::wordSpans(*m_source, start, length);
    return spans.size() == 1 && spans[0].start == 0 && spans[0].length == length;
}

void KivoCodeEditor::selectionLines(const TextCursor& cursor, int& first, int& last) const
{
    first = m_source->lineOf(cursor.selectionStart());
    last = m_source->lineOf(cursor.selectionEnd());
    if (cursor.hasSelection() && last > first && m_source->lineStart(last) == cursor.selectionEnd())
        --last;
}

void KivoCodeEditor::typeText(const KString& text)
{
    // The cursor is a local copy, so it has to be set back after the insertion for the caret to
    // follow the typed text.
    TextCursor cursor = m_source->cursor();
    cursor.insertText(text);
    m_source->setCursor(cursor);
}

// Commands.

void KivoCodeEditor::selectLine(TextCursor& cursor)
{
    TextDocument* document = cursor.document();
    if (!document)
        return;
    // The selection takes the line together with one line break, so that removing it leaves no
    // empty line behind.
    const int line = cursor.line();
    const int start = document->lineStart(line);
    if (line == document->lineCount() - 1) {
        int before = start;
        if (before > 0) {
            --before;
            if (before > 0 && document->at(before).unicode() == u'\n' && document->at(before - 1).unicode() == u'\r')
                --before;
        }
        cursor.setValues(before, document->length(), -1);
        return;
    }
    cursor.setValues(document->lineStart(line + 1), start, -1);
}

void KivoCodeEditor::deleteLines()
{
    const TextCursor cursor = m_source->cursor();
    int from = 0;
    int to = 0;
    if (!cursor.hasSelection()) {
        TextCursor line = cursor;
        selectLine(line);
        from = line.selectionStart();
        to = line.selectionEnd();
    } else {
        TextCursor first(m_source.get(), cursor.selectionStart());
        int end = cursor.selectionEnd();
        // An end at the start of a line is moved back by one, so that a line with nothing selected
        // on it is not deleted.
        if (end > cursor.selectionStart() && m_source->lineStart(m_source->lineOf(end)) == end)
            --end;
        TextCursor last(m_source.get(), end);
        selectLine(first);
        selectLine(last);
        // Both ranges are needed: when the selection reaches the last line, that line's range
        // begins at the break before it and runs to the end of the text.
        from = std::min(first.selectionStart(), last.selectionStart());
        to = std::max(first.selectionEnd(), last.selectionEnd());
    }
    {
        EditGroup group(this);
        m_source->setCursor(TextCursor(m_source.get(), from));
        m_source->remove(from, to);
    }
    m_undo->breakMerge();
}

void KivoCodeEditor::indentLines()
{
    // A snippet placeholder after the cursor takes the Tab.
    if (m_basicEditor->selectNextPlaceholder())
        return;
    EditGroup group(this);
    TextCursor cursor = m_source->cursor();
    // Without a selection Tab adds four spaces at the caret, whatever its column; it does not
    // round to a multiple of four.
    if (!cursor.hasSelection()) {
        cursor.insertText(KString(IndentWidth, ' '));
        m_source->setCursor(cursor);
        return;
    }
    int first = 0;
    int last = 0;
    selectionLines(cursor, first, last);
    const bool fromLineStart = m_source->lineStart(first) == cursor.selectionStart();
    // Blank lines are left alone, so indenting a block adds no trailing spaces to them. The line
    // start is looked up anew each time because the insertions above have moved it.
    for (int line = first; line <= last; ++line) {
        if (isBlank(lineBody(line)))
            continue;
        const int start = m_source->lineStart(line);
        m_source->replace(start, start, KString(IndentWidth, ' '));
    }
    // A selection from a line's start keeps the new indentation in it.
    if (fromLineStart) {
        TextCursor moved = m_source->cursor();
        const int start = m_source->lineStart(first);
        // Keeps the direction of the selection: the end that lay at the line's start goes back
        // there, be it the anchor or the caret.
        if (moved.anchor() <= moved.position())
            moved.setValues(moved.position(), start, -1);
        else
            moved.setValues(start, moved.anchor(), -1);
        m_source->setCursor(moved);
    }
}

void KivoCodeEditor::unindentLines()
{
    if (m_basicEditor->selectPreviousPlaceholder())
        return;
    EditGroup group(this);
    const TextCursor cursor = m_source->cursor();
    if (!cursor.hasSelection()) {
        const int position = cursor.position();
        const int column = cursor.column();
        int count = 0;
        // Takes only whitespace directly before the caret, four units at most, and the column
        // bound keeps it from reaching the previous line's break. With two spaces before the caret
        // it removes two.
        while (count < IndentWidth && count < column && isWhitespace(m_source->at(position - count - 1)))
            ++count;
        if (count > 0)
            m_source->remove(position - count, position);
        return;
    }
    int first = 0;
    int last = 0;
    selectionLines(cursor, first, last);
    for (int line = first; line <= last; ++line) {
        // Each line loses up to four leading spaces; a line with two loses both, and one that
        // starts with a tab keeps it.
        const int count = std::min(leadingSpaces(lineBody(line)), IndentWidth);
        const int start = m_source->lineStart(line);
        if (count > 0)
            m_source->remove(start, start + count);
    }
}

// Derives the indentation from the nearest non-blank line above first, then carries it from line
// to line: after "Item {" at 0 the next line goes to 4, and a line starting with } goes back to 0.
// With first 0 there is nothing above and it starts at 0. The caller opens the EditGroup.
void KivoCodeEditor::reindentLines(int first, int last)
{
    int indent = 0;
    int line = first - 1;
    while (line >= 0) {
        const KivoTextLineLexer::LineTokens tokens = m_lexer->lineTokens(line);
        if (tokens.startState != KivoTextLineLexer::InCode) {
            // Inside a token that started above: its first line is the candidate.
            const int start = m_lexer->chunkAt(m_source->lineStart(line)).startLine;
            // Jumps only upwards; a token that starts on this very line falls through, which keeps
            // the walk from looping.
            if (start < line) {
                line = start;
                continue;
            }
        }
        const KString body = lineBody(line);
        if (isBlank(body)) {
            --line;
            continue;
        }
        indent = leadingSpaces(body) + (tokens.endsWithOpen() ? IndentWidth : 0);
        break;
    }
    const int cursorLine = m_source->lineOf(m_source->cursor().position());
    for (line = first; line <= last; ++line) {
        const KivoTextLineLexer::LineTokens tokens = m_lexer->lineTokens(line);
        const int target = tokens.startsWithClose() ? std::max(0, indent - IndentWidth) : indent;
        const KString body = lineBody(line);
        // Only the leading spaces are replaced; a tab after them stays in the line.
        const int spaces = leadingSpaces(body);
        if (spaces != target || (line == cursorLine && isBlank(body))) {
            const int start = m_source->lineStart(line);
            m_source->replace(start, start + spaces, KString(target, ' '));
        }
        // The tokens are read again because the line may just have been rewritten, and the next
        // line's indentation depends on how this one ends.
        indent = target + (m_lexer->lineTokens(line).endsWithOpen() ? IndentWidth : 0);
    }
}

void KivoCodeEditor::reindentSelection()
{
    EditGroup group(this);
    int first = 0;
    int last = 0;
    selectionLines(m_source->cursor(), first, last);
    reindentLines(first, last);
    m_source->setCursor(m_source->cursor());
}

void KivoCodeEditor::reindentAll()
{
    EditGroup group(this);
    reindentLines(0, m_source->lineCount() - 1);
    m_source->setCursor(m_source->cursor());
}

void KivoCodeEditor::insertNewline()
{
    EditGroup group(this);
    TextCursor cursor = m_source->cursor();
    const int position = cursor.position();
    bool between = false;
    // The neighbours are read only when both exist, and a pair inside a string or comment is not
    // opened up.
    if (!cursor.hasSelection() && position > 0 && position < m_source->length() && inCode(position)) {
        const char16_t before = m_source->at(position - 1).unicode();
        const char16_t after = m_source->at(position).unicode();
        between = (before == u'[' && after == u']') || (before == u'{' && after == u'}');
    }
    // Between { and } two breaks go in and the caret lands on the empty line: with the caret at 6
    // in "Item {}" it goes to 7, that line is indented to 4 and the closing brace gets a line of
    // its own.
    if (between) {
        cursor.insertText(KString("\n\n"));
        cursor.setValues(position + 1, position + 1, -1);
    } else {
        cursor.insertText(KString("\n"));
    }
    m_source->setCursor(cursor);
    if (between) {
        // The closing line follows the block's indentation too.
        const int line = m_source->lineOf(position + 1);
        reindentLines(line, line + 1);
        m_source->setCursor(m_source->cursor());
    } else {
        reindentSelection();
    }
}

void KivoCodeEditor::typeQuote(const KString& quote)
{
    TextCursor cursor = m_source->cursor();
    const int position = cursor.position();
    // A selection of more than one word is replaced by the single quote, without pairing.
    if (!selectionIsEmptyOrWord(cursor)) {
        typeText(quote);
        return;
    }
    const int start = cursor.selectionStart();
    if (inCode(start)) {
        // After a letter or digit the quote more likely ends something than starts it, so it stays
        // single.
        const bool afterWordUnit = start > 0 && isAsciiLetterOrDigit(m_source->at(start - 1));
        if (isCloser(cursor.selectionEnd()) && !afterWordUnit) {
            EditGroup group(this);
            cursor.insertText(quote + quote);
            // Puts the caret between the two quotes.
            const int inside = cursor.position() - quote.length();
            cursor.setValues(inside, inside, -1);
            m_source->setCursor(cursor);
        } else {
            typeText(quote);
        }
        return;
    }
    // At the end of an open string or line comment the chunk at the caret is already the next one,
    // so the chunk before the caret decides.
    KivoTextLineLexer::Chunk chunk = m_lexer->chunkAt(position);
    if (position > 0 && (chunk.isCode() || chunk.position == position))
        chunk = m_lexer->chunkAt(position - 1);
    // In a token that spans several lines a quote is only typed.
    if (chunk.startLine != chunk.endLine && chunk.endColumn > 0) {
        typeText(quote);
        return;
    }
    // A caret directly before the closing quote steps over it. In the string "ab" at position 0
    // the chunk has length 4, so this holds at position 3; elsewhere in the string the quote is
    // inserted.
    if (chunk.isString() && !cursor.hasSelection() && chunk.position + chunk.length == position + 1 &&
        m_source->at(position) == quote.at(0)) {
        cursor.setValues(position + 1, position + 1, -1);
        m_source->setCursor(cursor);
        return;
    }
    typeText(quote);
}

void KivoCodeEditor::typeOpeningBracket(KChar c)
{
    TextCursor cursor = m_source->cursor();
    const int start = cursor.selectionStart();
    // Pairs only in code, before something that may follow a closing bracket, and with nothing or
    // a single word selected; that word is replaced by the pair.
    if (!selectionIsEmptyOrWord(cursor) || !inCode(start) || !isCloser(cursor.selectionEnd())) {
        typeText(KString(c));
        return;
    }
    EditGroup group(this);
    KString text;
    // A brace directly after text gets a space first: typing { after Item gives "Item {}" with the
    // caret between the braces.
    if (c.unicode() == u'{' && start > 0 && !isWhitespace(m_source->at(start - 1)))
        text += ' ';
    text += c;
    text += closingPartner(c);
    cursor.insertText(text);
    const int inside = cursor.position() - 1;
    cursor.setValues(inside, inside, -1);
    m_source->setCursor(cursor);
}

void KivoCodeEditor::typeClosingBracket(KChar c)
{
    TextCursor cursor = m_source->cursor();
    const int position = cursor.position();
    if (cursor.hasSelection() || !inCode(position)) {
        typeText(KString(c));
        return;
    }
    // Typing a bracket that already follows the caret moves past it, so the partner that
    // typeOpeningBracket inserted is not doubled.
    if (position < m_source->length() && m_source->at(position) == c) {
        cursor.setValues(position + 1, position + 1, -1);
        m_source->setCursor(cursor);
        return;
    }
    const int line = m_source->lineOf(position);
    const bool blankBefore = isBlank(m_source->lineText(line).left(position - m_source->lineStart(line)));
    // A ] or } that is first on its line closes a block, so the line is re-indented to move out
    // one level; a ) or a bracket after other text stays where it is typed.
    if (!blankBefore || c.unicode() == u')') {
        typeText(KString(c));
        return;
    }
    EditGroup group(this);
    typeText(KString(c));
    reindentSelection();
}

void KivoCodeEditor::backspace()
{
    // Positions here belong to the displayed text, which can differ from the source where
    // something is folded; they must not be used on m_source without the transform.
    TextDocument* display = displayDocument();
    TextCursor cursor = display->cursor();
    if (!cursor.hasSelection()) {
        const int position = cursor.position();
        if (position == 0)
            return;
        const int line = display->lineOf(position);
        const int column = position - display->lineStart(line);
        const int spaces = leadingSpaces(display->lineText(line));
        int reach = 1;
        if (spaces > 0 && column > 0 && column <= spaces) {
            // Inside the indentation it goes back to the previous multiple of four: column 6
            // removes 2, column 8 removes 4. A caret beyond the leading spaces does not come here.
            reach = (column - 1) % IndentWidth + 1;
        } else if (position >= 2) {
            // A surrogate pair or a CR LF goes as one.
            const char16_t last = display->at(position - 1).unicode();
            const char16_t before = display->at(position - 2).unicode();
            if ((last >= 0xDC00 && last <= 0xDFFF && before >= 0xD800 && before <= 0xDBFF) ||
                (last == u'\n' && before == u'\r'))
                reach = 2;
        }
        cursor.setValues(position - reach, position, -1);
    }
    // Only folded text would go: nothing happens.
    const TextCursor mapped = m_transform->cursorToSource(cursor);
    if (mapped.selectionStart() == mapped.selectionEnd())
        return;
    cursor.removeSelectedText();
    display->setCursor(cursor);
}

void KivoCodeEditor::toggleComment()
{
    const TextCursor cursor = m_source->cursor();
    int first = 0;
    int last = 0;
    selectionLines(cursor, first, last);
    // One line that is neither blank nor a comment makes the whole range be commented; the slashes
    // come off only when there is none.
    bool comment = false;
    for (int line = first; line <= last && !comment; ++line) {
        const KString body = lineBody(line);
        comment = !isCommentLine(body) && !isBlank(body);
    }
    EditGroup group(this);
    if (comment) {
        // The slashes go in one column, that of the least indented line, so the block keeps its
        // shape. Lines of nothing but spaces are left out of both passes.
        int column = INT_MAX;
        for (int line = first; line <= last; ++line) {
            const KString body = lineBody(line);
            const int spaces = leadingSpaces(body);
            if (spaces < body.length())
                column = std::min(column, spaces);
        }
        for (int line = first; line <= last; ++line) {
            const KString body = lineBody(line);
            if (leadingSpaces(body) == body.length())
                continue;
            const int at = m_source->lineStart(line) + column;
            // Existing comments in the range get a second pair of slashes, so toggling again
            // brings them back as they were.
            m_source->replace(at, at, KString("// "));
        }
        return;
    }
    for (int line = first; line <= last; ++line) {
        const KString body = lineBody(line);
        int slashes = -1;
        int firstAfter = -1;
        if (!isCommentLine(body, &slashes, &firstAfter))
            continue;
        // Takes the slashes and one space after them: "// x" loses 3 units, "//x" loses 2, and
        // "/// x" loses 4. A comment with no text after it loses only its slashes.
        const int next = slashes + 2;
        int count = 2;
        if (next + 1 < body.length() && body.at(next).unicode() == u'/' && body.at(next + 1).unicode() == u' ')
            count = 4;
        else if (firstAfter < 0)
            count = 2;
        else if (next < body.length() && isWhitespace(body.at(next)))
            count = 3;
        const int at = m_source->lineStart(line) + slashes;
        m_source->remove(at, at + count);
    }
}

namespace {

// Whether a key would change the text: typing, the editing keys, and the
// commands that cut, paste, undo, comment, indent or delete lines.
bool editsText(const KeyEvent& event)
{
    // Key releases do not count as edits.
    if (!event.isPress())
        return false;
    switch (event.key) {
    case KeyEvent::Key_Backspace:
    case KeyEvent::Key_Delete:
    case KeyEvent::Key_Return:
    case KeyEvent::Key_Tab:
    case KeyEvent::Key_Backtab:
        return true;
    default:
        break;
    }
    if (event.isCommand()) {
        const KString text = event.keyCharacters.isEmpty() ? event.text : event.keyCharacters;
        const char16_t c = text.length() == 1 ? text.at(0).unicode() : 0;
        // Among the Command keys just these count, so copying and selecting stay possible in a
        // read-only file.
        return c == u'v' || c == u'x' || c == u'z' || c == u'V' || c == u'X' || c == u'Z' || c == u'/' || c == u'i' ||
            c == u'I' || event.key == KeyI;
    }
    return !event.text.isEmpty();
}

} // namespace

// Returns true when the key is taken and the item must not handle it. The order matters: the
// read-only check stands before every command, and the popup is asked before the editor's own
// keys.
bool KivoCodeEditor::filterKey(KeyTarget target, const KeyEvent& event)
{
    // A read-only file takes no edit from any of the panel's items.
    if (isReadOnly() && editsText(event))
        return true;
    // Any key but Shift (which makes a scrub fine) ends a live edit.
    if (event.isPress() && event.key != KeyEvent::Key_Shift && m_liveValues->isLatched())
        m_liveValues->releaseLiveEdit();
    switch (target) {
    case KeyTarget::TextObject: {
        // Plain text has no code commands: the text item types.
        if (m_plainText)
            return false;
        // The completion popup takes its keys first; typing keys go on.
        if (m_basicEditor->filterKey(event))
            return true;
        // The releases of Tab, Backtab, Return and } are taken as well; other releases go on to
        // the item.
        if (!event.isPress()) {
            const int key = event.key;
            return key == KeyEvent::Key_Tab || key == KeyEvent::Key_Backtab || key == KeyEvent::Key_Return ||
                event.text == KString("}");
        }
        if (event.isDeleteKey() && event.isShift() && event.isCommand()) {
            deleteLines();
            return true;
        }
        if (event.key == KeyI && event.isCommand()) {
            if (event.isShift())
                reindentAll();
            else
                reindentSelection();
            return true;
        }
        if (event.isCommand() && plainText(event) == KString("/")) {
            toggleComment();
            return true;
        }
        // Brackets and quotes are handled before the modifier test below, so they are still paired
        // on keyboard layouts that type them with a modifier.
        const KString& text = event.text;
        if (!event.isCommand() && text.length() == 1) {
            const char16_t c = text.at(0).unicode();
            if (c == u'(' || c == u'{' || c == u'[') {
                typeOpeningBracket(text.at(0));
                return true;
            }
            if (c == u')' || c == u'}' || c == u']') {
                typeClosingBracket(text.at(0));
                return true;
            }
        }
        if (text == KString("\"")) {
            typeQuote(text);
            return true;
        }
        // With a modifier bit other than the lowest one set, the keys below are left to the item.
        if ((event.modifiers & ~1u) != 0)
            return false;
        switch (event.key) {
        case KeyEvent::Key_Backspace:
            backspace();
            return true;
        case KeyEvent::Key_Return:
            insertNewline();
            return true;
        case KeyEvent::Key_Tab:
            indentLines();
            return true;
        case KeyEvent::Key_Backtab:
            unindentLines();
            return true;
        default:
            return false;
        }
    }
    case KeyTarget::MainObject:
        if (!event.isPress())
            return false;
        if (!event.isCommand() && event.key == KeyEvent::Key_F1 + 7) {
            if (event.isShift())
                m_errors->jumpToPreviousError();
            else
                m_errors->jumpToNextError();
            return true;
        }
        if (!event.isCommand())
            return false;
        if (plainText(event) == KString("[")) {
            // The modes in use here are 0 and 1, so both bracket keys switch between them: from 0
            // this wraps to 1, and from 1 it goes down to 0.
            setMode(m_mode < 1 ? 1 : m_mode - 1);
            return true;
        }
        if (plainText(event) == KString("]")) {
            setMode((m_mode + 1) % 2);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void KivoCodeEditor::undo()
{
    undoOrRedo(true);
}

void KivoCodeEditor::redo()
{
    undoOrRedo(false);
}

bool KivoCodeEditor::canUndo() const
{
    return m_undo->canUndo();
}

bool KivoCodeEditor::canRedo() const
{
    return m_undo->canRedo();
}

void KivoCodeEditor::undoOrRedo(bool undo)
{
    // A live edit and an open completion belong to the text as it stands, so both end before the
    // undo stack changes it.
    m_liveValues->releaseLiveEdit();
    m_basicEditor->hideCompletion();
    const uint32_t touched = undo ? m_undo->undo() : m_undo->redo();
    // The undo stack returns bits for what the step touched; the bit of value 2 makes the main
    // object's split property true. Without a main object only the step itself happens.
    if ((touched & 2) && m_mainObject) {
        static Kivo::I::CallSiteCache splitSite;
        Kivo::I::kivoWrite(splitSite, m_mainObject, "split", true);
    }
}
