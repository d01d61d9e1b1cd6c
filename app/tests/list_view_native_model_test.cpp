// A list over a native model fed from a posted closure: rows appended by
// native code show once the model publishes from the main loop, only the
// rows in view get cells, and a removal of the rows above keeps the cells
// of the rows in view.

#include "app/tests/support/project_runner.h"
#include "app/tests/support/running_module.h"

#include "runtime/items/item.h"
#include "runtime/views/list_view.h"
#include "vm/handles/handle_ops.h"
#include "vm/models/native_model.h"
#include "vm/models/native_model_data.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

const char* const Source = "Item as root {\n"
                           "    width: 200\n"
                           "    height: 200\n"
                           "    property Model.$Native rows: Model.$Native { }\n"
                           "    ListView {\n"
                           "        width: 200\n"
                           "        height: 200\n"
                           "        for (var info in root.rows) {\n"
                           "            Item { height: 50 }\n"
                           "        }\n"
                           "    }\n"
                           "}\n";

} // namespace

TEST(ListViewNativeModel, RowsPublishedFromTheMainLoopBecomeCells)
{
    KivoTest::prepareRunTime();
    {
        const KivoTest::RunningSource project("list_native", Source);
        ASSERT_NE(project.rootItem(), nullptr) << project.errors();
        Item* root = project.rootItem();
        NativeModel* model = KivoTest::nativeModelOf(root);
        ASSERT_NE(model, nullptr);
        auto* list = dynamic_cast<ListView*>(root->childAt(0));
        ASSERT_NE(list, nullptr);
        Object::flushPolish();
        EXPECT_EQ(list->heldCellCount(), 0u);

        NativeModelData<int> data(model, {});
        for (int i = 0; i < 100; ++i)
            data.append(i);
        // Nothing shows before the posted closure publishes.
        Object::flushPolish();
        EXPECT_EQ(list->heldCellCount(), 0u);
        KivoTest::runPostedWork();
        Object::flushPolish();
        ASSERT_EQ(list->heldCellCount(), 4u);
        EXPECT_EQ(list->cellRectForIndex(99, ListViewBase::ContentCoordinates).y1, 5000);
        Item* second = list->cellItem(1);
        ASSERT_NE(second, nullptr);

        // Row 0 goes: the cell of old row 1 stays, now row 0.
        data.remove(0);
        KivoTest::runPostedWork();
        Object::flushPolish();
        EXPECT_EQ(list->cellItem(0), second);
        EXPECT_EQ(list->selectedIndex(), 0);
    }
}
