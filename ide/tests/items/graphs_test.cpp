/*
 * Checks the frame and line graphs of a scrolling history, by numbers and against golden pictures.
 * Each entry takes a slot 4 wide, and the offset places slot 0 relative to the left edge, so it is
 * negative once old entries have scrolled out. Adding an entry also trims a history grown too long
 * and, in a locked graph, sets the offset to the width less the graph's width, which keeps the
 * newest entry at the right edge.
 */
#include "ide/items/kivo_graphs.h"
#include "runtime/items/item_language.h"
#include "support/rooted_items.h"
#include "vm/interpreter/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

class Graphs : public testing::Test {
protected:
    void SetUp() override { Ruda::VM::Runtime::instance(); }
    void TearDown() override { items.release(); }

    KivoFPSGraph* fps(float width, float height)
    {
        auto* graph = items.make<KivoFPSGraph>();
        graph->setSize(0, width, height);
        // Two bar series and no line series are declared, so each frame for this graph must bring
        // two bar values, as addFrames does.
        const uint64_t bars[2] = {Color::none().value(), Color::fromArgb(0xFF00FF00).value()};
        graph->setBarSeries(2, bars);
        graph->setLineSeries(0, nullptr);
        return graph;
    }
    void addFrames(KivoFPSGraph* graph, int n)
    {
        const float bars[2] = {0.5f, 0.25f};
        // A failed ASSERT leaves only this helper; the calling test goes on with fewer frames.
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(graph->addFrame(bars, 2, nullptr, 0));
    }

    RootedItems items;
};

TEST_F(Graphs, TheHistoryIsTrimmedAndTheOffsetFollows)
{
    struct Case {
        const char* what;
        bool locked;
        float startOffset;
        int entries;
        int count;
        float offset;
    };
    // Trim: entry 18101 makes 101 old ones go, 404 in width and more than the 400 scrolled out, so
    // the offset ends at 0. Locked: 200 - 10 * 4 = 160 and 200 - 100 * 4 = -200.
    const Case cases[] = {
        {"trim past 18100", false, -400, 18101, 18000, 0},
        {"locked, 10 entries", true, 0, 10, 10, 160},
        {"locked, 100 entries", true, 0, 100, 100, -200},
        {"unlocked stays", false, -40, 50, 50, -40},
    };
    for (const Case& c : cases) {
        // Both graphs keep the history the same way.
        KivoFPSGraph* graph = fps(200, 100);
        graph->setLocked(c.locked);
        addFrames(graph, c.entries - 1);
        // The offset is set just before the last entry, so the result shows what that single
        // addition does to it.
        graph->setGraphOffset(c.startOffset);
        addFrames(graph, 1);
        EXPECT_EQ(graph->count(), c.count) << c.what;
        EXPECT_EQ(graph->graphWidth(), c.count * 4.0f) << c.what;
        EXPECT_EQ(graph->graphOffset(), c.offset) << c.what;

        auto* line = items.make<KivoLineGraph>();
        line->setSize(0, 200, 100);
        line->setLocked(c.locked);
        line->addValues(std::vector<float>(size_t(c.entries - 1), 0.5f));
        line->setGraphOffset(c.startOffset);
        line->addValue(0.5f);
        EXPECT_EQ(line->count(), c.count) << c.what;
        EXPECT_EQ(line->graphOffset(), c.offset) << c.what;
    }
}

TEST_F(Graphs, ClearingALockedGraphPutsTheOffsetAtTheWidth)
{
    KivoFPSGraph* graph = fps(200, 100);
    graph->setLocked(true);
    addFrames(graph, 5);
    graph->clear();
    EXPECT_EQ(graph->count(), 0);
    EXPECT_EQ(graph->graphWidth(), 0);
    // An empty graph is 0 wide, so the locked offset is 200 - 0. The second clear finds no entries
    // and must still write the offset.
    EXPECT_EQ(graph->graphOffset(), 200);
    graph->setLocked(false);
    graph->clear();
    EXPECT_EQ(graph->graphOffset(), 0);
}

TEST_F(Graphs, TheVisibleRangeStartsAtTheSlotEndingAtTheEdge)
{
    struct Case {
        float offset;
        float width;
        size_t n;
        size_t first, end;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At -40, slot 9 covers 36 to 40 and ends exactly on the left edge, so it still counts; the
    // exclusive end is (40 + 200) / 4 = 60. A NaN offset or width acts as 0, and an offset beyond
    // all entries gives an empty range at n.
    const Case cases[] = {
        {-40, 200, 1000, 9, 60},
        {0, 200, 1000, 0, 50},
        {0, 200, 10, 0, 10},
        {160, 200, 10, 0, 10},
        {nan, 200, 1000, 0, 50},
        {-40, nan, 1000, 9, 10},
        {-100000, 200, 10, 10, 10},
    };
    for (const Case& c : cases) {
        size_t first = 99, end = 99;
        KivoGraphHistory::visibleRange(c.offset, c.width, c.n, &first, &end);
        EXPECT_EQ(first, c.first) << c.offset << " " << c.width;
        EXPECT_EQ(end, c.end) << c.offset << " " << c.width;
    }
}

// The offset's change callback runs once for two equal writes, never for
// NaN over NaN; a short frame is refused.
TEST_F(Graphs, TheOffsetCallbackRunsOnRealChangesOnly)
{
    KivoFPSGraph* graph = fps(200, 100);
    const uint32_t before = graph->offsetChanges();
    graph->setGraphOffset(-12.5f);
    graph->setGraphOffset(-12.5f);
    EXPECT_EQ(graph->offsetChanges(), before + 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN differs from itself, so a plain comparison would take the second NaN write for a change
    // too; only the first, over -12.5, is one.
    graph->setGraphOffset(nan);
    EXPECT_EQ(graph->offsetChanges(), before + 2);
    graph->setGraphOffset(nan);
    EXPECT_EQ(graph->offsetChanges(), before + 2);

    const float one[1] = {0.5f};
    EXPECT_FALSE(graph->addFrame(one, 1, nullptr, 0));
    EXPECT_EQ(graph->count(), 0);
}

// Scripts read "count" but only the graph's own code writes it.
TEST_F(Graphs, AScriptWriteOfTheCountIsRefused)
{
    KivoFPSGraph* graph = fps(200, 100);
    addFrames(graph, 3);
    Kivo::I::CallSiteCache site;
    // Nothing between here and GetCapturedStderr may return early, or stderr would stay captured;
    // the check on the write is non-fatal.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Kivo::I::kivoWrite(&site, graph, "count", int32_t(10)));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("property 'count' is readonly"), std::string::npos) << log;
    EXPECT_EQ(graph->count(), 3);
}

} // namespace

#include "runtime/items/rectangle.h"
#include "support/item_pixels.h"

namespace {

// Five stacked bars and two lines per frame, on white; the last frames show.
TEST_F(Graphs, FrameGraphPaintsStackedBarsAndLines)
{
    for (int scale : {1, 2}) {
        auto* root = items.make<KRectangle>();
        root->setColor(Color::fromArgb(0xFFFFFFFF));
        root->setSize(0, 200, 100);
        auto* graph = items.make<KivoFPSGraph>();
        graph->setContainer(root);
        graph->setSize(0, 200, 100);
        graph->setLocked(true);
        graph->setColor(Color::fromArgb(0xFF3060C0));
        const uint64_t bars[5] = {Color::none().value(), Color::fromArgb(0xFF30A040).value(),
            Color::fromArgb(0xFFE0A020).value(), Color::fromArgb(0xFFD04040).value(),
            Color::fromArgb(0x80808080).value()};
        const uint64_t lines[2] = {Color::fromArgb(0xFF000000).value(), Color::none().value()};
        graph->setBarSeries(5, bars);
        graph->setLineSeries(2, lines);
        // 80 frames are 320 wide on a graph of 200, so the lock leaves the offset at -120 and the
        // last 50 frames in view.
        for (int k = 0; k < 80; ++k) {
            const float t = float(k);
            // Ordinary frames stack to at most 0.5, under the lines at 0.6 and 0.7 to 0.9; every
            // tenth frame adds 0.28 in the half-transparent series and can reach 0.78.
            const float b[5] = {0.1f + 0.05f * std::sin(t * 0.3f), 0.1f, 0.05f + 0.05f * float(k % 3), 0.08f,
                k % 10 == 0 ? 0.3f : 0.02f};
            const float l[2] = {0.8f + 0.1f * std::cos(t * 0.2f), 0.6f};
            graph->addFrame(b, 5, l, 2);
        }
        EXPECT_TRUE(IdeTest::matchesGoldenInChild(
            [&] { return IdeTest::paintItem(root, 200, 100, float(scale)); }, "ide-fps-graph", scale));
    }
}

TEST_F(Graphs, LineGraphPaintsACurveOrSteps)
{
    for (bool blocks : {false, true}) {
        for (int scale : {1, 2}) {
            auto* root = items.make<KRectangle>();
            root->setColor(Color::fromArgb(0xFFFFFFFF));
            root->setSize(0, 120, 60);
            auto* graph = items.make<KivoLineGraph>();
            graph->setContainer(root);
            graph->setSize(0, 120, 60);
            graph->setBlockMode(blocks);
            std::vector<float> values;
            // 30 values at 4 each fill the width of 120 exactly, and they stay between 0.15 and
            // 0.85.
            for (int k = 0; k < 30; ++k)
                values.push_back(0.5f + 0.35f * std::sin(float(k) * 0.45f));
            graph->addValues(values);
            EXPECT_TRUE(IdeTest::matchesGoldenInChild([&] { return IdeTest::paintItem(root, 120, 60, float(scale)); },
                blocks ? "ide-line-graph-blocks" : "ide-line-graph", scale));
        }
    }
}

} // namespace
