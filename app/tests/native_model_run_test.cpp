// Native models on compiled projects: a typed provider installed after the
// program started feeds a `for each`, its changes reach the rows when they
// are published, and script calls reach the provider.

#include "app/tests/support/project_runner.h"
#include "app/tests/support/running_module.h"

#include "runtime/items/item.h"
#include "runtime/registry/builtin_component_types.h"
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

class Project : public KivoTest::RunningSource {
public:
    explicit Project(const std::string& source)
        : RunningSource((BuiltinComponentTypes::registerAll(), "native_model"), source)
    {
    }
    Item* root() const { return rootItem(); }
    // The first native-model property of the root, read.
    NativeModel* nativeModel() const { return KivoTest::nativeModelOf(root()); }
};

// The x of each child of the column (the root's first child).
std::string rowsOf(Item* root)
{
    Item* column = root ? root->childAt(0) : nullptr;
    std::string text;
    for (int i = 0; column && i < column->childCount(); ++i)
        text += (text.empty() ? "" : " ") + std::to_string(int(column->childAt(i)->x()));
    return text;
}

const char* const Rows = "Item as root {\n"
                         "    property Model.$Native rows: Model.$Native { }\n"
                         "    Column {\n"
                         "        for (var info in root.rows) {\n"
                         "            Item { }\n"
                         "        }\n"
                         "    }\n"
                         "}\n";

} // namespace

TEST(NativeModelRun, ProviderInstalledAfterTheForEachAttachedFeedsItsRows)
{
    Project project(Rows);
    ASSERT_NE(project.root(), nullptr) << project.errors();
    NativeModel* model = project.nativeModel();
    ASSERT_NE(model, nullptr);
    Object::flushPolish();
    EXPECT_EQ(rowsOf(project.root()), "");

    auto fill = [](const int& row, Object* instance) {
        if (instance->flags & Object::IsItem)
            static_cast<Item*>(instance)->setX(float(row));
    };
    NativeModelData<int> data(model, fill);
    data.append(10);
    data.append(30);
    // Nothing shows until the changes are published.
    Object::flushPolish();
    EXPECT_EQ(rowsOf(project.root()), "");
    data.publish();
    Object::flushPolish();
    EXPECT_EQ(rowsOf(project.root()), "10 30");
    EXPECT_EQ(model->totalCount(), 2);

    // Two changes before a publish reach the rows as one; an update refills
    // the live instance at once.
    data.insert(1, 20);
    data.remove(0);
    data.publish();
    Object::flushPolish();
    EXPECT_EQ(rowsOf(project.root()), "20 30");
    data.update(1, 31);
    EXPECT_EQ(rowsOf(project.root()), "20 31");
}

// A for-each's row value is the row's Info object: it carries the id and
// the selection the provider published.
TEST(NativeModelRun, RowObjectsCarryIdAndSelection)
{
    Project project("Item as root {\n"
                    "    property Model.$Native rows: Model.$Native { }\n"
                    "    Column {\n"
                    "        for (var info in root.rows) {\n"
                    "            Item { x: info.selected ? 1 : 0 }\n"
                    "        }\n"
                    "    }\n"
                    "}\n");
    ASSERT_NE(project.root(), nullptr) << project.errors();
    NativeModel* model = project.nativeModel();
    ASSERT_NE(model, nullptr);
    NativeModelData<int> data(model, {});
    data.append(1);
    data.append(2);
    data.setSelected(1);
    data.publish();
    Object::flushPolish();
    EXPECT_EQ(rowsOf(project.root()), "0 1");
    auto* info = static_cast<NativeModel::Info*>(
        Object::castTo(model->d->interface->rowObject(data.idAt(1)), NativeModel::Info::staticMetaObject()));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->id(), data.idAt(1));
    data.setSelected(0);
    data.publish();
    Object::flushPolish();
    EXPECT_EQ(rowsOf(project.root()), "1 0");
}
