// The text field's keyboard: caret movement, selection, deletion, typing,
// Return and Escape, the word-wise moves and the clipboard commands.

#include "core/clipboard/platform/clipboard.h"
#include "core/text/text_cursor.h"
#include "core/text/text_document.h"
#include "runtime/input/key_event.h"
#include "runtime/items/positioner.h"
#include "runtime/items/text_edit.h"
#include "runtime/items/text_edit_private.h"
#include "runtime/items/text_edit_validator.h"

#include <algorithm>

namespace {

// Bits of event->modifiers. keyPressEvent tests them singly and also as inverted masks: typing
// allows only Shift | Option (0x5), so a press with any bit outside 0x5 is not inserted as text.
constexpr uint32_t Shift = 0x1;
constexpr uint32_t Command = 0x2;
constexpr uint32_t Option = 0x4;
constexpr uint32_t Control = 0x8;

// Letter keys follow Key_A in alphabetical order.
constexpr int32_t KeyC = KeyEvent::Key_A + 2;
// The offset is the letter's place counted from zero: E is the fifth letter, so 4, and Z the
// twenty-sixth, so 25.
constexpr int32_t KeyE = KeyEvent::Key_A + 4;
constexpr int32_t KeyV = KeyEvent::Key_A + 21;
constexpr int32_t KeyX = KeyEvent::Key_A + 23;
constexpr int32_t KeyZ = KeyEvent::Key_A + 25;

// Lone surrogates of pasted text become U+FFFD; everything else (NUL
// included) is kept as it came.
KString withoutLoneSurrogates(const KString& text)
{
    // Surrogates are looked for only in UTF-16 text; any other string goes back unchanged.
    if (!text.isUtf16())
        return text;
    const int n = text.length();
    std::u16string units;
    units.reserve(size_t(n));
    bool replaced = false;
    for (int i = 0; i < n; ++i) {
        const char16_t c = char16_t(text.at(i).ucs);
        // The bound on i + 1 matters for text that ends in a high surrogate: there is no unit
        // after it to read, so it falls through to the replacement below.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
            const char16_t low = char16_t(text.at(i + 1).ucs);
            if (low >= 0xDC00 && low < 0xE000) {
                units.push_back(c);
                units.push_back(low);
                // Steps over the low half as well. Without this the next round would meet it alone
                // and replace it.
                ++i;
                continue;
            }
        }
        // Whatever surrogate gets here has no partner. D83D 0041 becomes FFFD 0041: one unit
        // replaces one unit, so the length stays the same.
        if (c >= 0xD800 && c < 0xE000) {
            units.push_back(u'\uFFFD');
            replaced = true;
            continue;
        }
        units.push_back(c);
    }
    // Text with nothing to replace is returned as the original string, and the rebuilt units are
    // dropped.
    return replaced ? KString::fromUtf16(std::u16string_view(units)) : text;
}

} // namespace

// Without a selection the start and end are equal, so the result is empty, just as it is without a
// document. copy() and cut() rely on that to detect that there is nothing to take.
KString TextEdit::selectedText()
{
    TextDocument* doc = document();
    if (!doc)
        return {};
    const TextCursor c = doc->cursor();
    return doc->text().mid(c.selectionStart(), c.selectionEnd() - c.selectionStart());
}

TextEditCopyAndPasteFilter* TextEdit::copyAndPasteFilter()
{
    const TextEditPrivate* d = existingPrivate();
    return d ? d->copyAndPasteFilter : nullptr;
}

void TextEdit::setCopyAndPasteFilter(TextEditCopyAndPasteFilter* filter)
{
    if (TextEditPrivate* d = editPrivate())
        d->copyAndPasteFilter = filter;
}

KString TextEdit::documentText()
{
    TextDocument* doc = document();
    return doc ? doc->text() : KString();
}

void TextEdit::setDocumentText(const KString& text)
{
    TextEditPrivate* d = editPrivate();
    if (!d || !d->document)
        return;
    // The order matters: the validator commits what the document now holds, its status is
    // published after that, and writeBackText comes last so that it sees the text as the commit
    // left it.
    d->document->setText(text);
    if (d->activeValidator) {
        d->activeValidator->commit(d->document);
        d->publishValidatorStatus();
    }
    d->writeBackText();
}

// --- availability ---

bool TextEdit::canCut()
{
    return canDelete();
}

// cut and deletion need an editable, focused field with a selection. deleteSelection() uses this
// as its guard, and the document test in here is what lets it use doc afterwards.
bool TextEdit::canDelete()
{
    TextDocument* doc = document();
    return editable() && activeFocus() && doc && doc->cursor().hasSelection();
}

// Copying changes nothing in the field, so neither editability nor focus is required, unlike
// canCut and canPaste.
bool TextEdit::canCopy()
{
    TextDocument* doc = document();
    return doc && doc->cursor().hasSelection();
}

bool TextEdit::canPaste()
{
    // The clipboard is read last, so a field that could not take the text anyway does not fetch
    // it.
    return editable() && activeFocus() && document() && !Clipboard::text().isEmpty();
}

// --- clipboard commands ---

void TextEdit::copy()
{
    // The filter is asked first, and true from it means that it has done the copy itself. The same
    // convention holds in cut() and paste().
    if (TextEditCopyAndPasteFilter* filter = copyAndPasteFilter(); filter && filter->copy(this))
        return;
    // An empty selection leaves the clipboard's present content in place instead of overwriting it
    // with nothing.
    const KString text = selectedText();
    if (!text.isEmpty())
        Clipboard::setText(text);
}

void TextEdit::cut()
{
    TextDocument* doc = document();
    if (!doc || !editable() || !activeFocus())
        return;
    // The filter comes after the guards, so it is not asked to cut from a read-only or unfocused
    // field.
    if (TextEditCopyAndPasteFilter* filter = copyAndPasteFilter(); filter && filter->cut(this))
        return;
    const KString text = selectedText();
    if (text.isEmpty())
        return;
    Clipboard::setText(text);
    doc->cursor().removeSelectedText();
}

void TextEdit::paste()
{
    TextDocument* doc = document();
    if (!doc || !editable() || !activeFocus())
        return;
    if (TextEditCopyAndPasteFilter* filter = copyAndPasteFilter(); filter && filter->paste(this))
        return;
    // One edit: the selection goes and the clipboard's text (perhaps none)
    // takes its place.
    const KString text = withoutLoneSurrogates(Clipboard::text());
    TextDocument::EditBlock block(doc);
    doc->cursor().insertText(text);
}

void TextEdit::deleteSelection()
{
    TextDocument* doc = document();
    if (!canDelete())
        return;
    // Inserting an empty string over the selection removes it, by the same route paste() takes
    // with an empty clipboard.
    doc->cursor().insertText(KString());
}

// --- moves ---

TextCursor TextEdit::alignSelectionForKey(const TextCursor& cursor, bool backward)
{
    // Settles which end of a pointer-made selection a key moves. With anchor 2 and position 8, a
    // backward key swaps the two, so the caret stands at 2 and Shift extends from the front; a
    // forward key leaves them. Selections without the PointerSelection flag keep their direction.
    const TextEditPrivate* d = existingPrivate();
    if (!d || !(d->flags & TextEditPrivate::PointerSelection) || !cursor.hasSelection())
        return cursor;
    const bool turn = backward ? cursor.anchor() < cursor.position() : cursor.position() < cursor.anchor();
    if (!turn)
        return cursor;
    TextCursor turned = cursor;
    turned.setValues(cursor.anchor(), cursor.position(), -1);
    return turned;
}

// Tries three moves in turn, each only if the caret has not left p: the start of the current word,
// the previous word, then the start of the document. With keep the anchor stays, which is how
// Option+Backspace selects what it deletes.
void TextEdit::wordLeft(TextCursor& cursor, bool keep)
{
    const TextCursor::MoveMode mode = keep ? TextCursor::KeepAnchor : TextCursor::MoveAnchor;
    const int p = cursor.position();
    TextCursor c = cursor;
    cursor.movePosition(TextCursor::StartOfWord, mode);
    if (cursor.position() == p)
        cursor.movePosition(TextCursor::PreviousWord, mode);
    if (cursor.position() == p)
        cursor.movePosition(TextCursor::Start, mode);
    if (keyboardType() == CodeKeyboard) {
        // The move stops at the start of the layout line.
        c.movePosition(TextCursor::StartOfLine, mode);
        // With p at 20, a line start at 15 and a word start at 12, the caret stops at 15. From 15
        // itself c does not move, so the word move stands and may cross into the line before.
        if (c.position() != p && cursor.position() < c.position())
            cursor = c;
    }
}

void TextEdit::wordRight(TextCursor& cursor, bool keep)
{
    const TextCursor::MoveMode mode = keep ? TextCursor::KeepAnchor : TextCursor::MoveAnchor;
    const int p = cursor.position();
    TextCursor c = cursor;
    cursor.movePosition(TextCursor::EndOfWord, mode);
    // At the end of a word EndOfWord goes nowhere. NextWord then reaches the next word and the
    // second EndOfWord its end, so repeated moves stop at word ends and not at word starts.
    if (cursor.position() == p) {
        cursor.movePosition(TextCursor::NextWord, mode);
        cursor.movePosition(TextCursor::EndOfWord, mode);
    }
    if (cursor.position() == p)
        cursor.movePosition(TextCursor::End, mode);
    if (keyboardType() == CodeKeyboard) {
        c.movePosition(TextCursor::EndOfLine, mode);
        // Mirrors wordLeft: with p at 20, a line end at 24 and a word end at 30, the caret stops
        // at 24, and only a caret already at the line end goes further.
        if (c.position() != p && c.position() < cursor.position())
            cursor = c;
    }
}

// --- Return and Escape ---

void TextEdit::accept()
{
    TextEditPrivate* d = editPrivate();
    if (!d || !d->document)
        return;
    // In a wrapping field Return is only a line break: no validator commit and no accepted signal.
    if (wrapMode() != SingleLine) {
        d->document->cursor().insertText(KString("\n"));
        return;
    }
    // Commits before the signal, so that handlers of the accepted signal find the validated text
    // already written back.
    if (d->activeValidator) {
        d->activeValidator->commit(d->document);
        d->publishValidatorStatus();
        d->writeBackText();
    }
    if (m_accepted) {
        // EmittingSignal is set only for the length of the emit, while AcceptedSinceFocus is left
        // standing afterwards.
        d->flags |= TextEditPrivate::AcceptedSinceFocus | TextEditPrivate::EmittingSignal;
        PositionerSupport::emit(this, m_accepted);
        // The handler can run arbitrary code, so the private data is looked up again after it and
        // may be gone; d is not used past the emit.
        if (TextEditPrivate* after = existingPrivate())
            after->flags &= uint8_t(~TextEditPrivate::EmittingSignal);
    }
}

// The result says whether a canceled handler took the key, not whether text was reverted. With a
// validator but no handler the text is reverted and Escape still counts as unhandled.
bool TextEdit::cancel()
{
    TextEditPrivate* d = editPrivate();
    if (!d || !d->document)
        return false;
    if (d->activeValidator) {
        d->activeValidator->revert(d->document);
        d->publishValidatorStatus();
        d->writeBackText();
    }
    if (!m_canceled)
        return false;
    d->flags |= TextEditPrivate::EmittingSignal;
    PositionerSupport::emit(this, m_canceled);
    if (TextEditPrivate* after = existingPrivate())
        after->flags &= uint8_t(~TextEditPrivate::EmittingSignal);
    return true;
}

// --- the key handler ---

bool TextEdit::keyEvent(KeyEvent* event)
{
    // The item's key extensions come first.
    if (Item::keyEvent(event))
        return true;
    return event && keyPressEvent(event);
}

bool TextEdit::keyPressEvent(KeyEvent* event)
{
    if (!event || !event->isPress() || !activeFocus())
        return false;
    TextDocument* doc = document();
    if (!doc)
        return false;
    // Works on copies, so the rewriting below does not alter the event that others may still
    // receive after a false result.
    uint32_t modifiers = event->modifiers;
    int32_t key = event->key;
    // Linux keyboards: Control+C, X, V and A stand for the Command bindings
    // when Command is not held; Home and End for Command+Left and Right.
    if ((modifiers & Control) && !(modifiers & Command) &&
        (key == KeyC || key == KeyX || key == KeyV || key == KeyEvent::Key_A))
        modifiers = (modifiers & ~Control) | Command;
    // Shift+End, for example, turns into Shift+Command+Right and so extends the selection to the
    // end of the line.
    if (key == KeyEvent::Key_Home || key == KeyEvent::Key_End) {
        key = key == KeyEvent::Key_Home ? KeyEvent::Key_Left : KeyEvent::Key_Right;
        modifiers |= Command;
    }
    const bool shift = modifiers & Shift, command = modifiers & Command, option = modifiers & Option,
               control = modifiers & Control;

    // Stands before the editable test so that a read-only field can still be copied from.
    if (command && key == KeyC) {
        copy();
        return true;
    }
    // From here on a read-only field handles nothing, caret moves included.
    if (!editable())
        return false;
    if (command) {
        switch (key) {
        case KeyX:
            cut();
            return true;
        case KeyV:
            paste();
            return true;
        case KeyEvent::Key_A: {
            TextCursor c = doc->cursor();
            // Collapses at the start first, so the anchor lies there when the second move carries
            // the position to the end.
            c.move(TextCursor::Start);
            c.movePosition(TextCursor::End, TextCursor::KeepAnchor);
            doc->setCursor(c);
            return true;
        }
        case KeyZ:
            return false; // the field has no undo
        default:
            break;
        }
    }
    // Shift makes the moves below extend the selection from its anchor; without it they carry the
    // anchor along.
    const TextCursor::MoveMode keep = shift ? TextCursor::KeepAnchor : TextCursor::MoveAnchor;
    if (control && (key == KeyEvent::Key_A || key == KeyE)) {
        TextCursor c = doc->cursor();
        c.movePosition(key == KeyEvent::Key_A ? TextCursor::StartOfBlock : TextCursor::EndOfBlock, keep);
        doc->setCursor(c);
        ensureCursorVisible();
        return true;
    }

    TextCursor c = doc->cursor();
    switch (key) {
    case KeyEvent::Key_Up: {
        c = alignSelectionForKey(c, true);
        // Taken before any collapse or move. Finding the caret still at p afterwards means that
        // the move had nowhere to go, and the fallback is used.
        const int p = c.position();
        if (option) {
            if (!shift)
                c.movePosition(TextCursor::SetPosition, TextCursor::MoveAnchor, std::min(c.position(), c.anchor()));
            // From 12 in a block that starts at 10 the caret goes to 10; pressed again, it is
            // already at p and goes on to the previous block.
            c.movePosition(TextCursor::StartOfBlock, keep);
            if (c.position() == p)
                c.movePosition(TextCursor::PreviousBlock, keep);
        } else if (command) {
            c.movePosition(TextCursor::Start, keep);
        } else {
            if (!shift)
                c.movePosition(TextCursor::SetPosition, TextCursor::MoveAnchor, std::min(c.position(), c.anchor()));
            // On the first line Up changes nothing, so the caret goes to the start of the text
            // instead.
            c.movePosition(TextCursor::Up, keep);
            if (c.position() == p)
                c.movePosition(TextCursor::Start, keep);
        }
        doc->setCursor(c);
        break;
    }
    case KeyEvent::Key_Down: {
        c = alignSelectionForKey(c, false);
        const int p = c.position();
        if (option) {
            if (!shift)
                c.movePosition(TextCursor::SetPosition, TextCursor::MoveAnchor, std::max(c.position(), c.anchor()));
            // Goes to the end of this block, or from there to the end of the next one, which takes
            // two moves because NextBlock alone is not the end.
            c.movePosition(TextCursor::EndOfBlock, keep);
            if (c.position() == p) {
                c.movePosition(TextCursor::NextBlock, keep);
                c.movePosition(TextCursor::EndOfBlock, keep);
            }
        } else if (command) {
            c.movePosition(TextCursor::End, keep);
        } else if (shift || !c.hasSelection()) {
            c.movePosition(TextCursor::Down, keep);
            if (c.position() == p)
                c.movePosition(TextCursor::End, keep);
        } else {
            c.move(TextCursor::SetPosition, c.selectionEnd());
            // An end at the start of a line only collapses there.
            if (c.column() != 0) {
                // The comparison is with the collapsed end and not with p: on the last line Down
                // leaves the caret there, and it goes to the end of the text.
                const int end = c.position();
                c.move(TextCursor::Down);
                if (c.position() == end)
                    c.move(TextCursor::End);
            }
        }
        doc->setCursor(c);
        break;
    }
    case KeyEvent::Key_Left:
        // Option wins over Command. A plain arrow with a selection only collapses it: with 3 to 7
        // selected, Left gives 3 and Right gives 7, without a further step.
        c = alignSelectionForKey(c, true);
        if (option)
            wordLeft(c, shift);
        else if (command)
            c.movePosition(TextCursor::StartOfLine, keep);
        else if (shift || !c.hasSelection())
            c.movePosition(TextCursor::PreviousCharacter, keep);
        else
            c.move(TextCursor::SetPosition, c.selectionStart());
        doc->setCursor(c);
        break;
    case KeyEvent::Key_Right:
        c = alignSelectionForKey(c, false);
        if (option)
            wordRight(c, shift);
        else if (command)
            c.movePosition(TextCursor::EndOfLine, keep);
        else if (shift || !c.hasSelection())
            c.movePosition(TextCursor::NextCharacter, keep);
        else
            c.move(TextCursor::SetPosition, c.selectionEnd());
        doc->setCursor(c);
        break;
    case KeyEvent::Key_Backspace:
    case KeyEvent::Key_Delete: {
        const bool backward = key == KeyEvent::Key_Backspace;
        // Each way of deleting first makes a selection and then removes it. Option extends to the
        // word boundary even when something is already selected; otherwise an existing selection
        // is removed as it is, and one character is selected only when there is none.
        if (option) {
            if (backward)
                wordLeft(c, true);
            else
                wordRight(c, true);
        } else if (!c.hasSelection()) {
            c.movePosition(
                backward ? TextCursor::PreviousCharacter : TextCursor::NextCharacter, TextCursor::KeepAnchor);
        }
        c.removeSelectedText();
        break;
    }
    case KeyEvent::Key_Return:
        // Shift+Return acts like Return; with any other modifier the key is left unhandled.
        if (modifiers & ~Shift)
            return false;
        accept();
        break;
    case KeyEvent::Key_Escape:
        return cancel();
    default:
        // Only Shift and Option may accompany typed text, so Command and Control combinations not
        // bound above are reported as unhandled instead of being inserted.
        if ((modifiers & ~(Shift | Option)) || event->text.isEmpty())
            return false;
        c.insertText(event->text);
        break;
    }
    // accept() may have run a signal handler by now, so the private data is checked again before
    // the view is scrolled to the caret.
    if (existingPrivate())
        ensureCursorVisible();
    return true;
}
