/*
 * Implements the native side of a navigation bar: property registration, the choice of the back
 * label, and the painting of the hand-over between two bars. The stack view reaches it only
 * through the hooks installed at the end, which cast plain items to bars. Attaching a bar picks
 * its back label from the program's value or from the title of the bar below, and setBackLabel()
 * records whether that text differs from the title. paintTransition() later uses this mark to
 * decide how the outgoing title morphs into the label, so attaching has to come before the
 * transition.
 */
#include "runtime/controls/apple_navigation_bar.h"

#include "core/log/kdebug.h"
#include "core/text/platform/text_font.h"
#include "core/text/text_document.h"
#include "runtime/effects/apple_blur_layer.h"
#include "runtime/input/input_language.h"
#include "runtime/items/canvas_paint_controller.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_base.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/items/text.h"
#include "runtime/views/navigation_bar_hooks.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using PropertyData = MetaObject::PropertyData;

using NativeMembers::objectTypeWordOf;
using NativeMembers::typeWordOf;

// Shared by all bars; 0 means not measured yet.
float g_backTextWidth = 0;

} // namespace

struct AppleNavigationBarMembers {
    static void build(MetaObject* m)
    {
        using B = AppleNavigationBar;
        NativeMembers::Members<B> members(m);
        // Layer properties hold objects, so each is registered with a type word too: any item for
        // the background, back icon and back label, Text for the titles and the label's text, and
        // a specific class for the button row and the blur layer.
        constexpr uint32_t object = PropertyData::ValueProperty | PropertyData::ObjectValue;
        const uint64_t item = ItemLanguage::itemTypeCode();
        const uint64_t text = objectTypeWordOf(Text::staticMetaObject());
        members.cell("$title", &B::m_title, MemberFlag::ValueProperty);
        members.cell("$hasBack", &B::m_hasBack, MemberFlag::ValueProperty);
        members.cell("$backLabel", &B::m_backLabel, MemberFlag::ValueProperty);
        // An event has no value cell, so it is registered by the offset of its dependents word.
        InputLanguage::addEvent(m, "$back", NativeMembers::offsetIn(&B::m_back), {});
        members.cell("$progress", &B::m_progress, MemberFlag::ValueProperty | MemberFlag::ReadOnly);
        members.cell("$backgroundLayer", &B::m_backgroundLayer, NativeMembers::TypeWord{item}, object);
        members.cell("$backIconLayer", &B::m_backIconLayer, NativeMembers::TypeWord{item}, object);
        members.cell("$backLabelLayer", &B::m_backLabelLayer, NativeMembers::TypeWord{item}, object);
        members.cell("$rightButtonsLayer", &B::m_rightButtonsLayer,
            NativeMembers::objectType(ContentRow::staticMetaObject()), object);
        members.cell("$rightPadding", &B::m_rightPadding, MemberFlag::ValueProperty);
        members.cell("$maximumBackLabelWidth", &B::m_maximumBackLabelWidth, MemberFlag::ValueProperty);
        members.cell("$heightAdjust", &B::m_heightAdjust, MemberFlag::ValueProperty);
        members.cell("$largeTitleMode", &B::m_largeTitleMode, MemberFlag::ValueProperty);
        members.cell("$contentInsetTop", &B::m_contentInsetTop, MemberFlag::ValueProperty | MemberFlag::DesignerSimple);
        members.cell("$smallTitleLayer", &B::m_smallTitleLayer, NativeMembers::TypeWord{text}, object);
        members.cell("$largeTitleLayer", &B::m_largeTitleLayer, NativeMembers::TypeWord{text}, object);
        members.cell("$backLabelTextLayer", &B::m_backLabelTextLayer, NativeMembers::TypeWord{text}, object);
        members.cell("$backgroundBlurLayer", &B::m_backgroundBlurLayer,
            NativeMembers::objectType(AppleBlurLayer::staticMetaObject()), object);
    }
};

AppleNavigationBar::AppleNavigationBar() = default;

MetaObject* AppleNavigationBar::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleNavigationBar::staticMetaObject()
{
    return rowMetaObject<AppleNavigationBar>([](MetaObject* meta) { AppleNavigationBarMembers::build(meta); });
}

AppleNavigationBar* AppleNavigationBar::cast(Object* object)
{
    return static_cast<AppleNavigationBar*>(Object::castTo(object, staticMetaObject()));
}

bool AppleNavigationBar::hasCustomBackLabel()
{
    // A binding delivers its result as an assignment: reading runs a
    // pending one, and the assigned mark then answers for both.
    (void)m_backLabel.read(this);
    return m_backLabel.state & HandleState::Assigned;
}

Item* AppleNavigationBar::layerOf(KHandle<Object*, HandleConfig<0>>& cell)
{
    return static_cast<Item*>(Object::castTo(cell.read(this), Item::staticMetaObject()));
}

Item* AppleNavigationBar::rightButtonsLayer()
{
    return layerOf(m_rightButtonsLayer);
}

float AppleNavigationBar::backTextWidth()
{
    if (g_backTextWidth == 0) {
        TextDocument measure(KString::fromLiteral("Back"), TextFont::lookup(KString::fromLiteral("San Francisco"), 18));
        g_backTextWidth = measure.layoutRect().width();
    }
    return g_backTextWidth;
}

void AppleNavigationBar::setBackLabel(const KString& givenLabel, bool custom)
{
    KString label = givenLabel;
    m_backLabelShortened = custom;
    // An empty label of the program's own stays empty; only an empty inherited title becomes
    // "Back".
    if (!custom && label.isEmpty()) {
        label = KString::fromLiteral("Back");
        m_backLabelShortened = true;
    }
    const float limit = maximumBackLabelWidth();
    // Without a text item nothing is shown, but the shortened mark set above still stands.
    auto* text = static_cast<Text*>(Object::castTo(m_backLabelTextLayer.read(this), Text::staticMetaObject()));
    if (!text)
        return;
    // The text goes in before its width is read, so the check below measures this label.
    text->setText(label);
    // Not "w > limit" alone: a NaN width or limit does not fit either.
    if (!(text->width() <= limit)) {
        m_backLabelShortened = true;
        // With a limit of 80, a title 120 wide and "Back" 40 wide, "Back" is shown; with a limit
        // of 30 the label is cleared. A NaN limit clears it too.
        text->setText(backTextWidth() < limit ? KString::fromLiteral("Back") : KString());
    }
}

void AppleNavigationBar::setBackgroundOffset(float x)
{
    if (Item* background = layerOf(m_backgroundLayer))
        background->setTranslationOffset(x, 0);
}

AppleNavigationBar::Layers AppleNavigationBar::layers()
{
    Layers l;
    l.bar = this;
    // A layer outside the bar (its ancestor, most of all) would be painted
    // into itself: only items inside the bar count.
    bool refused = false;
    auto inside = [&](KHandle<Object*, HandleConfig<0>>& cell) -> Item* {
        Item* layer = layerOf(cell);
        // A null layer is simply absent and does not count as refused.
        if (layer && !isAncestorOf(layer, true)) {
            refused = true;
            return nullptr;
        }
        return layer;
    };
    auto text = [&](KHandle<Object*, HandleConfig<0>>& cell) -> Text* {
        return static_cast<Text*>(Object::castTo(inside(cell), Text::staticMetaObject()));
    };
    l.background = inside(m_backgroundLayer);
    l.backIcon = inside(m_backIconLayer);
    l.backLabel = inside(m_backLabelLayer);
    l.backLabelText = text(m_backLabelTextLayer);
    l.smallTitle = text(m_smallTitleLayer);
    l.largeTitle = text(m_largeTitleLayer);
    // Layers are gathered again for each transition frame, so the message is limited to one per
    // process.
    static bool told = false;
    if (refused && !told) {
        told = true;
        KDebug() << "AppleNavigationBar: a layer that is not inside its bar is not painted\n";
    }
    return l;
}

float AppleNavigationBar::navigationFade(float x)
{
    // At x = 0.5 this is about 0.105. At x = 0.95 it is about 0.0139, which the factor below
    // halves to about 0.007.
    double v = std::exp(-4.5 * double(x));
    // 1 - (x - 0.9) / 0.1, written so that x = 1 gives exactly 0.
    if (x > 0.9f)
        v *= std::max(0.0, (1.0 - double(x)) / 0.1);
    return static_cast<float>(v);
}

void AppleNavigationBar::paintTransition(
    const CanvasPaintController& p, AppleNavigationBar* a, AppleNavigationBar* b, float t)
{
    // Leaving here is harmless because nothing is excluded yet; past the next loop, every path has
    // to reach the loop that lets the layers back in.
    if (!a || !b || a == b)
        return;
    const Layers la = a->layers();
    const Layers lb = b->layers();
    auto exclude = [](Item* item, bool on) {
        if (item)
            item->setPaintExcluded(on);
    };
    // These layers are taken out of the bars' own painting, since the bars are painted as a whole
    // below and would otherwise draw them a second time or with the wrong opacity and position.
    for (Item* item : {la.background, la.backIcon, la.backLabel, static_cast<Item*>(la.smallTitle),
             static_cast<Item*>(la.largeTitle), lb.background, lb.backIcon, static_cast<Item*>(lb.backLabelText)})
        exclude(item, true);

    // The curves mirror each other: at t = 0 they are 1 and 0, at t = 0.5 both are about 0.105,
    // and at t = 1 they are 0 and 1.
    const float outA = navigationFade(t);
    const float inB = navigationFade(1 - t);
    const float inset = a->contentInsetTop();
    // Painted first and at full opacity, so it lies beneath everything else in the frame.
    if (lb.background)
        p.paintItem(lb.background);
    p.withOpacity(outA).paintItem(a);
    p.withOpacity(inB).paintItem(b);

    // The outgoing title becomes the incoming back label.
    const bool large = a->largeTitleMode();
    // The title that morphs is the one the outgoing bar's mode selects, large or small.
    Text* s = large ? la.largeTitle : la.smallTitle;
    Text* d = lb.backLabelText;
    if (s && d) {
        const float sx0 = s->x(), sy0 = s->y(), dx0 = d->x(), dy0 = d->y();
        const float X = sx0 + (dx0 - sx0) * t;
        const float Y = sy0 + (dy0 - sy0) * t + inset;
        const float sw = s->width(), sh = s->height();
        // A zero, negative or non-finite ratio, such as one from an empty text of width 0, becomes
        // 1; this also keeps 1 / sx and 1 / sy below finite.
        auto ratio = [](float num, float den) {
            const float r = num / den;
            return std::isfinite(r) && r > 0 ? r : 1.0f;
        };
        const float sy = large ? ratio(d->height(), sh) : 1;
        // Equal texts may be stretched to each other's width. A shortened label is a different
        // text, so its width says nothing about the title's and the vertical ratio is used for
        // both axes.
        const float sx = b->backLabelShortened() ? sy : ratio(d->width(), sw);
        float alphaS = outA, alphaD = inB;
        if (large && b->backLabelShortened()) {
            // A large title and a different label would overlap as unlike texts, so they swap
            // quickly: g is 1 until t = 0.68, then drops to 0 by about t = 0.707. The title is
            // visible only before that window ends, the label only after it begins.
            const float g = std::clamp(((1 - t) - 0.29333332f) / 0.026666671f, 0.0f, 1.0f);
            alphaS = g * outA;
            alphaD = inB * (1 - g);
        }
        const CanvasPaintController at = p.translated({X, Y});
        // The title scales from 1 to the ratio while the label scales from its inverse to 1, so
        // both have the same size throughout. With widths 100 and 50, sx is 0.5; at t = 0.5 the
        // title is 100 * 0.75 = 75 wide and the label 50 * 1.5 = 75.
        at.withOpacity(alphaS).scaled({1 + (sx - 1) * t, 1 + (sy - 1) * t}).paintItem(s);
        at.withOpacity(alphaD).scaled({1 / sx + (1 - 1 / sx) * t, 1 / sy + (1 - 1 / sy) * t}).paintItem(d);
    }
    // When the outgoing bar has a back button too, the icon stays at full opacity instead of
    // fading in.
    if (lb.backIcon)
        p.translated({0, inset}).withOpacity(a->hasBack() ? 1 : inB).paintItem(lb.backIcon);
    // The outgoing back label never fades fully: its opacity runs from 1 at t = 0 to 0.3 at t = 1.
    if (la.backLabel)
        p.translated({0, inset}).withOpacity(outA * 0.7f + 0.3f).paintItem(la.backLabel);

    // Covers all six layers of both bars, a superset of those excluded above, so none stays hidden
    // in later ordinary painting.
    for (const Layers* l : {&la, &lb})
        for (Item* item : {l->background, l->backIcon, l->backLabel, static_cast<Item*>(l->backLabelText),
                 static_cast<Item*>(l->smallTitle), static_cast<Item*>(l->largeTitle)})
            exclude(item, false);
}

namespace {

// The stack view below drives page bars through these hooks, installed as
// the run time loads.
NavigationBarHooks navigationBarHooks()
{
    NavigationBarHooks hooks;
    hooks.isBar = [](Item* item) { return AppleNavigationBar::cast(item) != nullptr; };
    hooks.attach = [](Item* item, Item* itemBelow) {
        AppleNavigationBar* bar = AppleNavigationBar::cast(item);
        if (!bar)
            return;
        bar->setHasBack(true);
        // This check runs the pending binding, so the label read next is the program's current
        // value.
        if (bar->hasCustomBackLabel()) {
            bar->setBackLabel(bar->backLabel(), true);
        } else {
            AppleNavigationBar* previous = AppleNavigationBar::cast(itemBelow);
            // With no bar below, the empty title makes setBackLabel() fall back to "Back".
            bar->setBackLabel(previous ? previous->title() : KString(), false);
        }
    };
    hooks.trailingButtons = [](Item* item) {
        AppleNavigationBar* bar = AppleNavigationBar::cast(item);
        return bar ? bar->rightButtonsLayer() : nullptr;
    };
    hooks.setProgress = [](Item* item, float v) {
        if (AppleNavigationBar* bar = AppleNavigationBar::cast(item))
            bar->setProgress(v);
    };
    hooks.setRightPadding = [](Item* item, float v) {
        if (AppleNavigationBar* bar = AppleNavigationBar::cast(item))
            bar->setRightPadding(v);
    };
    hooks.setHeightAdjust = [](Item* item, float v) {
        if (AppleNavigationBar* bar = AppleNavigationBar::cast(item))
            bar->setHeightAdjust(v);
    };
    hooks.setBackgroundOffset = [](Item* item, float x) {
        if (AppleNavigationBar* bar = AppleNavigationBar::cast(item))
            bar->setBackgroundOffset(x);
    };
    hooks.paintTransition = [](const CanvasPaintController& controller, Item* a, Item* b, float t) {
        AppleNavigationBar::paintTransition(controller, AppleNavigationBar::cast(a), AppleNavigationBar::cast(b), t);
    };
    return hooks;
}
// The comma expression runs install() during static initialization; the variable exists only to
// carry that call.
[[maybe_unused]] const bool g_barHooksInstalled = (NavigationBarHooks::install(navigationBarHooks()), true);

} // namespace
