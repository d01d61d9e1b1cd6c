/*
 * Turns anchor specs into bindings on a small tree of items and checks the positions and sizes
 * that result. A table row becomes a constraint, two constraints make a spec, and binding the spec
 * to one axis evaluates it straight away, so geometry and insets are set first. Further tests
 * change the geometry afterwards to see the bindings run again, and call the spec's own
 * predicates, evaluation and name lookups directly.
 */
#include "runtime/items/item.h"
#include "runtime/items/item_anchors.h"
#include "support/anchor_bindings.h"
#include "support/rooted_items.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <new>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

using Spec = ItemAnchorSpec;

using AnchorBindings::Anchored;

// Marks a value the spec leaves alone. NaN never equals itself, so it has to be tested with
// std::isnan.
constexpr float Unbound = std::numeric_limits<float>::quiet_NaN();

enum Target {
    NoTarget,
    ToContainer,
    ToSibling,
    ToStranger
};

// The columns of one constraint, in an order that suits brace lists. Columns left out keep their
// defaults, so {} is a constraint with no edge, and a row without multiplier and constant asks for
// plain equality with the target edge.
struct ConstraintRow {
    uint8_t own = Spec::None;
    uint8_t edge = Spec::None;
    Target target = NoTarget;
    double multiplier = 1;
    double constant = 0;
    uint32_t mode = 0;
    bool bothEdges = false;
};

// A container with a sibling and the anchored item inside it, and an item
// of another tree. Their contexts are nested, so each spec's target lies in
// a block the anchored item's context can reach.
class AnchorScene {
public:
    AnchorScene()
    {
        Ruda::VM::Runtime::instance();
        // Each context is nested in the one made before it: stranger, container, sibling, item.
        stranger = make<Item>(nullptr);
        container = make<Item>(stranger);
        sibling = make<Item>(container);
        item = make<Anchored>(sibling);
        // The item tree differs from the context nesting. Sibling and item both sit in the
        // container, while the stranger is reachable through contexts but stays outside the tree.
        sibling->setContainer(container);
        item->setContainer(container);
    }
    ~AnchorScene()
    {
        // The bindings are detached while the items they read and the image they were built into
        // still exist. Member destruction would come too late, as m_image goes before m_items.
        AnchorBindings::detach(item);
        m_items.release();
    }
    // A copy would detach and release the same items a second time.
    AnchorScene(const AnchorScene&) = delete;
    AnchorScene& operator=(const AnchorScene&) = delete;

    // The word is worked out from the anchored item, so it is valid only in a spec bound to this
    // scene's item. Zero stands for no target.
    uint64_t targetWord(Target target)
    {
        switch (target) {
        case ToContainer:
            return item->offsetTo(container);
        case ToStranger:
            return item->offsetTo(stranger);
        case ToSibling:
            return item->linkTo(sibling);
        default:
            return 0;
        }
    }
    Spec::Constraint constraint(const ConstraintRow& row)
    {
        Spec::Constraint c;
        c.flags = Spec::Constraint::makeFlags(row.own, row.edge, row.mode, row.bothEdges);
        c.target = targetWord(row.target);
        c.multiplier = row.multiplier;
        c.constant = row.constant;
        return c;
    }

    // Builds the bindings for one axis and attaches them to the item. The built image is kept in
    // the scene, so it lasts until the destructor has detached it; each scene is bound once.
    void bind(const Spec& spec, int axis)
    {
        m_image = AnchorBindings::build(spec, axis);
        AnchorBindings::attach(item, m_image);
    }

    // The members are numbered two to an axis, leading first: 0 and 1 on axis 0, 2 and 3 on axis
    // 1.
    static void setInsets(Item* target, float leading, float trailing, int axis)
    {
        const float values[2] = {leading, trailing};
        for (int i = 0; i < 2; ++i) {
            const MemberReference ref = Item::safeAreaMember(2 * axis + i);
            const uint32_t flags = 0;
            HandleOps::WriteArgs args{&values[i], &flags};
            HandleOps::dispatch(HandleOps::Write, target, &ref, &args);
        }
    }

    Item* stranger = nullptr;
    Item* container = nullptr;
    Item* sibling = nullptr;
    Anchored* item = nullptr;

private:
    template <class T>
    T* make(Item* parent)
    {
        // The item is constructed inside its context's block, with the parent item's context as
        // the outer one. A null parent makes an outermost context.
        Context* context = Context::createNative(nullptr, parent ? parent->context() : nullptr, sizeof(T), 0, 0,
            [](void* at) -> Object* { return new (at) T; });
        // The object starts rootOffset bytes into the context block, so its address is computed
        // from there. Keeping it in m_items holds it until the scene releases it.
        auto* object = reinterpret_cast<T*>(reinterpret_cast<char*>(context) + context->rootOffset);
        m_items.keep(object);
        return object;
    }
    RootedItems m_items;
    AnchorBindings::Image m_image;
};

// Axis 0 means x and width, any other axis y and height; the two readers below follow the same
// rule.
void setGeometry(Item* item, int axis, float pos, float size)
{
    if (axis == 0) {
        item->setX(pos);
        item->setWidth(size);
    } else {
        item->setY(pos);
        item->setHeight(size);
    }
}

float position(Item* item, int axis)
{
    return axis == 0 ? item->x() : item->y();
}

float extent(Item* item, int axis)
{
    return axis == 0 ? item->width() : item->height();
}

// One or two constraints on an axis, the geometry before binding, and the position and size
// expected after it. Either expectation may stay Unbound.
struct AnchorCase {
    const char* name;
    ConstraintRow a;
    ConstraintRow b;
    int axis = 0;
    float containerSize = 200;
    float insets[2] = {0, 0}; // the container's safe-area insets on the axis
    float ownSize = 40;
    float position = Unbound;
    float size = Unbound;
};

TEST(ItemAnchors, BindingsEvaluateTheSpecTable)
{
    using E = Spec::Edge;
    // The sibling spans 50 to 150, so its centre is 100 and an item of 40 centred on it starts at
    // 80. Edges at 10 and 190 give a size of 180. A centre at 100 with a right edge at 200 means a
    // half size of 100, so size 200 at 0. Safe-area width is 300 - 20 - 30 = 250. With bothEdges
    // the constant counts twice: 200 - 2 * 10 = 180, centred at 10.
    const AnchorCase cases[] = {
        {"left and right to the container", {E::Leading, E::Leading, ToContainer, 1, 10},
            {E::Trailing, E::Trailing, ToContainer, 1, -10}, 0, 200, {0, 0}, 40, 10, 180},
        {"centre to a sibling", {E::Center, E::Center, ToSibling}, {}, 0, 200, {0, 0}, 40, 80, Unbound},
        {"centre and right to the container", {E::Center, E::Center, ToContainer},
            {E::Trailing, E::Trailing, ToContainer}, 0, 200, {0, 0}, 40, 0, 200},
        {"safe-area right", {E::Trailing, E::Trailing, ToContainer, 1, 0, Spec::Constraint::SafeAreaMode}, {}, 0, 300,
            {0, 20}, 0, 280, Unbound},
        {"safe-area width", {E::Size, E::Size, ToContainer, 1, 0, Spec::Constraint::SafeAreaMode}, {}, 0, 300, {20, 30},
            40, Unbound, 250},
        {"bounds with constant -10", {E::Center, E::Center, ToContainer},
            {E::Size, E::Size, ToContainer, 1, -10, 0, true}, 0, 200, {0, 0}, 40, 10, 180},
        {"leading to a sibling's trailing edge", {E::Leading, E::Trailing, ToSibling}, {}, 0, 200, {0, 0}, 40, 150,
            Unbound},
        {"top and bottom", {E::Leading, E::Leading, ToContainer, 1, 5}, {E::Trailing, E::Trailing, ToContainer, 1, -5},
            1, 100, {0, 0}, 40, 5, 90},
        {"no target: the constant alone", {E::Leading, E::Leading, NoTarget, 1, 7}, {}, 0, 200, {0, 0}, 40, 7, Unbound},
        {"a target in another tree: the constant alone", {E::Leading, E::Trailing, ToStranger, 1, 7}, {}, 0, 200,
            {0, 0}, 40, 7, Unbound},
        {"an unknown target edge reads 0", {E::Leading, 3, ToContainer, 1, 4}, {}, 0, 200, {0, 0}, 40, 4, Unbound},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case keeps bindings and geometry from carrying over.
        AnchorScene scene;
        setGeometry(scene.container, c.axis, 0, c.containerSize);
        setGeometry(scene.sibling, c.axis, 50, 100);
        // The stranger has a real size, so reading its trailing edge by mistake would give 507
        // instead of 7.
        setGeometry(scene.stranger, c.axis, 0, 500);
        // No case expects a position of -1, so finding it afterwards shows that the binding left
        // the position alone.
        setGeometry(scene.item, c.axis, -1, c.ownSize);
        if (c.insets[0] != 0 || c.insets[1] != 0)
            AnchorScene::setInsets(scene.container, c.insets[0], c.insets[1], c.axis);
        Spec spec;
        spec.a = scene.constraint(c.a);
        spec.b = scene.constraint(c.b);
        scene.bind(spec, c.axis);
        EXPECT_FLOAT_EQ(position(scene.item, c.axis), std::isnan(c.position) ? -1 : c.position);
        EXPECT_FLOAT_EQ(extent(scene.item, c.axis), std::isnan(c.size) ? c.ownSize : c.size);
    }
}

// The bindings follow what they read: the container's width, and for a
// trailing-only anchor the item's own width.
TEST(ItemAnchors, ChangesRerunTheBindings)
{
    using E = Spec::Edge;
    {
        AnchorScene scene;
        scene.container->setWidth(200);
        Spec spec;
        spec.a = scene.constraint({E::Leading, E::Leading, ToContainer, 1, 10});
        spec.b = scene.constraint({E::Trailing, E::Trailing, ToContainer, 1, -10});
        scene.bind(spec, 0);
        // The edges lie at 10 and 190. Widening the container to 300 moves the right one to 290,
        // so the width becomes 280 while x stays.
        EXPECT_EQ(scene.item->width(), 180);
        scene.container->setWidth(300);
        EXPECT_EQ(scene.item->width(), 280);
        EXPECT_EQ(scene.item->x(), 10);
    }
    {
        AnchorScene scene;
        scene.container->setWidth(200);
        scene.item->setWidth(50);
        Spec spec;
        spec.a = scene.constraint({E::Trailing, E::Trailing, ToContainer});
        scene.bind(spec, 0);
        // With only a trailing edge the position depends on the item's own width: 200 - 50 = 150,
        // then 200 - 80 = 120.
        EXPECT_EQ(scene.item->x(), 150);
        scene.item->setWidth(80);
        EXPECT_EQ(scene.item->x(), 120);
        // A sibling moving changes nothing it was not read for.
        scene.sibling->setX(33);
        EXPECT_EQ(scene.item->x(), 120);
    }
}

TEST(ItemAnchors, SpecTestsAndNames)
{
    // The bare edge value is the whole flags word, so target edge and mode stay 0; these
    // predicates look only at which edges the spec sets.
    auto spec = [](uint8_t a, uint8_t b) {
        Spec s;
        s.a.flags = a;
        s.b.flags = b;
        return s;
    };
    struct Case {
        uint8_t a, b;
        bool size, position, sizeEdge, single;
    };
    // The size is determined by a size edge or by two position edges, the position by at least one
    // position edge. Leading with Trailing therefore gives both but is not single, while Center
    // with Size passes all four tests.
    const Case cases[] = {
        {Spec::None, Spec::None, false, false, false, false},
        {Spec::Leading, Spec::None, false, true, false, true},
        {Spec::Leading, Spec::Trailing, true, true, false, false},
        {Spec::Center, Spec::Size, true, true, true, true},
        {Spec::Size, Spec::None, true, false, true, false},
    };
    for (const Case& c : cases) {
        const Spec s = spec(c.a, c.b);
        EXPECT_EQ(s.determinesSize(), c.size) << int(c.a) << "," << int(c.b);
        EXPECT_EQ(s.determinesPosition(), c.position) << int(c.a) << "," << int(c.b);
        EXPECT_EQ(s.hasSizeEdge(), c.sizeEdge) << int(c.a) << "," << int(c.b);
        EXPECT_EQ(s.hasSinglePositionEdge(), c.single) << int(c.a) << "," << int(c.b);
    }
    // A size-only spec leaves the position alone.
    AnchorScene scene;
    scene.container->setWidth(200);
    Spec sizeOnly;
    sizeOnly.a = scene.constraint({Spec::Size, Spec::Size, ToContainer});
    EXPECT_EQ(Spec::evaluate(sizeOnly, scene.item, 0, Spec::LeadingValue, {}), 0);
    EXPECT_EQ(Spec::evaluate(sizeOnly, scene.item, 0, Spec::SizeValue, {}), 200);
    // An axis other than 0 or 1 and a null item both give 0, though the same spec yields 200 on
    // axis 0.
    EXPECT_EQ(Spec::evaluate(sizeOnly, scene.item, 2, Spec::SizeValue, {}), 0);
    EXPECT_EQ(Spec::evaluate(sizeOnly, nullptr, 0, Spec::SizeValue, {}), 0);

    // Values that match no name get the text "Unknown", not a null pointer, so the result can go
    // straight into a message.
    EXPECT_STREQ(Spec::edgeName(3), "Unknown");
    EXPECT_STREQ(Spec::edgeName(16), "Unknown");
    EXPECT_STREQ(Spec::edgeName(Spec::Trailing), "Trailing");
    EXPECT_STREQ(Spec::axisName(2), "Unknown");
    EXPECT_STREQ(Spec::axisName(1), "Vertical");
    EXPECT_STREQ(Spec::valueName(1), "SizeValue");
    EXPECT_STREQ(Spec::valueName(2), "Unknown");
}

} // namespace
