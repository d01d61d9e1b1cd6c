#include "app/tests/support/project_runner.h"
#include "app/tests/support/running_module.h"

#include "runtime/items/item.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

// A compiled project's anchors run as bindings of the anchored cells: a child
// tied to its parent's edges, 10 inside each, follows the parent's width.
TEST(AnchorsRun, AChildFollowsItsParentsEdges)
{
    const std::filesystem::path main =
        std::filesystem::path(KIVO_FIXTURES_DIR) / "compile_project" / "anchors" / "App.kivo";
    std::string errors;
    const KString image = KivoTest::compileProjectCapturing(main, &errors);
    ASSERT_FALSE(image.isEmpty()) << errors;

    RunningModule running(image);
    Object* rootObject = running.root();
    ASSERT_NE(rootObject, nullptr);
    ASSERT_TRUE(rootObject->flags & Object::IsItem);
    auto* root = static_cast<Item*>(rootObject);
    Item* child = root->childAt(0);
    ASSERT_NE(child, nullptr);

    // Compiled children are linked to their container, which the anchors read.
    EXPECT_EQ(child->container(), root);
    // The start handler has widened the root to 300 already.
    EXPECT_EQ(root->width(), 300.0f);
    EXPECT_EQ(child->x(), 10.0f);
    EXPECT_EQ(child->width(), 280.0f);
    root->setWidth(200);
    EXPECT_EQ(child->x(), 10.0f);
    EXPECT_EQ(child->width(), 180.0f);
}
