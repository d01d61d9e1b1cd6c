/*
 * Builds navigation bars with their layers attached and checks how they choose a back label, fade,
 * follow a stack view's transition and paint during one. Layers reach a bar through writes to its
 * "$" properties, dispatched from the member records of its meta object, and layers() is where a
 * test sees which ones the bar accepts. The back label is either set by hand or supplied by
 * StackView when it pushes a page that holds a bar. The painting tests call paintTransition
 * directly and then look at what it left behind in the layers' exclusion flags.
 */
#include "runtime/controls/apple_navigation_bar.h"
#include "runtime/items/canvas_paint_controller.h"
#include "runtime/items/text.h"
#include "runtime/views/stack_view.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/meta_object.h"

#include "support/canvas_frame_test.h"
#include "support/rooted_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// A bar with its layers as the module makes them: background, back chevron,
// back label holding its text, and the two titles.
struct BarParts {
    // Plain pointers into items made through RootedItems, valid only until the fixture releases
    // them.
    AppleNavigationBar* bar = nullptr;
    Item* background = nullptr;
    Item* backIcon = nullptr;
    Item* backLabel = nullptr;
    Text* backText = nullptr;
    Text* smallTitle = nullptr;
    Text* largeTitle = nullptr;
};

// The container decides whether a bar may use the text as a layer, so it is passed in: the back
// text goes into the back label, the titles straight into the bar.
Text* makeText(RootedItems& items, Item* container, const char* text, float x, float y)
{
    auto* t = items.make<Text>();
    t->setContainer(container);
    t->setFont(KString::fromLiteral("San Francisco"));
    t->setSize(17);
    t->setText(KString(text));
    t->setX(x);
    t->setY(y);
    return t;
}

BarParts makeBar(RootedItems& items, const char* title, float width = 375)
{
    BarParts p;
    p.bar = items.make<AppleNavigationBar>();
    p.bar->setWidth(width);
    p.bar->setHeight(44);
    p.bar->setTitle(KString(title));
    p.background = items.make(p.bar);
    p.background->setWidth(width);
    p.background->setHeight(44);
    p.backIcon = items.make(p.bar);
    p.backLabel = items.make(p.bar);
    // Starts empty, so whatever the text shows later was put there by the bar when its back label
    // was set.
    p.backText = makeText(items, p.backLabel, "", 26, 12);
    p.smallTitle = makeText(items, p.bar, title, 150, 12);
    p.largeTitle = makeText(items, p.bar, title, 16, 52);
    // Finds the property by name and dispatches a write on it. WriteArgs holds the addresses of
    // the value and the flags, so both must stay alive until dispatch returns. A failed assertion
    // in here leaves only this lambda; makeBar goes on with the next layer.
    auto set = [&](const char* name, Object* value) {
        const MetaObject::PropertyData* member =
            p.bar->metaObject()->findProperty(KString::fromUtf8(name, int(std::strlen(name))));
        ASSERT_NE(member, nullptr) << name;
        const uint32_t flags = 0;
        HandleOps::WriteArgs args{&value, &flags};
        HandleOps::dispatch(HandleOps::Write, p.bar, reinterpret_cast<const MemberReference*>(member), &args);
    };
    set("$backgroundLayer", p.background);
    set("$backIconLayer", p.backIcon);
    set("$backLabelLayer", p.backLabel);
    set("$backLabelTextLayer", p.backText);
    set("$smallTitleLayer", p.smallTitle);
    set("$largeTitleLayer", p.largeTitle);
    return p;
}

class NavigationBar : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    void TearDown() override { items.release(); }
};

TEST_F(NavigationBar, BackLabelsFitTheirLimit)
{
    // Measured rather than fixed, as the width depends on the font. The two assertions keep the
    // table below meaningful: "Back" must fit into the limit of 60, and back - 1 must not be
    // negative.
    const float back = AppleNavigationBar::backTextWidth();
    ASSERT_GT(back, 0);
    ASSERT_LT(back, 60);
    struct Case {
        const char* label;
        bool custom;
        float limit;
        const char* shown;
        bool shortened;
    };
    // The rows follow the order of choice. The given label is shown if it fits, else "Back" if
    // that fits, else nothing; an empty label goes to "Back" as well. The shortened flag is false
    // only where the previous title appears in full, so a custom "Cancel" sets it even though none
    // of it is cut.
    const Case cases[] = {
        {"Settings", false, 200, "Settings", false},
        {"A title far too wide for the bar", false, 60, "Back", true},
        {"Settings", false, back - 1, "", true},
        {"Settings", false, 0, "", true},
        {"", false, 200, "Back", true},
        {"Cancel", true, 200, "Cancel", true},
    };
    for (const Case& c : cases) {
        BarParts p = makeBar(items, "Detail");
        p.bar->setMaximumBackLabelWidth(c.limit);
        p.bar->setBackLabel(KString(c.label), c.custom);
        EXPECT_EQ(p.backText->text().toStdString(), c.shown) << c.label << " in " << c.limit;
        EXPECT_EQ(p.bar->backLabelShortened(), c.shortened) << c.label << " in " << c.limit;
    }
}

TEST_F(NavigationBar, FadeCurve)
{
    EXPECT_FLOAT_EQ(AppleNavigationBar::navigationFade(0), 1);
    // Half-way the curve is exp(-4.5 x 0.5) = exp(-2.25). At 0.95 the exponential is also halved,
    // and at 1 the result is exactly 0, where exp(-4.5) alone would still leave about 0.011.
    EXPECT_NEAR(AppleNavigationBar::navigationFade(0.95f), std::exp(-4.275) * 0.5, 1e-6);
    EXPECT_NEAR(AppleNavigationBar::navigationFade(0.95f), 0.0070f, 1e-4);
    EXPECT_FLOAT_EQ(AppleNavigationBar::navigationFade(1), 0);
    EXPECT_NEAR(AppleNavigationBar::navigationFade(0.5f), std::exp(-2.25), 1e-6);
}

TEST_F(NavigationBar, AStackViewPushHooksUpTheBars)
{
    auto* view = items.make<StackView>();
    view->setWidth(375);
    view->setHeight(667);
    Item* first = items.make();
    Item* second = items.make();
    BarParts a = makeBar(items, "Settings");
    BarParts b = makeBar(items, "General");
    // Each bar sits inside its page before the push, since the stack view is handed only the pages
    // and has to reach the bars through them.
    a.bar->setContainer(first);
    b.bar->setContainer(second);
    b.bar->setMaximumBackLabelWidth(120);
    view->pushImpl(nullptr, first, View::Default, false, 1);
    // The first page has nothing beneath it to go back to.
    EXPECT_FALSE(a.bar->hasBack());
    view->pushImpl(nullptr, second, View::Default, false, 1);
    EXPECT_TRUE(b.bar->hasBack());
    // Nobody set this label: the push took it from the title of the bar below, and "Settings" fits
    // into 120.
    EXPECT_EQ(b.backText->text().toStdString(), "Settings");
    EXPECT_FALSE(b.bar->backLabelShortened());

    view->setProgress(0.25f);
    // The incoming bar runs from 1 down to 0, so a quarter of the way gives 1 - 0.25 = 0.75, while
    // the outgoing bar moves from 0 to -0.25. Finishing returns both to 0, the covered bar
    // included.
    EXPECT_FLOAT_EQ(b.bar->progress(), 0.75f);
    EXPECT_FLOAT_EQ(a.bar->progress(), -0.25f);
    view->finishTransition();
    EXPECT_EQ(b.bar->progress(), 0);
    EXPECT_EQ(a.bar->progress(), 0);
}

class NavigationBarPainting : public CanvasFrameTest { };

TEST_F(NavigationBarPainting, ATransitionFrameLeavesNoLayerExcluded)
{
    BarParts a = makeBar(items, "Settings");
    BarParts b = makeBar(items, "General");
    b.bar->setMaximumBackLabelWidth(120);
    // No stack view takes part here, so the label that a push would supply is set by hand.
    b.bar->setBackLabel(a.bar->title(), false);
    // Both ends and two points between them. The same bars serve every frame, so an exclusion left
    // by one would carry over into the next.
    for (float t : {0.0f, 0.25f, 0.69f, 1.0f}) {
        begin(375, 100);
        CanvasPaintController p(canvas.get(), &root, data);
        const int before = script->opCount();
        AppleNavigationBar::paintTransition(p, a.bar, b.bar, t);
        EXPECT_GT(script->opCount(), before) << t;
        for (const BarParts* parts : {&a, &b})
            for (Item* layer :
                {parts->background, parts->backIcon, parts->backLabel, static_cast<Item*>(parts->backText),
                    static_cast<Item*>(parts->smallTitle), static_cast<Item*>(parts->largeTitle)})
                EXPECT_FALSE(layer->isPaintExcluded()) << t;
        end();
    }
}

TEST_F(NavigationBarPainting, ALayerOutsideItsBarIsNotPainted)
{
    Item* page = items.make();
    BarParts a = makeBar(items, "Settings");
    BarParts b = makeBar(items, "General");
    a.bar->setContainer(page);
    // The background names the page that holds the bar: painting it would
    // paint the bar inside itself.
    const MetaObject::PropertyData* member =
        a.bar->metaObject()->findProperty(KString::fromLiteral("$backgroundLayer"));
    // The argument has to be the address of an Object pointer, hence this variable in place of the
    // address of page, which is an Item pointer.
    Object* value = page;
    const uint32_t flags = 0;
    HandleOps::WriteArgs args{&value, &flags};
    HandleOps::dispatch(HandleOps::Write, a.bar, reinterpret_cast<const MemberReference*>(member), &args);
    // The write displaced the background that makeBar had attached, and the bar reports no layer
    // at all instead of an item that is not inside it. The other layers stay in use.
    EXPECT_EQ(a.bar->layers().background, nullptr);
    EXPECT_EQ(a.bar->layers().smallTitle, a.smallTitle);
    begin(375, 100);
    CanvasPaintController p(canvas.get(), &root, data);
    // The transition must also cope with the missing background, and must not touch the page's
    // exclusion flag.
    AppleNavigationBar::paintTransition(p, a.bar, b.bar, 0.5f);
    EXPECT_FALSE(page->isPaintExcluded());
    end();
}

} // namespace
