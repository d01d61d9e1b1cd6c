/*
 * Checks how an AspectRatioItem turns the size of its content into implicit and actual sizes,
 * depending on which of width and height were assigned. The items are garbage collected, so each
 * test holds them in roots and runs a collection at the end.
 */
#include "runtime/items/component_type_factory.h"
#include "runtime/items/ratio_item.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Content of a given size, as an image item reports its image.
class Picture : public AspectRatioItem {
public:
    NaturalSize naturalSize() override { return content; }
    void show(bool present, float w, float h)
    {
        // Stored before the update, so that naturalSize() already reports the new content when the
        // implicit size is recomputed.
        content = {present, w, h};
        updateImplicitSize();
    }
    NaturalSize content;
};

// NaN compares unequal even to itself, so a test for this value has to use std::isnan.
constexpr float Unset = std::numeric_limits<float>::quiet_NaN();

struct Case {
    const char* name;
    float contentWidth, contentHeight;
    float width, height; // assigned unless Unset
    float expectWidth, expectHeight;
};

TEST(AspectRatioItem, ImplicitSizeFollowsTheContentsRatio)
{
    // Content of 200x100 with width 50 gives height 50 * 100 / 200 = 25. Where the content's side
    // to divide by is 0, no ratio exists and the other side keeps the content's own size, 100 or
    // 200.
    const Case cases[] = {
        {"only the width set", 200, 100, 50, Unset, 50, 25},
        {"only the height set", 200, 100, Unset, 50, 100, 50},
        {"neither set", 200, 100, Unset, Unset, 200, 100},
        {"a zero content width with only the width set", 0, 100, 50, Unset, 50, 100},
        {"a zero content height with only the height set", 200, 0, Unset, 40, 200, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GC::Root<Object> keep(createComponentInstance<Picture>(nullptr, 0, 0));
        auto* picture = static_cast<Picture*>(keep.get());
        if (!std::isnan(c.width))
            picture->setWidth(c.width);
        if (!std::isnan(c.height))
            picture->setHeight(c.height);
        picture->show(true, c.contentWidth, c.contentHeight);
        EXPECT_FLOAT_EQ(picture->width(), c.expectWidth);
        EXPECT_FLOAT_EQ(picture->height(), c.expectHeight);
    }
    GC::requestCollection();
    GC::collect();
}

TEST(AspectRatioItem, BothSetKeepTheContentSizeAsImplicitAndAbsentContentWithdrawsIt)
{
    GC::Root<Object> keep(createComponentInstance<Picture>(nullptr, 0, 0));
    auto* picture = static_cast<Picture*>(keep.get());
    // With both sides assigned nothing is scaled: the implicit size stays 200x100 beside an actual
    // width of 30.
    picture->setWidth(30);
    picture->setHeight(40);
    picture->show(true, 200, 100);
    EXPECT_EQ(picture->implicitSize(0), 200);
    EXPECT_EQ(picture->implicitSize(1), 100);
    EXPECT_EQ(picture->width(), 30);

    GC::Root<Object> keepOther(createComponentInstance<Picture>(nullptr, 0, 0));
    auto* other = static_cast<Picture*>(keepOther.get());
    other->show(true, 200, 100);
    EXPECT_EQ(other->width(), 200);
    // The content goes away: the implicit size is withdrawn.
    other->show(false, 0, 0);
    EXPECT_EQ(other->width(), 0);
    EXPECT_EQ(other->height(), 0);
    EXPECT_EQ(other->implicitSize(0), 0);
    // Both roots are still in scope here, so they are cleared first to let the collection take the
    // items; picture and other must not be used afterwards.
    keep = nullptr;
    keepOther = nullptr;
    GC::requestCollection();
    GC::collect();
}

} // namespace
