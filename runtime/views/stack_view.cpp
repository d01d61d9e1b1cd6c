/*
 * Keeps a stack of pages as child items and moves between them with animated, immediate or
 * finger-driven transitions. A push or dismissal calls beginTransition; the frame clock or a drag
 * then feeds setProgress, which writes the positions of the top two entries, layoutEntries turns
 * positions into frames, and finishTransition settles the result and removes a dismissed page. A
 * presented page is wrapped in a nested stack view, so pages, dismissals and status bar choices
 * recurse through such groups. The state they share sits in Private, made on first use, and its
 * kind field says which transition is running. A new transition on another page has to wait until
 * the running one is finished, because positions apply to whichever two entries are on top.
 */
#include "runtime/views/stack_view.h"

#include "core/device/device_info.h"
#include "core/log/klog.h"
#include "runtime/effects/blur_layer_base.h"
#include "runtime/effects/color_matrix_effect.h"
#include "runtime/gestures/pan_gesture_recognizer.h"
#include "runtime/gestures/tap_gesture_recognizer.h"
#include "runtime/input/key_event.h"
#include "runtime/items/canvas_paint_controller.h"
#include "runtime/items/canvas_root.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/paint/canvas_paint_layer.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/paint/canvas_programs.h"
#include "runtime/paint/frame_clock.h"
#include "runtime/paint/item_paint_data.h"
#include "runtime/paint/painter_scope.h"
#include "runtime/paint/sprite_atlas.h"
#include "runtime/views/navigation_bar_hooks.h"
#include "runtime/views/scrollable_gesture.h"
#include "runtime/views/view_events.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

// What a pushed page's navigation bar's "$back" runs: the page is dismissed
// while it is still the view's top page.
struct StackViewBackHandler {
    StackView* view = nullptr;
    Item* page = nullptr;
    // Compares the page with the top entry instead of remembering an index, so a press that
    // arrives after another page was pushed, or after this one left, does nothing. The null call
    // means that no script arguments are read, and the entry leaves by its own transition.
    void back()
    {
        if (view && view->entryCount() > 0 && view->entryItem(view->entryCount() - 1) == page)
            view->dismissPage(nullptr, page);
    }
};

// One page in the stack. The page of a presented entry is its group.
struct StackView::Entry {
    Item* page = nullptr;
    Item* header = nullptr; // the page's navigation bar, found at push
    // The bar's "$back" connection and its handler; the list goes first.
    std::unique_ptr<StackViewBackHandler> backHandler;
    // Declared after backHandler and therefore destroyed before it, since members go in reverse
    // order of declaration. Swapping the two would leave a connection pointing at a freed handler
    // for a moment.
    Kivo::I::ConnectionList connections;
    // For a presented entry this is the same object as page, typed as a stack view; for a pushed
    // page it is null.
    StackView* group = nullptr;
    // The tint of the presentation's background effect, copied when it is
    // presented: the effect is the program's object and may be destroyed
    // with the program's context while the stack view lives on.
    Color underlayTint = Color::fromPalette(40);
    // The rest of the effect, copied alike: blur radius and saturation.
    float underlayBlur = 0;
    float underlaySaturation = 1;
    // With a background effect: the item holding everything beneath the
    // presentation, and the visibility it was last painted at.
    Item* underlay = nullptr; // an UnderlayGroup
    // Compared with underlayVisibility after each layout pass, so that the underlay is repainted
    // when the value moved and not on every pass.
    float paintedVisibility = 0;
    // Where the entry stands in its transition: 1 is fully out on the side it comes from, 0 is at
    // rest, -1 is fully covered by the entry above. Halfway through a push the top entry is at 0.5
    // and the one beneath at -0.5.
    float position = 0;
    // How far a transition went past the resting place, as a fraction and not negative. It has an
    // effect only while position is 0, where entryFrame feeds it to the rubber band.
    float overscroll = 0;
    bool pushedOverPage = false;
    // Whether the page fills the view at full scale, as of the last applyFrame. effectiveStatusBar
    // looks for the topmost entry with it set.
    bool covers = false;
    bool presented = false;
    // The root's top item: shown where it stands, sized only while the view
    // sizes its pages.
    bool hosted = false;
    float scale = 1;
    float opacity = 1;
    // Set back to 0 and worked out afresh on each layout pass; it is 1 minus the sheet's position,
    // so a sheet three quarters in (position 0.25) gives 0.75.
    float underlayVisibility = 0;
    // The corner radii of a group's frame (top, bottom), applied as its clip.
    float topRadius = 0;
    float bottomRadius = 0;
    // The origin that the latest layout pass gave the page. It differs from itemPosition while the
    // page moves, and the difference is applied as a translation offset.
    _Vector2<float> laidOut{0, 0};
    // The x and y last written to the page itself, which happens on a full applyFrame at push and
    // on a size change.
    _Vector2<float> itemPosition{0, 0};
    // The presentation asked for: 1 fills the view, 2 and 3 are sheets. What the view's size made
    // of it is in appliedKind, so a phone-sized view turns 2 into 3 when upright and into 1 when
    // wider than high.
    int32_t requestedKind = 1;
    int32_t transition = View::Navigate;
    int32_t appliedKind = 1;
};

// The part of the view that is made on first use. It is also a mark of the context, through which
// the collector reaches the items that the entries point to.
struct StackView::Private final : Context::Mark {
    explicit Private(StackView* view) : Context::Mark(view->context()), owner(view)
    {
        // Transitions switch the view's input off and put this value back at their end, so a view
        // that ignored input beforehand goes on doing so.
        savedInputBlock = view->ignoresInput();
    }
    // Marks what the entries hold by plain pointers. The group needs no mark of its own, because
    // page is the same object.
    bool mark(GC::Marker* marker) override
    {
        if (presenting)
            GC::markObject(marker, presenting);
        for (const auto& e : entries) {
            for (Object* o :
                {static_cast<Object*>(e->page), static_cast<Object*>(e->header), static_cast<Object*>(e->underlay)}) {
                if (o)
                    GC::markObject(marker, o);
            }
        }
        return true;
    }

    StackView* owner;
    StackView* presenting = nullptr;
    Item* contextRoot = nullptr;
    // Index of the entry last told that it is active, or -1 for none. It has to be shifted when an
    // entry below it is removed, or the next Deactivated event would go to the wrong page.
    int32_t active = -1;
    // Bottom page first, top page last. Entries sit behind pointers, so an Entry* stays valid when
    // the vector grows or another entry is erased.
    std::vector<std::unique_ptr<Entry>> entries;
    bool rootDismissable = true;
    bool animating = false;
    bool savedInputBlock = false;
    // Set while the view itself moves pages in or out of its children.
    int32_t moving = 0;
    int32_t kind = NoTransition;
    // Runs from 0 at the start of the transition to 1 at its end, whichever direction the
    // transition has. Values outside that range are kept and become the overscroll.
    float progress = 0;
    float startProgress = 0;
    float startVelocity = 0;
    Color dimColor = Color::fromArgb(0xFF000000u);
    // Strength of the dimming that paintEnd lays over this view's pages. For a group it is written
    // by the layoutEntries of the presenting view, not by the group itself.
    float dimAlpha = 0;
    // The view as the sheet controllers see it: cleared when it goes.
    std::shared_ptr<StackView*> self;
    // The controller handed out last (one reference held).
    ScrollableDismissController* sheetController = nullptr;
};

// Drags the top sheet through a scroll view inside it: the scroll view
// offers its downward pulls at its top, the sheet takes them until it is
// back at rest, then the rest scrolls. One controller serves one drag.
class StackView::SheetSwipeController final : public ScrollableDismissController {
public:
    // The controller shares a cell holding the view's address rather than the address itself.
    // destroyCallback writes null into that cell, so a controller that outlives the view finds
    // nothing to move.
    explicit SheetSwipeController(std::shared_ptr<StackView*> stack) : m_stack(std::move(stack)) { }
    void begin() override
    {
        if (StackView* v = view())
            v->beginTransition(Interactive, 0, 0);
    }
    // Adds the pull to a running total and gives back what exceeds the sheet's rest. After 30
    // points down, a move of -50 makes the total -20: the sheet returns to rest, the total becomes
    // 0 and -20 is left for scrolling.
    float consume(float y, float vy) override
    {
        m_velocity = std::isfinite(vy) ? vy : 0;
        StackView* v = view();
        // Without an interactive transition the whole delta goes back to the scroll view. This is
        // also the way out when something else, such as a size change, ended the transition during
        // the drag.
        if (!v || v->transitionKind() != Interactive || y == 0 || !std::isfinite(y))
            return y;
        ViewEvents::Batch batch;
        m_total += y;
        float left = 0;
        if (!(y > 0) && m_total < 0) {
            left = m_total;
            m_total = 0;
        }
        // The distance the sheet travels to leave the view. In a view 800 high with the sheet's
        // top at 50, a total of 375 gives progress 0.5.
        const float range = v->height() - v->sheetTop();
        if (range > 0)
            v->setProgress(m_total / range);
        else
            v->finishTransition();
        return left;
    }
    // Hands the drag over to an animation that settles the sheet, then lets go of the cell. From
    // then on view() answers null, so later calls on this controller have no effect on the stack.
    void end() override
    {
        if (StackView* v = view(); v && v->transitionKind() == Interactive)
            v->endInteractive(true, m_total, m_velocity);
        m_stack.reset();
    }

private:
    StackView* view() const { return m_stack ? *m_stack : nullptr; }
    std::shared_ptr<StackView*> m_stack;
    float m_velocity = 0;
    float m_total = 0;
};

// Everything beneath a presentation that has a background effect: the
// entries' items below the presentation group are its children, so that
// the effect can render them through one layer. It fills the stack view and
// paints its children as the stack view would; after them, the dimming in
// the effect's tint and the sheet's shadow, unless the effect draws them.
class StackView::UnderlayGroup final : public Item {
public:
    // Called with nulls to cut the underlay loose. Every method here tests the pointers, because
    // the item may stay alive after its entry or the stack view is gone.
    void link(StackView* view, Entry* entry)
    {
        m_view = view;
        m_entry = entry;
    }
    StackView* view() const { return m_view; }
    Entry* entry() const { return m_entry; }
    // Whether the effect renders the content through a layer: it is seen
    // and blurs or changes the saturation.
    bool usesLayer() const
    {
        // With no blur and a saturation of 1 the content would come out unchanged, so no layer is
        // requested and paintEnd draws the tint directly.
        return m_entry && m_entry->underlayVisibility != 0 &&
            (m_entry->underlayBlur != 0 || m_entry->underlaySaturation != 1);
    }
    // The presentation group's frame in the underlay's coordinates.
    KRect sheetRect() const
    {
        if (!m_entry || !m_entry->page)
            return KRect();
        // Uses the laid-out origin and not the item's own x and y, which stay at the resting place
        // while the sheet is dragged or animated.
        const _Vector2<float> at = m_entry->laidOut;
        return KRect(at.x, at.y, at.x + m_entry->page->width(), at.y + m_entry->page->height());
    }
    // Children moved in here are still entries of the stack view, so their scale and opacity have
    // to come from there. Otherwise a card beneath a sheet would be drawn at full size.
    void childPaintData(ItemPaintData& out, const ItemPaintData& in, Item* child) override
    {
        if (m_view)
            m_view->childPaintData(out, in, child);
        else
            out = in;
    }
    void paintChildBegin(CanvasPaintController& controller, Item* child) override
    {
        if (m_view)
            m_view->paintChildBegin(controller, child);
    }
    // Draws tint and shadow after the children, hence over them. It steps aside when a layer is
    // used, since UnderlayEffect then paints both, and doing it twice would double the dimming.
    void paintEnd(CanvasPaintController& controller) override
    {
        if (!m_entry || usesLayer())
            return;
        const float v = std::clamp(m_entry->underlayVisibility, 0.0f, 1.0f);
        if (!(v > 0))
            return;
        const Color color = m_entry->underlayTint.withOpacity(v);
        const float w = width(), h = height();
        const KRect sheet = sheetRect();
        // Sizes, colour and sheet frame are captured by value, so the callback does not have to
        // look at the entry again when it runs.
        controller.deferPaint(this, [w, h, color, sheet, v](const CanvasPainter& painter) {
            if (color.alpha() != 0)
                painter.fillRect(color, 0, 0, w, h);
            paintSheetShadow(painter, sheet, v);
        });
    }
    void childChanged(int kind, Item* child, int reason, float value) override
    {
        // The removals made by unwrap do not get forwarded: it clears the link before it takes the
        // children out.
        Item::childChanged(kind, child, reason, value);
        // A page taken out by someone else leaves the stack as it would
        // from the stack view itself.
        if (m_view && kind == ChildRemoved)
            m_view->childChanged(kind, child, reason, value);
    }

private:
    StackView* m_view = nullptr;
    Entry* m_entry = nullptr;
};

// The background effect of a presentation drawn over its underlay: the
// content beneath, reduced and blurred, then saturated and tinted through
// the colour-matrix program, all faded with the sheet; then the shadow.
class StackView::UnderlayEffect final : public ItemExtension {
public:
    MetaObject* classMetaObject() const override { return ExtObject::staticMetaObject(); }
    uint32_t features() const override { return EffectLayer; }
    uint32_t capabilities() const override { return DrawsThroughLayer; }
    // Decided from the group's current state, so the layer comes and goes with the sheet: at
    // visibility 0 the content is painted directly again.
    LayerKind layerKind() const override
    {
        const UnderlayGroup* group = static_cast<const UnderlayGroup*>(item());
        return group && group->usesLayer() ? FullLayer : NoLayer;
    }
    void paintLayer2(const CanvasPainter& painter, const ItemPaintData& data, const _Vector2<float>& size,
        const LayerTexture& texture) override
    {
        const UnderlayGroup* group = static_cast<const UnderlayGroup*>(item());
        const Entry* e = group ? group->entry() : nullptr;
        if (!e || !texture.layer || !painter.canvas || !painter.state)
            return;
        // The look is computed from the copied effect values, so the program's effect object is
        // not needed while painting.
        const UnderlayLook look = underlayLook(e->underlayBlur, e->underlaySaturation, e->underlayVisibility);
        LayerTexture drawn = texture;
        if (look.blurRadius > 0) {
            const _Vector2<float> pixels = texture.pixelSize();
            CanvasPaintLayer* blurred =
                BlurLayerBase::blur(painter, texture.layer, int32_t(pixels.x), int32_t(pixels.y), look.blurRadius);
            if (blurred) {
                // The blurred layer can have fewer pixels than the original, so the scale is taken
                // anew as its pixels per point: 100 pixels over a width of 400 points give 0.25.
                // An empty width falls back to 1. If no blurred layer is returned, the sharp one
                // is drawn.
                drawn.layer = blurred;
                drawn.scale = size.x > 0 ? blurred->pixelExtent().x / size.x : 1;
            }
        }
        // The tint over the saturated content, premultiplied as the layer's
        // texels are: (1 - a) times the saturation matrix plus the tint.
        const Color tint = Color(painter.resolveColor(e->underlayTint));
        const float alpha = tint.alphaF() * look.visibility;
        Matrix4 matrix = colorMatrixSaturation(look.saturation);
        const Matrix4 constant = colorMatrixConstant(tint.redF(), tint.greenF(), tint.blueF(), alpha);
        // Blends the two matrices cell by cell. With a tint alpha of 0.25 the saturated content
        // keeps 0.75 of its weight, and the constant matrix, built with the same alpha, supplies
        // the tint.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                matrix(row, column) = matrix(row, column) * (1 - alpha) + constant(row, column);
        ColorMatrixEffect::addMatrixOp(painter, size, drawn, matrix);
        // The shadow in the underlay's own coordinates: the layer's
        // placement may be another space (the bounds of what was drawn).
        ItemPaintData itemState = *painter.state;
        // Has to be set before the scope below takes this state for the shadow; sheetRect is given
        // in this coordinate space.
        itemState.transform = data.transform;
        PainterScope scope(const_cast<CanvasPainter&>(painter), nullptr, &itemState);
        paintSheetShadow(painter, group->sheetRect(), look.visibility);
    }
};

namespace {

using JSContext = Ruda::VM::JSContext;

// The frame of an entry for one layout pass.
struct Frame {
    float left = 0, top = 0, right = 0, bottom = 0;
    float scale = 1;
    float opacity = 1;
    float topRadius = 0;
    float bottomRadius = 0;
    // The scale that the page beneath shrinks to when it turns into a card. For the 704 wide sheet
    // it is 664 / 704, about 0.943, which makes a card of equal width appear 664 wide.
    float underScale = 1;
    int32_t flags = 0; // 1 centred sheet, 2 sheet standing on the bottom edge
    // The kind that resulted, which can differ from the one asked for; applyFrame copies it to the
    // entry on a full pass.
    int32_t kind = 1;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
};

// Starts from a copy of the first frame, so underScale, flags and kind stay those of a and are not
// blended. At t = 0 the result is a, at t = 1 it has the geometry of b.
Frame lerp(const Frame& a, const Frame& b, float t)
{
    auto mix = [t](float x, float y) { return x + (y - x) * t; };
    Frame f = a;
    f.left = mix(a.left, b.left);
    f.top = mix(a.top, b.top);
    f.right = mix(a.right, b.right);
    f.bottom = mix(a.bottom, b.bottom);
    f.scale = mix(a.scale, b.scale);
    f.opacity = mix(a.opacity, b.opacity);
    f.topRadius = mix(a.topRadius, b.topRadius);
    f.bottomRadius = mix(a.bottomRadius, b.bottomRadius);
    return f;
}

float statusBarHeight()
{
    // A non-finite height becomes 0, so that it cannot spread into the frames computed from it.
    const float s = DeviceInfo::statusBarHeight();
    return std::isfinite(s) ? s : 0;
}

bool usesFullFramePresentation()
{
    return (DeviceInfo::current().flags & DeviceInfo::TV) != 0;
}

// Rounds to half points on dense screens and to whole points otherwise: 10.3 becomes 10.5 or 10.
float alignToPixels(float v)
{
    const float step = DeviceInfo::isHighDensity() ? 0.5f : 1.0f;
    return std::round(v / step) * step;
}

// An entry stores how its page comes in, and a dismissal plays that backwards. A transition named
// at dismissal says how the page should go out, so it is turned round before it is stored: leaving
// by PushLeft is stored as PushRight. Navigate, Fade and None stay as they are.
int32_t reversed(int32_t transition)
{
    switch (transition) {
    case View::PushLeft:
        return View::PushRight;
    case View::PushRight:
        return View::PushLeft;
    case View::PushUp:
        return View::PushDown;
    case View::PushDown:
        return View::PushUp;
    case View::SlideLeft:
        return View::SlideRight;
    case View::SlideRight:
        return View::SlideLeft;
    case View::SlideUp:
        return View::SlideDown;
    case View::SlideDown:
        return View::SlideUp;
    default:
        return transition;
    }
}

// Ties the frame clock to a view through the data pointer. destroyCallback stops the animation
// before the private part goes, so a registered pointer does not outlive the view's state.
Ruda::VM::FrameResult frameCallback(Ruda::VM::FramePhase phase, double elapsed, double, bool*, void* data)
{
    if (phase != Ruda::VM::FramePhase::Tick || !data)
        return Ruda::VM::FrameResult::Finished;
    auto* view = static_cast<StackView*>(data);
    // A negative or non-finite time counts as 0, which repeats the starting position instead of
    // ending the transition.
    view->animationStep(std::isfinite(elapsed) && elapsed > 0 ? elapsed : 0);
    // The step stops the animation itself once the approach ends.
    return Ruda::VM::FrameResult::KeepRunning;
}

// The item whose View.$Attached hears an entry's dismissal: a group's
// bottom page.
Item* dismissalItem(StackView::Entry* e);

} // namespace

// The operations on the private part that the public members share.
struct StackViewOps {
    // Computes where a page of the given kind rests, without regard to any transition. Callers
    // rely on it being a pure function of the view's size, the kind and the device's status bar:
    // pushing, layout, gestures and the end of a drag all call it and have to agree.
    static Frame presentationFrame(StackView* v, int32_t kind)
    {
        const float W = v->width(), H = v->height();
        const float S = statusBarHeight();
        // Tests the shorter side, so a phone that is wide in landscape is not taken for a tablet.
        const bool tablet = std::min(W, H) >= 768;
        Frame f;
        f.right = W;
        f.bottom = H;
        // The fixed 540 by 620 sheet, centred. In a view of 1024 by 768 it spans 242 to 782 across
        // and 74 to 694 down.
        if (kind == 2 && tablet) {
            f.left = (W - 540) / 2;
            f.top = (H - 620) / 2;
            f.right = f.left + 540;
            f.bottom = f.top + 620;
            f.topRadius = f.bottomRadius = 13;
            f.underScale = 500.0f / 540.0f;
            f.flags = 1;
            f.kind = 2;
            return f;
        }
        if (kind == 2 || kind == 3) {
            if (tablet) {
                // Leaves the status bar height plus 20 free above and below, up to 996 high. At
                // 1024 by 768 with a status bar of 20 the height is 688, from 40 to 728.
                const float h = std::min(H - 2 * (S + 20), 996.0f);
                f.left = (W - 704) / 2;
                f.right = f.left + 704;
                f.top = (H - h) / 2;
                f.bottom = f.top + h;
                f.topRadius = f.bottomRadius = 13;
                f.underScale = 664.0f / 704.0f;
                f.flags = 1;
                f.kind = 3;
                return f;
            }
            // A phone-sized view in landscape has no sheet; the frame returned still has kind 1
            // and fills the view. This is why a rotation has to compute the applied kind again.
            if (W > H)
                return f;
            // Sheet tops with a status bar of 20 and of 47 come out as 40 and 57. The frame keeps
            // bottom = H, so the sheet stands on the view's lower edge.
            f.top = S < 44 ? S + 20 : S + 10;
            f.topRadius = 13;
            // The card beneath appears 20 points narrower on each side, or 16 in views up to 375
            // wide: 390 gives 350 / 390, and 375 gives 343 / 375.
            f.underScale = W > 375 ? (W - 40) / W : (W - 32) / W;
            f.flags = 2;
            f.kind = 3;
            return f;
        }
        return f;
    }

    // Moves a resting frame by the entry's position x: positive while the page is arriving or
    // leaving, negative while it is covered. The Push kinds carry both pages along, whereas the
    // Slide kinds and Fade leave the covered page where it is.
    static void displace(StackView* v, Frame& f, int32_t transition, float x)
    {
        if (x == 0)
            return;
        const float W = v->width(), H = v->height();
        auto moveX = [&f](float dx) {
            f.left += dx;
            f.right += dx;
        };
        auto moveY = [&f](float dy) {
            f.top += dy;
            f.bottom += dy;
        };
        switch (transition) {
        case View::Navigate:
            // A covered page moves at 0.3 of the speed of the one above: in a view 400 wide the
            // new page travels 400 while the old one shifts 120 to the left.
            moveX(x > 0 ? x * W : x * W * 0.3f);
            break;
        case View::PushLeft:
            moveX(x * W);
            break;
        case View::PushRight:
            moveX(-x * W);
            break;
        case View::PushUp:
            moveY(x * H);
            break;
        case View::PushDown:
            moveY(-x * H);
            break;
        case View::SlideLeft:
            // Travels just far enough for the frame to leave the view, so a sheet starting at 160
            // in a view 1024 wide moves 864, not 1024. The other three Slide cases measure to
            // their own edge alike.
            if (x > 0)
                moveX(x * (W - f.left));
            break;
        case View::SlideRight:
            if (x > 0)
                moveX(-x * f.right);
            break;
        case View::SlideUp:
            if (x > 0)
                moveY(x * (H - f.top));
            break;
        case View::SlideDown:
            if (x > 0)
                moveY(-x * f.bottom);
            break;
        case View::Fade:
            if (x > 0)
                f.opacity = 1 - x;
            break;
        default:
            break;
        }
    }

    // Lets a sheet give way upwards when it is pulled beyond its rest, with growing resistance.
    // Top 40 and status bar 20 leave c = 19; an overscroll of 0.1 gives t = 30 and e of about
    // 2.65, which is 2.5 on a dense screen.
    static void rubberBand(Frame& f, float overscroll)
    {
        // The room above the sheet, ending one point below the status bar and at most 100. A frame
        // that fills the view has no such room and is left alone by the test that follows.
        const float c = std::min(f.top - (statusBarHeight() + 1), 100.0f);
        if (!(c > 0))
            return;
        const double t = std::trunc(double(overscroll) * 300);
        float e = float(c * (1 - std::exp(-0.005 * t)));
        // The exponential approaches c without arriving, so the last half point is closed here.
        if (c - e < 0.5f)
            e = c;
        e = alignToPixels(e);
        // A sheet standing on the bottom edge grows taller, since moving it up would open a gap
        // below it. The else branch shifts the whole frame and keeps its height.
        if (f.flags & 2)
            f.top -= e;
        else {
            f.top -= e;
            f.bottom -= e;
        }
    }

    // Carries a computed frame over to the page. A full pass also writes the page's own position
    // and the applied kind; the passes during a transition express movement as an offset from that
    // position.
    static void applyFrame(StackView* v, StackView::Entry* e, const Frame& f, bool full)
    {
        Item* page = e->page;
        if (!page)
            return;
        if (e->hosted) {
            // The root's top item keeps its place; the view only sizes it.
            e->appliedKind = 1;
            // Counted as covering, so the hosted item decides the status bar style unless an entry
            // above it covers.
            e->covers = true;
            return;
        }
        if (full) {
            page->setX(f.left);
            page->setY(f.top);
            e->itemPosition = {f.left, f.top};
            // Written on full passes only, so the kind that layoutEntries compares stays constant
            // through a whole transition.
            e->appliedKind = f.kind;
        }
        if (page->width() != f.width() || page->height() != f.height())
            page->setSize(0, f.width(), f.height());
        // Scale and opacity are not set on the page itself; childPaintData applies them while
        // painting, which is why the view needs a repaint here.
        if (e->scale != f.scale || e->opacity != f.opacity) {
            e->scale = f.scale;
            e->opacity = f.opacity;
            v->update(Item::UpdateRepaint);
        }
        e->laidOut = {f.left, f.top};
        // A page whose own x is 0 and whose frame starts at 200 in the middle of a push gets an
        // offset of 200. At rest the offset is 0.
        page->setTranslationOffset(e->laidOut.x - e->itemPosition.x, e->laidOut.y - e->itemPosition.y);
        // A sheet and a card, a group or the program's own page, are
        // clipped to their rounded corners.
        const float limit = std::max(std::min(f.width(), f.height()) / 2, 0.0f);
        // The radii cannot exceed half the shorter side. The limit is kept from going below 0
        // because std::clamp needs its lower bound not to exceed the upper one.
        const float top = std::clamp(f.topRadius, 0.0f, limit), bottom = std::clamp(f.bottomRadius, 0.0f, limit);
        if (top != e->topRadius || bottom != e->bottomRadius) {
            e->topRadius = top;
            e->bottomRadius = bottom;
            const float radii[4] = {top, top, bottom, bottom};
            // With both radii at 0 the clip is taken off by passing null, so a page that fills the
            // view is not clipped.
            page->setManagedClip(top > 0 || bottom > 0 ? radii : nullptr);
        }
        e->covers = f.kind == 1 && e->scale == 1;
    }

    static Frame entryFrame(StackView* v, StackView::Private* d, size_t i)
    {
        StackView::Entry* e = d->entries[i].get();
        Frame f = presentationFrame(v, e->requestedKind);
        // A covered page moves as the transition of the page above it says, since that push is
        // what displaces it. Only the top entry uses its own transition.
        const int32_t transition = i + 1 < d->entries.size() ? d->entries[i + 1]->transition : e->transition;
        displace(v, f, transition, e->position);
        if (e->position == 0 && e->overscroll != 0)
            rubberBand(f, e->overscroll);
        return f;
    }

    // Every page but the top one is skipped by the touch search.
    static void updatePageFlags(StackView::Private* d)
    {
        // The view takes touches (its swipes and taps) while it holds a page
        // over another.
        if (d->entries.size() >= 2)
            d->owner->flags |= Item::AcceptsTouch;
        else
            d->owner->flags &= ~Item::AcceptsTouch;
        // Runs over all entries, because a page that became the top one again has to get its input
        // back as well.
        for (size_t i = 0; i < d->entries.size(); ++i) {
            if (Item* page = d->entries[i]->page; page && !d->entries[i]->hosted)
                page->setIgnoresInput(i + 1 < d->entries.size());
        }
    }

    // Undoes what pushing and layout did to the page, so that it can be used elsewhere or pushed
    // again. The entry itself is not changed; callers have taken it out of the list beforehand or
    // are discarding it.
    static void detach(StackView* v, StackView::Entry* e)
    {
        Item* page = e->page;
        if (!page)
            return;
        StackView::Private* d = v->d();
        // While the counter is raised, childChanged ignores removals. Without it the view would
        // take its own removal for one made by somebody else and try to drop the entry a second
        // time.
        ++d->moving;
        if (!e->hosted) {
            page->setX(0);
            page->setY(0);
        }
        // A page beneath a presentation with a background effect is a child of the underlay and
        // not of the view. A page that already has some other container is left there.
        if (page->container() == v || isUnderlayOf(v, page->container()))
            page->setContainer(nullptr);
        page->setHiddenByView(false);
        page->setManagedClip(nullptr);
        page->setFocusBlocked(false);
        page->setTranslationOffset(0, 0);
        page->setIgnoresInput(false);
        page->flags &= ~Item::TouchBlocker;
        // A manager set explicitly stays; one that pushImpl assigned is cleared, since pushImpl
        // refuses most pages that still have a manager.
        if (!page->hasExplicitManager() && page->manager() == v->d()->contextRoot)
            page->setManager(nullptr);
        else if (!page->hasExplicitManager() && page->manager() == v)
            page->setManager(nullptr);
        if (auto* a = static_cast<StackView::Attached*>(ExtObject::find(page, StackView::Attached::staticMetaObject())))
            a->setView(nullptr);
        --d->moving;
    }

    static bool isUnderlayOf(StackView* v, Item* item)
    {
        if (!item || !v->m_d)
            return false;
        for (const auto& e : v->m_d->entries) {
            if (e->underlay == item)
                return true;
        }
        return false;
    }

    // Gives the presented entry an underlay holding every entry's item
    // beneath it (the pages and earlier underlays the view holds), in
    // their order, and the effect that draws it.
    static void wrapBeneath(StackView* v, StackView::Entry* entry)
    {
        // If no underlay can be made the entry keeps a null one, and paintChildBegin then draws
        // the plain dimming in its place.
        Context* c = v->context();
        auto* underlay = c ? Context::NewValueImpl<StackView::UnderlayGroup, true, false>::New(c) : nullptr;
        if (!underlay)
            return;
        underlay->flags |= Object::NativeCreated;
        auto* effect = Context::NewValueImpl<StackView::UnderlayEffect, true, false>::New(c);
        if (effect) {
            effect->flags |= Object::NativeCreated;
            effect->attach(underlay);
        }
        StackView::Private* d = v->d();
        // Collected before anything moves, because reparenting changes the child list this loop
        // walks. Walking the children and not the entries preserves the painting order and picks
        // up earlier underlays too.
        std::vector<Item*> beneath;
        for (int32_t i = 0; i < v->childCount(); ++i) {
            Item* child = v->childAt(i);
            for (const auto& e : d->entries) {
                if (e.get() != entry && (e->page == child || e->underlay == child)) {
                    beneath.push_back(child);
                    break;
                }
            }
        }
        ++d->moving;
        underlay->link(v, entry);
        underlay->setSize(0, v->width(), v->height());
        underlay->setContainer(v);
        for (Item* item : beneath)
            item->setContainer(underlay);
        --d->moving;
        entry->underlay = underlay;
    }

    // Puts what the entry's underlay holds back where the underlay stands
    // and takes the underlay out.
    static void unwrap(StackView* v, StackView::Entry* e)
    {
        // The entry's pointer is cleared first, so isUnderlayOf no longer recognises this underlay
        // while it is being taken apart.
        auto* underlay = static_cast<StackView::UnderlayGroup*>(std::exchange(e->underlay, nullptr));
        if (!underlay)
            return;
        StackView::Private* d = v->d();
        ++d->moving;
        // Cut before the children leave, so that their removal is not reported to the stack view
        // as pages being taken away.
        underlay->link(nullptr, nullptr);
        Item* host = underlay->container();
        std::vector<Item*> held;
        for (int32_t i = 0; i < underlay->childCount(); ++i)
            held.push_back(underlay->childAt(i));
        for (Item* item : held) {
            // Each item goes in while the underlay still stands among the host's children, as it
            // marks their place. If the underlay has no container any more, the items are merely
            // released from it.
            if (host)
                item->reparent(host, true, 1, underlay, 0);
            else
                item->setContainer(nullptr);
        }
        underlay->setContainer(nullptr);
        --d->moving;
    }

    // Makes the active page follow the stack: the top entry while nothing moves, none during a
    // transition. Calling it repeatedly is harmless, as an unchanged index sends no events.
    static void updateActivation(StackView* v)
    {
        StackView::Private* d = v->d();
        const int32_t wanted =
            d->kind == StackView::NoTransition && !d->entries.empty() ? int32_t(d->entries.size()) - 1 : -1;
        if (wanted == d->active)
            return;
        if (d->active >= 0 && d->active < int32_t(d->entries.size()))
            ViewEvents::queue(d->entries[size_t(d->active)]->page, ViewEvents::Deactivated);
        d->active = wanted;
        if (wanted >= 0)
            ViewEvents::queue(d->entries[size_t(wanted)]->page, ViewEvents::Activated);
    }

    // Takes one entry out and leaves the rest consistent. A nested group is emptied first, then
    // the underlay is dissolved so that the pages beneath return to the view, and the list is
    // updated before the page is detached.
    static void removeEntry(StackView* v, size_t index)
    {
        StackView::Private* d = v->d();
        if (index >= d->entries.size())
            return;
        StackView::Entry* e = d->entries[index].get();
        if (e->group)
            e->group->reset();
        unwrap(v, e);
        // Clearing the index matters even when another page moves into the same place:
        // updateActivation compares indexes, and an equal one would leave the new page untold. An
        // entry removed below the active one shifts it down, from 2 to 1 for instance.
        if (d->active == int32_t(index)) {
            d->active = -1;
            ViewEvents::queue(e->page, ViewEvents::Deactivated);
        } else if (d->active > int32_t(index)) {
            --d->active;
        }
        std::unique_ptr<StackView::Entry> owned = std::move(d->entries[index]);
        d->entries.erase(d->entries.begin() + std::ptrdiff_t(index));
        detach(v, owned.get());
        updateActivation(v);
    }

    // The first navigation bar among the page's visible items, depth first,
    // entering only items at (0, 0) without scale or rotation.
    static Item* findHeader(Item* item)
    {
        // An invisible item ends the search in its branch, so a hidden bar is not taken. The
        // result is stored with the entry at push and not looked up again later.
        if (!item || !item->visible())
            return nullptr;
        if (NavigationBarHooks::isBarItem(item))
            return item;
        for (int32_t i = 0; i < item->childCount(); ++i) {
            Item* child = item->childAt(i);
            if (!child || !child->visible() || !plainlyPlaced(child))
                continue;
            if (Item* found = findHeader(child))
                return found;
        }
        return nullptr;
    }
    static bool plainlyPlaced(Item* item)
    {
        return item->x() == 0 && item->y() == 0 && item->scale() == 1 && item->scaleX() == 1 && item->scaleY() == 1 &&
            item->rotation() == 0;
    }

    // A page pushed over another: its bar gets the back button, the back
    // label (its own, else the title of the bar beneath) and the back event.
    static void hookUpHeader(StackView* v, StackView::Entry* entry, StackView::Entry* below)
    {
        Item* bar = entry->header;
        if (!NavigationBarHooks::isBarItem(bar))
            return;
        // Null when nothing lies beneath or when the page beneath has no bar; the attachment is
        // then made without a previous bar.
        Item* previous = below && NavigationBarHooks::isBarItem(below->header) ? below->header : nullptr;
        NavigationBarHooks::installed().attach(bar, previous);
        // On the heap, because the connection made below keeps the handler's address for as long
        // as the entry exists.
        entry->backHandler = std::make_unique<StackViewBackHandler>();
        entry->backHandler->view = v;
        entry->backHandler->page = entry->page;
        static Kivo::I::CallSiteCache backCache;
        entry->connections.add(
            Kivo::I::kivoConnect(backCache, bar, "$back", entry->backHandler.get(), &StackViewBackHandler::back));
    }

    // Whether the bars of the top entry and the one beneath take part in
    // the transition: a Navigate push of two bars across the whole view at
    // their pages' origins.
    static bool barsMatch(StackView* v, StackView::Entry* top, StackView::Entry* below)
    {
        // A presented page slides over as a sheet with its own bar, so bars are matched for
        // Navigate pushes only, and only if both pages have one.
        if (top->presented || top->transition != View::Navigate || !top->header || !below->header)
            return false;
        for (StackView::Entry* e : {top, below}) {
            Item* header = e->header;
            if (!plainlyPlaced(header) || header->width() != v->width())
                return false;
            // Climbs from the bar to its page; a moved or scaled item on the way means the bar is
            // not where the view's edge is. Ending at null means that the bar has left the page
            // since the push.
            Item* at = header->container();
            while (at && at != e->page) {
                if (!plainlyPlaced(at))
                    return false;
                at = at->container();
            }
            if (at != e->page)
                return false;
        }
        return true;
    }

    static void resetBars(Item* top, Item* below, bool finishing)
    {
        const NavigationBarHooks& bars = NavigationBarHooks::installed();
        for (Item* bar : {top, below}) {
            bars.setProgress(bar, 0);
            bars.setRightPadding(bar, 0);
            bars.setHeightAdjust(bar, 0);
        }
        bars.setBackgroundOffset(finishing ? below : top, 0);
    }

    // The bars follow the transition's progress.
    static void syncBars(StackView* v, bool finishing)
    {
        StackView::Private* d = v->d();
        if (d->entries.size() < 2)
            return;
        StackView::Entry* top = d->entries.back().get();
        StackView::Entry* below = d->entries[d->entries.size() - 2].get();
        Item* topBar = top->header;
        Item* belowBar = below->header;
        if (!NavigationBarHooks::isBarItem(topBar) || !NavigationBarHooks::isBarItem(belowBar))
            return;
        // At the end of a transition, or when the bars do not belong together, all adjustments are
        // set back, so no bar keeps a half-way padding or height.
        if (finishing || !barsMatch(v, top, below)) {
            resetBars(topBar, belowBar, finishing);
            return;
        }
        const NavigationBarHooks& bars = NavigationBarHooks::installed();
        auto buttonsWidth = [&bars](Item* bar) {
            Item* row = bars.trailingButtons(bar);
            return row && row->visible() ? row->width() : 0.0f;
        };
        // Both bars get the wider of the two button rows as padding, so their contents leave the
        // same space free. A hidden row counts as 0.
        const float r = std::max(buttonsWidth(topBar), buttonsWidth(belowBar));
        // Keeps the two bars equally high during the move. With 96 above and 44 beneath, dh is 52:
        // at position 1 the top bar is reduced by 52 and both show 44, at position 0 the lower one
        // grows by 52 and both show 96.
        const float dh = topBar->height() - belowBar->height();
        bars.setProgress(belowBar, below->position);
        bars.setRightPadding(belowBar, r);
        bars.setHeightAdjust(belowBar, alignToPixels(dh * (1 - top->position)));
        bars.setBackgroundOffset(topBar, -top->laidOut.x);
        bars.setHeightAdjust(topBar, alignToPixels(-dh * top->position));
        bars.setProgress(topBar, top->position);
        bars.setRightPadding(topBar, r);
    }

    static void startAnimation(StackView* v)
    {
        StackView::Private* d = v->d();
        // Set before the first step, since animationStep returns at once without it. That step
        // places the pages at their starting position in this call and not a frame later.
        d->animating = true;
        if (FrameClock* canvas = FrameClock::current())
            canvas->startAnimation(&frameCallback, v);
        v->animationStep(0);
    }

    static void stopAnimation(StackView* v)
    {
        StackView::Private* d = v->d();
        // Makes the call harmless when nothing runs, which beginTransition, finishTransition and
        // reset rely on.
        if (!d->animating)
            return;
        d->animating = false;
        if (FrameClock* canvas = FrameClock::current())
            canvas->stopAnimation(&frameCallback, v);
    }

    static void refuse(JSContext* call, StackView* v, Item* page, bool present, Object* manager)
    {
        KLog log = KLog::fromScript(call && call->self ? call->self : static_cast<Object*>(v));
        Item::reportManagedConflict(log, page, "", present ? "present view" : "push view", manager, v);
    }
};

namespace {

// Has to be asked before the entry is removed: removal resets the group, and then its bottom page
// can no longer be found.
Item* dismissalItem(StackView::Entry* e)
{
    if (e->group && e->group->entryCount() > 0)
        return e->group->entryItem(0);
    return e->page;
}

} // namespace

StackView* StackView::cast(Object* object)
{
    return static_cast<StackView*>(Object::castTo(object, staticMetaObject()));
}

StackView::Private* StackView::d()
{
    // Readers such as entryCount test m_d themselves, so that merely asking does not create the
    // private part. The callback is registered here because only from now on is there something to
    // free.
    if (!m_d) {
        registerDestroyCallback();
        m_d = new Private(this);
    }
    return m_d;
}

void StackView::destroyCallback()
{
    if (m_d) {
        StackViewOps::stopAnimation(this);
        // Controllers a scroll gesture still holds forget the view.
        if (m_d->self)
            *m_d->self = nullptr;
        // The pointer is cleared before the reference is given up, because release may delete the
        // controller. One that a gesture has retained lives on with the null cell.
        if (m_d->sheetController)
            std::exchange(m_d->sheetController, nullptr)->release();
        // Pages and underlays that outlive the view keep no link to it.
        for (const auto& e : m_d->entries) {
            if (e->underlay)
                static_cast<UnderlayGroup*>(e->underlay)->link(nullptr, nullptr);
            Item* page = e->page;
            // Pages whose own context is being destroyed are not touched any more.
            if (!page || (page->context() && (page->context()->flags & Context::Dying)))
                continue;
            if (page->manager() == this && !page->hasExplicitManager())
                page->setManager(nullptr);
        }
        m_d->entries.clear();
        delete std::exchange(m_d, nullptr);
    }
    Item::destroyCallback();
}

Item* StackView::currentItem()
{
    if (!m_d || m_d->entries.empty())
        return nullptr;
    return m_d->entries.back()->page;
}

// Replaces the whole stack by one hosted item, or empties it for null. Unlike a push this assigns
// no manager and starts no transition, and it queues no event.
void StackView::setCurrentItem(Item* item)
{
    // Setting the item that already is the sole page does nothing; going on would take it out of
    // the view and put it back.
    if (item && item == currentItem() && m_d->entries.size() == 1 && childCount() == 1)
        return;
    ViewEvents::Batch batch;
    reset();
    // Children the view did not place (none normally) leave as well.
    std::vector<Item*> previous;
    // Copied first, because setContainer(nullptr) changes the child list that is being walked.
    for (int32_t i = 0; i < childCount(); ++i)
        previous.push_back(childAt(i));
    for (Item* page : previous) {
        if (page && page != item && page->container() == this)
            page->setContainer(nullptr);
    }
    if (!item) {
        // An empty view keeps no storage: a root's view is made outside any
        // context, so no context cleanup would free it.
        releaseChildStorage();
        if (m_screenView)
            delete std::exchange(m_d, nullptr);
        return;
    }
    Private* p = d();
    auto e = std::make_unique<Entry>();
    e->page = item;
    e->hosted = true;
    e->transition = View::None;
    p->entries.push_back(std::move(e));
    // Adding the item can take it away from another place, and the change must not be treated as a
    // page leaving this stack.
    ++p->moving;
    if (item->container() != this)
        item->setContainer(this);
    --p->moving;
    if (m_sizesPages) {
        fitPage(item, 0);
        fitPage(item, 1);
    }
}

void StackView::setSizesPages(bool on)
{
    m_sizesPages = on;
    if (Item* page = on ? currentItem() : nullptr) {
        fitPage(page, 0);
        fitPage(page, 1);
    }
}

// Here axis 0 is the width and 1 the height, whereas sizeChanged receives 1 and 2 and converts
// before it calls.
void StackView::fitPage(Item* page, int axis)
{
    // A layout write: it leaves an assigned or bound size alone, and a later
    // assignment by the program takes the axis back.
    if (axis == 0 && !page->hasExplicitSize(0))
        page->layoutWrite(2, width());
    else if (axis == 1 && !page->hasExplicitSize(1))
        page->layoutWrite(3, height());
}

void StackView::setContextRoot(Item* root)
{
    d()->contextRoot = root;
}

void StackView::setRootDismissable(bool on)
{
    d()->rootDismissable = on;
}

bool StackView::rootDismissable()
{
    // A view without a private part answers true, the same as the default in Private. Once an
    // initial page is taken the flag is false, so the last page cannot be dismissed.
    return !m_d || m_d->rootDismissable;
}

int32_t StackView::entryCount()
{
    return m_d ? int32_t(m_d->entries.size()) : 0;
}

Item* StackView::entryItem(int32_t i)
{
    // Index 0 is the bottom page. An index out of range gives null, and the accessors for origin,
    // scale, opacity and kind give their resting values in that case.
    if (!m_d || i < 0 || i >= int32_t(m_d->entries.size()))
        return nullptr;
    return m_d->entries[size_t(i)]->page;
}

StackView* StackView::presentingStackView()
{
    return m_d ? m_d->presenting : nullptr;
}

int32_t StackView::transitionKind()
{
    return m_d ? m_d->kind : NoTransition;
}

float StackView::progress()
{
    return m_d ? m_d->progress : 0;
}

_Vector2<float> StackView::laidOutOrigin(int32_t i)
{
    if (!m_d || i < 0 || i >= int32_t(m_d->entries.size()))
        return {0, 0};
    return m_d->entries[size_t(i)]->laidOut;
}

float StackView::entryScale(int32_t i)
{
    if (!m_d || i < 0 || i >= int32_t(m_d->entries.size()))
        return 1;
    return m_d->entries[size_t(i)]->scale;
}

float StackView::entryOpacity(int32_t i)
{
    if (!m_d || i < 0 || i >= int32_t(m_d->entries.size()))
        return 1;
    return m_d->entries[size_t(i)]->opacity;
}

int32_t StackView::appliedKind(int32_t i)
{
    if (!m_d || i < 0 || i >= int32_t(m_d->entries.size()))
        return 1;
    return m_d->entries[size_t(i)]->appliedKind;
}

StackView* StackView::holding(Item* item)
{
    // A page beneath a background effect has an underlay as its container, so the direct container
    // is not sufficient to find the stack view.
    Item* container = item ? item->container() : nullptr;
    // Underlays hold underlays of earlier presentations.
    while (auto* underlay = dynamic_cast<UnderlayGroup*>(container))
        container = underlay->container();
    return cast(container);
}

Item* StackView::underlayItem(int32_t i)
{
    if (!m_d || i < 0 || i >= int32_t(m_d->entries.size()))
        return nullptr;
    return m_d->entries[size_t(i)]->underlay;
}

bool StackView::underlayUsesLayer(int32_t i)
{
    auto* underlay = static_cast<UnderlayGroup*>(underlayItem(i));
    return underlay && underlay->usesLayer();
}

StackView::UnderlayLook StackView::underlayLook(float blurRadius, float saturation, float visibility)
{
    UnderlayLook look;
    // The comparison is false for NaN, which therefore ends up as 0. The blur radius below is
    // treated alike and also capped at 100.
    look.visibility = visibility > 0 ? std::min(visibility, 1.0f) : 0;
    const float blur = blurRadius > 0 ? std::min(blurRadius, 100.0f) : 0;
    look.blurRadius = blur * look.visibility;
    const float s = std::isfinite(saturation) ? saturation : 1;
    look.saturation = 1 + (s - 1) * look.visibility;
    return look;
}

// --- pushing ---

Item* StackView::pushImpl(
    JSContext* call, Item* page, int32_t transition, bool present, int32_t style, View::ModalBackground* background)
{
    if (!page)
        return nullptr;
    // Holds back the events queued from here on while the stack is half changed, so that handlers
    // find it settled. The methods called below open batches of their own inside this one.
    ViewEvents::Batch batch;
    // The initial page has to be at the bottom before anything is pushed over it, even if this
    // push comes before the polish that would have taken it.
    ensureInitialPage();
    Private* p = d();
    Item* contextRoot = p->contextRoot ? p->contextRoot : this;
    // An item that holds this view can never become its page.
    if (page == this || page->isAncestorOf(this, false)) {
        StackViewOps::refuse(call, this, page, present, this);
        return nullptr;
    }
    if (Object* manager = page->manager()) {
        // A page that already has a manager is accepted in one case: the manager is this view's
        // context root, the stack is empty and the page is pushed, not presented.
        if (manager != contextRoot || !p->entries.empty() || present) {
            StackViewOps::refuse(call, this, page, present, manager);
            return nullptr;
        }
    }
    if (transition == View::Default)
        transition = View::Navigate;
    int32_t kind = style;
    if (present) {
        if (style != View::PresentationDefault)
            kind = style;
        else
            kind = p->entries.empty() || usesFullFramePresentation() ? 1 : 3;
    }
    if (kind < 1 || kind > 3)
        kind = 1;
    Item* pushed = page;
    StackView* group = nullptr;
    // A presented page gets a stack view of its own, so that further pages can be pushed inside
    // the sheet. If it cannot be made, the method returns before the stack was changed.
    if (present) {
        Object* made = nullptr;
        if (Context* c = context())
            made = Context::NewValueImpl<StackView, true, false>::New(c);
        group = static_cast<StackView*>(made);
        if (!group)
            return nullptr;
        group->flags |= Object::NativeCreated;
        group->setMadeByView(true);
        group->d()->presenting = this;
        // Handed on so that pages pushed inside the group get the same manager as those of the
        // outer view.
        group->d()->contextRoot = contextRoot;
        pushed = group;
    }
    if (!pushed->hasExplicitManager())
        pushed->setManager(contextRoot);
    pushed->setFocusBlocked(true);
    pushed->flags |= Item::TouchBlocker;
    // Must come before the new entry is added: a running transition works on the last two entries,
    // and finishing a dismissal afterwards would remove the new page. hadEntries is read after it
    // for the same reason, as an entry may have just gone.
    finishTransition();
    if (auto* a = static_cast<Attached*>(attachedObjectOf<Attached>(pushed)))
        a->setView(this);
    if (View::Attached* a = View::attached(page))
        a->applyInterfaceStyle(page);
    // For a presentation the bar belongs to the inner page and is found by the group's own push.
    Item* header = present ? nullptr : StackViewOps::findHeader(page);
    const bool hadEntries = !p->entries.empty();
    if (hadEntries) {
        if (Item* top = p->entries.back()->page)
            top->setFocusBlocked(true);
    }
    auto e = std::make_unique<Entry>();
    Entry* entry = e.get();
    entry->page = pushed;
    entry->header = header;
    entry->transition = transition;
    entry->requestedKind = kind;
    entry->presented = present;
    entry->group = group;
    View::ModalBackground* effect = nullptr;
    if (present) {
        // An effect passed by the caller wins over the one named in the script call.
        effect = background
            ? background
            : static_cast<View::ModalBackground*>(Object::castTo(
                  View::objectArgument(call, View::BackgroundEffectSlot), View::ModalBackground::staticMetaObject()));
        if (effect) {
            entry->underlayTint = effect->tint();
            entry->underlayBlur = effect->blurRadius();
            entry->underlaySaturation = effect->saturation();
        }
    }
    p->entries.push_back(std::move(e));
    // Done while the new page is not yet a child, so the underlay is added first and the page then
    // stands above it. With nothing beneath there is nothing to wrap.
    if (present && effect && p->entries.size() >= 2)
        StackViewOps::wrapBeneath(this, entry);
    ++p->moving;
    pushed->setContainer(this);
    --p->moving;
    // A full pass gives the page its size, position and applied kind. The transition started below
    // depends on the applied kind for its layout.
    StackViewOps::applyFrame(this, entry, StackViewOps::presentationFrame(this, kind), true);
    pushed->setFocusBlocked(false);
    if (hadEntries) {
        // Back button and back navigation belong to a push; a presented sheet gets neither.
        if (!present) {
            entry->pushedOverPage = true;
            if (View::Attached* a = View::ensureAttached(page))
                a->setHasBackNavigation(true);
            StackViewOps::hookUpHeader(this, entry, p->entries[p->entries.size() - 2].get());
        }
        beginTransition(transition == View::None ? ImmediatePush : AnimatedPush, 0, 0);
    }
    // During an animated push this ends the activity of the old page, and the new one is told when
    // the transition finishes. After an immediate push that has already happened, and the call
    // changes nothing.
    StackViewOps::updateActivation(this);
    // Comes last, when the group has its size and its place in the outer stack. The null call
    // prevents the script's arguments, already used for the group, from being applied to the inner
    // page too.
    if (group)
        group->pushImpl(nullptr, page, View::None, false, 1);
    layoutEntries();
    StackViewOps::updatePageFlags(p);
    // For a presentation this is the group, not the page that was handed in.
    return pushed;
}

// --- dismissing ---

bool StackView::dismissTop(JSContext* call, bool closingGroup)
{
    ensureInitialPage();
    if (!m_d || m_d->entries.empty())
        return false;
    ViewEvents::Batch batch;
    Private* p = m_d;
    bool closeGroup = false;
    // The flag is set when a group passes its own closing to the presenting view. Reading the
    // argument again there would close one more group with every level.
    if (!closingGroup && View::boolArgument(call, View::CloseModalGroupSlot)) {
        if (!p->presenting) {
            KLog::fromScript(call && call->self ? call->self : static_cast<Object*>(this))
                << "View.dismiss(): Cannot close modal group for view not in modal";
            return false;
        }
        closeGroup = true;
    }
    finishTransition();
    // A group does not remove its last page itself; the presenting view dismisses the entry that
    // holds the group, with that entry's transition. The inner page is told of its deactivation
    // here, as the outer view addresses its events to the group.
    if ((closeGroup || p->entries.size() == 1) && p->presenting) {
        if (p->active >= 0 && p->active < int32_t(p->entries.size()))
            ViewEvents::queue(p->entries[size_t(p->active)]->page, ViewEvents::Deactivated);
        return p->presenting->dismissTop(call, true);
    }
    const int32_t transition = View::intArgument(call, View::TransitionSlot, View::Default);
    // Removing the bottom page of an outer view has no page beneath to reveal, so it happens
    // without a transition, and only if the root may be dismissed.
    if (p->entries.size() == 1) {
        if (!p->rootDismissable)
            return false;
        Entry* e = p->entries.back().get();
        // Taken before the removal, after which a group would no longer have a bottom page to
        // name.
        Item* hears = dismissalItem(e);
        ViewEvents::queue(hears, ViewEvents::Dismissing);
        StackViewOps::removeEntry(this, 0);
        ViewEvents::queue(hears, ViewEvents::Dismissed);
        StackViewOps::updatePageFlags(p);
        layoutEntries();
        return true;
    }
    Entry* top = p->entries.back().get();
    // Default keeps the transition the page came in with, played backwards.
    if (transition != View::Default)
        top->transition = reversed(transition);
    beginTransition(top->transition == View::None ? ImmediateDismissal : AnimatedDismissal, 0, 0);
    if (m_d)
        StackViewOps::updatePageFlags(m_d);
    return true;
}

void StackView::dismissPage(JSContext* call, Item* page)
{
    if (!page)
        return;
    ensureInitialPage();
    ViewEvents::Batch batch;
    Private* p = d();
    for (size_t i = 0; i < p->entries.size(); ++i) {
        Entry* e = p->entries[i].get();
        if (e->page != page)
            continue;
        // The top page goes the normal way with its transition and arguments. A page further down
        // is hidden behind others, so it is removed without any motion.
        if (i + 1 == p->entries.size()) {
            dismissTop(call, false);
            return;
        }
        // Finishing may remove the last entry, but this one is below it, so both the index and the
        // pointer remain good.
        finishTransition();
        Item* hears = dismissalItem(e);
        ViewEvents::queue(hears, ViewEvents::Dismissing);
        StackViewOps::removeEntry(this, i);
        ViewEvents::queue(hears, ViewEvents::Dismissed);
        StackViewOps::updatePageFlags(p);
        layoutEntries();
        return;
    }
    KLog log = KLog::fromScript(call && call->self ? call->self : static_cast<Object*>(this));
    log << "StackView.dismiss():";
    log.appendObject(page);
    log << "is not the root of a push()'d or present()'d view";
}

void StackView::dismissToFirst()
{
    ensureInitialPage();
    if (!m_d)
        return;
    ViewEvents::Batch batch;
    // Bounded by the entries there were: the events run once the stack is
    // settled, so no handler can lengthen the walk.
    size_t rounds = m_d->entries.size();
    while (m_d && rounds-- > 0) {
        // Completes the dismissal begun in the previous round, so pages go one after another
        // without motion. With three entries the first round starts one, the second finishes it
        // and starts the next, and the third finishes that and stops at one entry.
        finishTransition();
        if (m_d->entries.size() <= 1)
            break;
        Entry* top = m_d->entries.back().get();
        beginTransition(top->transition == View::None ? ImmediateDismissal : AnimatedDismissal, 0, 0);
    }
    finishTransition();
    if (m_d)
        StackViewOps::updatePageFlags(m_d);
}

// Empties the stack at once and queues no events. Groups are reset as well, so pages nested at any
// depth are detached from their views.
void StackView::reset()
{
    if (!m_d)
        return;
    Private* p = m_d;
    StackViewOps::stopAnimation(this);
    p->kind = NoTransition;
    setIgnoresInput(p->savedInputBlock);
    p->progress = 0;
    p->active = -1;
    // The underlays go first, the top one first: each holds the ones below.
    for (size_t n = p->entries.size(); n-- > 0;)
        StackViewOps::unwrap(this, p->entries[n].get());
    // The list is emptied before the pages are detached, so whatever looks at the stack meanwhile
    // finds no entry that is half taken apart.
    std::vector<std::unique_ptr<Entry>> taken = std::move(p->entries);
    p->entries.clear();
    for (auto& e : taken) {
        StackViewOps::detach(this, e.get());
        if (e->group)
            e->group->reset();
    }
}

// --- motion ---

void StackView::beginTransition(int32_t kind, float startProgress, float startVelocity)
{
    ViewEvents::Batch batch;
    Private* p = d();
    // A transition takes place between two pages; with fewer the call has no effect and kind stays
    // unchanged.
    if (p->entries.size() < 2)
        return;
    // Stops the clock but does not finish: the end of a drag calls this to turn an interactive
    // transition into an animated one from the place it has reached.
    StackViewOps::stopAnimation(this);
    p->kind = kind;
    p->startProgress = std::isfinite(startProgress) ? startProgress : 0;
    p->startVelocity = std::isfinite(startVelocity) ? startVelocity : 0;
    // The view ignores touches until finishTransition or reset restores the saved setting.
    setIgnoresInput(true);
    // A drag alone does not announce a dismissal. The event is queued when the drag ends in one,
    // so a sheet pulled a little and let go sends nothing.
    if (kind == AnimatedDismissal || kind == ImmediateDismissal) {
        Entry* top = p->entries.back().get();
        ViewEvents::queue(dismissalItem(top), ViewEvents::Dismissing);
        if (top->page)
            top->page->setFocusBlocked(true);
        if (Item* below = p->entries[p->entries.size() - 2]->page)
            below->setFocusBlocked(false);
    }
    // The kind and the start values must be stored by now, because each of these branches calls
    // setProgress or finishTransition, which read them.
    if (kind == AnimatedPush || kind == AnimatedDismissal)
        StackViewOps::startAnimation(this);
    else if (kind == ImmediatePush || kind == ImmediateDismissal)
        finishTransition();
    else if (kind == Interactive)
        setProgress(p->startProgress);
}

void StackView::animationStep(double elapsed)
{
    ViewEvents::Batch batch;
    if (!m_d || !m_d->animating)
        return;
    Private* p = m_d;
    const double W = width();
    double f = DecayRate * W;
    double c = DecayRate;
    // A fast release raises the rate so that the motion starts at the speed of the finger. The
    // distance approached is W in both cases, as f / c equals W.
    if (p->startVelocity > f && W > 0) {
        f = p->startVelocity;
        c = p->startVelocity / W;
    }
    // An exponential approach to W. In a view 400 wide, when c times the elapsed time is 1, pos is
    // about 253; starting at 0.5 that makes a progress of about 0.82.
    const double pos = c > 0 ? f * (1 - std::exp(-c * elapsed)) / c : 0;
    // A zero or non-finite extent ends at once.
    if (!(W > 0) || !std::isfinite(pos) || W - pos < 0.5) {
        finishTransition();
        return;
    }
    // The part still ahead is scaled to what remained at the start, so the motion goes on from
    // where the drag left it without a jump.
    setProgress(float(p->startProgress + pos * (1 - p->startProgress) / W));
}

// The one place that turns progress into positions. At 0.25 a push puts the top page at 0.75 and
// the one beneath at -0.25; a dismissal or a drag puts them at 0.25 and -0.75.
void StackView::setProgress(float x)
{
    ViewEvents::Batch batch;
    Private* p = d();
    if (!std::isfinite(x)) {
        finishTransition();
        return;
    }
    p->progress = x;
    // Positions are kept within 0 to 1 while the excess goes to overscroll: beyond 1 for a push,
    // below 0 for a dismissal, both being the far side of the sheet's rest.
    const float b = std::clamp(x, 0.0f, 1.0f);
    if (p->entries.size() >= 2) {
        Entry* top = p->entries.back().get();
        Entry* below = p->entries[p->entries.size() - 2].get();
        if (p->kind == AnimatedPush) {
            top->position = 1 - b;
            top->overscroll = x > 1 ? x - 1 : 0;
            below->position = -b;
        } else if (p->kind == AnimatedDismissal || p->kind == Interactive) {
            top->position = b;
            top->overscroll = x < 0 ? -x : 0;
            below->position = b - 1;
        }
    }
    // Comes before syncBars, which reads the origins that layout has just computed.
    layoutEntries();
    StackViewOps::syncBars(this, false);
    StackViewOps::updatePageFlags(p);
}

void StackView::finishTransition()
{
    ViewEvents::Batch batch;
    if (!m_d || m_d->kind == NoTransition)
        return;
    Private* p = m_d;
    StackViewOps::stopAnimation(this);
    const int32_t kind = p->kind;
    // Cleared first, so that a nested call returns at once and updateActivation, reached through
    // removeEntry, already sees a stack at rest.
    p->kind = NoTransition;
    setIgnoresInput(p->savedInputBlock);
    // Needs both entries, so it has to run before a dismissed one is removed.
    StackViewOps::syncBars(this, true);
    if (p->entries.size() >= 2) {
        Entry* top = p->entries.back().get();
        Entry* below = p->entries[p->entries.size() - 2].get();
        top->overscroll = 0;
        // An interactive transition that is cut off counts as not dismissed: the page returns to
        // rest and stays.
        if (kind == AnimatedPush || kind == ImmediatePush || kind == Interactive) {
            top->position = 0;
            below->position = -1;
        } else {
            top->position = 0;
            below->position = 0;
            Item* hears = dismissalItem(top);
            StackViewOps::removeEntry(this, p->entries.size() - 1);
            // Queued after the events that removeEntry queues for the page leaving and the one now
            // active.
            ViewEvents::queue(hears, ViewEvents::Dismissed);
        }
    }
    if (!m_d)
        return;
    layoutEntries();
    StackViewOps::updatePageFlags(m_d);
    StackViewOps::updateActivation(this);
}

void StackView::layoutEntries()
{
    if (!m_d)
        return;
    Private* p = m_d;
    const float W = width(), H = height();
    const bool tablet = std::min(W, H) >= 768;
    int32_t depth = 0;
    int32_t sheetKind = 1;
    // Walks from the top down, because what happens to a page depends on the sheets above it.
    // depth is 0 outside a run of sheets, 1 directly beneath its top sheet, and grows with each
    // page further down.
    for (size_t n = p->entries.size(); n-- > 0;) {
        Entry* e = p->entries[n].get();
        Frame f = StackViewOps::entryFrame(this, p, n);
        e->underlayVisibility = 0;
        Color dim = Color::fromArgb(0xFF000000u);
        float dimAlpha = 0;
        // Begins a new run if the entry was presented as a sheet, and otherwise leaves the walk
        // outside any run.
        auto startsRun = [&](Entry* x) {
            if (x->presented && (x->requestedKind == 2 || x->requestedKind == 3)) {
                depth = 1;
                sheetKind = x->appliedKind;
            } else {
                depth = 0;
            }
        };
        // An entry of another kind than the sheet above it is not turned into a card but dimmed by
        // that sheet's visibility. In a view that is not tablet-sized the bottom entry is excepted
        // and becomes a card even though it fills the view.
        if (depth == 0) {
            startsRun(e);
        } else if (e->appliedKind != sheetKind && (tablet || n != 0)) {
            if (n + 1 < p->entries.size()) {
                Entry* above = p->entries[n + 1].get();
                above->underlayVisibility = std::min(1 - above->position, 1.0f);
            }
            startsRun(e);
        } else {
            const Frame sheet = StackViewOps::presentationFrame(this, sheetKind);
            // A card keeps the size of its frame, and the scale is applied in painting. It shows
            // 10 points above the sheet's top when directly beneath, and stands level with the top
            // further down.
            auto card = [&](float top) {
                Frame c = f;
                c.scale = sheet.underScale;
                c.topRadius = c.bottomRadius = 13;
                const float h = f.height();
                c.top = top;
                c.bottom = top + h;
                return c;
            };
            const Color sheetDim = Color::fromPalette(43);
            if (depth == 1) {
                // Follows the covering: at position -0.25 the page is a quarter of the way to
                // being a card, with its dimming at 0.25.
                const float t = std::clamp(-e->position, 0.0f, 1.0f);
                f = lerp(f, card(sheet.top - 10), t);
                dim = sheetDim;
                dimAlpha = -e->position;
            } else if (depth == 2) {
                // The second page beneath moves with the first one's covering, from 10 points
                // above the sheet's top down to the top itself. The index n + 1 exists because
                // depth 2 means that entries above were visited.
                const float t = std::clamp(-p->entries[n + 1]->position, 0.0f, 1.0f);
                f = lerp(card(sheet.top - 10), card(sheet.top), t);
                dim = sheetDim;
                dimAlpha = 1;
            } else {
                f = card(sheet.top);
                dim = sheetDim;
                dimAlpha = 1;
            }
            ++depth;
        }
        if (e->group) {
            Private* g = e->group->d();
            // The group draws this dimming over its own pages in paintEnd. It is repainted only on
            // a change, so a pass at rest costs no frame.
            if (g->dimColor != dim || g->dimAlpha != dimAlpha) {
                g->dimColor = dim;
                g->dimAlpha = dimAlpha;
                e->group->update(UpdateRepaint);
            }
        }
        StackViewOps::applyFrame(this, e, f, false);
    }
    // An underlay fades with its sheet: its effect renders again.
    for (const auto& e : p->entries) {
        if (e->underlay && e->paintedVisibility != e->underlayVisibility) {
            e->paintedVisibility = e->underlayVisibility;
            e->underlay->update(UpdateRepaint);
        }
    }
    // Pages fully covered by an opaque page above them are not painted.
    bool covered = false;
    // From the top down again: once a page is opaque, unscaled and spans the whole view,
    // everything beneath is hidden. A page still sliding in leaves part of the view free and hides
    // nothing.
    for (size_t n = p->entries.size(); n-- > 0;) {
        Entry* e = p->entries[n].get();
        Item* page = e->page;
        if (!page || e->hosted)
            continue;
        page->setHiddenByView(covered);
        if (!covered && page->opacity() == 1 && e->opacity == 1 && e->scale == 1 && page->isOpaque() &&
            e->laidOut.x <= 0 && e->laidOut.y <= 0 && e->laidOut.x + page->width() >= W &&
            e->laidOut.y + page->height() >= H)
            covered = true;
    }
    // Follows the loops above because the choice depends on covers and on the origins just
    // applied.
    updateStatusBar();
    updateHomeIndicator();
}

// --- status bar and home indicator ---

int32_t StackView::effectiveStatusBar()
{
    if (!m_d || m_d->entries.empty())
        return View::StatusBarDefault;
    // A group passes the question on to its own stack, so the page finally visible decides,
    // however deeply it is nested.
    auto decide = [](Entry* e) -> int32_t {
        if (e->group)
            return e->group->effectiveStatusBar();
        View::Attached* a = View::attached(e->page);
        return a ? a->statusBar() : View::StatusBarDefault;
    };
    for (size_t n = m_d->entries.size(); n-- > 0;) {
        if (m_d->entries[n]->covers)
            return decide(m_d->entries[n].get());
    }
    // With no covering entry the bottom page still decides if it fills the view and begins above
    // the middle of the status bar: with a bar of 20 an origin of 8 counts, one of 30 gives the
    // light style.
    Entry* bottom = m_d->entries.front().get();
    if (bottom->appliedKind == 1 && bottom->laidOut.y < statusBarHeight() / 2)
        return decide(bottom);
    return View::StatusBarLight;
}

void StackView::updateStatusBar()
{
    // Climbs to the outermost view, since a change inside a group can alter the answer for the
    // whole screen. Only a screen's own view passes it on to the canvas root.
    StackView* outer = this;
    while (outer->presentingStackView())
        outer = outer->presentingStackView();
    const int32_t style = outer->effectiveStatusBar();
    if (View::Attached* a = View::attached(outer))
        a->systemWriteStatusBar(style);
    if (outer->isScreenView()) {
        if (CanvasRoot* root = CanvasRoot::find(outer))
            root->setStatusBarStyle(style);
    }
}

bool StackView::effectiveAutoHideHomeIndicator()
{
    StackView* at = this;
    // Follows the top entry through the groups to the innermost page; if a level is empty, the
    // answer is false.
    while (at && at->m_d && !at->m_d->entries.empty()) {
        Entry* top = at->m_d->entries.back().get();
        if (!top->group) {
            View::Attached* a = View::attached(top->page);
            return a && a->autoHideHomeIndicator();
        }
        at = top->group;
    }
    return false;
}

void StackView::updateHomeIndicator()
{
    StackView* outer = this;
    while (outer->presentingStackView())
        outer = outer->presentingStackView();
    if (!outer->isScreenView())
        return;
    if (CanvasRoot* root = CanvasRoot::find(outer))
        root->setAutoHideHomeIndicator(outer->effectiveAutoHideHomeIndicator());
}

// --- item hooks ---

void StackView::initialize()
{
    Item::initialize();
    m_complete = true;
    ensureInitialPage();
    // The property may have no item yet at this point. polishCallback then tries once more.
    if (!m_initialTaken)
        polish();
}

void StackView::completeInitialize()
{
    Item::completeInitialize();
    m_complete = true;
    ensureInitialPage();
    if (!m_initialTaken)
        polish();
}

void StackView::polishCallback()
{
    Item::polishCallback();
    ensureInitialPage();
}

void StackView::ensureInitialPage()
{
    if (!m_complete || m_initialTaken)
        return;
    auto* page = static_cast<Item*>(Object::castTo(m_initialPage.read(this), Item::staticMetaObject()));
    if (!page)
        return;
    // Set before the push, because pushImpl calls this method again and would otherwise recurse
    // without end.
    m_initialTaken = true;
    // Pages were already put in some other way; the initial page counts as taken and is not
    // inserted beneath them.
    if (m_d && !m_d->entries.empty())
        return;
    ViewEvents::Batch batch;
    d()->rootDismissable = false;
    pushImpl(nullptr, page, View::None, false, 1);
}

void StackView::sizeChanged(int axis)
{
    Item::sizeChanged(axis);
    // Kind 1 is the width, 2 the height.
    if (m_sizesPages) {
        if (Item* page = currentItem())
            fitPage(page, axis == 1 ? 0 : 1);
    }
    if (!m_d || m_d->entries.empty())
        return;
    ViewEvents::Batch batch;
    // A transition measured in the old size is completed and not converted, which can end a drag
    // in progress.
    finishTransition();
    if (!m_d)
        return;
    for (auto& e : m_d->entries) {
        // A full pass, since a new size can change the applied kind: a phone's sheet turned to
        // landscape fills the view.
        StackViewOps::applyFrame(this, e.get(), StackViewOps::presentationFrame(this, e->requestedKind), true);
        if (e->underlay)
            e->underlay->setSize(0, width(), height());
    }
    layoutEntries();
}

void StackView::childChanged(int kind, Item* child, int reason, float value)
{
    Item::childChanged(kind, child, reason, value);
    // Changes made by the view itself run with the counter raised and are skipped. What remains
    // are removals by others, for which the entry is dropped here without detaching the page.
    if (kind != ChildRemoved || !m_d || m_d->moving)
        return;
    // A page taken out by someone else (its context going) leaves the stack
    // without events.
    for (size_t i = 0; i < m_d->entries.size(); ++i) {
        if (m_d->entries[i]->page == child) {
            if (m_d->active == int32_t(i))
                m_d->active = -1;
            else if (m_d->active > int32_t(i))
                --m_d->active;
            // Pages beneath are put back into the view before the entry, which is the only holder
            // of the underlay's pointer, is erased.
            StackViewOps::unwrap(this, m_d->entries[i].get());
            m_d->entries.erase(m_d->entries.begin() + std::ptrdiff_t(i));
            break;
        }
    }
}

bool StackView::keyEvent(KeyEvent* event)
{
    if (Item::keyEvent(event))
        return true;
    if (!event || event->key != KeyEvent::Key_Back || event->type != KeyEvent::Release)
        return false;
    ViewEvents::Batch batch;
    // The result tells whether something was dismissed, so with a single undismissable page the
    // key is reported as unhandled.
    return dismissTop(nullptr, false);
}

Item* StackView::preferredFocusDelegate()
{
    if (Item* preferred = Item::preferredFocusDelegate())
        return preferred;
    // While pages move the view itself takes the focus instead of a page that may be about to
    // leave.
    if (!m_d || m_d->entries.empty() || m_d->kind != NoTransition)
        return this;
    return m_d->entries.back()->page;
}

// --- painting ---

void StackView::childPaintData(ItemPaintData& out, const ItemPaintData& in, Item* child)
{
    out = in;
    if (!m_d)
        return;
    for (const auto& e : m_d->entries) {
        if (e->page != child)
            continue;
        // Multiplied into the incoming opacity, so the fade adds to what the view's own ancestors
        // apply.
        out.opacity *= e->opacity;
        if (e->scale != 1) {
            // About the top centre of the page where it is drawn.
            const float cx = e->laidOut.x + child->width() / 2, cy = e->laidOut.y;
            // Moves the top centre to the origin, scales, and moves back. A page 400 wide at x = 0
            // and y = 44 with scale 0.9 is drawn from 20 to 380 with its top still at 44.
            out.transform.translate(cx, cy);
            out.transform.scale(e->scale, e->scale);
            out.transform.translate(-cx, -cy);
        }
        return;
    }
}

void StackView::paintSheetShadow(const CanvasPainter& painter, const KRect& sheet, float visibility)
{
    const BuiltinImages::Descriptor* image = BuiltinImages::descriptor(26);
    if (!image || !(visibility > 0))
        return;
    // A nine-patch around the sheet grown by 150 points: the corner image
    // at its size in points, mirrored for the right and bottom corners; the
    // edges and the middle stretch its innermost texels.
    const BuiltinImages::Range t = BuiltinImages::textureRange(image);
    const float cw = float(BuiltinImages::width(image)), ch = float(BuiltinImages::height(image));
    const KRect r(sheet.x0 - 150, sheet.y0 - 150, sheet.x1 + 150, sheet.y1 + 150);
    // A coordinate 1/400 of the image's range short of its inner edge. The edges and the middle
    // use it on both sides, so they repeat one texel instead of sampling beyond the image.
    const float innerU = t.right - (t.right - t.left) / 400, innerV = t.bottom - (t.bottom - t.top) / 400;
    const float xs[4] = {r.x0, r.x0 + cw, r.x1 - cw, r.x1};
    const float ys[4] = {r.y0, r.y0 + ch, r.y1 - ch, r.y1};
    // The coordinates run in and out again, which mirrors the one corner image onto the right
    // side; the vertical ones do the same for the bottom.
    const float us[4] = {t.left, innerU, innerU, t.left};
    const float vs[4] = {t.top, innerV, innerV, t.top};
    const float opacity = visibility * (painter.isDark() ? 0.16f : 0.09f);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const CanvasPainter::TexturedVertex corners[4] = {
                {xs[column], ys[row], us[column], vs[row]},
                {xs[column + 1], ys[row], us[column + 1], vs[row]},
                {xs[column], ys[row + 1], us[column], vs[row + 1]},
                {xs[column + 1], ys[row + 1], us[column + 1], vs[row + 1]},
            };
            // When the sheet is so small that the corners overlap, the cells between them have a
            // negative extent and are left out.
            if (xs[column + 1] > xs[column] && ys[row + 1] > ys[row])
                painter.drawAtlasQuad(corners, opacity);
        }
    }
}

void StackView::paintChildBegin(CanvasPaintController& controller, Item* child)
{
    if (!m_d || m_d->entries.size() < 2)
        return;
    // The dimming of everything beneath a presented sheet, in the effect's
    // tint when the presentation has one, faded with the sheet.
    for (const auto& e : m_d->entries) {
        if (e->page != child)
            continue;
        // Runs before the sheet itself is painted, so the dimming lies over what is beneath and
        // under the sheet.
        const float v = std::clamp(e->underlayVisibility, 0.0f, 1.0f);
        // An underlay draws its own dimming.
        if (v > 0 && !e->underlay) {
            const Color color = e->underlayTint.withOpacity(v);
            const float w = width(), h = height();
            const KRect sheet(
                e->laidOut.x, e->laidOut.y, e->laidOut.x + child->width(), e->laidOut.y + child->height());
            controller.deferPaint(this, [w, h, color, sheet, v](const CanvasPainter& painter) {
                if (color.alpha() != 0)
                    painter.fillRect(color, 0, 0, w, h);
                paintSheetShadow(painter, sheet, v);
            });
        }
        break;
    }
    if (m_d->kind == NoTransition)
        return;
    Entry* top = m_d->entries.back().get();
    Entry* below = m_d->entries[m_d->entries.size() - 2].get();
    // Matching bars leave their pages' painting: the transition paints them.
    // Before the top page goes its edge shadow: a band 9.5 wide left of the
    // moving edge, under the lower bar, black at 0.2 (1 - progress) at the
    // edge falling linearly to 0, drawn one device pixel column at a time.
    if ((child == top->page || child == below->page) && StackViewOps::barsMatch(this, top, below)) {
        // This part belongs to the moment before the top page is painted, so its edge shadow falls
        // on the page beneath.
        if (child == top->page) {
            const float W = width(), H = height();
            const float edge = W * top->position;
            const float alpha = 0.2f * (1 - std::clamp(m_d->progress, 0.0f, 1.0f));
            const float from = below->header->height();
            if (alpha > 0 && edge > 0 && H > from) {
                controller.deferPaint(this, [edge, alpha, from, H](const CanvasPainter& painter) {
                    const float scale = DeviceInfo::scale();
                    const float step = scale > 0 ? 1 / scale : 1;
                    for (float x = edge; x > std::max(edge - 9.5f, 0.0f); x -= step) {
                        const float x0 = std::max(x - step, std::max(edge - 9.5f, 0.0f));
                        // The strength is taken at the middle of the column. With the edge at 100
                        // and a step of 0.5 the first column has a share of 1 - 0.25 / 9.5, about
                        // 0.97.
                        const float share = 1 - (edge - (x0 + x) / 2) / 9.5f;
                        painter.fillRect(
                            Color::fromArgb(0xFF000000).withOpacity(alpha * share), x0, from, x - x0, H - from);
                    }
                });
            }
        }
        (child == top->page ? top : below)->header->setHiddenByView(true);
    }
    if (top->page != child || top->transition != View::Navigate)
        return;
    // The shade over the page beneath as the new page slides over it.
    const float opacity = 1 - std::fabs(top->position);
    if (!(opacity > 0))
        return;
    const float w = width(), h = height();
    controller.deferPaint(this, [w, h, opacity](const CanvasPainter& painter) {
        painter.fillRect(Color::fromPalette(44).withOpacity(opacity), 0, 0, w, h);
    });
}

// Takes back the hiding that paintChildBegin put on the bars for the time their pages were
// painted. Both must look at the same entries, or a bar would stay hidden.
void StackView::paintChildEnd(CanvasPaintController& controller, Item* child)
{
    if (!m_d || m_d->entries.size() < 2 || m_d->kind == NoTransition)
        return;
    Entry* top = m_d->entries.back().get();
    Entry* below = m_d->entries[m_d->entries.size() - 2].get();
    if (child == below->page && below->header) {
        below->header->setHiddenByView(false);
    } else if (child == top->page && top->header) {
        // Painted after the top page, hence over both pages, at a progress that is 0 when the page
        // is out and 1 at its rest.
        if (StackViewOps::barsMatch(this, top, below))
            NavigationBarHooks::installed().paintTransition(controller, below->header, top->header, 1 - top->position);
        top->header->setHiddenByView(false);
    }
}

void StackView::paintEnd(CanvasPaintController& controller)
{
    // Set by the presenting view while this group is a card. The fill comes after the children and
    // so covers all the pages of the group.
    if (!m_d || m_d->dimAlpha == 0)
        return;
    const float w = width(), h = height();
    const Color color = m_d->dimColor.withOpacity(std::clamp(m_d->dimAlpha, 0.0f, 1.0f));
    controller.deferPaint(this, [w, h, color](const CanvasPainter& painter) { painter.fillRect(color, 0, 0, w, h); });
}

// --- gestures ---

void StackView::endInteractive(bool vertical, float translation, float velocity)
{
    if (!m_d || m_d->kind != Interactive || m_d->entries.size() < 2)
        return;
    ViewEvents::Batch batch;
    const double k = DecayRate;
    const float v = std::isfinite(velocity) ? velocity : 0;
    // The distance a motion of this speed would still cover while slowing down at the decay rate,
    // that is v / k. It lets a short, quick flick count as much as a long, slow drag.
    const float projected = float(v / k);
    if (!vertical) {
        const float W = width();
        const float natural = float(W * k);
        const float moved = std::clamp(std::isfinite(translation) ? translation : 0, 0.0f, W);
        const float at = m_d->progress;
        // Less than half the width returns the page, anything else dismisses it. In a view 400
        // wide, 150 dragged and 60 projected make 210 and dismiss. A push runs the other way, so
        // it resumes at 1 - at: a page at position 0.3 continues from 0.7 without a jump.
        if (projected + moved < W * 0.5f)
            beginTransition(AnimatedPush, 1 - at, std::max(natural, -v));
        else
            beginTransition(AnimatedDismissal, at, v > natural ? v : natural);
        return;
    }
    const float H = height();
    const Frame f = StackViewOps::presentationFrame(this, m_d->entries.back()->requestedKind);
    const float T = f.top, B = f.bottom;
    const float natural = float(k * H);
    const float drag = std::isfinite(translation) ? translation : 0;
    const float at = m_d->progress;
    // Compares how much lower than the view's bottom the sheet's lower edge would end up with a
    // third of its height. For a sheet from 50 to 800 in a view 800 high, drag plus projection has
    // to exceed 250. A centred sheet must first cross the gap below it.
    if ((B - T) + projected + (drag + T) - H > (B - T) / 3)
        beginTransition(AnimatedDismissal, at, std::max(v, natural));
    else
        beginTransition(AnimatedPush, 1 - at, std::max(natural, -v));
}

float StackView::sheetTop()
{
    if (!m_d || m_d->entries.empty())
        return 0;
    return StackViewOps::presentationFrame(this, m_d->entries.back()->requestedKind).top;
}

// Hands a scroll view inside the sheet a controller for one drag. The view keeps the reference the
// object is born with and drops it on the next call, so a caller that needs it longer has to
// retain it.
ScrollableDismissController* StackView::scrollableDismissController()
{
    if (!m_d || m_d->entries.size() < 2 || m_d->kind != NoTransition)
        return nullptr;
    Entry* top = m_d->entries.back().get();
    if (!top->presented || (top->appliedKind != 2 && top->appliedKind != 3))
        return nullptr;
    // The cell is made once and shared by all controllers of this view, so a single write in
    // destroyCallback reaches every one of them.
    if (!m_d->self)
        m_d->self = std::make_shared<StackView*>(this);
    if (m_d->sheetController)
        m_d->sheetController->release();
    m_d->sheetController = new SheetSwipeController(m_d->self);
    return m_d->sheetController;
}

std::vector<GestureRecognizerRef> StackView::touchGestures()
{
    std::vector<GestureRecognizerRef> list = Item::touchGestures();
    // No gesture is offered while a transition runs; its progress already has an owner.
    if (!m_d || m_d->entries.empty() || m_d->kind != NoTransition)
        return list;
    Entry* top = m_d->entries.back().get();
    if (m_d->entries.size() >= 2 && top->transition == View::Navigate && !top->presented) {
        auto* pan = new PanGestureRecognizer(this);
        GestureRecognizerRef ref = GestureRecognizerRef::adopt(pan);
        pan->setEdgeMode(true);
        pan->setEdges(PanGestureRecognizer::Left);
        pan->setOrientation(PanGestureRecognizer::Horizontal);
        pan->setFlag(GestureRecognizer::Priority, true);
        pan->onBegan = [this] { beginTransition(Interactive, 0, 0); };
        pan->onPan = [this](_Vector2<float> total) {
            // The transition may have been finished in the meantime, by a size change for example.
            // Later moves of the same finger are then ignored.
            if (m_d && m_d->kind == Interactive) {
                const float W = width();
                // Clamped, so a page dragged from the edge has no overscroll. Without a width the
                // drag counts as complete.
                setProgress(W > 0 ? std::clamp(total.x / W, 0.0f, 1.0f) : 1.0f);
            }
        };
        pan->onEnded = [this, pan] { endInteractive(false, pan->total().x, pan->velocity().x); };
        list.push_back(std::move(ref));
        return list;
    }
    const Frame base = StackViewOps::presentationFrame(this, top->requestedKind);
    // A centred sheet leaves the view visible around it, and a tap there dismisses. The frame is
    // captured at the time the gestures are made.
    if (base.flags & 1) {
        auto* tap = new TapGestureRecognizer(this);
        GestureRecognizerRef ref = GestureRecognizerRef::adopt(tap);
        const KRect inside(base.left, base.top, base.right, base.bottom);
        tap->onRecognized = [this, tap, inside] {
            if (!inside.contains(tap->tapPoint()))
                dismissTop(nullptr, false);
        };
        list.push_back(std::move(ref));
    }
    if ((top->appliedKind == 2 || top->appliedKind == 3) && top->presented && m_d->entries.size() >= 2) {
        auto* pan = new PanGestureRecognizer(this);
        GestureRecognizerRef ref = GestureRecognizerRef::adopt(pan);
        pan->setOrientation(PanGestureRecognizer::Vertical);
        const KRect inside(base.left, base.top, base.right, base.bottom);
        // The drag has to start on the sheet; its resting frame is used, as gestures are created
        // only at rest.
        pan->shouldBegin = [inside](_Vector2<float> p) { return inside.contains(p); };
        pan->onBegan = [this] { beginTransition(Interactive, 0, 0); };
        pan->onPan = [this, inside](_Vector2<float> total) {
            if (m_d && m_d->kind == Interactive) {
                const float range = height() - inside.y0;
                if (range > 0)
                    setProgress(total.y / range);
                else
                    finishTransition();
            }
        };
        pan->onEnded = [this, pan] { endInteractive(true, pan->total().y, pan->velocity().y); };
        list.push_back(std::move(ref));
    }
    return list;
}

size_t StackView::runTimeWord()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The byte offset of the private pointer within the object. The class is not of standard
    // layout, for which compilers warn about offsetof, so the warning is switched off around this
    // line alone.
    return offsetof(StackView, m_d);
#pragma GCC diagnostic pop
}
