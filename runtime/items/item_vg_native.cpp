/*
 * Lets native code paint an item and watch its pointer input. Painting emits a delegate to
 * whatever receivers are connected, while the filters are only stored here, for recognizers to
 * look up. Delegate and filter pointers share a private part that the first setter or delegate
 * access makes and the destroy callback frees.
 */
#include "runtime/items/item_vg_native.h"

#include "runtime/items/row_meta_object.h"
#include "runtime/paint/nvg_painter.h"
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
    // No builder is passed, because the type adds no script members of its own.
    return rowMetaObject<ItemVGNative>(nullptr);
}

ItemVGNative::Private* ItemVGNative::ensurePrivate()
{
    if (!m_d) {
        m_d = new Private;
        // Needed for destroyCallback() to run and free what was just made.
        registerDestroyCallback();
    }
    return m_d;
}

void ItemVGNative::destroyCallback()
{
    Item::destroyCallback();
    // Ends the paint delegate but leaves the filters alone, as they belong to their installers.
    // The pointer is null afterwards, so the getters answer null and painting does nothing.
    delete std::exchange(m_d, nullptr);
}

ItemVGNative::PaintDelegate& ItemVGNative::paintDelegate()
{
    return ensurePrivate()->paint;
}

void ItemVGNative::setHoverEventFilter(HoverEventFilter* filter)
{
    ensurePrivate()->hover = filter;
    // The flag follows the filter: installing one sets it, passing null clears it.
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
    // Asking does not create the private part; an item without one has no filter.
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

// --- "Shape" ---

MetaObject* Shape::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Shape::staticMetaObject()
{
    return rowMetaObject<Shape>(nullptr);
}

size_t ItemVGNative::runTimeWord()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return offsetof(ItemVGNative, m_d);
#pragma GCC diagnostic pop
}
