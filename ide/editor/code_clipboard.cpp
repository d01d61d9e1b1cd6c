/*
 * Copies code with a record of its indentation and pastes it back as cleaned, re-indented source.
 * Copying starts from the source document's selection and falls back to the label of an inline
 * insertion selected in the display document. Pasting reads the pasteboard, cleans the text, works
 * out the indentation where it lands, inserts it and then adjusts it line by line. The 8-byte
 * record links the two halves, so the writer in copyCode and the reader in pasteCode must agree on
 * its layout.
 */
#include "ide/editor/code_clipboard.h"

#include "core/clipboard/platform/pasteboard.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/editor/text_document_transform.h"
#include "ide/editor/text_line_lexer.h"
#include "ide/project/editing/text_undo_stack.h"
#include "ide/shell/main_bundle.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// A pasted text larger than this is not read.
constexpr size_t MaxPasteBytes = 64u << 20;

// Strips the line ending, CR as well as LF, so that the blank and indentation checks see only the
// line's own characters.
KString lineBody(const TextDocument* document, int line)
{
    KString text = document->lineText(line);
    int length = text.length();
    while (length > 0 && (text.at(length - 1).unicode() == u'\n' || text.at(length - 1).unicode() == u'\r'))
        --length;
    return text.left(length);
}

KString spaces(int count)
{
    return KString(count, ' ');
}

} // namespace

KivoCodeEditorCopyAndPaste::KivoCodeEditorCopyAndPaste(KivoCodeEditor* editor) : m_editor(editor)
{
}

std::string KivoCodeEditorCopyAndPaste::codeTextType()
{
    return MainBundle::identifier().toStdString() + ".codetext";
}

std::string KivoCodeEditorCopyAndPaste::codeInfoType()
{
    return MainBundle::identifier().toStdString() + ".codeinfo";
}

bool KivoCodeEditorCopyAndPaste::cut(TextEdit*)
{
    copySelection(Pasteboard::general(), true);
    return true;
}

bool KivoCodeEditorCopyAndPaste::copy(TextEdit*)
{
    copySelection(Pasteboard::general(), false);
    return true;
}

// Returns true whether or not anything was inserted; an empty or oversized pasteboard leaves the
// document as it was.
bool KivoCodeEditorCopyAndPaste::paste(TextEdit*)
{
    pasteIntoEditor(Pasteboard::general());
    return true;
}

// This path cleans the text but does not re-indent it; re-indenting belongs to pasteCode.
void KivoCodeEditorCopyAndPaste::insertPastedText(TextEdit*, TextCursor& cursor, const KString& text)
{
    pasteText(cursor.document(), cursor, text);
}

// The source selection has priority. The display selection counts only when the source has none,
// and it is copied but not removed, even when remove is set.
void KivoCodeEditorCopyAndPaste::copySelection(Pasteboard& pasteboard, bool remove)
{
    TextDocument* source = m_editor->sourceDocument();
    const TextCursor cursor = source->cursor();
    if (cursor.hasSelection()) {
        const int start = cursor.selectionStart();
        const int length = cursor.selectionEnd() - start;
        copyCode(pasteboard, source, start, length);
        if (remove) {
            TextCursor removal = cursor;
            removal.removeSelectedText();
            source->setCursor(removal);
        }
        return;
    }
    const TextCursor display = m_editor->displayDocument()->cursor();
    if (!display.hasSelection())
        return;
    // A selection exactly over an inline text copies its label; the text
    // maps to the insertion's place.
    const TextDocumentTransform* transform = m_editor->transform();
    for (const TextDocumentTransform::Transform* at :
        transform->transformsAt(transform->mapToSource(display.selectionStart()))) {
        const TextDocumentTransform::Insertion* insertion = at->asInsertion();
        if (insertion && insertion->displayPosition() == display.selectionStart() &&
            insertion->length() == display.selectionEnd() - display.selectionStart()) {
            // No indentation record goes with a label, so a later paste takes the source
            // indentation from the text itself.
            pasteboard.clear();
            pasteboard.addItem({{Pasteboard::textType, insertion->label().toStdString()}});
            return;
        }
    }
}

void KivoCodeEditorCopyAndPaste::pasteIntoEditor(Pasteboard& pasteboard)
{
    pasteCode(pasteboard, m_editor->sourceDocument(), m_editor->undoStack(), m_editor->lexer());
}

void KivoCodeEditorCopyAndPaste::copyCode(Pasteboard& pasteboard, const TextDocument* document, int start, int length)
{
    // Returns before the pasteboard is cleared, so an empty range keeps what was copied earlier.
    if (length <= 0)
        return;
    const TextDocument::Snapshot snapshot = document->snapshot();
    const KString text = snapshot.data()->text.mid(start, length);
    const int line = document->lineOf(start);
    const int column = start - document->lineStart(line);
    // The flag is 1 when the copy starts at or after the end of the line's indentation. On a line
    // indented by 4, a start at column 4 gives 1 and a start at column 2 gives 0. On paste, 0
    // means that leading spaces are leftover indentation and are dropped.
    const int32_t flags = KivoCodeEditor::leadingSpaces(lineBody(document, line)) <= column ? 1 : 0;
    int32_t indent = 0;
    // A blank line says nothing about depth, so the search goes up to the nearest line with text;
    // the indentation stays 0 if there is none.
    for (int l = line; l >= 0; --l) {
        const KString body = lineBody(document, l);
        if (!KivoCodeEditor::isBlank(body)) {
            indent = KivoCodeEditor::leadingSpaces(body);
            break;
        }
    }
    // Both numbers are written low byte first, whatever the machine's byte order: an indentation
    // of 4 with the flag set is 04 00 00 00 01 00 00 00.
    std::string info(8, '\0');
    for (int i = 0; i < 4; ++i) {
        info[size_t(i)] = char(uint32_t(indent) >> (8 * i));
        info[size_t(4 + i)] = char(uint32_t(flags) >> (8 * i));
    }
    pasteboard.clear();
    pasteboard.addItem({{Pasteboard::textType, text.toUtf8().toStdString()}});
    pasteboard.addItem({{codeInfoType(), info}});
}

KString KivoCodeEditorCopyAndPaste::cleanPastedText(const KString& text)
{
    KString out;
    const int length = text.length();
    char buffer[16];
    for (int i = 0; i < length; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit == u'\t') {
            out += ' ';
        } else if (unit == u'\n' || (unit >= 0x20 && unit <= 0x7E) || unit == 0xAB || unit == 0xBB) {
            out += KChar(unit);
        } else if (unit == u'\r') {
            continue;
        } else if (unit == 0x2026) {
            out += KString("...");
        } else if (unit == 0x201C || unit == 0x201D) {
            out += '"';
        } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text.at(i + 1).unicode() >= 0xDC00 &&
            text.at(i + 1).unicode() <= 0xDFFF) {
            const uint32_t codePoint =
                0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (uint32_t(text.at(i + 1).unicode()) - 0xDC00);
            const int count = std::snprintf(buffer, sizeof buffer, "\\u{%X}", unsigned(codePoint));
            out += KString(buffer, count);
            ++i;
        } else {
            const int count = std::snprintf(buffer, sizeof buffer, "\\u%04X", unsigned(unit));
            out += KString(buffer, count);
        }
    }
    return out;
}

// Everything that depends on the old text (cursor, target indentation) is worked out before the
// insertion. A null undo skips grouping, and a null lexer makes the function build its own.
void KivoCodeEditorCopyAndPaste::pasteCode(
    Pasteboard& pasteboard, TextDocument* document, TextUndoStack* undo, const KivoTextLineLexer* lexer)
{
    TextCursor cursor = document->cursor();
    std::string bytes;
    KString text;
    if (pasteboard.read(codeTextType(), MaxPasteBytes, bytes) == Pasteboard::ReadResult::Found)
        text = KString::fromUtf8(bytes);
    if (text.isEmpty()) {
        bytes.clear();
        const Pasteboard::ReadResult read = pasteboard.read(Pasteboard::textType, MaxPasteBytes, bytes);
        if (read == Pasteboard::ReadResult::TooLarge)
            return;
        text = KString::fromUtf8(bytes);
    }
    text = cleanPastedText(text);
    if (text.isEmpty())
        return;

    int sourceIndent = -1;
    bool keepFirst = false;
    std::string info;
    // A record of any other size is ignored and the paste goes on as plain text.
    if (pasteboard.read(codeInfoType(), 8, info) == Pasteboard::ReadResult::Found && info.size() == 8) {
        uint32_t indent = 0;
        uint32_t flags = 0;
        for (int i = 0; i < 4; ++i) {
            // The cast through uint8_t stops a byte above 0x7F from being sign-extended and
            // setting the higher bits.
            indent |= uint32_t(uint8_t(info[size_t(i)])) << (8 * i);
            flags |= uint32_t(uint8_t(info[size_t(4 + i)])) << (8 * i);
        }
        sourceIndent = int32_t(indent);
        keepFirst = flags & 1;
    }

    // The indentation where the paste lands.
    std::unique_ptr<KivoTextLineLexer> ownLexer;
    if (!lexer) {
        ownLexer = std::make_unique<KivoTextLineLexer>(document);
        lexer = ownLexer.get();
    }
    const int selectionStart = cursor.selectionStart();
    const int startLine = document->lineOf(selectionStart);
    int target = 0;
    // The nearest line with text, from the landing line upwards, sets the target; with none it
    // stays 0.
    for (int line = startLine; line >= 0; --line) {
        const KString body = lineBody(document, line);
        if (KivoCodeEditor::isBlank(body))
            continue;
        target = KivoCodeEditor::leadingSpaces(body);
        const KivoTextLineLexer::LineTokens tokens = lexer->lineTokens(line);
        // A paste below a line that leaves a bracket open goes one level deeper: after a line
        // indented by 4 the target is 8.
        if (line < startLine) {
            if (tokens.endsWithOpen())
                target += 4;
        } else if (tokens.startsWithClose() && tokens.lineStart + tokens.tokens.front().start >= selectionStart) {
            // The paste lands in front of a closing bracket on its own line, so it belongs inside
            // the block, one level deeper than the bracket.
            target += 4;
        }
        break;
    }
    // When the local lexer was used, the lexer pointer is dangling from here on, so nothing below
    // may use it.
    ownLexer.reset();

    // Must come before the leading spaces are cut off, since without a record they are the only
    // trace of the original depth.
    if (sourceIndent < 0)
        sourceIndent = KivoCodeEditor::leadingSpaces(text);
    if (!keepFirst) {
        const int lead = KivoCodeEditor::leadingSpaces(text);
        if (lead > 0)
            text = text.mid(lead);
    }
    if (undo)
        undo->beginGroup();
    cursor.insertText(text);
    const int end = cursor.position();
    const int start = end - text.length();
    // The first line to the target; the later ones keep their place relative to it.
    TextCursor tracked(document, end);
    const int firstLine = document->lineOf(start);
    {
        const int lineStart = document->lineStart(firstLine);
        const int lead = KivoCodeEditor::leadingSpaces(lineBody(document, firstLine));
        if (lead != target)
            document->replace(lineStart, lineStart + lead, spaces(target));
    }
    // A line starting exactly at the end of the paste is left alone, so text ending in a newline
    // does not shift the line after it. The end is read anew on each pass because re-indenting
    // moves it.
    for (int line = firstLine + 1; line < document->lineCount(); ++line) {
        const int lineStart = document->lineStart(line);
        const int pasteEnd = tracked.position();
        if (lineStart >= pasteEnd)
            break;
        const int lead = KivoCodeEditor::leadingSpaces(lineBody(document, line));
        // Keeps the depth relative to the source: a line at 12 copied from depth 8 to target 4
        // lands at 8. The floor of 0 covers lines shallower than the source.
        int indent = std::max(0, lead + target - sourceIndent);
        // The paste ends within this line's indentation, so what follows is text that was already
        // there; it gets the target itself.
        if (lineStart + lead >= pasteEnd)
            indent = target;
        if (indent != lead)
            document->replace(lineStart, lineStart + lead, spaces(indent));
    }
    cursor.setValues(tracked.position(), tracked.position(), -1);
    document->setCursor(cursor);
    if (undo)
        undo->endGroup();
}

KString KivoCodeEditorCopyAndPaste::pastedCode(Pasteboard& pasteboard)
{
    TextDocument document;
    pasteCode(pasteboard, &document, nullptr, nullptr);
    return document.text();
}

void KivoCodeEditorCopyAndPaste::pasteText(TextDocument* document, TextCursor& cursor, const KString& text)
{
    if (!document)
        return;
    document->beginEdit();
    const int start = cursor.selectionStart();
    cursor.insertText(cleanPastedText(text));
    const int end = cursor.position();
    document->endEdit();
    // The start was taken before the insertion, which moves the cursor to the end; together they
    // select what was inserted.
    cursor.setValues(end, start, -1);
}
