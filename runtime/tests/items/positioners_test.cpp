#include "runtime/items/column_base.h"
#include "runtime/items/flow.h"
#include "runtime/items/grid.h"
#include "runtime/items/row_base.h"
#include "runtime/registry/builtin_component_types.h"
#include "runtime/tests/support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// A positioner whose own height change makes its child taller, so that
// every layout that publishes a new height starts a nested one.
template <class Base>
class Growing : public Base {
public:
    Item* child = nullptr;
    void sizeChanged(int kind) override
    {
        if (kind == 2 && child)
            child->setHeight(child->height() + 1);
        Base::sizeChanged(kind);
    }
};

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class Positioners : public ::testing::Test {
protected:
    void SetUp() override { BuiltinComponentTypes::registerAll(); }
    void TearDown() override { m_items.release(); }

    template <class T>
    T* make()
    {
        return m_items.make<T>();
    }
    Item* child(Item* container, float width, float height)
    {
        Item* item = m_items.make(container);
        item->setWidth(width);
        item->setHeight(height);
        return item;
    }

    // Five layouts nested through the positioner's own size: the fifth is
    // refused with one line, and the depth count comes back to 0.
    // A grid lays out on every size change of its own, so its refused
    // chains repeat while the outer layouts publish.
    template <class T>
    void checkRecursionGuard(uint32_t depthMask, bool once = true)
    {
        auto* positioner = make<Growing<T>>();
        positioner->child = child(positioner, 10, 1);
        ::testing::internal::CaptureStdout();
        positioner->height();
        std::fflush(stdout);
        const std::string log = ::testing::internal::GetCapturedStdout();
        const size_t refused = occurrences(log, ": layout was halted due to recursion");
        if (once)
            EXPECT_EQ(refused, 1u) << log;
        else
            EXPECT_GE(refused, 1u);
        EXPECT_EQ(positioner->layoutState() & depthMask, 0u);
        // The next layout runs normally.
        positioner->child = nullptr;
        child(positioner, 4, 4);
        ::testing::internal::CaptureStdout();
        positioner->setWidth(300);
        positioner->setHeight(300);
        positioner->layout();
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }

    RootedItems m_items;
};

TEST_F(Positioners, NestedLayoutsStopAtTheFifth)
{
    {
        SCOPED_TRACE("row");
        checkRecursionGuard<Row>(RowBase::DepthMask);
    }
    {
        SCOPED_TRACE("column");
        checkRecursionGuard<Column>(ColumnBase::DepthMask);
    }
    {
        SCOPED_TRACE("flow");
        checkRecursionGuard<Flow>(Flow::DepthMask);
    }
    {
        SCOPED_TRACE("grid");
        checkRecursionGuard<Grid>(Grid::DepthMask, false);
    }
}

// Additions to a positioner that never laid out cost nothing; a removal
// lays out and gives the child its coordinates back, unless it left through
// a positioned insertion.
TEST_F(Positioners, ChildChangesBeforeTheFirstLayout)
{
    auto* row = make<Row>();
    Item* first = child(row, 10, 10);
    Item* second = child(row, 10, 10);
    EXPECT_FALSE(row->hasLaidOut());
    second->setX(5);
    second->setContainer(nullptr);
    EXPECT_TRUE(row->hasLaidOut());
    EXPECT_FALSE(second->isExplicitlySet(0));
    EXPECT_EQ(second->x(), 0);
    EXPECT_EQ(first->x(), 0);

    auto* column = make<Column>();
    Item* kept = child(column, 10, 10);
    kept->setY(7);
    EXPECT_TRUE(kept->reparent(nullptr, true, 0, nullptr, 1));
    EXPECT_TRUE(kept->isExplicitlySet(1));
    EXPECT_EQ(kept->y(), 7);

    auto* grid = make<Grid>();
    child(grid, 10, 10);
    child(grid, 10, 10);
    grid->setColumns(3);
    grid->setMarginX(2);
    EXPECT_FALSE(grid->hasLaidOut());
    EXPECT_EQ(grid->implicitSize(0), 2 + 10 + 10 + 2);
}

// Non-finite margins, spacings and child sizes count as 0 in the child
// coordinates and the implicit sizes.
TEST_F(Positioners, NonFiniteValuesCountAsZero)
{
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity()};
    for (float bad : values) {
        SCOPED_TRACE(bad);
        auto* row = make<Row>();
        row->setMargin(bad);
        row->setSpacing(bad);
        child(row, bad, bad);
        Item* last = child(row, 10, 10);
        EXPECT_EQ(row->implicitSize(0), 10);
        EXPECT_EQ(last->x(), 0);

        auto* column = make<Column>();
        column->setMargin(bad);
        column->setSpacing(3);
        child(column, 10, bad);
        Item* below = child(column, 10, 10);
        EXPECT_EQ(column->implicitSize(1), 13);
        EXPECT_EQ(below->y(), 3);

        auto* flow = make<Flow>();
        flow->setMarginX(bad);
        flow->setSpacingY(bad);
        child(flow, bad, bad);
        flow->setWidth(100);
        flow->setSpacingX(5);
        Item* flowed = child(flow, 10, 10);
        EXPECT_EQ(flow->implicitSize(1), 10);
        EXPECT_EQ(flowed->x(), 5);
        EXPECT_EQ(flowed->y(), 0);

        auto* grid = make<Grid>();
        grid->setColumns(2);
        grid->setSpacingX(bad);
        grid->setMarginY(bad);
        child(grid, bad, bad);
        Item* cell = child(grid, 10, 10);
        EXPECT_EQ(grid->implicitSize(0), 10);
        EXPECT_EQ(grid->implicitSize(1), 10);
        EXPECT_EQ(cell->x(), 0);
        EXPECT_EQ(cell->y(), 0);
    }
}

// The fixed-cell grid publishes no width of its own.
TEST_F(Positioners, FixedCellGridHasNoImplicitWidth)
{
    auto* grid = make<Grid>();
    grid->setWidth(100);
    grid->setColumns(4);
    grid->setMarginX(10);
    grid->setSpacingX(4);
    grid->setDistribution(Grid::FixedCellSizeCompat);
    child(grid, 3, 3);
    Item* second = child(grid, 3, 3);
    EXPECT_EQ(second->x(), 10 + 17 + 4);
    EXPECT_EQ(grid->implicitSize(0), 0);
    EXPECT_EQ(grid->implicitSize(1), 3);
}

// The designer's insertion slots of a row and a column.
TEST_F(Positioners, DropSlots)
{
    auto* row = make<Row>();
    row->setWidth(100);
    row->setHeight(20);
    row->setMargin(10);
    row->setSpacing(10);
    Item* a = child(row, 20, 5);
    Item* hidden = child(row, 20, 5);
    hidden->setVisible(false);
    Item* b = child(row, 30, 5);
    // Additions do not lay out; the size read does.
    row->implicitSize(0);
    const std::vector<RowBase::DropSlot> slots = row->dropSlots();
    ASSERT_EQ(slots.size(), 3u);
    struct Expected {
        Item* before;
        float rect[4];
        float line[4];
    };
    const Expected rowSlots[] = {
        {a, {0, 0, 10, 20}, {10, 0, 10, 20}},
        {b, {30, 0, 40, 20}, {35, 0, 35, 20}},
        {nullptr, {70, 0, 100, 20}, {70, 0, 70, 20}},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slots[i].before, rowSlots[i].before);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(slots[i].rect[k], rowSlots[i].rect[k]);
            EXPECT_EQ(slots[i].line[k], rowSlots[i].line[k]);
        }
    }

    auto* column = make<Column>();
    column->setWidth(50);
    column->setSpacing(4);
    Item* c = child(column, 5, 10);
    Item* d = child(column, 5, 6);
    column->implicitSize(1);
    const std::vector<ColumnBase::DropSlot> columnSlots = column->dropSlots();
    ASSERT_EQ(columnSlots.size(), 3u);
    EXPECT_EQ(columnSlots[0].before, c);
    EXPECT_EQ(columnSlots[1].before, d);
    EXPECT_EQ(columnSlots[1].rect[1], 10);
    EXPECT_EQ(columnSlots[1].rect[3], 14);
    EXPECT_EQ(columnSlots[1].line[1], 12);
    // The last slot reaches the column's height, 20 here.
    EXPECT_EQ(columnSlots[2].before, nullptr);
    EXPECT_EQ(columnSlots[2].rect[1], 20);
    EXPECT_EQ(columnSlots[2].rect[3], 20);
    EXPECT_EQ(columnSlots[2].line[2], 50);

    // A positioner without children offers none.
    EXPECT_TRUE(make<Row>()->dropSlots().empty());
}

// The placeholder shows only with the designer's flag, and is filled only
// while both implicit sizes are 0.
TEST_F(Positioners, DesignPlaceholder)
{
    auto* row = make<Row>();
    EXPECT_FALSE(row->placeholder().shown);
    row->privateData()->flags |= Item::Private::DesignPlaceholder;
    row->width();
    EXPECT_TRUE(row->placeholder().shown);
    EXPECT_STREQ(row->placeholder().label, "Row");
    EXPECT_TRUE(row->placeholder().filled);
    child(row, 10, 0);
    row->width();
    EXPECT_FALSE(row->placeholder().filled);

    auto* column = make<Column>();
    column->privateData()->flags |= Item::Private::DesignPlaceholder;
    child(column, 0, 4);
    column->height();
    EXPECT_STREQ(column->placeholder().label, "Column");
    EXPECT_FALSE(column->placeholder().filled);

    auto* grid = make<Grid>();
    grid->privateData()->flags |= Item::Private::DesignPlaceholder;
    grid->width();
    EXPECT_STREQ(grid->placeholder().label, "Grid");
    EXPECT_TRUE(grid->placeholder().filled);
}

// Children the designer excluded take no part.
TEST_F(Positioners, ExcludedChildrenAreSkipped)
{
    auto* row = make<Row>();
    Item* excluded = child(row, 30, 5);
    excluded->privateData()->flags |= Item::Private::ExcludedFromPositioning;
    Item* placed = child(row, 10, 5);
    EXPECT_EQ(row->implicitSize(0), 10);
    EXPECT_EQ(placed->x(), 0);
    EXPECT_EQ(row->positionedAxes(), 1);
    auto* content = make<ContentRow>();
    content->setVerticalAlignment(RowBase::Top);
    EXPECT_EQ(content->positionedAxes(), 3);
}

// A column goes on from its last child when one is added at the end and
// steps back when that child leaves again: after every change its values
// are those of a twin laid out in full, also for hidden, placed and wider
// children and when another child or the margin changed in between.
TEST_F(Positioners, ColumnAppendsMatchAFullLayout)
{
    struct Step {
        const char* what;
        float width, height;
        bool hidden = false;
        bool placedY = false;
        bool removeAgain = false;
    };
    const Step steps[] = {
        {"plain", 40, 10},
        {"wider", 90, 12.5f},
        {"hidden", 120, 30, true},
        {"own y", 50, 7, false, true},
        {"in and out", 95, 11, false, false, true},
        {"narrow in and out", 10, 3, false, false, true},
        {"last", 30, 0.1f},
    };
    for (const float margin : {0.0f, 3.0f}) {
        for (const float spacing : {0.0f, 2.5f}) {
            SCOPED_TRACE("margin " + std::to_string(margin) + " spacing " + std::to_string(spacing));
            // [0] goes on from its last layout, [1] is laid out in full after every change.
            Column* columns[2] = {make<Column>(), make<Column>()};
            for (Column* column : columns) {
                column->setMargin(margin);
                column->setSpacing(spacing);
                child(column, 20, 5);
                column->implicitSize(1);
            }
            auto snapshot = [](Column* column) {
                std::vector<float> values = {column->implicitSize(0), column->implicitSize(1), column->height()};
                for (int32_t i = 0; i < column->childCount(); ++i)
                    values.push_back(column->childAt(i)->y());
                return values;
            };
            auto both = [&](const char* what, auto change) {
                change(columns[0]);
                change(columns[1]);
                columns[1]->layout();
                EXPECT_EQ(snapshot(columns[0]), snapshot(columns[1])) << what;
            };
            for (const Step& step : steps) {
                Item* added[2] = {};
                both(step.what, [&](Column* column) {
                    Item* item = m_items.make(nullptr);
                    item->setWidth(step.width);
                    item->setHeight(step.height);
                    item->setVisible(!step.hidden);
                    if (step.placedY)
                        item->setY(1);
                    item->setContainer(column);
                    added[column == columns[1]] = item;
                });
                if (step.removeAgain) {
                    both(step.what, [&](Column* column) { added[column == columns[1]]->setContainer(nullptr); });
                    EXPECT_EQ(added[0]->y(), 0) << step.what;
                }
            }
            // An earlier child grows, or the margin changes, between an
            // append and its removal.
            for (int kind = 0; kind < 2; ++kind) {
                Item* added[2] = {};
                both("appended", [&](Column* column) { added[column == columns[1]] = child(column, 10, 10); });
                both(kind ? "margin changed" : "grown", [&](Column* column) {
                    if (kind)
                        column->setMargin(margin + 1);
                    else
                        column->childAt(0)->setHeight(9);
                });
                both("removed", [&](Column* column) { added[column == columns[1]]->setContainer(nullptr); });
            }
        }
    }
}

} // namespace
