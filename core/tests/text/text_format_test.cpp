#include "core/text/text_document.h"
#include "core/text/text_highlighter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

const Color kRed = Color::fromArgb(0xFFFF0000), kBlue = Color::fromArgb(0xFF0000FF);

// The nodes as "[start,end]" with a letter per colour or tag.
std::string nodes(const TextDocument& doc)
{
    std::string out;
    const TextFormatList* list = doc.formats();
    for (TextFormatRange* r = list ? list->first() : nullptr; r; r = r->next) {
        out += "[" + std::to_string(r->start()) + "," + std::to_string(r->end());
        if (r->format.hasColor())
            out += r->format.color == kRed ? " red" : " blue";
        if (r->format.style())
            out += " s" + std::to_string(r->format.style());
        if (r->format.tag)
            out += " t" + std::to_string(r->format.tag);
        out += "]";
    }
    return out;
}

struct FormatCounter : TextDocumentNotifier {
    std::vector<std::string> log;
    void formatChanged(TextDocument*, int p, int n) override
    {
        log.push_back("format " + std::to_string(p) + " " + std::to_string(n));
    }
    void batchEnded(TextDocument*, unsigned c) override { log.push_back("ended " + std::to_string(c)); }
};

} // namespace

TEST(TextFormatTest, SetOperationsSplitAndMerge)
{
    TextDocument doc(KString("0123456789abcdef"), TextFont());
    FormatCounter counter;
    doc.addNotifier(&counter);
    doc.setFormatColor(2, 4, kRed);
    EXPECT_EQ(nodes(doc), "[2,5 red]");
    EXPECT_EQ(counter.log, (std::vector<std::string>{"format 2 4", "ended 2"}));
    doc.setFormatColor(4, 4, kRed);
    EXPECT_EQ(nodes(doc), "[2,7 red]");
    doc.setFormatColor(4, 4, kBlue);
    EXPECT_EQ(nodes(doc), "[2,3 red][4,7 blue]");
    doc.setFormatStyle(3, 3, TextFormat::Underline);
    EXPECT_EQ(nodes(doc), "[2,2 red][3,3 red s1][4,5 blue s1][6,7 blue]");
    doc.clearFormatStyle(0, 16);
    EXPECT_EQ(nodes(doc), "[2,3 red][4,7 blue]");
    doc.clearFormatColor(3, 2);
    EXPECT_EQ(nodes(doc), "[2,2 red][5,7 blue]");
    doc.setFormat(0, 6, TextFormat());
    EXPECT_EQ(nodes(doc), "[6,7 blue]");
    doc.removeNotifier(&counter);

    // Empty ranges and clears without a layout do nothing.
    TextDocument plain(KString("abc"), TextFont());
    plain.clearFormatColor(0, 3);
    EXPECT_EQ(plain.existingLayout(), nullptr);
    plain.setFormatColor(2, 0, kRed);
    EXPECT_EQ(nodes(plain), "");
}

TEST(TextFormatTest, FormatsFollowEdits)
{
    TextDocument doc(KString("0123456789"), TextFont());
    doc.setFormatColor(2, 3, kRed); // [2,4]
    doc.replace(2, 2, KString("xx"));
    EXPECT_EQ(nodes(doc), "[2,6 red]"); // inserted at the start: coloured
    doc.replace(7, 7, KString("y"));
    EXPECT_EQ(nodes(doc), "[2,6 red]"); // inserted right after: not
    doc.replace(3, 3, KString("z"));
    EXPECT_EQ(nodes(doc), "[2,7 red]"); // inside: grows
    doc.replace(2, 8, KString("R"));
    EXPECT_EQ(nodes(doc), "[2,2 red]"); // the whole range replaced keeps its colour
    doc.replace(0, 1, KString("ab"));
    EXPECT_EQ(nodes(doc), "[3,3 red]");
    doc.remove(2, 5);
    EXPECT_EQ(nodes(doc), ""); // covered completely: gone
    doc.setFormatColor(0, 2, kBlue);
    doc.setText(KString("new"));
    EXPECT_EQ(nodes(doc), "");
}

// Edits and format changes at random places, mostly near the last one (as
// typing is) and now and then far away, so that the ranges move through the
// list's gap in both directions: after every step each character's format
// equals a plain per-character model (text inserted takes the format of the
// first character it replaces or stands before), and the ranges are sorted
// and apart.
TEST(TextFormatTest, RangesFollowRandomEditsOnBothSidesOfTheGap)
{
    const Color palette[] = {kRed, kBlue, Color::fromArgb(0xFF00FF00)};
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        auto below = [&](int n) { return n > 0 ? int(random() % unsigned(n)) : 0; };
        TextFormatList list;
        std::vector<int> model(400, 0); // 0 none, else palette index + 1
        int place = 200;
        for (int step = 0; step < 3000; ++step) {
            const int length = int(model.size());
            place = below(4) == 0 ? below(length + 1) : std::clamp(place + below(21) - 10, 0, length);
            const int kind = below(10);
            if (kind < 6) {
                const int r = std::min(below(3) == 0 ? below(6) : 0, length - place);
                const int k = below(r ? 3 : 4);
                const int inherited = place < length ? model[size_t(place)] : 0;
                list.adjustForEdit(place, r, k);
                model.erase(model.begin() + place, model.begin() + place + r);
                model.insert(model.begin() + place, size_t(k), inherited);
            } else if (length > 0) {
                const int a = std::min(place, length - 1);
                const int b = std::min(length - 1, a + below(12));
                const int colour = below(4);
                if (colour == 3) {
                    list.changeFormats(a, b, true, [](TextFormat& f) {
                        f.color = Color();
                        f.flags &= ~uint32_t(TextFormat::ColorSet);
                    });
                } else {
                    list.changeFormats(a, b, false, [&](TextFormat& f) {
                        f.color = palette[colour];
                        f.flags |= TextFormat::ColorSet;
                    });
                }
                for (int i = a; i <= b; ++i)
                    model[size_t(i)] = colour == 3 ? 0 : colour + 1;
            }
            std::vector<int> seen(model.size(), 0);
            int last = -1;
            bool ordered = true;
            for (const TextFormatRange* r = list.first(); r; r = r->next) {
                ordered = ordered && r->start() > last && r->end() >= r->start() && r->end() < int(model.size());
                last = r->end();
                for (int i = std::max(0, r->start()); i <= r->end() && i < int(seen.size()); ++i)
                    for (int c = 0; c < 3; ++c)
                        if (r->format.hasColor() && r->format.color == palette[c])
                            seen[size_t(i)] = c + 1;
            }
            ASSERT_TRUE(ordered) << "seed " << seed << " step " << step;
            ASSERT_EQ(seen, model) << "seed " << seed << " step " << step;
            const TextFormatRange* found = list.findFrom(place);
            ASSERT_TRUE(!found || found->end() >= place) << "seed " << seed << " step " << step;
        }
    }
}

TEST(TextFormatTest, TaggedUnitsActAsOne)
{
    TextDocument doc(KString("0123456789abcdefghij"), TextFont());
    const int tag = TextFormat::newTag();
    EXPECT_GT(TextFormat::newTag(), tag);
    doc.setFormatTag(10, 3, tag);
    doc.setFormatColor(12, 3, kRed);
    doc.setFormatTag(13, 2, tag); // touching, same tag: one unit [10, 14]
    TextFormatList::Unit unit = doc.unitAt(11);
    EXPECT_EQ(unit.start, 10);
    EXPECT_EQ(unit.end, 14);
    EXPECT_FALSE(doc.unitAt(15).isValid());
    EXPECT_FALSE(doc.unitAt(3).isValid());
    EXPECT_EQ(doc.snapToUnit(11), 10);
    EXPECT_EQ(doc.snapToUnit(12), 10);
    EXPECT_EQ(doc.snapToUnit(13), 15);
    EXPECT_EQ(doc.snapToUnit(14), 15);
    EXPECT_EQ(doc.snapToUnit(10), 10);
    TextCursor selected(&doc, 10);
    selected.setValues(15, 10, -1);
    EXPECT_TRUE(doc.isUnitSelected(selected));
    selected.setValues(14, 10, -1);
    EXPECT_FALSE(doc.isUnitSelected(selected));
}

TEST(TextFormatTest, FormatsPrint)
{
    TextFormat format;
    format.offsetX = 1.5f;
    format.offsetY = -2;
    format.flags = TextFormat::Underline << 1;
    std::ostringstream plain;
    plain << format;
    EXPECT_EQ(plain.str(), "(1 1.5,-2)");
    format.color = Color::fromArgb(0xFFFF8000);
    format.flags |= TextFormat::ColorSet;
    std::ostringstream coloured;
    coloured << format;
    EXPECT_EQ(coloured.str(), "(#FF8000 1 1.5,-2)");
}

namespace {

// Lines inside /* ... */ are red; the state is 1 while a comment is open.
class CommentHighlighter : public TextHighlighter {
public:
    std::vector<int> highlighted;

protected:
    void highlightLine(int line) override
    {
        highlighted.push_back(line);
        KString text = document()->lineText(line);
        int state = previousState();
        if (text.indexOf(KString("/*")) >= 0)
            state = 1;
        if (text.indexOf(KString("*/")) >= 0)
            state = 0;
        if (state == 1 || text.indexOf(KString("*/")) >= 0)
            setLineColor(0, currentLineLength(), kRed);
        setCurrentState(state);
    }
};

} // namespace

TEST(TextHighlighterTest, RehighlightsChangedLinesAndFollowsStateChanges)
{
    TextDocument doc(KString("a\n/* b\nc\nd */\ne\nf"), TextFont());
    CommentHighlighter highlighter;
    highlighter.setDocument(&doc);
    EXPECT_EQ(highlighter.highlighted, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(nodes(doc), "[2,13 red]");

    // Closing the comment on line 1 changes its state: the next line follows,
    // and the one after because line 2's state changed too; line 3 ends in the
    // state it had, so line 4 is left alone.
    highlighter.highlighted.clear();
    doc.replace(6, 6, KString(" */")); // "/* b */"
    EXPECT_EQ(highlighter.highlighted, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(doc.lineText(1), KString("/* b */\n"));
    EXPECT_EQ(nodes(doc), "[2,9 red][12,16 red]");

    // An edit that changes no state re-highlights the line and the next.
    highlighter.highlighted.clear();
    doc.replace(0, 1, KString("x"));
    EXPECT_EQ(highlighter.highlighted, (std::vector<int>{0, 1}));

    highlighter.setDocument(nullptr);
    EXPECT_TRUE(doc.notifiers().empty());
}
