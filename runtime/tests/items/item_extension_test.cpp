#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"
#include "support/rooted_items.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

namespace {

class Feature final : public ItemExtension {
public:
    explicit Feature(uint32_t features = 0) : m_features(features) { }
    uint32_t features() const override { return m_features; }

private:
    uint32_t m_features;
};

class ItemExtensions : public testing::Test {
protected:
    // Collecting the items' contexts frees their lists and private data.
    void TearDown() override { m_items.release(); }
    Item* make() { return m_items.make(); }
    static std::vector<ItemExtension*> chain(const Item* item)
    {
        std::vector<ItemExtension*> out;
        for (ItemExtension* e = ItemExtension::first(item); e; e = e->next())
            out.push_back(e);
        return out;
    }

private:
    RootedItems m_items;
};

TEST_F(ItemExtensions, AttachPrependsAndDetachKeepsTheRestInOrder)
{
    Item* item = make();
    Feature a, b, c;
    EXPECT_TRUE(a.attach(item));
    EXPECT_TRUE(b.attach(item));
    EXPECT_TRUE(c.attach(item));
    EXPECT_EQ(chain(item), (std::vector<ItemExtension*>{&c, &b, &a}));
    EXPECT_EQ(a.item(), item);

    ItemExtension::detachFrom(item, {&b});
    EXPECT_EQ(chain(item), (std::vector<ItemExtension*>{&c, &a}));
    EXPECT_EQ(b.item(), nullptr);
    EXPECT_EQ(b.next(), nullptr);
    ItemExtension::detachFrom(item, {&c});
    EXPECT_EQ(chain(item), (std::vector<ItemExtension*>{&a}));

    // Moving goes to the head of the other item's chain.
    Item* other = make();
    b.attach(other);
    a.moveTo(other);
    EXPECT_TRUE(chain(item).empty());
    EXPECT_EQ(chain(other), (std::vector<ItemExtension*>{&a, &b}));
    // The object chain sees item extensions too.
    EXPECT_EQ(ExtObject::find(other, ExtObject::staticMetaObject()), &a);
}

TEST_F(ItemExtensions, FeaturesSetItemFlagsThatOutliveTheExtension)
{
    struct Case {
        uint32_t features;
        int bit;
    };
    for (const Case& c : {Case{ItemExtension::TouchGestures, 20}, Case{ItemExtension::Shadow, 21},
             Case{ItemExtension::MouseArea, 23}, Case{ItemExtension::FocusInfo, 22}, Case{ItemExtension::FocusScope, 6},
             Case{ItemExtension::GesturePanel, 17}, Case{ItemExtension::GestureBlocker, 16},
             Case{ItemExtension::TransformFeature, 19}}) {
        Item* item = make();
        const uint64_t before = item->flags;
        Feature feature(c.features);
        feature.attach(item);
        EXPECT_EQ(item->flags & ~before, uint64_t(1) << c.bit) << c.features;
        ItemExtension::detachFrom(item, {&feature});
        EXPECT_TRUE(item->flags & (uint64_t(1) << c.bit));
    }
    Item* item = make();
    const uint64_t before = item->flags;
    Feature keys(ItemExtension::KeyHandler | ItemExtension::DragSource);
    keys.attach(item);
    EXPECT_EQ(item->flags, before);
}

TEST_F(ItemExtensions, AttachingToNothingOrANonItemChangesNothing)
{
    Feature feature(ItemExtension::Shadow);
    EXPECT_FALSE(feature.attach(nullptr));
    Feature host;
    EXPECT_FALSE(feature.attach(&host));
    EXPECT_EQ(host.extension, 0);
    EXPECT_EQ(feature.item(), nullptr);
    ItemExtension::detachFrom(nullptr, {&feature});
}

} // namespace

namespace {

// Attaching an extension that is attached elsewhere moves it: it leaves the
// old chain, which keeps its other extensions, and the two chains share
// nothing. Attached again to its own item, it moves to the front once.
TEST_F(ItemExtensions, AttachingAnAttachedExtensionDetachesItFirst)
{
    Item* first = make();
    Item* second = make();
    Feature a, b, c;
    a.attach(first);
    b.attach(first);
    c.attach(second);
    EXPECT_TRUE(b.attach(second));
    EXPECT_EQ(chain(first), (std::vector<ItemExtension*>{&a}));
    EXPECT_EQ(chain(second), (std::vector<ItemExtension*>{&b, &c}));
    EXPECT_EQ(b.item(), second);

    EXPECT_TRUE(c.attach(second));
    EXPECT_EQ(chain(second), (std::vector<ItemExtension*>{&c, &b}));
    // A refused target leaves the extension where it is.
    EXPECT_FALSE(c.attach(nullptr));
    EXPECT_EQ(c.item(), second);
}

} // namespace
