#include "core/text/text_chunk_tree.h"
#include "core/text/text_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string units(const KString& s)
{
    std::u16string out;
    for (int i = 0; i < s.length(); ++i)
        out.push_back(char16_t(s.at(i).ucs));
    return out;
}

KString fromUnits(const std::u16string& s)
{
    return KString::fromUtf16(s.data(), int(s.size()));
}

// Ends of terminators (line starts after the first), the slow way.
std::vector<int> terminatorEnds(const std::u16string& text)
{
    std::vector<int> ends;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n' || text[i] == '\r')
            ends.push_back(int(i) + 1);
    }
    return ends;
}

uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Every query of the tree against the flat text.
void expectMatches(const TextChunkTree& tree, const std::u16string& model)
{
    ASSERT_EQ(tree.length(), int(model.size()));
    ASSERT_EQ(units(tree.toString()), model);
    const std::vector<int> ends = terminatorEnds(model);
    ASSERT_EQ(tree.terminatorCount(), int(ends.size()));
    for (size_t k = 0; k < ends.size(); ++k)
        ASSERT_EQ(tree.terminatorEnd(int(k) + 1), ends[k]) << k;
    size_t below = 0;
    for (int p = 0; p <= int(model.size()); ++p) {
        while (below < ends.size() && ends[below] <= p)
            ++below;
        ASSERT_EQ(tree.terminatorsBefore(p), int(below)) << p;
        if (p < int(model.size())) {
            ASSERT_EQ(tree.at(p).ucs, model[size_t(p)]) << p;
        }
    }
}

} // namespace

// Random edits that cross leaves and cut CR LF pairs at leaf boundaries,
// against a flat string; snapshots taken on the way keep their text.
TEST(TextChunkTreeTest, RandomEditsMatchFlatText)
{
    const char16_t alphabet[] = u"ab\r\n\r\nxy\u00e9\u4e2d";
    std::u16string model;
    for (int i = 0; i < 5000; ++i)
        model.push_back(alphabet[i * 7 % 10]);
    TextChunkTree tree(fromUnits(model));
    expectMatches(tree, model);

    struct Saved {
        TextChunkTree tree;
        std::u16string text;
    };
    std::vector<Saved> saved;
    uint32_t random = 5;
    for (int step = 0; step < 400; ++step) {
        const int n = int(model.size());
        const int from = int(nextRandom(random) % uint32_t(n + 1));
        const uint32_t kind = nextRandom(random) % 10;
        // Mostly short edits, some long removals and pastes.
        const int removed = std::min(n - from, int(kind < 7 ? nextRandom(random) % 4 : nextRandom(random) % 3000));
        const int added = int(kind < 8 ? nextRandom(random) % 4 : nextRandom(random) % 2500);
        std::u16string text;
        const bool wide = nextRandom(random) % 3 == 0;
        for (int i = 0; i < added; ++i)
            text.push_back(alphabet[nextRandom(random) % (wide ? 10 : 8)]);
        KString piece = wide ? fromUnits(text) : fromUnits(text).toLatin1();
        tree.replace(from, from + removed, piece);
        model.replace(size_t(from), size_t(removed), text);
        if (step % 40 == 0) {
            expectMatches(tree, model);
            saved.push_back({tree, model});
        }
    }
    expectMatches(tree, model);
    for (const Saved& s : saved)
        expectMatches(s.tree, s.text);

    tree.replace(0, tree.length(), KString());
    expectMatches(tree, u"");
    tree.replace(0, 0, KString("\r"));
    tree.replace(1, 1, KString("\n"));
    expectMatches(tree, u"\r\n");
}

// A CR LF pair cut by an edit counts once, wherever the leaves meet.
TEST(TextChunkTreeTest, PairsAcrossLeafBoundaries)
{
    for (int at : {1023, 1024, 1025, 767, 768, 2000}) {
        std::u16string model(3000, u'a');
        TextChunkTree tree(fromUnits(model));
        tree.replace(at, at, KString("\r"));
        model.insert(size_t(at), u"\r");
        expectMatches(tree, model);
        tree.replace(at + 1, at + 1, KString("\n"));
        model.insert(size_t(at) + 1, u"\n");
        expectMatches(tree, model);
        tree.replace(at, at + 1, KString());
        model.erase(size_t(at), 1);
        expectMatches(tree, model);
    }
}

// The document joins the text only when asked and answers lines from the
// chunks in between; a snapshot keeps the text of its moment.
TEST(TextChunkTreeTest, DocumentLinesWithoutJoiningText)
{
    std::u16string model;
    for (int i = 0; i < 3000; ++i)
        model += u"line\r\n";
    TextDocument doc(fromUnits(model), TextFont());
    TextDocument::Snapshot before = doc.snapshot();
    doc.replace(6 * 1500 + 4, 6 * 1500 + 5, KString());
    doc.replace(10, 10, KString("x\ny"));
    model.erase(6 * 1500 + 4, 1);
    model.insert(10, u"x\ny");
    EXPECT_EQ(doc.lineCount(), 3002);
    EXPECT_EQ(doc.lineStart(2), 12);
    EXPECT_EQ(doc.lineOf(12), 2);
    EXPECT_EQ(doc.lineOf(11), 1);
    EXPECT_EQ(doc.lineText(1501), KString("line\n"));
    EXPECT_EQ(doc.countLines(0, 13), 3);
    EXPECT_EQ(doc.at(10).ucs, u'x');
    EXPECT_EQ(units(doc.text()), model);
    doc.restore(before);
    EXPECT_EQ(doc.lineCount(), 3001);
    EXPECT_EQ(doc.lineText(1500), KString("line\r\n"));
    EXPECT_EQ(units(doc.text()).size(), 18000u);
}

// The joined text keeps the width a flat string would have: UTF-16 once the
// text or any inserted text was, whatever the units.
TEST(TextChunkTreeTest, JoinedTextKeepsTheStringsWidth)
{
    TextChunkTree narrow(KString(std::string(3000, 'a').c_str()));
    narrow.replace(10, 10, KString("b"));
    EXPECT_FALSE(narrow.toString().isUtf16());
    EXPECT_FALSE(narrow.mid(1000, 1500).isUtf16());
    narrow.replace(2000, 2000, fromUnits(u"c"));
    EXPECT_TRUE(narrow.toString().isUtf16());
    EXPECT_TRUE(narrow.mid(5, 3).isUtf16());
    narrow.replace(0, narrow.length(), KString());
    narrow.replace(0, 0, KString("d"));
    EXPECT_TRUE(narrow.toString().isUtf16());

    TextChunkTree wide(fromUnits(std::u16string(3000, u'a') + u"\u4e2d"));
    EXPECT_TRUE(wide.mid(0, 10).isUtf16());
    EXPECT_EQ(wide.at(3000).ucs, 0x4e2d);
    EXPECT_EQ(units(wide.mid(2998, 3)), u"aa\u4e2d");
}
