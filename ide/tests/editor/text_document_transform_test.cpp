/*
 * Checks that a TextDocumentTransform keeps a source and a display document in step while folds
 * and insertions change what the display shows. Pair holds both documents and the transform. Small
 * cases state exact texts, positions and formats; random ones derive the expected display from the
 * source and the list of transforms, through expectConsistent for text and mappings and
 * expectFormatsConsistent for colours. The format check indexes by display position, so it runs
 * after the text check has passed. The last test writes its runs to files and leaves the verdict
 * to a Python model.
 */
#include "core/text/text_document.h"
#include "core/text/text_document_notifier.h"
#include "core/text/text_format.h"
#include "ide/editor/text_document_transform.h"

#include "ide/tests/support/ide_test_support.h"
#include "ide/tests/support/transform_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include <unistd.h>

namespace {

using Transform = TextDocumentTransform;

std::string utf8(const TextDocument& document)
{
    return document.text().toStdString();
}

// Two documents with the same text and a transform over them.
struct Pair {
    TextDocument source;
    TextDocument display;
    // Declared after the documents it points to, so it is destroyed before them.
    std::unique_ptr<Transform> transform;

    explicit Pair(const char* text)
    {
        source.setText(KString::fromUtf8(std::string(text)));
        // Both texts are equal before the transform is made, so it starts from a one-to-one
        // mapping.
        display.setText(source.text());
        transform = std::make_unique<Transform>(&source, &display);
    }
};

// The display as the source and the transforms describe it, position by
// position: every source character outside a collapsed fold stands where
// mapToDisplay puts it (after the texts of insertions at it), and every
// collapsed fold shows one ellipsis.
void expectConsistent(const Pair& pair, const char* where)
{
    // A failed ASSERT returns from this function alone; a caller that goes on must ask
    // HasFatalFailure() itself.
    const Transform& transform = *pair.transform;
    int expectedLength = pair.source.length();
    for (const Transform::Transform* t : transform.transforms()) {
        // A transform hidden in a collapsed fold adds nothing of its own: the outer fold's
        // ellipsis already stands for that whole stretch.
        if (t->folded())
            continue;
        if (const Transform::Fold* fold = t->asFold()) {
            // A collapsed fold of n characters shows one, so the display is n - 1 shorter: 30
            // characters with a fold of 10 show 21.
            if (fold->isEnabled() && fold->isValid())
                expectedLength -= fold->length() - 1;
        } else {
            expectedLength += t->asInsertion()->length();
        }
    }
    ASSERT_EQ(pair.display.length(), expectedLength) << where;
    // The searches over the tree answer as the walks over the list.
    const TransformWalk walk(transform);
    // The end position, one past the last character, is mapped too, since a cursor can stand
    // there. The loop further down stops before it because it reads characters.
    for (int p = 0; p <= pair.source.length(); ++p) {
        ASSERT_EQ(transform.mapToDisplay(p), walk.toDisplay(p)) << where << " at " << p;
        ASSERT_EQ(transform.isFolded(p), walk.isFolded(p)) << where << " at " << p;
    }
    for (int d = 0; d <= pair.display.length(); ++d)
        ASSERT_EQ(transform.mapToSource(d), walk.toSource(d)) << where << " at display " << d;
    for (int p = 0; p < pair.source.length(); ++p) {
        // The texts of the insertions shown at p come first.
        int d = transform.mapToDisplay(p);
        // mapToDisplay(p) gives the place before the insertions at p, so their lengths are added
        // to reach the character itself. With "abc" inserted at 5, position 5 maps to 5 and its
        // character stands at 8. Several insertions at one position add up.
        for (const Transform::Transform* t : transform.transforms()) {
            const Transform::Insertion* insertion = t->asInsertion();
            if (insertion && !insertion->folded() && insertion->position() == p)
                d += insertion->length();
        }
        if (transform.isFolded(p)) {
            // Every position of a collapsed fold leads to the same ellipsis. The way back is not
            // compared, as one display position cannot return all the source positions behind it.
            ASSERT_EQ(pair.display.at(d).unicode(), 0x2026) << where << " at " << p;
            continue;
        }
        ASSERT_EQ(pair.display.at(d).unicode(), pair.source.at(p).unicode()) << where << " at " << p;
        ASSERT_EQ(transform.mapToSource(d), p) << where << " at " << p;
    }
}

TEST(TextDocumentTransform, WithoutTransformsEditsCopyOneToOne)
{
    Pair pair("abcdef");
    for (int p = 0; p <= 6; ++p) {
        EXPECT_EQ(pair.transform->mapToDisplay(p), p);
        EXPECT_EQ(pair.transform->mapToSource(p), p);
    }
    // The second argument is an end position, not a length: 1 to 3 takes out "bc", and "abcdef"
    // becomes "aXYZdef". The same edit on the display works backwards through the transform, as
    // the next removal shows.
    pair.source.replace(1, 3, KString("XYZ"));
    EXPECT_EQ(utf8(pair.display), "aXYZdef");
    pair.display.remove(0, 2);
    EXPECT_EQ(utf8(pair.source), "YZdef");
}

TEST(TextDocumentTransform, FoldMapsItsRangeToOneEllipsis)
{
    Pair pair("0123456789abcdefghijKLMNOPQRST");
    // addFold takes a start and a length, unlike replace and remove: 10, 10 covers positions 10 to
    // 19. Position 20 then follows the ellipsis at display position 11.
    Transform::Fold* fold = pair.transform->addFold(pair.transform->newGroup(), 10, 10);
    ASSERT_TRUE(fold);
    EXPECT_EQ(utf8(pair.display), "0123456789\u2026KLMNOPQRST");
    for (int p = 10; p <= 19; ++p)
        EXPECT_EQ(pair.transform->mapToDisplay(p), 10) << p;
    EXPECT_EQ(pair.transform->mapToDisplay(20), 11);
    EXPECT_EQ(pair.transform->mapToSource(10), 10);
    EXPECT_EQ(pair.transform->mapToSource(11), 20);
    EXPECT_TRUE(pair.transform->isFolded(10));
    EXPECT_TRUE(pair.transform->isFolded(19));
    EXPECT_FALSE(pair.transform->isFolded(20));
    Transform::Insertion* insertion = pair.transform->addInsertion(1, 25);
    insertion->setText(KString("ins"));
    // The fold's last position is 19, so the second number in the dumped "10-10" is not the end of
    // its range; it equals the length given to addFold.
    EXPECT_EQ(pair.transform->dumpText(),
        "TextDocumentTransform::dump()\n=============================\n"
        "fold 10-10 enabled unfolded\ninsertion 25 unfolded\n");
    fold->setEnabled(false);
    EXPECT_EQ(utf8(pair.display), "0123456789abcdefghijKLMNOinsPQRST");
    // A transform may be deleted directly by whoever holds its pointer; its text leaves the
    // display with it.
    delete insertion;
    EXPECT_EQ(utf8(pair.display), utf8(pair.source));
}

TEST(TextDocumentTransform, InsertionShowsBeforeItsCharacter)
{
    Pair pair("0123456789");
    Transform::Insertion* insertion = pair.transform->addInsertion(pair.transform->newGroup(), 5);
    insertion->setText(KString("abc"));
    EXPECT_EQ(utf8(pair.display), "01234abc56789");
    // Position 5 lies before the inserted text, which takes display positions 5 to 7, and its
    // character follows at 8. All four lead back to 5, and position 6 comes out at 9.
    EXPECT_EQ(pair.transform->mapToDisplay(5), 5);
    for (int d = 5; d <= 8; ++d)
        EXPECT_EQ(pair.transform->mapToSource(d), 5) << d;
    EXPECT_EQ(pair.transform->mapToDisplay(6), 9);
    EXPECT_EQ(insertion->text().toStdString(), "abc");
    EXPECT_EQ(insertion->displayPosition(), 5);
}

TEST(TextDocumentTransform, NestedFoldsAndInsertionsComeBackOnExpand)
{
    Pair pair("0123456789abcdefghij");
    const int group = pair.transform->newGroup();
    Transform::Fold* inner = pair.transform->addFold(group, 6, 3);
    Transform::Insertion* insertion = pair.transform->addInsertion(group, 12);
    insertion->setText(KString("<i>"));
    EXPECT_EQ(utf8(pair.display), "012345\u20269ab<i>cdefghij");
    // The outer fold covers 4 to 15 and so takes in both the fold at 6 to 8 and the insertion at
    // 12. They are hidden but keep their state and text, which is what brings them back when the
    // outer fold expands.
    Transform::Fold* outer = pair.transform->addFold(group, 4, 12);
    ASSERT_TRUE(outer);
    EXPECT_EQ(utf8(pair.display), "0123\u2026ghij");
    EXPECT_TRUE(inner->folded());
    EXPECT_TRUE(insertion->folded());
    EXPECT_EQ(insertion->text().toStdString(), "<i>");
    // A fold inside an enabled one has no effect of its own.
    inner->setEnabled(false);
    inner->setEnabled(true);
    EXPECT_EQ(utf8(pair.display), "0123\u2026ghij");
    outer->setEnabled(false);
    EXPECT_EQ(utf8(pair.display), "012345\u20269ab<i>cdefghij");
    EXPECT_FALSE(inner->folded());
    EXPECT_FALSE(insertion->folded());
    expectConsistent(pair, "expanded");
    // A fold crossing another is refused; an empty one changes nothing.
    EXPECT_EQ(pair.transform->addFold(group, 7, 5), nullptr);
    Transform::Fold* empty = pair.transform->addFold(group, 3, 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEnabled());
    EXPECT_EQ(utf8(pair.display), "012345\u20269ab<i>cdefghij");
    // One call drops the folds, the empty one included, and the insertion, since they were made
    // with the same group number.
    pair.transform->removeGroup(group);
    EXPECT_EQ(utf8(pair.display), utf8(pair.source));
    EXPECT_TRUE(pair.transform->transforms().empty());
}

// No fold ends, and no insertion stands, between the halves of a surrogate
// pair: such a fold is refused, such an insertion goes before the pair.
TEST(TextDocumentTransform, NothingSplitsASurrogatePair)
{
    // Positions count UTF-16 units: a is 0, the two halves of the emoji are 1 and 2, and b is 3.
    // The fold from 2 would start between the halves, the one from 0 to 1 would end there.
    Pair pair("a\U0001F600b");
    const int group = pair.transform->newGroup();
    EXPECT_EQ(pair.transform->addFold(group, 2, 2), nullptr);
    EXPECT_EQ(pair.transform->addFold(group, 0, 2), nullptr);
    Transform::Insertion* insertion = pair.transform->addInsertion(group, 2);
    EXPECT_EQ(insertion->position(), 1);
    insertion->setText(KString("<>"));
    EXPECT_EQ(utf8(pair.display), "a<>\U0001F600b");
    // Covers exactly the two halves and is accepted. The insertion at 1 stands at the fold's first
    // position and counts as inside it, so its "<>" disappears as well.
    Transform::Fold* fold = pair.transform->addFold(group, 1, 2);
    ASSERT_TRUE(fold);
    EXPECT_EQ(utf8(pair.display), "a\u2026b");
}

TEST(TextDocumentTransform, TypingAroundAnEllipsis)
{
    Pair pair("abcdefghij");
    // Covers "defg", positions 3 to 6, with the ellipsis at display position 3. Text typed at
    // either side of the ellipsis stays outside the fold: before it the fold moves on by one,
    // after it the fold keeps its end.
    Transform::Fold* fold = pair.transform->addFold(pair.transform->newGroup(), 3, 4);
    EXPECT_EQ(utf8(pair.display), "abc\u2026hij");
    pair.display.replace(3, 3, KString("X"));
    EXPECT_EQ(utf8(pair.source), "abcXdefghij");
    EXPECT_EQ(fold->range().first, 4);
    pair.display.replace(5, 5, KString("Y"));
    EXPECT_EQ(utf8(pair.source), "abcXdefgYhij");
    EXPECT_EQ(fold->range().last, 7);
    expectConsistent(pair, "typed");
    // Deleting the ellipsis deletes the folded text and detaches the fold.
    pair.display.remove(4, 5);
    EXPECT_EQ(utf8(pair.source), "abcXYhij");
    EXPECT_FALSE(fold->isValid());
    // The detached fold is still held by the transform, so the pointer kept by the test can be
    // asked for its state.
    EXPECT_EQ(pair.transform->detached().size(), 1u);
}

TEST(TextDocumentTransform, TypingInsideAnInsertionStaysInIt)
{
    Pair pair("0123456789");
    Transform::Insertion* insertion = pair.transform->addInsertion(pair.transform->newGroup(), 5);
    insertion->setText(KString("abc"));
    // Display position 6 lies between the a and the b of the inserted text, so the edit changes
    // the insertion and leaves the source alone.
    pair.display.replace(6, 6, KString("X"));
    EXPECT_EQ(utf8(pair.source), "0123456789");
    EXPECT_EQ(insertion->text().toStdString(), "aXbc");
    // At the front edge of the insertion, display position 5, the text goes into the source
    // instead, and the insertion moves on to 6.
    pair.display.replace(5, 5, KString("B"));
    EXPECT_EQ(utf8(pair.source), "01234B56789");
    EXPECT_EQ(insertion->position(), 6);
    // The insertion now shows at 6 to 9, so 10 is its back edge. The A enters the source at 6, but
    // the insertion keeps position 6, so it shows before the A, where it was typed.
    pair.display.replace(10, 10, KString("A"));
    EXPECT_EQ(utf8(pair.source), "01234BA56789");
    EXPECT_EQ(insertion->position(), 6);
    EXPECT_EQ(utf8(pair.display), "01234BaXbcA56789");
    expectConsistent(pair, "typed");
}

TEST(TextDocumentTransform, SourceEditsMoveAndDropTransforms)
{
    Pair pair("0123456789abc");
    const int group = pair.transform->newGroup();
    Transform::Insertion* at[5] = {};
    const int places[5] = {3, 4, 8, 9, 12};
    for (int i = 0; i < 5; ++i) {
        at[i] = pair.transform->addInsertion(group, places[i]);
        at[i]->setText(KString("<>"));
    }
    // Removing (3, 7) drops the insertions at 4 to 8, keeps 3 and moves 9 to 4.
    pair.source.remove(3, 8);
    EXPECT_EQ(at[0]->position(), 3);
    EXPECT_FALSE(at[1]->isValid());
    EXPECT_FALSE(at[2]->isValid());
    EXPECT_EQ(at[3]->position(), 4);
    EXPECT_EQ(utf8(pair.display), "012<>8<>9ab<>c");
    expectConsistent(pair, "removed");

    // Inside an enabled fold an edit is hidden; inside a disabled one it shows.
    Pair folds("0123456789abcdefghij");
    // Covers 2 to 6. An edit within the range changes the fold's length whether it is enabled or
    // not; the state decides just whether the display shows the edit.
    Transform::Fold* fold = folds.transform->addFold(1, 2, 5);
    folds.source.replace(4, 4, KString("X"));
    EXPECT_EQ(utf8(folds.display), "01\u2026789abcdefghij");
    EXPECT_EQ(fold->length(), 6);
    fold->setEnabled(false);
    folds.source.replace(4, 5, KString("Y"));
    EXPECT_EQ(utf8(folds.display), "0123Y456789abcdefghij");
    fold->setEnabled(true);
    // Removing from inside the fold through its end and beyond keeps it shorter.
    folds.source.remove(5, 10);
    EXPECT_EQ(fold->range().first, 2);
    EXPECT_EQ(fold->length(), 3);
    EXPECT_EQ(utf8(folds.display), "01\u20269abcdefghij");
    expectConsistent(folds, "shortened");

    // A hidden insertion at the start of a removal that takes its fold's
    // text goes with that text, instead of staying hidden with no fold.
    Pair hidden("0123456789");
    Transform::Fold* around = hidden.transform->addFold(1, 4, 3);
    Transform::Insertion* inside = hidden.transform->addInsertion(1, 4);
    inside->setText(KString("<i>"));
    ASSERT_TRUE(inside->folded());
    // Unlike the shown insertion at 3 in the first part, which survives a removal that starts at
    // its position, this one is hidden and goes with the fold's text.
    hidden.source.remove(4, 7);
    EXPECT_FALSE(around->isValid());
    EXPECT_FALSE(inside->isValid());
    EXPECT_EQ(utf8(hidden.display), "0123789");
    expectConsistent(hidden, "fold removed");
}

// Counts the batches one document reports, whether they were begun on it directly or mirrored from
// the other side.
struct BatchCounter : TextDocumentNotifier {
    int began = 0;
    int ended = 0;
    void batchBegan(TextDocument*) override { ++began; }
    void batchEnded(TextDocument*, unsigned) override { ++ended; }
};

TEST(TextDocumentTransform, BatchesAreMirrored)
{
    Pair pair("abc");
    BatchCounter onSource;
    BatchCounter onDisplay;
    pair.source.addNotifier(&onSource);
    pair.display.addNotifier(&onDisplay);
    pair.display.beginEdit();
    pair.display.replace(0, 0, KString("x"));
    pair.display.replace(0, 0, KString("y"));
    pair.display.endEdit();
    EXPECT_EQ(onSource.began, 1);
    EXPECT_EQ(onSource.ended, 1);
    pair.source.beginEdit();
    pair.source.replace(0, 0, KString("z"));
    pair.source.endEdit();
    // The display has heard two by now: its own batch from above and the one mirrored from the
    // source. The first count of each document was one.
    EXPECT_EQ(onDisplay.began, 2);
    EXPECT_EQ(onDisplay.ended, 2);
    EXPECT_EQ(utf8(pair.display), "zyxabc");
    // The counters are declared after the pair and are destroyed before it, so they are taken out
    // first; otherwise the documents would be left with pointers to destroyed objects.
    pair.source.removeNotifier(&onSource);
    pair.display.removeNotifier(&onDisplay);
}

TEST(TextDocumentTransform, CursorsFollowAcrossFolds)
{
    Pair pair("0123456789");
    // Covers 2 to 5, so the display is three characters shorter behind the ellipsis: display 3 is
    // source 6, and source 8 is display 5.
    pair.transform->addFold(1, 2, 4);
    pair.display.setCursor(pair.display.cursorForPosition(3));
    EXPECT_EQ(pair.source.cursor().position(), 6);
    pair.source.setCursor(pair.source.cursorForPosition(8));
    EXPECT_EQ(pair.display.cursor().position(), 5);
}

TextFormat formatAt(const TextFormatList* list, int position)
{
    // The range found may begin after the position, when the position lies in a gap; the test of
    // start() then gives the empty format rather than the next range's colour. A missing list also
    // gives the empty format.
    const TextFormatRange* node = list ? list->findFrom(position) : nullptr;
    return node && node->start() <= position ? node->format : TextFormat();
}

TextFormat colored(uint32_t rgb)
{
    TextFormat format;
    format.color = Color(rgb);
    // The colour takes part in a comparison together with its flag, so a format built for an
    // expected value must carry both.
    format.flags = TextFormat::ColorSet;
    return format;
}

// The display's formats as the source's formats, the own ones and the
// transforms describe them: a source character shows its own format where
// one is set, else the source's; an ellipsis shows its fold's first
// character's; an insertion's text its format.
void expectFormatsConsistent(Pair& pair, const char* where)
{
    const Transform& transform = *pair.transform;
    std::vector<TextFormat> expected(size_t(pair.display.length()));
    // Marks the display positions already given a format. The source is walked upwards, so the
    // first character of a collapsed fold claims the ellipsis and the later ones pass it by.
    std::vector<bool> set(expected.size());
    for (int p = 0; p < pair.source.length(); ++p) {
        int d = transform.mapToDisplay(p);
        for (const Transform::Transform* t : transform.transforms()) {
            const Transform::Insertion* insertion = t->asInsertion();
            if (insertion && !insertion->folded() && insertion->position() == p)
                d += insertion->length();
        }
        if (d >= int(expected.size()) || set[size_t(d)])
            continue;
        const TextFormat own = formatAt(&transform.ownFormats(), p);
        expected[size_t(d)] = own.isEmpty() ? formatAt(pair.source.formats(), p) : own;
        set[size_t(d)] = true;
    }
    for (const Transform::Transform* t : transform.transforms()) {
        const Transform::Insertion* insertion = t->asInsertion();
        // The loop over the source has stepped past the inserted texts, so their places are filled
        // here. Hidden insertions have no place in the display.
        if (!insertion || insertion->folded())
            continue;
        for (int i = 0; i < insertion->length(); ++i)
            expected[size_t(insertion->displayPosition() + i)] = insertion->format();
    }
    for (int d = 0; d < pair.display.length(); ++d)
        ASSERT_EQ(formatAt(pair.display.formats(), d), expected[size_t(d)])
            << where << " at display " << d << " tags " << formatAt(pair.display.formats(), d).tag << " "
            << expected[size_t(d)].tag;
}

// An own colour over (10, 19) with a collapsed fold over (12, 15): the
// ellipsis has the colour of source position 12, the characters after it
// those of 16 to 19; the source's colours show where no own one is set.
TEST(TextDocumentTransform, OwnFormatsLieOverTheSourceFormats)
{
    Pair pair("0123456789abcdefghijklmnopqrstuvwxyz");
    pair.source.setFormatColor(0, 30, Color(0x0000FF));
    pair.transform->addFold(pair.transform->newGroup(), 12, 4);
    // Start and length: the own colour covers 10 to 19 and the fold 12 to 15. Behind the ellipsis
    // the display is three less than the source, so display 13 and 16 are source 16 and 19,
    // display 17 is 20, and display 27 is 30, the first without the source's colour.
    pair.transform->setColor(10, 10, Color(0xFF0000));
    EXPECT_EQ(utf8(pair.display), "0123456789ab\u2026ghijklmnopqrstuvwxyz");
    EXPECT_EQ(formatAt(pair.display.formats(), 9), colored(0x0000FF));
    for (int d : {10, 11, 12, 13, 16})
        EXPECT_EQ(formatAt(pair.display.formats(), d), colored(0xFF0000)) << d;
    EXPECT_EQ(formatAt(pair.display.formats(), 17), colored(0x0000FF));
    EXPECT_EQ(formatAt(pair.display.formats(), 27), TextFormat());
    expectFormatsConsistent(pair, "own colour");

    // Cleared, the source's colour shows again; the fold expanded shows
    // each character's own format.
    pair.transform->clearColor(10, 4);
    EXPECT_EQ(formatAt(pair.display.formats(), 12), colored(0x0000FF));
    EXPECT_EQ(formatAt(pair.display.formats(), 13), colored(0xFF0000));
    pair.transform->transforms().front()->asFold()->setEnabled(false);
    expectFormatsConsistent(pair, "expanded");
    pair.transform->clearFormats();
    expectFormatsConsistent(pair, "all own formats cleared");
    EXPECT_EQ(formatAt(pair.display.formats(), 15), colored(0x0000FF));
}

// An insertion's text is one tagged unit in its own format; the source's
// colours after it move on by its length, and a colour set on the source
// later reaches the display at the mapped place.
TEST(TextDocumentTransform, InsertionTextsHaveTheirOwnFormat)
{
    Pair pair("let a = 1\nlet b = 2\n");
    Transform::Insertion* insertion = pair.transform->addInsertion(pair.transform->newGroup(), 4);
    insertion->setText(KString(": Int"));
    insertion->setColor(Color(0x808080));
    pair.source.setFormatColor(0, 3, Color(0xEF8C25));
    pair.source.setFormatColor(4, 1, Color(0xE34131));
    EXPECT_EQ(formatAt(pair.display.formats(), 4).color, Color(0x808080));
    EXPECT_NE(formatAt(pair.display.formats(), 4).tag, 0);
    // The text shows at 4 to 8, so a question about position 6 in its middle answers with the
    // whole stretch, the end being inclusive. The a, source position 4, follows at 9.
    EXPECT_EQ(pair.display.unitAt(6).start, 4);
    EXPECT_EQ(pair.display.unitAt(6).end, 8);
    EXPECT_EQ(formatAt(pair.display.formats(), 9), colored(0xE34131));
    expectFormatsConsistent(pair, "insertion");
    // Typed in the display before the insertion: the source's colours move.
    pair.display.replace(0, 0, KString("  "));
    expectFormatsConsistent(pair, "typed");
    // Blanks typed at the very start take the colour of the text they stand before.
    EXPECT_EQ(formatAt(pair.display.formats(), 0), colored(0xEF8C25));
}

// Random edits of either side with folds and insertions: the display stays
// what the source and the transforms describe, and removing every transform
// gives back the source.
TEST(TextDocumentTransform, RandomEditsKeepBothSidesInStep)
{
    for (unsigned seed = 1; seed <= 5; ++seed) {
        // The standard fixes the numbers this engine gives for a seed, and pick() takes a plain
        // remainder instead of a library distribution, so a failing seed and step can be repeated
        // anywhere. The test for n <= 0 avoids a remainder by zero when a document is empty.
        std::mt19937 random(seed);
        auto pick = [&](int n) { return n <= 0 ? 0 : int(random() % unsigned(n)); };
        Pair pair("Item {\n    x: [1, 2, 3]\n    Rect { y: 2 }\n}\n");
        const int group = pair.transform->newGroup();
        std::vector<Transform::Insertion*> insertions;
        std::string previous;
        for (int step = 0; step < 10000; ++step) {
            // Four of the ten values change folds, insertions or colours; the others edit one of
            // the texts, as does 2 while there is no transform to toggle.
            const int what = pick(10);
            previous = pair.transform->dumpText() + utf8(pair.source) + "\n--\n" + utf8(pair.display);
            if (what == 0) {
                const int start = pick(pair.source.length());
                // Between 1 and 8 characters, limited to what follows start. An empty source would
                // still give a length of 1, which the next test keeps from being used. A refused
                // fold is simply passed over.
                const int length = 1 + pick(std::min(8, pair.source.length() - start));
                if (start < pair.source.length())
                    pair.transform->addFold(group, start, length);
            } else if (what == 1) {
                Transform::Insertion* insertion = pair.transform->addInsertion(group, pick(pair.source.length()));
                insertion->setText(KString("[i]"));
                insertions.push_back(insertion);
            } else if (what == 3) {
                // Colours: the source's (as a highlighter sets them) or the transform's own.
                const int start = pick(pair.source.length() + 1);
                const int length = std::min(pick(6), pair.source.length() - start);
                static const uint32_t colours[] = {0xEF8C25, 0x63AC30, 0xD47FD1};
                const int kind = pick(4);
                if (kind == 0)
                    pair.source.setFormatColor(start, length, Color(colours[pick(3)]));
                else if (kind == 1)
                    pair.source.clearFormatColor(start, length);
                else if (kind == 2)
                    pair.transform->setColor(start, length, Color(colours[pick(3)]));
                else
                    pair.transform->clearColor(start, length);
            } else if (what == 2 && !pair.transform->transforms().empty()) {
                const std::vector<Transform::Transform*> list = pair.transform->transforms();
                if (Transform::Fold* fold = list[size_t(pick(int(list.size())))]->asFold())
                    fold->setEnabled(!fold->isEnabled());
            } else {
                TextDocument& document = pick(2) ? pair.source : pair.display;
                const int from = pick(document.length() + 1);
                const int to = std::min(document.length(), from + pick(4));
                static const char* const texts[] = {"", "a", "{}", "\n", "xyz"};
                document.replace(from, to, KString(texts[pick(5)]));
            }
            std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " (" +
                std::to_string(what) + ")\n" + pair.transform->dumpText() + utf8(pair.source) + "\n--\n" +
                utf8(pair.display) + "\nbefore:\n" + previous;
            expectConsistent(pair, where.c_str());
            // The formats are compared when the text agreed. With a wrong length their positions
            // would no longer fit the display.
            if (!testing::Test::HasFatalFailure())
                expectFormatsConsistent(pair, where.c_str());
            if (testing::Test::HasFatalFailure())
                return;
        }
        pair.transform->removeGroup(group);
        EXPECT_EQ(utf8(pair.display), utf8(pair.source)) << seed;
    }
}

// Thousands of folds (automatic folds of one-line literals, some nested in
// enabled or disabled outer folds) and insertions between them: after edits
// on both sides the searches answer as the walks over the list at every
// position.
TEST(TextDocumentTransform, FiveThousandFoldsMapAsTheWalks)
{
    std::string text;
    std::vector<int> starts;
    for (int i = 0; i < 5000; ++i) {
        text += "  v" + std::to_string(i) + ": ";
        // Keeps where the literal begins. "[1, 2]" has six characters, so a fold of length 6 hides
        // it and leaves the newline showing.
        starts.push_back(int(text.size()));
        text += "[1, 2]\n";
    }
    Pair pair(text.c_str());
    Transform& transform = *pair.transform;
    const int group = transform.newGroup();
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(transform.addFold(group, starts[size_t(i)], 6)) << i;
        // Two characters before the literal stands the colon, so the inserted text shows between
        // the name and its colon.
        if (i % 7 == 0)
            transform.addInsertion(group, starts[size_t(i)] - 2)->setText(KString(": Int"));
    }
    // Outer folds over a run of lines each, every other one collapsed.
    for (int i = 0; i + 10 < 5000; i += 50) {
        // Begins four characters before literal i and ends just before the same place at literal i
        // + 10, so it encloses the ten folds from i to i + 9 and crosses none. For i = 0 that is
        // literals 0 to 9, and the one at 10 stays outside.
        Transform::Fold* outer =
            transform.addFold(group, starts[size_t(i)] - 4, starts[size_t(i + 10)] - starts[size_t(i)]);
        ASSERT_TRUE(outer) << i;
        outer->setEnabled(i % 100 == 0);
    }
    std::mt19937 random(11);
    for (int round = 0; round < 6; ++round) {
        // The walk is made again in each round because the edits and toggles of the previous round
        // changed the transforms.
        const TransformWalk walk(transform);
        for (int p = 0; p <= pair.source.length(); ++p) {
            ASSERT_EQ(transform.mapToDisplay(p), walk.toDisplay(p)) << round << " at " << p;
            ASSERT_EQ(transform.isFolded(p), walk.isFolded(p)) << round << " at " << p;
        }
        for (int d = 0; d <= pair.display.length(); ++d)
            ASSERT_EQ(transform.mapToSource(d), walk.toSource(d)) << round << " at display " << d;
        for (int edit = 0; edit < 20; ++edit) {
            TextDocument& document = edit % 2 ? pair.source : pair.display;
            const int from = int(random() % unsigned(document.length()));
            document.replace(from, std::min(document.length(), from + int(random() % 3)), KString("ab"));
        }
        // Fetched after the edits, as those may have dropped transforms from the list.
        const std::vector<Transform::Transform*> list = transform.transforms();
        for (int toggle = 0; toggle < 20; ++toggle) {
            if (Transform::Fold* fold = list[size_t(random() % list.size())]->asFold())
                fold->setEnabled(!fold->isEnabled());
        }
    }
}

// A text as the model's run files write it: UTF-8, with backslash, newline,
// tab and space escaped, and the empty text as "\e".
std::string escaped(const KString& text)
{
    // An empty field would vanish between separators, so the empty text gets a mark of its own.
    if (text.isEmpty())
        return "\\e";
    std::string out;
    for (char c : text.toStdString()) {
        // The backslash is doubled so that a backslash followed by n in the text stays apart from
        // an escaped newline.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == ' ')
            out += "\\s";
        else
            out += c;
    }
    return out;
}

// One random run of folds, insertions and edits on either side, written as
// steps, each followed by the transform's results: the display, both
// mappings at every position, the folded positions, every transform's state
// and the batches each document heard.
void writeRandomRun(unsigned seed, int edits, const std::string& path)
{
    std::ofstream out(path);
    std::mt19937 random(seed);
    auto pick = [&](int n) { return n <= 0 ? 0 : int(random() % unsigned(n)); };
    const char* const start = "Item {\n    x: [1, 2, 3]\n    Rect { y: 2 }\n}\n";
    Pair pair(start);
    BatchCounter onSource;
    BatchCounter onDisplay;
    pair.source.addNotifier(&onSource);
    pair.display.addNotifier(&onDisplay);
    Transform& transform = *pair.transform;
    const int group = transform.newGroup();
    // Keyed by the number a transform has in the file, and written in that order. An edit that
    // drops a transform does not take it out of this map, so its state is still written until a
    // delete step.
    std::map<int, Transform::Transform*> live;
    int nextId = 0;
    out << "seed " << seed << "\ntext0 " << escaped(pair.source.text()) << "\n";
    // Writes one line of fields separated by tabs. The text "ab" with no transform and no batch
    // gives "=ab", "0,1,2" for each mapping, "00" for the folded positions, an empty field for the
    // transforms and "0,0".
    auto results = [&] {
        out << '=' << escaped(pair.display.text()) << '\t';
        for (int p = 0; p <= pair.source.length(); ++p)
            out << (p ? "," : "") << transform.mapToDisplay(p);
        out << '\t';
        for (int d = 0; d <= pair.display.length(); ++d)
            out << (d ? "," : "") << transform.mapToSource(d);
        out << '\t';
        for (int p = 0; p < pair.source.length(); ++p)
            out << (transform.isFolded(p) ? '1' : '0');
        out << '\t';
        bool first = true;
        for (const auto& [id, t] : live) {
            out << (first ? "" : " ");
            first = false;
            if (const Transform::Fold* fold = t->asFold()) {
                out << 'F' << id << ':' << fold->range().first << ',' << fold->range().last << ','
                    << int(fold->isEnabled()) << int(fold->folded());
            } else {
                const Transform::Insertion* insertion = t->asInsertion();
                out << 'I' << id << ':' << insertion->position() << ',' << insertion->length() << ','
                    << int(insertion->folded()) << ',' << escaped(insertion->text());
            }
        }
        out << '\t' << onSource.began << ',' << onDisplay.began << '\n';
    };
    // Draws one of the live folds, or of the live insertions for false. With none there it returns
    // a null pointer, and the callers then go on without writing a step.
    auto anyOf = [&](bool folds) -> std::pair<int, Transform::Transform*> {
        std::vector<std::pair<int, Transform::Transform*>> some;
        for (const auto& entry : live) {
            if (bool(entry.second->asFold()) == folds)
                some.push_back(entry);
        }
        return some.empty() ? std::pair<int, Transform::Transform*>{-1, nullptr} : some[size_t(pick(int(some.size())))];
    };
    static const char* const texts[] = {"", "a", "{}", "\n", "xyz"};
    auto edit = [&] {
        const bool source = pick(2);
        TextDocument& document = source ? pair.source : pair.display;
        const int from = pick(document.length() + 1);
        const int to = std::min(document.length(), from + pick(4));
        const char* text = texts[pick(5)];
        // The step is written before it is carried out, so the file names the edit even if
        // replace() does not return. It holds a start and a length, while replace() takes an end:
        // from 4 to 6 is written as "4 2".
        out << (source ? "src " : "dsp ") << from << ' ' << to - from << ' ' << escaped(KString(text)) << '\n';
        document.replace(from, to, KString(text));
        results();
    };
    // Counts edits, not steps: folds, toggles and the like do not add to done. A batch adds two,
    // so a run may end one edit above the number asked for.
    for (int done = 0; done < edits;) {
        const int what = pick(20);
        if (what < 2) {
            const int at = pick(pair.source.length());
            // About one fold in twenty is tried with length 0, to cover the empty fold as well.
            const int length = pick(20) == 0 ? 0 : 1 + pick(std::min(8, pair.source.length() - at));
            Transform::Fold* fold = transform.addFold(group, at, length);
            out << "fold " << nextId << ' ' << at << ' ' << length << (fold ? " ok" : " refused") << '\n';
            if (fold)
                live[nextId] = fold;
            // A refused fold uses up its number too, so the numbering follows the steps in the
            // file and not the success of addFold.
            ++nextId;
        } else if (what < 4) {
            const int at = pick(pair.source.length() + 1);
            live[nextId] = transform.addInsertion(group, at);
            out << "ins " << nextId << ' ' << at << '\n';
            ++nextId;
        } else if (what < 6) {
            const auto [id, t] = anyOf(true);
            if (!t)
                continue;
            Transform::Fold* fold = t->asFold();
            out << "toggle " << id << '\n';
            fold->setEnabled(!fold->isEnabled());
        } else if (what == 6) {
            const auto [id, t] = anyOf(false);
            if (!t)
                continue;
            static const char* const inserted[] = {"", "[i]", "<>", "v: 12"};
            const char* text = inserted[pick(4)];
            out << "text " << id << ' ' << escaped(KString(text)) << '\n';
            t->asInsertion()->setText(KString(text));
        } else if (what == 7 || (what == 8 && live.size() > 30)) {
            // Value 8 deletes as well while more than 30 transforms are live, which keeps their
            // number and the length of each result line in check.
            const auto [id, t] = anyOf(pick(2));
            if (!t)
                continue;
            out << "delete " << id << '\n';
            delete t;
            // Taken out before the results are written, which would otherwise read the deleted
            // object.
            live.erase(id);
        } else if (what == 8) {
            const bool source = pick(2);
            out << "begin " << (source ? "src" : "dsp") << '\n';
            (source ? pair.source : pair.display).beginEdit();
            // The state is written right after the begin as well, to record that the open batch is
            // heard on both sides before an edit comes. The two edits choose their sides freely,
            // whichever document the batch was begun on.
            results();
            edit();
            edit();
            done += 2;
            out << "end " << (source ? "src" : "dsp") << '\n';
            (source ? pair.source : pair.display).endEdit();
        } else {
            edit();
            ++done;
            // edit() has written its results already; going on to the end of the loop would write
            // them twice.
            continue;
        }
        results();
    }
    out << "removegroup\n";
    transform.removeGroup(group);
    // The transforms were all made in this group and are gone with it, so the map must be empty
    // before the last results are written.
    live.clear();
    results();
    pair.source.removeNotifier(&onSource);
    pair.display.removeNotifier(&onDisplay);
}

// Random runs on either side against a model of the transform written
// apart from it: the display, both mappings, the folded positions and every
// transform's state agree after every step.
TEST(TextDocumentTransform, RandomRunsAgreeWithTheModel)
{
    // The process number in the name keeps test processes running at the same time out of each
    // other's files.
    const std::filesystem::path folder = IdeTest::scratch("transform_model_runs_" + std::to_string(::getpid()));
    std::string files;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const std::string path = (folder / ("run" + std::to_string(seed) + ".txt")).string();
        writeRandomRun(seed, 10000, path);
        files += " '" + path + "'";
    }
    // Starts as a failure, so the test cannot pass if the command leaves it unset.
    int status = -1;
    // KIVO_TRANSFORM_MODEL has to be a string literal, as it is joined to "python3 " by the
    // compiler. Error output is sent the same way as the rest, so a failing model's message
    // appears in the report.
    const std::string output = IdeTest::commandOutput("python3 " KIVO_TRANSFORM_MODEL + files + " 2>&1", &status);
    EXPECT_EQ(status, 0) << output << "(the runs are kept in " << folder.string() << ")";
    if (status == 0)
        std::filesystem::remove_all(folder);
}

} // namespace
