#include "ide/items/kivo_desktop_scroll_view.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/items/item_language.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <utility>

struct KivoDesktopScrollView::Private {
    Kivo::I::CallSiteCache offsetX, offsetY;
};

struct KivoDesktopScrollViewMembers {
    static void build(MetaObject* m)
    {
        using T = KivoDesktopScrollView;
        using GestureLanguage::addCell;
        using NativeMembers::offsetIn;
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        addCell(m, "wheelEnabled", offsetIn(&T::m_wheelEnabled), decltype(T::m_wheelEnabled)::dispatcherId(),
            ItemLanguage::BoolType);
        addCell(m, "lockToEndHorizontal", offsetIn(&T::m_lockToEndHorizontal),
            decltype(T::m_lockToEndHorizontal)::dispatcherId(), ItemLanguage::BoolType);
        addCell(m, "lockToEndVertical", offsetIn(&T::m_lockToEndVertical),
            decltype(T::m_lockToEndVertical)::dispatcherId(), ItemLanguage::BoolType);
        addCell(m, "positionX", offsetIn(&T::m_positionX), decltype(T::m_positionX)::dispatcherId(),
            ItemLanguage::FloatType, ReadOnly);
        addCell(m, "positionY", offsetIn(&T::m_positionY), decltype(T::m_positionY)::dispatcherId(),
            ItemLanguage::FloatType, ReadOnly);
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
    m_atEndX = o.x <= b.min.x;
    m_atEndY = o.y <= b.min.y;
    updatePositions();
}

void KivoDesktopScrollView::boundsMoved()
{
    // Held before the scrolls below move the offset (which recomputes them).
    const bool followX = m_atEndX && m_lockToEndHorizontal.read(this);
    const bool followY = m_atEndY && m_lockToEndVertical.read(this);
    if (followX) {
        const Scrollable::Bounds b = bounds();
        jumpToOffset(true, {b.min.x, contentOffset().y});
    }
    if (followY) {
        const Scrollable::Bounds b = bounds();
        jumpToOffset(true, {contentOffset().x, b.min.y});
    }
    updatePositions();
}

void KivoDesktopScrollView::childChanged(int kind, Item* child, int reason, float value)
{
    ScrollView::childChanged(kind, child, reason, value);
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
    ScrollView::polishCallback();
    if (m_private)
        boundsMoved();
}
