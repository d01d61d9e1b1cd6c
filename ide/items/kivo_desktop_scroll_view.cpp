/*
 * Adds position fractions, end locking and a wheel switch to the scroll view, and a gesture that
 * pans it while the space bar is held. In the view, offset changes go straight to offsetMoved,
 * which notes whether each axis is at its end; child and size changes only ask for a polish, where
 * boundsMoved uses those notes to follow the end. In the gesture, key signals keep "pannable"
 * current, and touchGesture hands out recognizers that move the view through jumpToOffset. Both
 * classes use a non-null m_private as the sign that they are set up and not yet torn down.
 */
#include "ide/items/kivo_desktop_scroll_view.h"

#include "core/log/klog.h"
#include "ide/toolkit/vaz_application.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "runtime/input/input.h"
#include "runtime/input/touch_event.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/items/item_language.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <utility>
#include <vector>

struct KivoDesktopScrollView::Private {
    Kivo::I::CallSiteCache offsetX, offsetY;
};

struct KivoDesktopScrollViewMembers {
    static void build(MetaObject* m)
    {
        using T = KivoDesktopScrollView;
        NativeMembers::Members<T> members(m);
        using GestureLanguage::addCell;
        using NativeMembers::offsetIn;
        // Programs can only read the two positions; the class itself writes the cells in
        // updatePositions.
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        members.cell("wheelEnabled", &T::m_wheelEnabled, MemberFlag::ValueProperty);
        members.cell("lockToEndHorizontal", &T::m_lockToEndHorizontal, MemberFlag::ValueProperty);
        members.cell("lockToEndVertical", &T::m_lockToEndVertical, MemberFlag::ValueProperty);
        members.cell("positionX", &T::m_positionX, ReadOnly);
        members.cell("positionY", &T::m_positionY, ReadOnly);
    }
};

KivoDesktopScrollView::KivoDesktopScrollView()
{
    // "wheelEnabled" holds true from the start, so a first write compares with it.
    m_wheelEnabled.state |= HandleState::BoolValue;
}

MetaObject* KivoDesktopScrollView::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoDesktopScrollView::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m =
            MetaObject::createNative(ScrollView::staticMetaObject(), KString::fromLiteral("DesktopScrollView"));
        KivoDesktopScrollViewMembers::build(m);
        return m;
    }();
    return meta;
}

void KivoDesktopScrollView::initialize()
{
    ScrollView::initialize();
    // A second call must not connect the offset signals again or replace the private part.
    if (m_private)
        return;
    registerDestroyCallback();
    m_private = new Private;
    // The wheel setting is read once, now.
    m_wheelOff = !m_wheelEnabled.read(this);
    Kivo::I::kivoConnect(&m_private->offsetX, this, "offsetX", this, &KivoDesktopScrollView::offsetMoved);
    Kivo::I::kivoConnect(&m_private->offsetY, this, "offsetY", this, &KivoDesktopScrollView::offsetMoved);
}

void KivoDesktopScrollView::destroyCallback()
{
    // The pointer is cleared before the base class tears down, so a childChanged, sizeChanged or
    // polishCallback that runs during it finds no private part and skips this class's work.
    delete std::exchange(m_private, nullptr);
    ScrollView::destroyCallback();
}

std::vector<GestureRecognizerRef> KivoDesktopScrollView::wheelGestures()
{
    if (m_wheelOff)
        return {};
    return ScrollView::wheelGestures();
}

void KivoDesktopScrollView::updatePositions()
{
    const Scrollable::Bounds b = bounds();
    const _Vector2<float> o = contentOffset();
    // The offset falls from high at the start to low at the end, so the fraction is turned round.
    // With bounds from -300 to 0, an offset of -75 gives 1 - 225 / 300 = 0.25. Empty, reversed or
    // NaN bounds give 0 and avoid a division by zero.
    auto fraction = [](float offset, float low, float high) {
        return high == low || !(high > low) ? 0.0f : 1.0f - (offset - low) / (high - low);
    };
    m_positionX.write(this, fraction(o.x, b.min.x, b.max.x));
    m_positionY.write(this, fraction(o.y, b.min.y, b.max.y));
}

void KivoDesktopScrollView::offsetMoved()
{
    const Scrollable::Bounds b = bounds();
    const _Vector2<float> o = contentOffset();
    // An offset beyond the end still counts as being there. Both flags start out true, so a locked
    // view goes to its end even before anything has scrolled.
    m_atEndX = o.x <= b.min.x;
    m_atEndY = o.y <= b.min.y;
    updatePositions();
}

void KivoDesktopScrollView::boundsMoved()
{
    // Held before the scrolls below move the offset (which recomputes them).
    const bool followX = m_atEndX && m_lockToEndHorizontal.read(this);
    // The flags must still describe the old bounds here. If content grows so that the lower y
    // bound goes from -300 to -500 while the offset is -300, a fresh comparison would say the view
    // is not at its end and the lock would be lost; the kept flag makes it jump to -500.
    const bool followY = m_atEndY && m_lockToEndVertical.read(this);
    if (followX) {
        const Scrollable::Bounds b = bounds();
        jumpToOffset(true, {b.min.x, contentOffset().y});
    }
    if (followY) {
        const Scrollable::Bounds b = bounds();
        jumpToOffset(true, {contentOffset().x, b.min.y});
    }
    // Needed when neither axis jumped: the bounds may have changed with the offset still the same,
    // and then offsetMoved does not run.
    updatePositions();
}

void KivoDesktopScrollView::childChanged(int kind, Item* child, int reason, float value)
{
    ScrollView::childChanged(kind, child, reason, value);
    // Scroll bars are not content, so their changes ask for no work here.
    if (!m_private || isBar(child))
        return;
    // Content that grows or shrinks moves the bounds too: the cached union
    // of the children is taken again, in the polish.
    if (kind == ChildPosition || kind == ChildWidth || kind == ChildHeight) {
        if (ScrollViewScrollable* s = existingScrollable())
            s->viewFlags &= uint8_t(~ScrollViewScrollable::ChildrenValid);
    }
    polish();
}

void KivoDesktopScrollView::sizeChanged(int axis)
{
    ScrollView::sizeChanged(axis);
    if (m_private)
        polish();
}

void KivoDesktopScrollView::polishCallback()
{
    // The base class polishes first, so boundsMoved reads the bounds after that work.
    ScrollView::polishCallback();
    if (m_private)
        boundsMoved();
}

// --- MousePan ---

// Follows one press-drag: begins at the press when the pan keys are held
// (else fails), moves the view by each movement while they are held, ends
// at the last release.
class KivoDesktopScrollViewMousePan::Gesture : public GestureRecognizer {
public:
    Gesture(KivoDesktopScrollView* view, KivoDesktopScrollViewMousePan* element)
        : GestureRecognizer(view, element), m_element(element)
    {
        setFlag(Priority, true);
    }

    void stateChanged(int newState, int) override
    {
        // Any state other than Began writes false, so ending and failing both clear "panning".
        // After detach() there is no element to write to.
        if (m_element)
            m_element->m_panning.write(m_element, newState == Began);
    }

    void touchEvent(TouchEvent& event) override
    {
        const int n = event.pointCount();
        if (n < 1)
            return;
        // Only the first point drives the pan; the others matter just for telling when the last
        // one is released.
        const _Vector2<float> at = event.point(0, false).position;
        if (event.isPress()) {
            if (state() == Possible) {
                m_last = at;
                // The keys are decided at the press: pressing space later in the same drag does
                // not start a pan. A further press during a running pan changes neither the state
                // nor m_last.
                setState(panKeysHeld() ? Began : Failed);
            }
            return;
        }
        if (event.isMove()) {
            const _Vector2<float> moved = {at.x - m_last.x, at.y - m_last.y};
            // Updated before the key test, so movement made with the keys up is dropped rather
            // than saved. If the pointer goes from 100 to 150 without space and then to 160 with
            // it, the view moves by 10, not 60.
            m_last = at;
            auto* view = static_cast<KivoDesktopScrollView*>(ownerItem());
            if (state() != Began || !view || !panKeysHeld())
                return;
            const _Vector2<float> o = view->contentOffset();
            view->jumpToOffset(false, {o.x + moved.x, o.y + moved.y});
            return;
        }
        if (event.isRelease()) {
            // While any point is still down, the release of another one does not end the pan.
            for (int i = 0; i < n; ++i) {
                if (event.point(i, false).phase != TouchEvent::PointReleased)
                    return;
            }
            if (state() == Began)
                setState(Ended);
            else if (!isFinal())
                setState(Failed);
        }
    }

    // Called when the element goes first, so a recognizer still referenced elsewhere no longer
    // writes to it.
    void detach() { m_element = nullptr; }

private:
    KivoDesktopScrollViewMousePan* m_element;
    _Vector2<float> m_last;
};

struct KivoDesktopScrollViewMousePan::Private {
    DelegateReceiver::Handle space;
    DelegateReceiver::Handle modifiers;
    std::vector<GestureRecognizerRef> recognizers;
};

struct KivoDesktopScrollViewMousePanMembers {
    static void build(MetaObject* m)
    {
        using T = KivoDesktopScrollViewMousePan;
        NativeMembers::Members<T> members(m);
        using GestureLanguage::addCell;
        using NativeMembers::offsetIn;
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        members.cell("panning", &T::m_panning, ReadOnly);
        members.cell("pannable", &T::m_pannable, ReadOnly);
    }
};

MetaObject* KivoDesktopScrollViewMousePan::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoDesktopScrollViewMousePan::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m =
            MetaObject::createNative(::Gesture::staticMetaObject(), KString::fromLiteral("DesktopScrollView.MousePan"));
        KivoDesktopScrollViewMousePanMembers::build(m);
        return m;
    }();
    return meta;
}

bool KivoDesktopScrollViewMousePan::panKeysHeld()
{
    constexpr uint32_t modifiers = Input::Shift | Input::Command | Input::Option | Input::Control | Input::Fn;
    // Any one of the listed modifiers is enough to rule out panning, even with space down.
    return VazApplication::isSpaceKeyDown() && !(Input::currentModifiers() & modifiers);
}

void KivoDesktopScrollViewMousePan::keysChanged()
{
    m_pannable.write(this, panKeysHeld());
}

bool KivoDesktopScrollViewMousePan::attach(Object* target)
{
    // Checked before the base class attaches, so a wrong target is refused with nothing to undo.
    // touchGesture makes the same cast again on the current item.
    if (!Object::castTo(target, KivoDesktopScrollView::staticMetaObject())) {
        KLog(this) << "DesktopScrollView.MousePan: only a desktop scroll view pans";
        return false;
    }
    if (!::Gesture::attach(target))
        return false;
    // Attached natively, the element is in place already.
    if (flags & Object::NativeCreated)
        followKeys();
    return true;
}

void KivoDesktopScrollViewMousePan::initialize()
{
    ::Gesture::initialize();
    followKeys();
}

void KivoDesktopScrollViewMousePan::followKeys()
{
    // The private part follows the keys from now until the element goes.
    if (!m_private) {
        ensureCleanup();
        m_private = new Private;
        // Both callbacks capture this, so they must be disconnected before the element goes;
        // destroyCallback does that.
        m_private->space = VazApplication::spaceKeyChanged.connect([this] { keysChanged(); });
        m_private->modifiers = VazWindowCoordinator::modifiersChanged.connect([this] { keysChanged(); });
    }
    // Run at once and not only on a signal, so "pannable" is right when space is already held at
    // this point. This also makes a repeated followKeys call a plain refresh.
    keysChanged();
}

GestureRecognizerRef KivoDesktopScrollViewMousePan::touchGesture()
{
    auto* view = static_cast<KivoDesktopScrollView*>(Object::castTo(item(), KivoDesktopScrollView::staticMetaObject()));
    if (!view || !enabled() || !m_private)
        return {};
    ensureCleanup();
    // Recognizers that finished are let go; the element keeps the others
    // so that it can detach them when it goes first.
    auto& held = m_private->recognizers;
    // Without this the list would grow by one recognizer with each call for as long as the element
    // lives.
    held.erase(std::remove_if(held.begin(), held.end(), [](const GestureRecognizerRef& r) { return r->isFinal(); }),
        held.end());
    // The list and the caller each hold a reference, so destroyCallback can still reach the
    // recognizer after the caller has dropped its own.
    GestureRecognizerRef r = GestureRecognizerRef::adopt(new Gesture(view, this));
    held.push_back(r);
    return r;
}

void KivoDesktopScrollViewMousePan::destroyCallback()
{
    // The recognizers are detached and the signals disconnected while p is still valid, since the
    // handles and the list live inside it. A null pointer means the keys were never followed, and
    // only the base class has work to do.
    if (Private* p = std::exchange(m_private, nullptr)) {
        for (GestureRecognizerRef& r : p->recognizers)
            static_cast<Gesture*>(r.get())->detach();
        p->space.disconnect();
        p->modifiers.disconnect();
        delete p;
    }
    ::Gesture::destroyCallback();
}
