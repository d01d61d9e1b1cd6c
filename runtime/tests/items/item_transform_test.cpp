/*
 * Tests how items map points through the tree: from an item up to global coordinates, back down,
 * and across to other items. The fixture makes items with a given place and size but no container;
 * each test links them with setContainer, which keeps x and y as numbers, or with changeContainer,
 * which recomputes them to keep the item's place on the canvas. Further tests cover ancestor
 * queries, transforms that cannot be inverted and very deep trees.
 */
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/item_nested_types.h"
#include "support/rooted_items.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <vector>

namespace {

// A scrolling container: its content offset moves its children.
class Scroller : public Item {
public:
    Scroller() { flags |= OffsetsChildContent; }
    _Vector2<float> childContentOffset() override { return offset; }
    _Vector2<float> offset;
};

class ItemTransforms : public testing::Test {
protected:
    void TearDown() override { m_items.release(); }
    template <class T = Item>
    T* make(float x = 0, float y = 0, float w = 0, float h = 0)
    {
        T* item = m_items.make<T>();
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        return item;
    }

private:
    RootedItems m_items;
};

void expectNear(_Vector2<float> actual, float x, float y, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

TEST_F(ItemTransforms, LocalTransformsComposeUpTheTree)
{
    Item* container = make(5, 5, 100, 100);
    Item* item = make(10, 20, 40, 20);
    item->setContainer(container);
    // The positions add up: 5 + 10 = 15 and 5 + 20 = 25. The inverse takes the same point back to
    // the item's origin.
    expectNear(item->mapToGlobal({0, 0}), 15, 25);
    expectNear(item->mapFromGlobal({15, 25}), 0, 0);
    // A translate-only chain keeps the cheap matrix type.
    EXPECT_EQ(item->globalTransform().type(), Matrix4::Translation);

    // Rotation 90 about the top-left corner, then about the centre (20, 10).
    item->setRotation(90);
    item->setTransformOrigin(Item::TopLeft);
    // A quarter turn about the corner takes (1, 0) to (0, 1), since y points down; adding the
    // position (10, 20) gives (10, 21).
    expectNear(item->mapToItem(container, {1, 0}), 10, 21);
    item->setTransformOrigin(Item::Center);
    // The centre is the fixed point of the rotation, so it lands at position plus centre: (10 +
    // 20, 20 + 10).
    expectNear(item->mapToItem(container, {20, 10}), 30, 30);
    item->setTransformOrigin(9); // outside the enumeration: the centre
    expectNear(item->mapToItem(container, {20, 10}), 30, 30);

    // scale multiplies with scaleX and scaleY, about the origin point.
    item->setRotation(0);
    item->setTransformOrigin(Item::TopLeft);
    item->setScale(2);
    item->setScaleX(3);
    // In x the factors are 2 * 3 = 6; in y scaleY is still 1, which leaves 2. The position (10,
    // 20) is added unscaled.
    expectNear(item->mapToItem(container, {1, 1}), 10 + 6, 20 + 2);
}

TEST_F(ItemTransforms, MappingBetweenItems)
{
    Item* root = make(0, 0, 300, 300);
    Item* a = make(10, 10);
    Item* b = make(100, 50);
    a->setContainer(root);
    b->setContainer(root);
    // a's origin is at (10, 10) and b's at (100, 50), both in root, so b sees it at (10 - 100, 10
    // - 50). mapFromItem goes the other way and flips the signs.
    expectNear(a->mapToItem(b, {0, 0}), -90, -40);
    expectNear(a->mapFromItem(b, {0, 0}), 90, 40);
    // A null target or the item itself leaves the point where it is.
    expectNear(a->mapToItem(nullptr, {3, 4}), 3, 4);
    expectNear(a->mapToItem(a, {3, 4}), 3, 4);
    expectNear(a->mapFromItem(nullptr, {3, 4}), 3, 4);
    // Items of different trees compose through their global transforms.
    Item* elsewhere = make(1000, 0);
    expectNear(a->mapToItem(elsewhere, {0, 0}), -990, 10);
    const Matrix4 t = a->transformToItem(b);
    expectNear(t.map({0, 0}), -90, -40);
}

TEST_F(ItemTransforms, ContentOffsetMovesChildrenNotTheContainer)
{
    Item* root = make();
    auto* scroller = make<Scroller>(10, 0, 100, 100);
    Item* child = make(0, 5);
    scroller->setContainer(root);
    child->setContainer(scroller);
    // Written straight to the field once the tree is built; the mappings below already use the new
    // value.
    scroller->offset = {0, -30};
    expectNear(scroller->mapToGlobal({0, 0}), 10, 0);
    // The child's y of 5 moves by the offset of -30 to -25. The scroller's own origin, checked
    // above, stays at (10, 0).
    expectNear(child->mapToGlobal({0, 0}), 10, -25);
    expectNear(child->mapToItem(scroller, {0, 0}), 0, -25);
    // Going into content coordinates takes the offset away again: 5 - (-30) = 35.
    expectNear(scroller->mapToContent({5, 5}), 5, 35);
    // The nodes form a chain of their own through parent, separate from the items' containers, and
    // must give the same global point as mapToGlobal did for the child.
    Item::WorldTransformNode rootNode, scrollerNode, childNode;
    rootNode.item = root;
    scrollerNode.item = scroller;
    scrollerNode.parent = &rootNode;
    childNode.item = child;
    childNode.parent = &scrollerNode;
    expectNear(childNode.transform().map({0, 0}), 10, -25);
}

TEST_F(ItemTransforms, CommonAncestorAndAncestry)
{
    Item* root = make();
    Item* item = make();
    Item* child = make();
    Item* other = make();
    item->setContainer(root);
    child->setContainer(item);
    other->setContainer(root);
    // With false an item counts as its own ancestor, so item itself is the answer; with true the
    // result must lie above both items, which makes it root. The flag of isAncestorOf and
    // hasAncestor works the same way.
    EXPECT_EQ(item->commonTreeAncestor(child, false), item);
    EXPECT_EQ(item->commonTreeAncestor(child, true), root);
    EXPECT_EQ(child->commonTreeAncestor(other, false), root);
    EXPECT_EQ(child->commonTreeAncestor(make(), false), nullptr);
    EXPECT_EQ(child->commonTreeAncestor(nullptr, false), nullptr);
    EXPECT_TRUE(item->isAncestorOf(child, true));
    EXPECT_TRUE(item->isAncestorOf(item, false));
    EXPECT_FALSE(item->isAncestorOf(item, true));
    EXPECT_FALSE(item->isAncestorOf(other, false));
    EXPECT_TRUE(child->hasAncestor(root, true));
    EXPECT_FALSE(root->hasAncestor(child, false));
    EXPECT_FALSE(child->hasAncestor(nullptr, false));
}

TEST_F(ItemTransforms, ChangeContainerKeepsThePlacement)
{
    Item* root = make();
    Item* from = make(10, 10);
    Item* rotated = make(200, 0, 100, 100);
    rotated->setTransformOrigin(Item::TopLeft);
    rotated->setRotation(90);
    Item* item = make(20, 30, 10, 10);
    from->setContainer(root);
    rotated->setContainer(root);
    item->setContainer(from);
    // The point starts at (10 + 20 + 3, 10 + 30 + 4) = (33, 44). It is not the item's centre (5,
    // 5), about which it rotates, so a wrong angle would move it.
    const _Vector2<float> before = item->mapToGlobal({3, 4});
    item->changeContainer(rotated);
    EXPECT_EQ(item->container(), rotated);
    // The new container adds 90 degrees, so the item has to take on -90 to look the same on the
    // canvas.
    EXPECT_NEAR(item->rotation(), -90, 1e-4);
    EXPECT_NEAR(item->scale(), 1, 1e-5);
    expectNear(item->mapToGlobal({3, 4}), before.x, before.y, 1e-3f);
}

TEST_F(ItemTransforms, NonInvertibleTransformsWriteNoNaN)
{
    Item* root = make();
    Item* flat = make(50, 50, 10, 10);
    flat->setScale(0);
    Item* item = make(7, 8, 10, 10);
    item->setRotation(30);
    flat->setContainer(root);
    item->setContainer(root);
    item->changeContainer(flat);
    EXPECT_EQ(item->container(), flat);
    // A container scaled to 0 has no inverse, so the placement can't be kept. The move still
    // happens, and the item's own cells keep their old values.
    EXPECT_EQ(item->x(), 7);
    EXPECT_EQ(item->y(), 8);
    EXPECT_EQ(item->scale(), 1);
    EXPECT_EQ(item->rotation(), 30);
    // No particular point is expected here, only one free of NaN and infinity, as there is no
    // inverse to compute it with.
    const _Vector2<float> p = flat->mapFromGlobal({1, 1});
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    // The item now lies inside flat, so mapping down from root meets the same zero scale.
    const _Vector2<float> q = item->mapFromItem(root, {1, 1});
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
}

// Cells whose default is 1 (or true) compare a first write against it: a
// first scale of 0 or a first hide is a change, and repaints.
TEST_F(ItemTransforms, FirstWritesCompareAgainstTheDefaults)
{
    Item* scaled = make();
    Item* hidden = make();
    scaled->flags &= ~(Item::RepaintPending | Item::SubtreeDirty);
    hidden->flags &= ~(Item::RepaintPending | Item::SubtreeDirty);
    scaled->setScale(0);
    hidden->setVisible(false);
    EXPECT_TRUE(scaled->flags & Item::RepaintPending);
    EXPECT_TRUE(hidden->flags & Item::RepaintPending);
    // With no size, the item's centre is (0, 0), and a scale of 0 draws each point onto it.
    EXPECT_EQ(scaled->mapToGlobal({5, 5}), _Vector2<float>(0, 0));
    EXPECT_FALSE(hidden->visible());
}

// A chain far deeper than any stack could recurse through.
TEST_F(ItemTransforms, DeepChainsNeedNoRecursion)
{
    constexpr int Depth = 100000;
    // Built from the leaf up, so that each reparent stays near the top;
    // chain[0] is the top item and chain.back() the leaf.
    std::vector<Item*> chain(Depth);
    chain[Depth - 1] = make(1, 0);
    for (int i = Depth - 2; i >= 0; --i) {
        chain[size_t(i)] = make(1, 0);
        chain[size_t(i) + 1]->setContainer(chain[size_t(i)]);
    }
    // Each of the 100000 items adds 1 to x, so the leaf's origin lies at x = 100000.
    expectNear(chain.back()->mapToGlobal({0, 0}), Depth, 0, 1);
    EXPECT_EQ(chain.back()->commonTreeAncestor(chain[Depth / 2], false), chain[Depth / 2]);
    EXPECT_EQ(chain.back()->commonTreeAncestor(chain[Depth - 2], true), chain[Depth - 3]);
    // The target is ten levels above the leaf; its own x isn't counted, which leaves ten steps of
    // 1.
    expectNear(chain.back()->mapToItem(chain[Depth - 11], {0, 0}), 10, 0);
}

} // namespace
