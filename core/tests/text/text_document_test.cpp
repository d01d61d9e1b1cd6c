/*
 * Checks a text document's line table, edits, bound cursors, notifications, snapshots and layout
 * flags. Edits are compared with simple recomputations, such as line starts found unit by unit, or
 * with tables of expected results. A recording notifier turns the callbacks into short strings, so
 * a test can compare the whole sequence with a list. Edits reach bound cursors and notifiers
 * through the document, and an edit block gathers several edits into one batch. A notifier that
 * would be destroyed before its document is removed from it first.
 */
#include "core/text/text_document.h"
#include "core/text/text_document_notifier.h"
#include "core/text/text_line_scan.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Records every notification as one short line.
class Recorder : public TextDocumentNotifier {
public:
    // Holds the lines in call order; tests clear it after their setup so that only the calls under
    // test remain.
    std::vector<std::string> log;
    void contentsChanged(TextDocument*) override { log.push_back("changed"); }
    void contentsAboutToChange(TextDocument*) override { log.push_back("aboutToChange"); }
    // The numbers are the position, the units removed and the units added: inserting "xy" at 2
    // gives "change 2 0 2".
    void contentsChange(TextDocument*, int p, int r, int a) override
    {
        log.push_back("change " + std::to_string(p) + " " + std::to_string(r) + " " + std::to_string(a));
    }
    void batchBegan(TextDocument*) override { log.push_back("began"); }
    void batchEnded(TextDocument*, unsigned c) override { log.push_back("ended " + std::to_string(c)); }
    void cursorPositionAboutToChange(TextDocument*) override { log.push_back("positionAbout"); }
    // Keeps the flag of the callback, which tells a cursor carried along by a replacement (1) from
    // one placed by setText (0).
    void cursorPositionChanged(TextDocument*, int e) override { log.push_back("position " + std::to_string(e)); }
    void selectionAboutToChange(TextDocument*) override { log.push_back("selectionAbout"); }
    void selectionChanged(TextDocument*, int e) override { log.push_back("selection " + std::to_string(e)); }
};

// Asks for each line separately, so the whole table is compared and not just its size.
std::vector<int> lineStarts(const TextDocument& doc)
{
    std::vector<int> starts;
    for (int i = 0; i < doc.lineCount(); ++i)
        starts.push_back(doc.lineStart(i));
    return starts;
}

// The line starts computed the slow way, for checking the table.
std::vector<int> expectedStarts(const std::u16string& text)
{
    // The first line starts at 0 even when the text is empty.
    std::vector<int> starts = {0};
    for (size_t i = 0; i < text.size(); ++i) {
        // The CR of a pair is skipped and the LF after it adds the start, so "a\r\nb" gives 0 and
        // 3, not 0, 2 and 3.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n' || text[i] == '\r')
            starts.push_back(int(i) + 1);
    }
    return starts;
}

// Compares texts by their units, whether they are stored in bytes or in UTF-16.
std::u16string units(const KString& s)
{
    std::u16string out;
    for (int i = 0; i < s.length(); ++i)
        out.push_back(char16_t(s.at(i).ucs));
    return out;
}

} // namespace

TEST(TextDocumentTest, LineTableFollowsTerminators)
{
    struct Case {
        const char* text;
        std::vector<int> starts;
    };
    // In the last row the first CR stands alone and ends at 1, the second pairs with the LF and
    // ends at 3, and the final LF ends at 4.
    const Case cases[] = {
        {"", {0}},
        {"a\r\nb", {0, 3}},
        {"a\rb\nc", {0, 2, 4}},
        {"ab\n", {0, 3}},
        {"\r\r\n\n", {0, 1, 3, 4}},
    };
    for (const Case& c : cases) {
        TextDocument doc(KString(c.text), TextFont());
        EXPECT_EQ(lineStarts(doc), c.starts) << c.text;
        // The index one past the last line answers with the text length.
        EXPECT_EQ(doc.lineStart(doc.lineCount()), doc.length());
    }
    TextDocument doc(KString("a\r\nb"), TextFont());
    EXPECT_EQ(doc.lineLength(0), 3);
    EXPECT_EQ(doc.lineText(0), KString("a\r\n"));
    EXPECT_EQ(doc.lineOf(2), 0); // between CR and LF
    EXPECT_EQ(doc.lineOf(3), 1);
    // Positions past the end belong to the last line.
    EXPECT_EQ(doc.lineOf(99), 1);
    // A count of -1 takes in the rest of the text, and an empty range still counts the line it
    // lies on.
    EXPECT_EQ(doc.countLines(0, -1), 2);
    EXPECT_EQ(doc.countLines(3, 0), 1);

    // Even a document without text has one line, of length 0.
    TextDocument empty;
    EXPECT_EQ(empty.lineCount(), 1);
    EXPECT_EQ(empty.lineLength(0), 0);

    // Terminators on both sides of the 32-unit blocks of the scan, in both
    // widths and with each vector width.
    std::vector<TextLineScan::Kind> kinds = {TextLineScan::Sse2};
    // The AVX2 scan can run only on a processor that has those instructions, so it is added after
    // asking.
    if (TextLineScan::hasAvx2())
        kinds.push_back(TextLineScan::Avx2);
    // With "\r\n" at 31 the CR is the last unit of one block and the LF the first of the next, so
    // the scan has to look across the edge to count them once. The same happens at 63.
    for (int at : {30, 31, 32, 63}) {
        for (const char16_t* terminator : {u"\r\n", u"\r", u"\n", u"\r\r\n"}) {
            std::u16string text(size_t(at), u'a');
            text += terminator;
            text += std::u16string(40, u'b');
            // A CR as the very last unit has no unit after it to look at, yet it must still end a
            // line. For "\r\n" at 31 the expected starts are 0, 33 and 74.
            text += u"\r";
            std::vector<int> expected = expectedStarts(text);
            // The text is plain ASCII, so narrowing it to bytes loses nothing and both widths
            // share the expected starts.
            std::vector<unsigned char> narrow(text.begin(), text.end());
            for (TextLineScan::Kind kind : kinds) {
                std::vector<int32_t> buffer;
                const auto* units = reinterpret_cast<const uint16_t*>(text.data());
                // The scan returns the number of terminators n and leaves the line starts in slots
                // 1 to n. The test supplies the leading 0 itself instead of reading slot 0.
                int n = TextLineScan::scan(units, int(text.size()), buffer, kind);
                std::vector<int> wide = {0};
                wide.insert(wide.end(), buffer.begin() + 1, buffer.begin() + 1 + n);
                EXPECT_EQ(wide, expected) << at << " kind " << kind;
                n = TextLineScan::scan(narrow.data(), int(narrow.size()), buffer, kind);
                std::vector<int> bytes = {0};
                bytes.insert(bytes.end(), buffer.begin() + 1, buffer.begin() + 1 + n);
                EXPECT_EQ(bytes, expected) << at << " kind " << kind;
            }
            // Runs the same text through a document built from a byte string, to check the table
            // it exposes.
            TextDocument scanned(KString::fromUtf16(text.data(), int(text.size())).toLatin1(), TextFont());
            EXPECT_EQ(lineStarts(scanned), expected);
        }
    }
    // Many lines grow the buffer past its first size.
    std::u16string many;
    // Every third line ends in CR LF: 167 lines of three units and 333 of one make 834 units and
    // 500 terminators.
    for (int i = 0; i < 500; ++i)
        many += (i % 3 == 0) ? u"x\r\n" : u"\n";
    for (TextLineScan::Kind kind : kinds) {
        std::vector<int32_t> buffer;
        int n = TextLineScan::scan(reinterpret_cast<const uint16_t*>(many.data()), int(many.size()), buffer, kind);
        EXPECT_EQ(n + 1, int(expectedStarts(many).size()));
        // The text ends in a terminator, so the last slot filled must hold the text length.
        EXPECT_EQ(buffer[size_t(n)], expectedStarts(many).back());
    }

    // UTF-16 text with a long run for the vector scan.
    std::u16string wide = u"\u00e9\u4e2d0123456789abcdef\r\nxyz\u2028\n0123456789ABCDEFGH\r";
    // U+2028 inside the text must not start a line; only CR, LF and the pair do.
    TextDocument utf16(KString::fromUtf16(wide.data(), int(wide.size())), TextFont());
    EXPECT_EQ(lineStarts(utf16), expectedStarts(wide));
}

TEST(TextDocumentTest, EditTableKeepsTextLinesAndCursorsConsistent)
{
    TextDocument doc(KString("hello\nworld"), TextFont());
    TextCursor tracked = doc.cursorForPosition(6); // start of "world"
    // Position 5 with anchor 2; later checks use selectionStart() and selectionEnd(), which do not
    // depend on the direction.
    TextCursor selection(&doc, 0);
    selection.setValues(5, 2, -1); // "llo"
    // A row applies to the text the row before it left, and its last three numbers are the cursor
    // positions after the edit.
    struct Edit {
        int block; // rows of one number run inside one edit block
        char op; // r replace, x remove, s setText
        int from, to;
        const char16_t* text;
        const char16_t* expected;
        int tracked, selStart, selEnd;
    };
    // A replacement pushes a cursor standing at its start behind the new text: "LL" over [3, 5)
    // moves the selection start from 3 to 5. The row inserting "\n\n" at 4 splits a CR LF pair,
    // whose CR then pairs with the first new LF. setText sends all the cursors to the end, 3.
    const Edit edits[] = {
        {1, 'r', 0, 0, u">", u">hello\nworld", 7, 3, 6},
        {1, 'r', 6, 6, u"!", u">hello!\nworld", 8, 3, 7},
        {2, 'r', 3, 5, u"LL", u">heLLo!\nworld", 8, 5, 7},
        {2, 'x', 7, 8, u"", u">heLLo!world", 7, 5, 7},
        {2, 'r', 7, 7, u"\r\n", u">heLLo!\r\nworld", 9, 5, 9},
        {3, 'r', 9, 14, u"w\u00f6rld\u4e16", u">heLLo!\r\nw\u00f6rld\u4e16", 15, 5, 15},
        {4, 'x', 0, 4, u"", u"Lo!\r\nw\u00f6rld\u4e16", 11, 1, 11},
        {4, 'r', 4, 4, u"\n\n", u"Lo!\r\n\n\nw\u00f6rld\u4e16", 13, 1, 13},
        {4, 'x', 2, 6, u"", u"Lo\nw\u00f6rld\u4e16", 9, 1, 9},
        {5, 's', 0, 0, u"new", u"new", 3, 3, 3},
    };
    Recorder batches;
    doc.addNotifier(&batches);
    struct Saved {
        TextDocument::Snapshot snapshot;
        std::u16string text;
        int position, anchor;
    };
    // The first entry is the state before any edit, so the restores at the end go back to the
    // beginning.
    std::vector<Saved> saved = {{doc.snapshot(), units(doc.text()), 0, 0}};
    TextDocument::EditBlock block;
    // open is the number of the block now open, 0 for none, which is why the rows count from 1.
    int open = 0, blocksEnded = 0;
    auto closeBlock = [&] {
        // The block has to end before the snapshot is taken, so that the saved state is that of
        // the finished batch.
        block.reset();
        ++blocksEnded;
        saved.push_back({doc.snapshot(), units(doc.text()), doc.cursor().position(), doc.cursor().anchor()});
    };
    for (const Edit& e : edits) {
        // A new number closes the running block and opens the next; rows with the same number go
        // on in it.
        if (e.block != open) {
            if (open)
                closeBlock();
            block.reset(&doc);
            open = e.block;
        }
        KString text = KString::fromUtf16(e.text);
        if (e.op == 'r')
            doc.replace(e.from, e.to, text);
        else if (e.op == 'x')
            doc.remove(e.from, e.to);
        else
            doc.setText(text);
        std::u16string expected(e.expected);
        SCOPED_TRACE(std::string(1, e.op) + " " + std::to_string(e.from));
        EXPECT_EQ(units(doc.text()), expected);
        EXPECT_EQ(lineStarts(doc), expectedStarts(expected));
        EXPECT_EQ(tracked.position(), e.tracked);
        EXPECT_EQ(selection.selectionStart(), e.selStart);
        EXPECT_EQ(selection.selectionEnd(), e.selEnd);
        EXPECT_EQ(tracked.preferredX(), -1);
    }
    // No later row closes the last block, so it is done here.
    closeBlock();
    // Edits inside a block must not begin batches of their own: ten rows give five.
    EXPECT_EQ(std::count(batches.log.begin(), batches.log.end(), "began"), blocksEnded);

    // Every snapshot restores its text, its line table and its main cursor;
    // bound cursors stay inside the text.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        // Going from newest to oldest, the first restore meets the state already in place and the
        // later ones undo block after block.
        doc.restore(it->snapshot);
        EXPECT_EQ(units(doc.text()), it->text);
        EXPECT_EQ(lineStarts(doc), expectedStarts(it->text));
        EXPECT_EQ(doc.cursor().position(), it->position);
        EXPECT_EQ(doc.cursor().anchor(), it->anchor);
        EXPECT_LE(tracked.position(), doc.length());
        EXPECT_LE(selection.selectionEnd(), doc.length());
    }
    // The recorder is declared after the document and so destroyed before it; it has to leave the
    // list while both exist.
    doc.removeNotifier(&batches);
}

TEST(TextDocumentTest, ReplaceAndRemoveAdjustCursorsByTheRules)
{
    TextDocument doc(KString("abcd"), TextFont());
    std::vector<TextCursor> cursors;
    for (int p : {0, 1, 2, 3, 4})
        cursors.push_back(doc.cursorForPosition(p));
    // The cursor at 1 is pushed behind the "X", those at 2 and 3 collapse to the same place, and
    // the one at 4 shifts by 1 - 2 to 3.
    doc.replace(1, 3, KString("X"));
    std::vector<int> after;
    for (const TextCursor& c : cursors)
        after.push_back(c.position());
    EXPECT_EQ(after, (std::vector<int>{0, 2, 2, 2, 3}));

    // Ranges beyond the text are cut to it.
    TextDocument clipped(KString("abcd"), TextFont());
    Recorder recorder;
    clipped.addNotifier(&recorder);
    // The end is cut to 4, so two units are removed and the notification reports 2, not 48.
    clipped.replace(2, 50, KString("X"));
    EXPECT_EQ(clipped.text(), KString("abX"));
    // The main cursor at 0 lies before the edit and sends nothing, so the change follows directly
    // after "began" and "aboutToChange".
    EXPECT_EQ(recorder.log[2], "change 2 2 1");
    clipped.remove(-5, 1);
    EXPECT_EQ(clipped.text(), KString("bX"));
    // Both ends fall before the text and become 0, which makes this an insertion at the start.
    clipped.replace(-2, -1, KString("<"));
    EXPECT_EQ(clipped.text(), KString("<bX"));
    clipped.removeNotifier(&recorder);

    TextDocument other(KString("abcd"), TextFont());
    TextCursor at1 = other.cursorForPosition(1), at2 = other.cursorForPosition(2), at4 = other.cursorForPosition(4);
    // Unlike a replacement, a removal leaves the cursor at its start in place; the one inside
    // collapses to 1 and the one at 4 goes to 2.
    other.remove(1, 3);
    EXPECT_EQ(at1.position(), 1);
    EXPECT_EQ(at2.position(), 1);
    EXPECT_EQ(at4.position(), 2);
}

TEST(TextDocumentTest, NotificationsComeInTheirOrder)
{
    TextDocument doc(KString("abcd"), TextFont());
    Recorder recorder;
    doc.addNotifier(&recorder);
    TextCursor c = doc.cursorForPosition(2);
    doc.setCursor(c);
    // Placing the main cursor has logged lines of its own, which are dropped.
    recorder.log.clear();

    // The main cursor stands at the insertion point and is pushed to 4. Its two About lines come
    // before the change, while the old position still holds, and the results come after it.
    doc.replace(2, 2, KString("xy"));
    EXPECT_EQ(recorder.log,
        (std::vector<std::string>{"began", "aboutToChange", "positionAbout", "selectionAbout", "change 2 0 2",
            "changed", "position 1", "selection 1", "ended 13"}));
    EXPECT_EQ(doc.cursor().position(), 4);
    EXPECT_EQ(doc.cursor().anchor(), 4);

    recorder.log.clear();
    // Setting the same cursor still opens and closes a batch, but reports nothing changed.
    doc.setCursor(doc.cursor());
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"began", "ended 0"}));

    recorder.log.clear();
    // Replacing or removing nothing does not even begin a batch.
    doc.replace(1, 1, KString());
    doc.remove(3, 3);
    EXPECT_TRUE(recorder.log.empty());

    // Two edits in one block: one batch, changes gathered.
    recorder.log.clear();
    {
        // The block ends with the inner scope, so the log is complete when it is read below.
        TextDocument::EditBlock block(&doc);
        doc.replace(0, 0, KString("1"));
        doc.replace(0, 0, KString("2"));
    }
    EXPECT_EQ(recorder.log.front(), "began");
    EXPECT_EQ(recorder.log.back(), "ended 13");
    EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "began"), 1);

    // setText runs in full for the same text; the main cursor already at the
    // end does not move.
    doc.setCursor(doc.cursorAtEnd());
    recorder.log.clear();
    TextCursor bound = doc.cursorForPosition(1);
    doc.setText(doc.text());
    const int n = doc.length();
    EXPECT_EQ(recorder.log,
        (std::vector<std::string>{"began", "aboutToChange", "change 0 " + std::to_string(n) + " " + std::to_string(n),
            "changed", "ended 1"}));
    // setText moves bound cursors to the end even when the text is the same; this one was at 1.
    EXPECT_EQ(bound.position(), n);

    // Elsewhere it moves with byEdit 0.
    doc.setCursor(doc.cursorAtStart());
    recorder.log.clear();
    // The main cursor goes from 0 to the end, without the About lines that a replacement sends.
    // The removed count n is still the length of the old text.
    doc.setText(KString("xy"));
    EXPECT_EQ(recorder.log,
        (std::vector<std::string>{"began", "aboutToChange", "change 0 " + std::to_string(n) + " 2", "changed",
            "position 0", "selection 0", "ended 13"}));
    doc.removeNotifier(&recorder);
}

TEST(TextDocumentTest, ObserversAreWalkedInListOrder)
{
    struct Named : TextDocumentNotifier {
        std::vector<std::string>* order;
        std::string name;
        TextDocument* addOnBegin = nullptr;
        TextDocumentNotifier* toAdd = nullptr;
        Named(std::vector<std::string>* o, std::string n) : order(o), name(std::move(n)) { }
        void batchBegan(TextDocument* d) override
        {
            order->push_back(name);
            // Registers another notifier from inside the callback, once; clearing the pointer
            // keeps a later batch from adding it again.
            if (toAdd) {
                d->addNotifier(toAdd);
                toAdd = nullptr;
            }
        }
    };
    std::vector<std::string> order;
    Named a(&order, "a"), b(&order, "b"), first(&order, "first"), late(&order, "late");
    // Declared after the notifiers, so it is destroyed before them; three of them stay registered
    // to the end.
    TextDocument doc;
    doc.addNotifier(&a);
    doc.addNotifier(&b);
    doc.addNotifierFirst(&first);
    b.toAdd = &late;
    // The list grows while it is being walked, and the notifier added by "b" is still reached in
    // the same walk.
    doc.beginEdit();
    doc.endEdit();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "a", "b", "late"}));
    doc.removeNotifier(&a);
    // Removing a notifier that is no longer listed has no effect, and the others keep their order.
    doc.removeNotifier(&a);
    EXPECT_EQ(doc.notifiers(), (std::vector<TextDocumentNotifier*>{&first, &b, &late}));
}

TEST(TextDocumentTest, CursorsOutliveTheirDocumentDetached)
{
    // Declared outside the inner scope so that it outlives the document, whose end must unbind it
    // and reset its values.
    TextCursor survivor;
    {
        TextDocument doc(KString("some text"), TextFont());
        survivor = doc.cursorForPosition(4);
        EXPECT_EQ(survivor.document(), &doc);
        TextCursor copy = survivor;
        EXPECT_EQ(copy, survivor);
    }
    EXPECT_EQ(survivor.document(), nullptr);
    EXPECT_EQ(survivor.position(), 0);
    EXPECT_EQ(survivor.anchor(), 0);
    EXPECT_EQ(survivor.preferredX(), -1);
}

TEST(TextDocumentTest, OutOfBoundsCursorIsClampedWithAMessage)
{
    TextDocument doc(KString("abc"), TextFont());
    // The message goes to standard output, so it is captured around the two calls and compared
    // word for word, once per call.
    testing::internal::CaptureStdout();
    TextCursor c = doc.cursorForPosition(7);
    TextCursor d = doc.cursorForPosition(-2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.position(), 3);
    EXPECT_EQ(d.position(), 0);
    EXPECT_EQ(out,
        "TextDocument::cursorForPosition(): Out of bounds\n"
        "TextDocument::cursorForPosition(): Out of bounds\n");
    // The caret end of the selection is the end of the text.
    TextCursor all = doc.cursorSelectingAll();
    EXPECT_EQ(all.anchor(), 0);
    EXPECT_EQ(all.position(), 3);
}

TEST(TextDocumentTest, SnapshotsRestoreTextPropertiesAndCursor)
{
    TextDocument doc(KString("first"), TextFont(14));
    doc.setAlignment(TextDocument::AlignRight);
    doc.setWrapWidth(120);
    TextCursor c(&doc, 2);
    c.setValues(3, 1, 17);
    doc.setCursor(c);
    TextDocument::Snapshot snap = doc.snapshot();
    TextDocument::Snapshot copy = snap;
    // Copying a snapshot shares its data instead of duplicating it.
    EXPECT_EQ(copy.data(), snap.data());

    // The text and the settings changed from here on differ from the snapshot, so the restore has
    // to bring each of them back. The wrap mode and the line limit were not set before it and
    // return to their defaults.
    doc.replace(0, 5, KString("second text"));
    doc.setAlignment(TextDocument::AlignCenter);
    doc.setWrapMode(TextDocument::WordWrap);
    doc.setMaximumLineCount(3);
    doc.setFont(TextFont(20));
    doc.restore(snap);
    EXPECT_EQ(doc.text(), KString("first"));
    EXPECT_EQ(doc.alignment(), TextDocument::AlignRight);
    EXPECT_EQ(doc.wrapMode(), TextDocument::NoWrap);
    EXPECT_EQ(doc.maximumLineCount(), TextDocument::NoLineLimit);
    EXPECT_EQ(doc.wrapWidth(), 120);
    EXPECT_EQ(doc.font().size, 14);
    EXPECT_EQ(doc.cursor().position(), 3);
    EXPECT_EQ(doc.cursor().anchor(), 1);
    EXPECT_EQ(doc.cursor().preferredX(), 17);

    Recorder recorder;
    doc.addNotifier(&recorder);
    // Restoring the state already in place reports a batch without changes.
    doc.restore(snap);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"began", "ended 0"}));

    // A null snapshot stands for a default document.
    recorder.log.clear();
    doc.restore(TextDocument::Snapshot());
    EXPECT_EQ(doc.text(), KString());
    EXPECT_EQ(doc.alignment(), TextDocument::AlignLeft);
    EXPECT_EQ(doc.wrapWidth(), 0);
    EXPECT_EQ(doc.font().size, 12);
    EXPECT_EQ(doc.cursor().position(), 0);
    EXPECT_EQ(recorder.log.back(), "ended 13");
    doc.removeNotifier(&recorder);
}

TEST(TextDocumentTest, SettersStoreOnlyChangesAndInvalidateTheLayout)
{
    TextDocument doc(KString("abc"), TextFont());
    // Brings the layout up to date first, so that needsLayout() afterwards shows the effect of the
    // setters alone.
    doc.layout()->doLayout();
    EXPECT_FALSE(doc.needsLayout());
    // Both values equal the defaults, so the setters leave the layout valid.
    doc.setAlignment(TextDocument::AlignLeft);
    doc.setLineSpacing(1);
    EXPECT_FALSE(doc.needsLayout());
    doc.setLineSpacing(1.5f);
    EXPECT_TRUE(doc.needsLayout());
    // Clears the flag again, so that the next check shows the effect of the edit and not of the
    // line spacing.
    doc.layout()->doLayout();
    doc.replace(0, 0, KString("x"));
    EXPECT_TRUE(doc.needsLayout());

    doc.setLineHeight(30);
    EXPECT_TRUE(doc.hasFixedLineHeight());
    EXPECT_EQ(doc.lineHeight(), 30);
    doc.clearLineHeight();
    EXPECT_FALSE(doc.hasFixedLineHeight());
    EXPECT_NE(doc.lineHeight(), 30); // the next layout writes its own

    // Fonts compare by face and size only.
    TextFont spaced = doc.font();
    // Only the tracking differs, so setFont() sees an equal font and the document keeps its old
    // one, with tracking 0.
    spaced.tracking = 50;
    doc.setFont(spaced);
    EXPECT_EQ(doc.font().tracking, 0);
}
