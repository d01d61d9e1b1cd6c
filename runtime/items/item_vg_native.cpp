#include "runtime/items/item_vg_native.h"

#include "runtime/items/row_meta_object.h"

#include "runtime/input/gesture_recognizer.h"
#include "runtime/input/mouse_recognizer.h"
#include "runtime/input/touch_event.h"
#include "runtime/input/wheel_event.h"
#include "runtime/paint/nvg_painter.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <utility>

struct ItemVGNative::Private {
    PaintDelegate paint; // its end disconnects every receiver
    HoverEventFilter* hover = nullptr;
    MouseEventFilter* mouse = nullptr;
};

// --- filters' defaults ---

void ItemVGNative::HoverEventFilter::entered(ItemVGNative*, double, double)
{
}
void ItemVGNative::HoverEventFilter::moved(ItemVGNative*, double, double)
{
}
void ItemVGNative::HoverEventFilter::exited(ItemVGNative*, double, double)
{
}
bool ItemVGNative::MouseEventFilter::touchEvent(ItemVGNative*, TouchEvent&)
{
    return false;
}
void ItemVGNative::MouseEventFilter::touchCancelled(ItemVGNative*)
{
}
bool ItemVGNative::MouseEventFilter::wheelEvent(ItemVGNative*, const WheelEvent&)
{
    return false;
}
void ItemVGNative::MouseEventFilter::wheelCancelled(ItemVGNative*)
{
}

// --- recognizers ---

namespace {

// What touch and wheel recognizers share: the item they serve, held until
// they let go of it; a refusal lets go before failing, so only gestures the
// filter still holds are reported as cancelled.
template <bool Wheel>
class FilterRecognizer : public GestureRecognizer {
public:
    explicit FilterRecognizer(ItemVGNative* item) : GestureRecognizer(item), m_item(item) { }

    // The item's filter while the recognizer holds the item, else null.
    ItemVGNative::MouseEventFilter* filter() const
    {
        ItemVGNative* item = m_item.get();
        return item && ownerItem() ? item->mouseEventFilter() : nullptr;
    }
    void refuse()
    {
        m_item = nullptr;
        setState(Failed);
    }
    void decide(bool keep)
    {
        if (!keep)
            refuse();
    }
    void stateChanged(int newState, int oldState) override
    {
        GestureRecognizer::stateChanged(newState, oldState);
        if ((newState != Cancelled && newState != Failed) || !m_item.get())
            return;
        ItemVGNative::MouseEventFilter* f = filter();
        ItemVGNative* item = m_item.get();
        m_item = nullptr;
        if (!f)
            return;
        if constexpr (Wheel)
            f->wheelCancelled(item);
        else
            f->touchCancelled(item);
    }

    GC::Root<ItemVGNative> m_item;
};

} // namespace

class ItemVGNative::TouchRecognizer final : public FilterRecognizer<false> {
public:
    using FilterRecognizer::FilterRecognizer;
    void touchEvent(TouchEvent& event) override
    {
        MouseEventFilter* f = filter();
        if (!f)
            return refuse();
        decide(f->touchEvent(m_item.get(), event));
    }
};

class ItemVGNative::WheelRecognizer final : public FilterRecognizer<true> {
public:
    using FilterRecognizer::FilterRecognizer;
    void wheelEvent(const WheelEvent& event, _Vector2<float>) override
    {
        MouseEventFilter* f = filter();
        if (!f)
            return refuse();
        decide(f->wheelEvent(m_item.get(), event));
    }
};

class ItemVGNative::MouseRecognizer final : public ::MouseRecognizer {
public:
    explicit MouseRecognizer(ItemVGNative* item) : m_item(item) { }
    void entered() override { report(&HoverEventFilter::entered); }
    void moved() override { report(&HoverEventFilter::moved); }
    void exited() override { report(&HoverEventFilter::exited); }

private:
    void report(void (HoverEventFilter::*operation)(ItemVGNative*, double, double))
    {
        ItemVGNative* item = m_item.get();
        HoverEventFilter* f = item ? item->hoverEventFilter() : nullptr;
        if (f)
            (f->*operation)(item, double(state().x), double(state().y));
    }
    GC::Root<ItemVGNative> m_item;
};

// --- the item ---

ItemVGNative::ItemVGNative()
{
    flags |= PaintsOwnContent;
}

MetaObject* ItemVGNative::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ItemVGNative::staticMetaObject()
{
    return rowMetaObject<ItemVGNative>(nullptr);
}

ItemVGNative::Private* ItemVGNative::ensurePrivate()
{
    if (!m_d) {
        m_d = new Private;
        registerDestroyCallback();
    }
    return m_d;
}

void ItemVGNative::destroyCallback()
{
    Item::destroyCallback();
    delete std::exchange(m_d, nullptr);
}

ItemVGNative::PaintDelegate& ItemVGNative::paintDelegate()
{
    return ensurePrivate()->paint;
}

void ItemVGNative::setHoverEventFilter(HoverEventFilter* filter)
{
    ensurePrivate()->hover = filter;
    flags = filter ? (flags | HasMouseRecognizer) : (flags & ~HasMouseRecognizer);
}

void ItemVGNative::setMouseEventFilter(MouseEventFilter* filter)
{
    ensurePrivate()->mouse = filter;
    // Marks an item with touch gestures; never cleared again.
    flags |= AcceptsTouch;
}

ItemVGNative::HoverEventFilter* ItemVGNative::hoverEventFilter() const
{
    return m_d ? m_d->hover : nullptr;
}

ItemVGNative::MouseEventFilter* ItemVGNative::mouseEventFilter() const
{
    return m_d ? m_d->mouse : nullptr;
}

void ItemVGNative::paintVector(NVGPainter& painter)
{
    // Receivers run in connection order; one may disconnect itself.
    if (m_d)
        m_d->paint.emit(this, painter);
}

std::vector<GestureRecognizerRef> ItemVGNative::touchGestures()
{
    std::vector<GestureRecognizerRef> list = Item::touchGestures();
    if (mouseEventFilter())
        list.push_back(GestureRecognizerRef::adopt(new TouchRecognizer(this)));
    return list;
}

std::vector<GestureRecognizerRef> ItemVGNative::wheelGestures()
{
    std::vector<GestureRecognizerRef> list = Item::wheelGestures();
    if (mouseEventFilter())
        list.push_back(GestureRecognizerRef::adopt(new WheelRecognizer(this)));
    return list;
}

MouseRecognizerRef ItemVGNative::mouseRecognizer()
{
    auto* recognizer = new MouseRecognizer(this);
    MouseRecognizerRef ref(recognizer);
    recognizer->release(); // the reference holds the count of creation
    return ref;
}

// --- "Shape" ---

MetaObject* Shape::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Shape::staticMetaObject()
{
    return rowMetaObject<Shape>(nullptr);
}
