/*
 * Drives a page whose top inset shrinks and grows as its scroll view moves. The page installs a
 * Private object as the view's controller; the view reports each movement to trackMovement(),
 * which derives the inset from the content's top edge, and asks endTarget() where a scroll should
 * come to rest. Every change goes through applyTopInset(), which records the value in the
 * controller and hands the view its share. The controller is created on first use and detached and
 * freed in destroyCallback().
 */
#include "runtime/controls/apple_navigation_page.h"

#include "runtime/controls/apple_navigation_bar.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"

#include <cmath>
#include <utility>

using PropertyData = MetaObject::PropertyData;

// The page as its scroll view's controller.
class AppleNavigationPage::Private final : public ScrollView::Controller {
public:
    explicit Private(AppleNavigationPage* page) : page(page) { }
    // While a large page is not fully expanded, vertical bouncing stays on.
    bool alwaysBounceY(ScrollView*) override { return page->isLarge() && currentTop != page->expandedTopInset(); }
    // The view's own answer is narrowed: the page is at its top only once the inset is fully
    // expanded too.
    bool isAtTop(ScrollView*, bool answer) override { return answer && currentTop == page->expandedTopInset(); }
    void willScrollBy(ScrollView* view, _Vector2<float> delta) override { page->trackMovement(view, delta); }
    _Vector2<float> adjustTarget(ScrollView* view, const Scrollable::ScrollTarget& request) override
    {
        return page->endTarget(view, request);
    }

    AppleNavigationPage* page;
    float currentTop = 0;
};

struct AppleNavigationPageMembers {
    static void build(MetaObject* m)
    {
        using P = AppleNavigationPage;
        NativeMembers::Members<P> members(m);
        constexpr uint32_t object = PropertyData::ValueProperty | PropertyData::ObjectValue;
        members.cell("$color", &P::m_color, MemberFlag::ValueProperty);
        members.cell("$isLarge", &P::m_isLarge, MemberFlag::ValueProperty);
        members.cell(
            "$scrollView", &P::m_scrollView, NativeMembers::objectType(ScrollView::staticMetaObject()), object);
        members.cell("$navigationBar", &P::m_navigationBar,
            NativeMembers::objectType(AppleNavigationBar::staticMetaObject()), object);
        members.cell("$contentInsetTop", &P::m_contentInsetTop, MemberFlag::ValueProperty);
    }
};

MetaObject* AppleNavigationPage::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* AppleNavigationPage::staticMetaObject()
{
    return rowMetaObject<AppleNavigationPage>([](MetaObject* meta) { AppleNavigationPageMembers::build(meta); });
}

ScrollView* AppleNavigationPage::scrollView()
{
    return static_cast<ScrollView*>(Object::castTo(m_scrollView.read(this), ScrollView::staticMetaObject()));
}

AppleNavigationPage::Private* AppleNavigationPage::controller()
{
    if (!m_private) {
        // Registered together with the allocation, because destroyCallback() is what frees the
        // controller.
        registerDestroyCallback();
        m_private = new Private(this);
    }
    return m_private;
}

float AppleNavigationPage::currentTop() const
{
    return m_private ? m_private->currentTop : 0;
}

bool AppleNavigationPage::applyTopInset(float v)
{
    // Recorded even without a scroll view, so currentTop() still answers with the latest inset.
    controller()->currentTop = v;
    ScrollView* view = scrollView();
    if (!view)
        return false;
    float safe[4];
    safeAreaInsets(safe);
    // v includes the safe area, so only the rest is passed on: 140 with a safe top of 44 gives 96.
    return view->setAdditionalInsets(0, 0, v - safe[2], 0);
}

void AppleNavigationPage::updateInsets()
{
    ScrollView* view = scrollView();
    if (!view)
        return;
    const _Vector2<float> offset = view->contentOffset();
    const uint8_t state = view->scrollFlags();
    const bool moving = state & (Scrollable::Dragging | Scrollable::Decelerating);
    // At rest at offset 0 the page is simply expanded; otherwise the inset follows from where the
    // content is now.
    if (offset.y == 0 && !moving) {
        applyTopInset(expandedTopInset());
        return;
    }
    trackMovement(view, {0, 0});
    // Puts back the offset read before the insets changed; a drag or deceleration in progress is
    // left to run.
    if (!moving)
        view->scrollToOffset(offset);
}

bool AppleNavigationPage::trackMovement(ScrollView* view, _Vector2<float> move)
{
    float insets[4];
    view->barInsets(insets);
    // The content's top edge after the move, limited to the range from collapsed to expanded. With
    // an inset of 140, offset 0 and a range of 88 to 140, a move of -30 gives 110 and a move of
    // -80 gives 88.
    const float e = insets[2] + view->contentOffset().y + move.y;
    const float expanded = expandedTopInset(), collapsed = collapsedTopInset();
    const float top = e >= expanded ? expanded : (e <= collapsed ? collapsed : e);
    // A NaN edge keeps the inset where it is.
    return std::isfinite(top) ? applyTopInset(top) : false;
}

_Vector2<float> AppleNavigationPage::endTarget(ScrollView* view, const Scrollable::ScrollTarget& request)
{
    const _Vector2<float> t = request.target;
    if (!isLarge())
        return t;
    float insets[4];
    view->barInsets(insets);
    // The offsets at which the content's edge meets the collapsed and the expanded inset.
    const float lo = collapsedTopInset() - insets[2];
    const float hi = expandedTopInset() - insets[2];
    // A program's scroll to 0 means the expanded top: with a bar inset of 88 and an expanded inset
    // of 140 it ends at 52.
    if (request.kind == Scrollable::ScrollTarget::Programmatic && t.y == 0)
        return {t.x, std::max(hi, 0.0f)};
    // A target strictly between the two snaps to the nearer one, a tie going to expanded. With lo
    // = -52 and hi = 0, -20 ends at 0 and -40 at -52; targets outside pass unchanged.
    if (lo < t.y && t.y < hi)
        return {t.x, hi - t.y > t.y - lo ? lo : hi};
    return t;
}

void AppleNavigationPage::setUp()
{
    // Both creation hooks come here; the first that finds a scroll view
    // installs the controller.
    if (!m_installedIn) {
        if (ScrollView* view = scrollView()) {
            view->setController(controller());
            m_installedIn = view;
        }
    }
    applyTopInset(expandedTopInset());
}

// A compiled page is set up when it is created, a page made by native code
// when it completes.
void AppleNavigationPage::initialize()
{
    Item::initialize();
    setUp();
}

void AppleNavigationPage::completeInitialize()
{
    Item::completeInitialize();
    setUp();
}

bool AppleNavigationPage::isOpaque()
{
    return color().alpha() == 255;
}

void AppleNavigationPage::safeAreaInsetsChanged()
{
    Item::safeAreaInsetsChanged();
    // The inset itself stays, but the view's share depends on the safe area: at 140, a safe top
    // going from 44 to 20 raises the share from 96 to 120.
    applyTopInset(m_private ? m_private->currentTop : 0);
}

void AppleNavigationPage::destroyCallback()
{
    // A scroll view that outlives the page must not call into its
    // controller afterwards.
    if (m_installedIn && m_private && m_installedIn->controller() == m_private)
        m_installedIn->setController(nullptr);
    m_installedIn = nullptr;
    // Freed only after the view has let go of it; the member is null from here on, so currentTop()
    // answers 0.
    delete std::exchange(m_private, nullptr);
    Item::destroyCallback();
}
