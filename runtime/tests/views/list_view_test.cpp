// What programs cannot reach of the list views: models whose rows are not
// items, a model reassigned after the list observes one, and a list that
// goes away while it makes its cells.

#include "core/log/kdebug.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "runtime/views/grid_view.h"
#include "runtime/views/list_view.h"
#include "support/rooted_items.h"
#include "support/test_rows.h"
#include "vm/models/model_index_map.h"
#include "vm/models/system_model.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

class ListViewTest : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    ListView* list = nullptr;

    void SetUp() override
    {
        list = items.make<ListView>();
        list->setWidth(200);
        list->setHeight(200);
    }
    void TearDown() override
    {
        // The collector frees objects without running their C++ members'
        // destructors: the test models give their storage back here.
        for (TestRows* m : models) {
            std::vector<Object*>().swap(m->rows);
            std::vector<SystemModel::Notifier*>().swap(m->notifiers);
            m->onCreate = nullptr;
        }
        items.release();
    }
    Item* row(float height)
    {
        Item* item = items.make();
        item->setHeight(height);
        return item;
    }
    TestRows* model(std::vector<Object*> rows)
    {
        auto* m = items.make<TestRows>();
        m->rows = std::move(rows);
        models.push_back(m);
        return m;
    }
    std::vector<TestRows*> models;
};

} // namespace

// A row whose object is not an item, or is null, gets an empty cell of size
// 0 without an item; the rows around it are laid out as usual.
TEST_F(ListViewTest, RowsThatAreNoItemsGetEmptyCells)
{
    Object* plain = items.make<Object>();
    Item* first = row(50);
    Item* last = row(50);
    TestRows* rows = model({first, plain, nullptr, last});
    list->setModel(rows);
    list->initialize();
    list->layout();
    ASSERT_EQ(list->heldCellCount(), 4u);
    EXPECT_EQ(list->cellItem(0), first);
    EXPECT_EQ(list->cellItem(1), nullptr);
    EXPECT_EQ(list->cellItem(2), nullptr);
    EXPECT_EQ(list->cellItem(3), last);
    EXPECT_EQ(list->heldCell(1)->size, 0);
    EXPECT_EQ(last->y(), 50);
    EXPECT_EQ(list->cellRectForIndex(2, ListViewBase::ContentCoordinates).height(), 0);
    EXPECT_EQ(plain->extension, 0) << "no attached object on a row that is no item";
}

// A reassigned model is observed from then on, and its change is a reset:
// its rows are shown and its inserts arrive.
TEST_F(ListViewTest, AReassignedModelIsObserved)
{
    TestRows* a = model({row(50), row(50)});
    TestRows* b = model({row(40), row(40), row(40)});
    list->setModel(a);
    list->initialize();
    list->layout();
    ASSERT_EQ(a->notifiers.size(), 1u);
    list->setModel(b);
    EXPECT_TRUE(a->notifiers.empty());
    ASSERT_EQ(b->notifiers.size(), 1u);
    list->layout();
    EXPECT_EQ(list->heldCellCount(), 3u);
    EXPECT_EQ(list->cellItem(0), b->rows[0]);
    Item* added = row(40);
    b->insert(0, added);
    list->layout();
    // The insert reached the list: its cells moved down one row, the new
    // row lies above them, unmade.
    EXPECT_EQ(list->cellItem(0), nullptr);
    EXPECT_EQ(list->cellItem(1), b->rows[1]);
    EXPECT_EQ(list->cellItem(3), b->rows[3]);
    EXPECT_EQ(list->heldCellCount(), 3u);
}

// A list destroyed by a row's creation stops its pass and touches nothing
// of itself afterwards (the sanitizers check it).
TEST_F(ListViewTest, AListDestroyedWhileMakingCellsStops)
{
    TestRows* rows = model({row(50), row(50), row(50), row(50)});
    ListView* doomed = list;
    list = nullptr;
    items.drop(doomed);
    rows->onCreate = [doomed, rows](int32_t index) {
        if (index == 1) {
            rows->onCreate = nullptr;
            Context::destroyExplicitly(doomed->context());
        }
    };
    doomed->setModel(rows);
    doomed->initialize();
    EXPECT_TRUE(rows->notifiers.empty()) << "the list stopped observing";
    EXPECT_EQ(rows->created, 2);
    Object::flushPolish();
}

// A model's flush is not supported: each call writes one line on the error
// channel and changes nothing.
TEST_F(ListViewTest, AFlushWritesOneLinePerCall)
{
    TestRows* rows = model({row(50), row(50)});
    list->setModel(rows);
    list->initialize();
    list->layout();
    const unsigned long long before = KDebug::errorCount();
    for (SystemModel::Notifier* n : std::vector<SystemModel::Notifier*>(rows->notifiers)) {
        n->modelFlush();
        n->modelFlush();
    }
    EXPECT_EQ(KDebug::errorCount() - before, 2u);
    EXPECT_EQ(list->heldCellCount(), 2u);
}

// The designer marks live instances to show placeholders: both list views
// show "ListView".
TEST_F(ListViewTest, DesignerPlaceholder)
{
    EXPECT_FALSE(list->placeholder().shown);
    list->privateData()->flags |= Item::Private::DesignPlaceholder;
    EXPECT_TRUE(list->placeholder().shown);
    EXPECT_STREQ(list->placeholder().label, "ListView");
    auto* grid = items.make<GridView>();
    grid->privateData()->flags |= Item::Private::DesignPlaceholder;
    EXPECT_STREQ(grid->placeholder().label, "ListView");
}
