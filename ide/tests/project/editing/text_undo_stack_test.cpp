/*
 * Runs TextUndoStack over in-memory documents and checks how changes merge into steps, what undo
 * and redo restore, and which stored records are accepted. Edits go straight to a TextDocument;
 * the stack built on it sees them and records steps, which the tests read back through the step
 * count, the steps and the document's text. What undo and redo return is a bit mask of the
 * documents they changed: 1 for the first, 2 for the second, 3 for both, 0 when there was nothing
 * to do. A record fits only the text it was taken from, so the round-trip tests first build a
 * second document holding that text and then restore into it.
 */
#include "core/string/kstring_codec.h"
#include "core/text/text_cursor.h"
#include "core/text/text_document.h"
#include "ide/project/editing/text_undo_stack.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string text(TextDocument& document)
{
    return document.text().toStdString();
}

// Also stands in for a click: moving the cursor elsewhere between two runs of type keeps them
// apart as separate steps.
void moveTo(TextDocument& document, int position)
{
    document.setCursor(document.cursorForPosition(position));
}

// Keys at the main cursor, as the editor types them.
void type(TextDocument& document, const std::string& keys)
{
    // One replace per key, so that the stack has to merge the changes itself. The position is read
    // again each time because an insertion moves the cursor along.
    for (char key : keys) {
        const int at = document.cursor().position();
        document.replace(at, at, KString(std::string(1, key).c_str()));
    }
}

// Needs at least count characters in front of the cursor; with fewer, at - 1 becomes negative.
void backspace(TextDocument& document, int count)
{
    for (int i = 0; i < count; ++i) {
        const int at = document.cursor().position();
        document.replace(at - 1, at, KString());
    }
}

// A stack that stores a view state of its own with the history.
class ViewStack : public TextUndoStack {
public:
    using TextUndoStack::TextUndoStack;
    int scroll = 0;
    bool lost = false;

protected:
    void resetExtended() override { scroll = 0; }
    JsonValue writeExtended() override
    {
        JsonValue value(JsonValue::Dictionary);
        value.insert(KString("scroll"), JsonValue(scroll));
        return value;
    }
    // historyLost is true when the record's view state was usable but its steps were not, as when
    // the text has changed since. The scroll value is taken in both cases.
    void readExtended(const JsonValue& value, bool historyLost) override
    {
        scroll = value["scroll"].toInt();
        lost = historyLost;
    }
};

TEST(TextUndoStack, TypingAndBackspacesMergeIntoOneStepEach)
{
    TextDocument document(KString("hello "), TextFont());
    TextUndoStack stack(&document);
    moveTo(document, 6);
    type(document, "abc");
    EXPECT_EQ(stack.stepCount(), 1);
    backspace(document, 3);
    ASSERT_EQ(stack.stepCount(), 2);
    // The backspaces remove "c", "b" and "a" in that order, so merging has to put each removed
    // character in front of the earlier ones and move the position down from 8 to 6.
    EXPECT_EQ(stack.steps(0)[1].removed.toStdString(), "abc");
    EXPECT_EQ(stack.steps(0)[1].position, 6);
    EXPECT_EQ(stack.undo(), 1u);
    EXPECT_EQ(text(document), "hello abc");
    EXPECT_EQ(stack.undo(), 1u);
    EXPECT_EQ(text(document), "hello ");
    EXPECT_EQ(document.cursor().position(), 6);
    EXPECT_EQ(stack.undo(), 0u);
}

TEST(TextUndoStack, AClickEndsATypingRun)
{
    TextDocument document(KString("xy"), TextFont());
    TextUndoStack stack(&document);
    moveTo(document, 1);
    type(document, "ab");
    moveTo(document, 0);
    type(document, "c");
    // "ab" goes in at 1 and gives "xaby"; "c" then goes in at 0. Without the cursor move in
    // between, the keys would be one run.
    EXPECT_EQ(stack.stepCount(), 2);
    EXPECT_EQ(text(document), "cxaby");
}

TEST(TextUndoStack, ChangesOfAGroupMergeIntoOneStepAroundIt)
{
    TextDocument document(KString("0123456789"), TextFont());
    TextUndoStack stack(&document);
    // Each replace uses positions in the text the one before it left: "0123ab6789", then
    // "0XYZ23ab6789", then the final "9" at 11 goes. A single step has to span all three, so
    // "123456789" at position 1 becomes "XYZ23ab678", untouched characters included.
    stack.beginGroup();
    document.replace(4, 6, KString("ab"));
    document.replace(1, 2, KString("XYZ")); // before the step's range
    document.replace(11, 12, KString()); // after it
    stack.endGroup();
    ASSERT_EQ(stack.stepCount(), 1);
    EXPECT_EQ(text(document), "0XYZ23ab678");
    stack.undo();
    EXPECT_EQ(text(document), "0123456789");
    stack.redo();
    EXPECT_EQ(text(document), "0XYZ23ab678");
}

TEST(TextUndoStack, RandomGroupsUndoToTheTextBeforeThem)
{
    // Groups of replacements anywhere in the text, merged into one step:
    // undo gives the text before the group, redo the text after it.
    std::mt19937 random(25110);
    // The generator's seed is fixed, so a failing trial number names the same edits on the next
    // run.
    for (int trial = 0; trial < 300; ++trial) {
        std::string start;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i)
            start += char('a' + random() % 26);
        TextDocument document(KString::fromLatin1(start), TextFont());
        TextUndoStack stack(&document);
        stack.beginGroup();
        const int edits = 1 + int(random() % 5);
        for (int e = 0; e < edits; ++e) {
            const int n = document.length();
            // The + 1 lets a range start at the very end of the text, and lets it be empty. With n
            // = 10 and from = 7, to lies between 7 and 10.
            const int from = int(random() % uint32_t(n + 1));
            const int to = from + int(random() % uint32_t(n - from + 1));
            // Hides the helper of the same name until the end of this loop body; the calls after
            // the loop reach the helper again.
            std::string text;
            for (int i = int(random() % 4); i > 0; --i)
                text += char('A' + random() % 26);
            document.replace(from, to, KString::fromLatin1(text));
        }
        stack.endGroup();
        const std::string after = text(document);
        // A group may leave the text as it was, for instance by inserting nothing, and then there
        // need not be a step to undo.
        if (after == start)
            continue;
        ASSERT_LE(stack.stepCount(), 1) << "trial " << trial;
        stack.undo();
        ASSERT_EQ(text(document), start) << "trial " << trial;
        stack.redo();
        ASSERT_EQ(text(document), after) << "trial " << trial;
    }
}

TEST(TextUndoStack, TwoDocumentsShareUnitsWithPlaceholders)
{
    TextDocument main(KString("main"), TextFont());
    TextDocument states(KString("states"), TextFont());
    TextUndoStack stack(std::vector<TextDocument*>{&main, &states});
    states.replace(0, 0, KString("x"));
    ASSERT_EQ(stack.stepCount(), 1);
    // The first document gets an empty step for a change made only in the second, so one index
    // means the same unit in both lists.
    EXPECT_TRUE(stack.steps(0)[0].isEmpty());
    EXPECT_EQ(stack.undo(), 2u);
    EXPECT_EQ(states.text().toStdString(), "states");
    EXPECT_EQ(stack.redo(), 2u);
}

TEST(TextUndoStack, APlaceholderTakesAGroupChangeAlone)
{
    // A gesture that edits the states file first and then the main file far
    // into its text: the main file's step holds the change only, not the
    // text in front of it.
    const std::string prefix(100000, 'p');
    TextDocument main(KString((prefix + "tail").c_str()), TextFont());
    TextDocument states(KString("s"), TextFont());
    TextUndoStack stack(std::vector<TextDocument*>{&main, &states});
    stack.beginGroup();
    states.replace(1, 1, KString("!"));
    main.replace(100000, 100004, KString("TAIL"));
    stack.endGroup();
    ASSERT_EQ(stack.stepCount(), 1);
    const TextUndoStack::Step& step = stack.steps(0)[0];
    // The states edit has already given the main file an empty step in this group. Widening that
    // step from position 0 would store 100,000 characters of prefix, so the change must replace it
    // instead.
    EXPECT_EQ(step.position, 100000);
    EXPECT_EQ(step.removed.toStdString(), "tail");
    EXPECT_EQ(step.inserted.toStdString(), "TAIL");
    EXPECT_EQ(stack.undo(), 3u);
    EXPECT_EQ(text(main), prefix + "tail");
    EXPECT_EQ(text(states), "s");
}

TEST(TextUndoStack, ANewChangeDropsTheRedoSteps)
{
    TextDocument document(KString(""), TextFont());
    TextUndoStack stack(&document);
    for (const char* word : {"a", "b", "c"}) {
        stack.breakMerge();
        type(document, word);
    }
    stack.undo();
    stack.undo();
    EXPECT_TRUE(stack.canRedo());
    type(document, "z");
    EXPECT_FALSE(stack.canRedo());
    // Two undos leave "a" applied and "b" and "c" to redo. Typing "z" drops those two, and it
    // stays a step of its own although no breakMerge comes before it.
    EXPECT_EQ(stack.stepCount(), 2);
    EXPECT_EQ(text(document), "az");
}

TEST(TextUndoStack, AWholeTextReplacementIsOneTrimmedStep)
{
    TextDocument document(KString("line one\nline two\nline three\n"), TextFont());
    TextUndoStack stack(&document);
    // The common start, "line one\nline ", and the common end, "\nline three\n", are cut off,
    // which leaves "two" against "2".
    stack.replaceWholeText(&document, KString("line one\nline 2\nline three\n"));
    ASSERT_EQ(stack.stepCount(), 1);
    EXPECT_EQ(stack.steps(0)[0].removed.toStdString(), "two");
    EXPECT_EQ(stack.steps(0)[0].inserted.toStdString(), "2");
    stack.undo();
    EXPECT_EQ(text(document), "line one\nline two\nline three\n");
}

TEST(TextUndoStack, RecordsRoundTripUndoAndRedoUnits)
{
    TextDocument document(KString("start"), TextFont());
    ViewStack stack(&document);
    moveTo(document, 5);
    for (const char* word : {" one", " two", " three"}) {
        stack.breakMerge();
        type(document, word);
    }
    stack.undo();
    stack.scroll = 42;
    stack.setExtendedValue(KString("fold"), JsonValue(3));
    const KString record = stack.serialize();
    EXPECT_FALSE(stack.isModified());

    // The text as it stands after the one undo. The record carries a digest of it, so any other
    // text would cost the history.
    TextDocument copy(KString("start one two"), TextFont());
    ViewStack restored(&copy);
    restored.restore(record);
    // Two units are applied and the third waits for redo; stepCount counts both kinds.
    EXPECT_EQ(restored.position(), 2);
    EXPECT_EQ(restored.stepCount(), 3);
    EXPECT_EQ(restored.scroll, 42);
    EXPECT_FALSE(restored.lost);
    EXPECT_EQ(restored.extendedValue(KString("fold")).toInt(), 3);
    EXPECT_FALSE(restored.isModified());
    restored.redo();
    EXPECT_EQ(text(copy), "start one two three");
    restored.undo();
    restored.undo();
    restored.undo();
    EXPECT_EQ(text(copy), "start");
}

TEST(TextUndoStack, AnEmptyStackWritesNoExtension)
{
    TextDocument document(KString("x"), TextFont());
    TextUndoStack stack(&document);
    const KString record = stack.serialize();
    const std::string bytes(record.constData(), size_t(record.length()));
    ASSERT_GE(bytes.size(), 4u);
    // A record ends with the length of its extension and then the extension, so four zero bytes at
    // the end mean that none was written. The size check above keeps the subtraction from wrapping
    // round.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));
}

TEST(TextUndoStack, AChangedTextKeepsTheViewStateAndLosesTheHistory)
{
    TextDocument document(KString("abc"), TextFont());
    ViewStack stack(&document);
    moveTo(document, 3);
    type(document, "d");
    stack.scroll = 7;
    const KString record = stack.serialize();
    // As long as the recorded "abcd", so comparing lengths would not notice the difference; the
    // digest does.
    TextDocument other(KString("abcX"), TextFont());
    ViewStack restored(&other);
    restored.restore(record);
    EXPECT_EQ(restored.stepCount(), 0);
    EXPECT_EQ(restored.scroll, 7);
    EXPECT_TRUE(restored.lost);
    // Marked as modified so that the next save replaces the record that no longer fits.
    EXPECT_TRUE(restored.isModified());
}

TEST(TextUndoStack, TheStoredHistoryIsBounded)
{
    // A hundred steps that each remove a line of 1,000 characters: the
    // applied units store what they removed, 100 KB in all.
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += std::string(999, char('a' + i % 26)) + "\n";
    TextDocument document(KString::fromLatin1(lines), TextFont());
    TextUndoStack stack(&document);
    for (int i = 0; i < 100; ++i) {
        // Keeps the removals, all at position 0, as a hundred separate steps.
        stack.breakMerge();
        document.replace(0, 1000, KString());
    }
    for (int i = 0; i < 3; ++i)
        stack.undo();
    const KString record = stack.serialize();
    TextDocument copy(document.text(), TextFont());
    TextUndoStack restored(&copy);
    restored.restore(record);
    EXPECT_GT(restored.stepCount(), 3);
    EXPECT_LT(restored.stepCount(), 100);
    // The three undone units are all kept; the limit drops applied units, oldest first.
    EXPECT_EQ(restored.stepCount() - restored.position(), 3);
    while (restored.canRedo())
        restored.redo();
    EXPECT_EQ(copy.text().length(), 0);
    const int steps = restored.stepCount();
    while (restored.canUndo())
        restored.undo();
    EXPECT_EQ(copy.text().length(), 1000 * steps);
    EXPECT_EQ(copy.text().toStdString(), lines.substr(lines.size() - size_t(1000 * steps)));
}

// Records made by hand: the header words, an optional history and the
// extension.
std::string word(uint32_t value)
{
    // Most significant byte first: 8 becomes 00 00 00 08. The braces build the string from four
    // characters, so zero bytes stay in it.
    return std::string{char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The history and its length are written for mode 1 only; for another mode the history argument is
// ignored.
std::string recordOf(uint32_t version, uint32_t mode, const std::string& history, const std::string& extension)
{
    std::string out = word(version) + word(mode);
    if (mode == 1)
        out += word(uint32_t(history.size())) + history;
    return out + word(uint32_t(extension.size())) + extension;
}

// The result starts with four bytes giving the uncompressed length, which the hostile cases
// overwrite.
std::string compressed(const std::string& block)
{
    return KStringCodec::compress(block.data(), block.size(), -1, false);
}

std::string digest(const std::string& text)
{
    return KStringCodec::md5(text);
}

TEST(TextUndoStack, HostileRecordsGiveAnEmptyHistory)
{
    const std::string documentText = "abc";
    const std::string view = "{\"extendedValues\":{\"k\":1}}";
    // The digest matches the document, so a case is not refused merely for belonging to another
    // text.
    auto block = [&](uint32_t units, uint32_t undo, const std::string& steps) {
        return word(1) + digest(documentText) + word(units) + word(undo) + steps + word(0);
    };
    // Undoing such a step puts text in place of count characters at position. step(1, 0, "x")
    // turns "abc" into "axbc"; step(3, 2, "x") would reach position 5 in a text of 3.
    auto step = [](uint32_t position, uint32_t count, const std::string& text) {
        return word(position) + word(count) + word(uint32_t(text.size())) + word(0) + word(0) + text;
    };
    const std::string good = recordOf(8, 1, compressed(block(1, 1, step(1, 0, "x"))), view);
    std::string bigLength = compressed(block(1, 1, step(1, 0, "x")));
    bigLength.replace(0, 4, word(0xFFFFFFFF));
    std::string wrongLength = compressed(block(1, 1, step(1, 0, "x")));
    // 65 MiB, just over the limit. The stream behind the length is left as it was.
    wrongLength.replace(0, 4, word(65 << 20));
    struct Case {
        const char* name;
        std::string record;
        // The view state survives when the version, mode and lengths of the record hold and only
        // the history inside is bad. Once the outer frame is wrong, nothing is taken.
        bool viewKept;
    };
    // The wrong extension length cuts the view and its length word off the good record, then
    // announces 5 bytes in front of the 26 that follow. The case with 100,000 units has no step
    // bytes at all.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 3), false},
        {"too long", good + "z", false},
        {"version 7", recordOf(7, 1, compressed(block(1, 1, step(1, 0, "x"))), view), false},
        {"mode 2", recordOf(8, 2, "", view), false},
        {"more undo units than steps", recordOf(8, 1, compressed(block(1, 2, step(1, 0, "x"))), view), true},
        {"a step outside the text", recordOf(8, 1, compressed(block(1, 1, step(3, 2, "x"))), view), true},
        {"units beyond the block", recordOf(8, 1, compressed(block(100000, 0, "")), view), true},
        {"a wrong extension length", good.substr(0, good.size() - view.size() - 4) + word(5) + view, false},
        {"an uncompressed length of 0xFFFFFFFF", recordOf(8, 1, bigLength, view), true},
        {"a length above 64 MiB", recordOf(8, 1, wrongLength, view), true},
        {"garbage history", recordOf(8, 1, word(20) + "not a zlib stream at all", view), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextDocument document(KString(documentText.c_str()), TextFont());
        TextUndoStack stack(&document);
        // Takes the record as a sized string, byte for character. Passing c_str() would end it at
        // the first zero byte, which is the first byte of the version word.
        stack.restore(KString::fromLatin1(c.record));
        EXPECT_EQ(stack.stepCount(), 0);
        EXPECT_FALSE(stack.canUndo());
        EXPECT_TRUE(stack.isModified());
        EXPECT_EQ(stack.extendedValue(KString("k")).toInt(), c.viewKept ? 1 : 0);
        EXPECT_EQ(text(document), documentText);
    }
    // The well-formed record of the same shape restores.
    TextDocument document(KString(documentText.c_str()), TextFont());
    TextUndoStack stack(&document);
    stack.restore(KString::fromLatin1(good));
    EXPECT_EQ(stack.stepCount(), 1);
    EXPECT_FALSE(stack.isModified());
    stack.undo();
    EXPECT_EQ(text(document), "axbc");
}

// A thousand one-character steps at random places of a million-line text,
// undone and redone, against a plain string model of the text.
TEST(TextUndoStack, ManyStepsInALargeDocumentFollowAModel)
{
    std::string model;
    // Each line has 7 characters, so the text takes 7,000,000 and the thousand insertions fit
    // without moving the string.
    model.reserve(8 * 1000000);
    for (int i = 0; i < 1000000; ++i)
        model += "line " + std::to_string(i % 10) + "\n";
    TextDocument document(KString::fromLatin1(model), TextFont());
    TextUndoStack stack(&document);
    std::mt19937 random(93);
    std::vector<std::string> checkpoints;
    // Entry n is the digest after n * 100 insertions, entry 0 the untouched text. Digests stand in
    // for eleven copies of 7 MB.
    checkpoints.push_back(KStringCodec::md5(model));
    for (int i = 1; i <= 1000; ++i) {
        const int at = int(random() % (model.size() + 1));
        moveTo(document, at);
        const char key = char('a' + i % 26);
        document.replace(at, at, KString(std::string(1, key).c_str()));
        model.insert(size_t(at), 1, key);
        if (i % 100 == 0)
            checkpoints.push_back(KStringCodec::md5(model));
    }
    ASSERT_EQ(stack.stepCount(), 1000);
    auto digestOf = [&] { return KStringCodec::md5(document.text().toStdString()); };
    EXPECT_EQ(digestOf(), checkpoints.back());
    for (int i = 1000; i > 0; --i) {
        ASSERT_EQ(stack.undo(), 1u);
        // Undoing step i leaves i - 1 insertions: after i = 901 there are 900, compared with entry
        // 9. The whole text is hashed only at every hundredth step because of its size.
        if ((i - 1) % 100 == 0) {
            ASSERT_EQ(digestOf(), checkpoints[size_t((i - 1) / 100)]) << "after undoing to step " << i - 1;
        }
    }
    for (int i = 1; i <= 1000; ++i) {
        ASSERT_EQ(stack.redo(), 1u);
        if (i % 100 == 0) {
            ASSERT_EQ(digestOf(), checkpoints[size_t(i / 100)]) << "after redoing step " << i;
        }
    }
}

} // namespace
