// The native vector item's input: the recognizers that hand touches, the
// wheel and hover to the item's filters (runtime/items/item_vg_native.h).

#include "runtime/input/gesture_recognizer.h"
#include "runtime/input/mouse_recognizer.h"
#include "runtime/input/touch_event.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/item_vg_native.h"
#include "vm/object/gc.h"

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

// --- the item's recognizers ---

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
