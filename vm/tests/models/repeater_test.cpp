#include "vm/interpreter/runtime.h"
#include "vm/models/model_index_map.h"
#include "vm/models/repeater.h"
#include "vm/models/system_model.h"
#include "vm/object/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace {

struct Row : Object {
    int value = 0;
};

// Rows handed out as they are; changes are announced by the test.
struct ListModel : SystemModel {
    std::vector<Object*> rows;
    std::vector<Notifier*> notifiers;
    mutable int creates = 0;
    int32_t count() const override { return int32_t(rows.size()); }
    int32_t selectedIndex() const override { return -1; }
    void addNotifier(Notifier* n) override { notifiers.push_back(n); }
    void removeNotifier(Notifier* n) override { std::erase(notifiers, n); }
    Object* create(int32_t index, const RowInit&) const override
    {
        ++creates;
        return index >= 0 && index < count() ? rows[size_t(index)] : nullptr;
    }
    void announce(const ModelIndexMap& map)
    {
        for (Notifier* n : notifiers)
            n->modelRowsChanged(map);
    }
};

// Declared children "<" and ">" around group 0; records removals in order.
struct Parent : Object {
    Row open, close;
    std::vector<Object*> children{&open, &close};
    std::vector<Object*> removed;
    void insertRepeatedChild(int group, Object* child, bool before, Object* sibling) override
    {
        ASSERT_EQ(group, 0);
        ASSERT_NE(child, nullptr);
        auto at = sibling ? std::find(children.begin(), children.end(), sibling) : children.begin() + 1;
        ASSERT_TRUE(at != children.end());
        children.insert(sibling && !before ? at + 1 : at, child);
    }
    void removeRepeatedChild(Object* child) override
    {
        removed.push_back(child);
        std::erase(children, child);
    }
};

// A repeater with its model and parent in its own context block.
struct Fixture {
    Fixture()
    {
        Ruda::VM::Runtime::instance();
        context = Context::createNative(nullptr, nullptr, sizeof(Repeater), sizeof(ListModel) + sizeof(Parent), 0,
            [](void* at) -> Object* { return new (at) Repeater; });
        repeater = static_cast<Repeater*>(context->rootObject());
        char* extra = reinterpret_cast<char*>(repeater) + sizeof(Repeater);
        model = new (extra) ListModel;
        parent = new (extra + sizeof(ListModel)) Parent;
        for (Object* object : {static_cast<Object*>(model), static_cast<Object*>(parent)})
            object->contextOffset = reinterpret_cast<char*>(context) - reinterpret_cast<char*>(object);
        repeater->model = uint64_t(reinterpret_cast<char*>(model) - reinterpret_cast<char*>(repeater)) | 1;
        repeater->parent = uint64_t(reinterpret_cast<char*>(parent) - reinterpret_cast<char*>(repeater)) | 1;
        repeater->group = 0;
        for (int i = 0; i < 8; ++i)
            rows[i].value = i;
    }
    // The model and parent live in the block: they go before it.
    ~Fixture()
    {
        repeater->destroyCallback();
        model->~ListModel();
        parent->~Parent();
        Context::destroyExplicitly(context);
    }
    void setRows(std::initializer_list<int> values)
    {
        model->rows.clear();
        for (int v : values)
            model->rows.push_back(v < 0 ? nullptr : &rows[v]);
    }
    // The values of the parent's children, "<" and ">" for the declared ones.
    std::string children() const
    {
        std::string out;
        for (Object* child : parent->children) {
            out += child == &parent->open ? "<"
                : child == &parent->close ? ">"
                                          : std::to_string(static_cast<Row*>(child)->value);
        }
        return out;
    }

    Context* context = nullptr;
    Repeater* repeater = nullptr;
    ListModel* model = nullptr;
    Parent* parent = nullptr;
    Row rows[8];
};

} // namespace

// The first polish fills every row in order; later changes are recorded and
// applied together at the next polish; removals go last range first.
TEST(Repeaters, ApplyRowChangesAtThePolish)
{
    Fixture f;
    f.setRows({0, 1, 2});
    f.repeater->polishCallback();
    EXPECT_EQ(f.children(), "<012>");
    ASSERT_EQ(f.model->notifiers.size(), 1u);

    // A row inserted at 0 goes before the first row child.
    f.setRows({3, 0, 1, 2});
    f.model->announce(ModelIndexMap(0, 0, 1));
    f.repeater->polishCallback();
    EXPECT_EQ(f.children(), "<3012>");

    // Two changes between polishes: one composed map.
    f.setRows({4, 3, 0, 2});
    f.model->announce(ModelIndexMap(0, 0, 1));
    f.model->announce(ModelIndexMap(3, 1, 0));
    const int before = f.model->creates;
    f.repeater->polishCallback();
    EXPECT_EQ(f.children(), "<4302>");
    EXPECT_EQ(f.model->creates - before, 1);

    // Rows 1 and 3 of 5 removed: old row 3 leaves first.
    f.setRows({4, 3, 0, 2, 5});
    f.model->announce(ModelIndexMap(4, 0, 1));
    f.repeater->polishCallback();
    f.parent->removed.clear();
    f.setRows({4, 0, 5});
    ModelIndexMap both;
    both.removeRows(3, 1);
    both.removeRows(1, 1);
    f.model->announce(both);
    f.repeater->polishCallback();
    EXPECT_EQ(f.children(), "<405>");
    EXPECT_EQ(f.parent->removed, (std::vector<Object*>{&f.rows[2], &f.rows[3]}));

    // A reset makes every row again, even unchanged ones.
    for (SystemModel::Notifier* n : f.model->notifiers)
        n->modelReset();
    const int beforeReset = f.model->creates;
    f.repeater->polishCallback();
    EXPECT_EQ(f.children(), "<405>");
    EXPECT_EQ(f.model->creates - beforeReset, 3);

    // The repeater's cleanup leaves the model's observers.
    f.repeater->destroyCallback();
    EXPECT_TRUE(f.model->notifiers.empty());
}

// A map that does not fit the rows made so far is applied as a reset, and
// a row the model gives no object for stays empty without shifting the
// others or reaching the parent.
TEST(Repeaters, MisfitMapsAndMissingRows)
{
    Fixture f;
    f.setRows({0, 1, 2});
    f.repeater->polishCallback();
    f.setRows({0, 1});
    f.model->announce(ModelIndexMap(2, 5, 0)); // removes past the end
    f.repeater->polishCallback();
    EXPECT_EQ(f.children(), "<01>");
    EXPECT_EQ(f.repeater->rowCount(), 2u);

    f.setRows({0, -1, 1});
    f.model->announce(ModelIndexMap(1, 0, 1));
    f.repeater->polishCallback();
    EXPECT_EQ(f.children(), "<01>");
    EXPECT_EQ(f.repeater->rowCount(), 3u);
    EXPECT_EQ(f.repeater->rowObject(1), nullptr);
    // Rows after the empty slot still find their place.
    f.setRows({0, -1, 3, 1});
    f.model->announce(ModelIndexMap(2, 0, 1));
    f.repeater->polishCallback();
    EXPECT_EQ(f.children(), "<031>");
}
