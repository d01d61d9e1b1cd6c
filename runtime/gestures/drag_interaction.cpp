/*
 * Turns the movement of the first touch point into a drag that moves a target item or hands the
 * new position to a delegate. DragInteraction holds the settings and events and makes a
 * DragInteractionRecognizer, which reads them back through element(). touchEvent() first waits for
 * the drag to start, fixes the active axes and the press point once, and from the next event on
 * works out clamped positions. Handlers run in the middle of this, so the recognizer holds a
 * reference to itself and asks for its element again after calling out.
 */
#include "runtime/gestures/drag_interaction.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/input/touch_event.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_batch.h"
#include "vm/object/enum_type.h"
#include "vm/object/type_registry.h"

#include <cmath>
#include <limits>

struct DragInteractionMembers {
    static void build(MetaObject* m)
    {
        using namespace GestureLanguage;
        using T = DragInteraction;
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        const uint64_t itemType = ItemLanguage::itemTypeCode();
        m->addEnum(DragInteraction::orientationEnum());
        NativeMembers::Members<T> members(m);
        members.cell("orientation", &T::m_orientation, NativeMembers::enumType(DragInteraction::orientationEnum()),
            MemberFlag::ValueProperty);
        members.cell("directionalLock", &T::m_directionalLock, MemberFlag::ValueProperty);
        members.cell("$beginImmediately", &T::m_beginImmediately, MemberFlag::ValueProperty);
        members.cell("target", &T::m_target, NativeMembers::TypeWord{itemType},
            MemberFlag::ValueProperty | MemberFlag::ObjectValue);
        members.cell("minX", &T::m_minX, MemberFlag::ValueProperty);
        members.cell("maxX", &T::m_maxX, MemberFlag::ValueProperty);
        members.cell("minY", &T::m_minY, MemberFlag::ValueProperty);
        members.cell("maxY", &T::m_maxY, MemberFlag::ValueProperty);
        members.cell("isDragging", &T::m_isDragging, ReadOnly);
        addEvent(m, "started", NativeMembers::offsetIn(&T::m_started),
            {{"pressX", ItemLanguage::FloatType}, {"pressY", ItemLanguage::FloatType}});
        addEvent(m, "dragged", NativeMembers::offsetIn(&T::m_dragged), {});
        addHandler(m, "$draggedDelegate", NativeMembers::offsetIn(&T::m_draggedDelegate), 0,
            {{"x", ItemLanguage::FloatType}, {"y", ItemLanguage::FloatType}});
        addEvent(m, "ended", NativeMembers::offsetIn(&T::m_ended), {});
    }
};

// --- Interaction.Drag ---

MetaObject* DragInteraction::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* DragInteraction::staticMetaObject()
{
    return rowMetaObject<DragInteraction>(&DragInteractionMembers::build);
}

EnumType* DragInteraction::orientationEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("Interaction.Drag.Orientation"));
        e->addValue(KString::fromLiteral("Horizontal"), Horizontal);
        e->addValue(KString::fromLiteral("Vertical"), Vertical);
        e->addValue(KString::fromLiteral("HorizontalAndVertical"), HorizontalAndVertical);
        return e;
    }();
    return type;
}

// As a lower limit, minus infinity holds back no finite value in clampTo().
void DragInteraction::lowRead(void*, float* out, uint32_t)
{
    *out = -std::numeric_limits<float>::infinity();
}

// The counterpart for upper limits: no finite value reaches it.
void DragInteraction::highRead(void*, float* out, uint32_t)
{
    *out = std::numeric_limits<float>::infinity();
}

Item* DragInteraction::target()
{
    Object* object = m_target.read(this);
    // When this gives null, touchEvent() moves the recognizer's own item instead.
    return static_cast<Item*>(Object::castTo(object, Item::staticMetaObject()));
}

GestureRecognizerRef DragInteraction::touchGesture()
{
    Item* host = item();
    // enabled() is consulted as the recognizer is made; touchEvent() does not ask again during the
    // drag.
    if (!host || !enabled())
        return {};
    return GestureRecognizerRef::adopt(new DragInteractionRecognizer(host, this));
}

void DragInteraction::sendStarted(_Vector2<float> pressPoint)
{
    GestureLanguage::emitNumbers(this, m_started, {double(pressPoint.x), double(pressPoint.y)});
}

void DragInteraction::sendDragged()
{
    GestureLanguage::emit(this, m_dragged);
}

void DragInteraction::sendEnded()
{
    GestureLanguage::emit(this, m_ended);
}

bool DragInteraction::hasDraggedDelegate() const
{
    return GestureLanguage::hasHandlers(m_draggedDelegate);
}

void DragInteraction::callDraggedDelegate(float x, float y)
{
    GestureLanguage::emitNumbers(this, m_draggedDelegate, {double(x), double(y)});
}

// --- the recognizer ---

DragInteractionRecognizer::DragInteractionRecognizer(Item* item, DragInteraction* element)
    : GestureRecognizer(item, element)
{
}

DragInteraction* DragInteractionRecognizer::element() const
{
    // owner() is cleared with the item's context, ownerItem() likewise.
    return ownerItem() ? static_cast<DragInteraction*>(owner()) : nullptr;
}

namespace {

// "min" wins at or below it, then "max" at or above it (so crossed limits
// give the maximum above the minimum and the minimum otherwise).
float clampTo(float v, float low, float high)
{
    // With crossed limits 10 and 5, a value of 12 gives 5 and a value of 8 gives 10. A NaN limit
    // fails its comparison and so does not limit.
    if (v <= low)
        return low;
    if (high <= v)
        return high;
    return v;
}

} // namespace

void DragInteractionRecognizer::touchEvent(TouchEvent& event)
{
    DragInteraction* e = element();
    Item* item = ownerItem();
    if (!e || !item || event.pointCount() < 1)
        return;
    // Rooted because the handlers and property writes below can run other code while the target is
    // still needed.
    GC::Root<Item> target(e->target() ? e->target() : item);
    const TouchEvent::Point p = event.point(0);
    if (!(m_dragFlags & dragging)) {
        const int32_t o = e->orientation();
        const float ax = std::fabs(p.position.x - p.startPosition.x);
        const float ay = std::fabs(p.position.y - p.startPosition.y);
        const float slop = event.moveThreshold();
        // Bit 1 of the orientation allows x and bit 2 allows y. Movement along an axis that is not
        // allowed never starts the drag, however far it goes.
        const bool starts = ((o & 3) && e->beginImmediately()) || ((o & 1) && ax >= slop) || ((o & 2) && ay >= slop);
        if (!starts)
            return;
        m_dragFlags |= dragging;
        bool h = true, v = true;
        // The lock drops an axis that has moved less than half the threshold. With a threshold of
        // 10, a move of 12 by 4 drags in x alone, while 12 by 6 drags in both.
        if (e->directionalLock()) {
            h = ax >= slop * 0.5f;
            v = ay >= slop * 0.5f;
        }
        if (h && (o & 1))
            m_dragFlags |= horizontalActive;
        if (v && (o & 2))
            m_dragFlags |= verticalActive;
        // Taken from the present position, not the start position, so the target does not jump by
        // the distance spent reaching the threshold. It is kept in the target's coordinates, like
        // q below.
        m_pressPoint = target.get() == item ? p.position : target->mapFromItem(item, p.position);
        GestureRecognizerRef hold(this);
        // Set before the event goes out, so "started" handlers already read isDragging as true.
        e->setDragging(true);
        e->sendStarted(m_pressPoint);
        setState(Began);
        return;
    }
    const float minX = e->minX(), maxX = e->maxX(), minY = e->minY(), maxY = e->maxY();
    const float tx = target->x(), ty = target->y();
    const _Vector2<float> q = target.get() == item ? p.position : target->mapFromItem(item, p.position);
    // The offset from the press point is measured in the target's own coordinates, which move with
    // it, so it is added to the current place and not to the one at the start. With a press at 20,
    // the finger now at 35 and x at 100, X is 115.
    const float X = clampTo(q.x - m_pressPoint.x + tx, minX, maxX);
    const float Y = clampTo(q.y - m_pressPoint.y + ty, minY, maxY);
    GestureRecognizerRef hold(this);
    // A delegate replaces the move: it gets both coordinates, even for an inactive axis, and
    // neither the target's position is written nor "dragged" sent.
    if (e->hasDraggedDelegate()) {
        e->callDraggedDelegate(X, Y);
    } else {
        {
            // The inner braces end the batch before "dragged" is sent, so x and y are written as
            // one group that is closed when its handlers run.
            HandleBatch batch;
            if (m_dragFlags & horizontalActive)
                HandleBatch::setAndNotify(&batch, target.get(), target->xCell(), X, 0);
            if (m_dragFlags & verticalActive)
                HandleBatch::setAndNotify(&batch, target.get(), target->yCell(), Y, 0);
        }
        if ((e = element()))
            e->sendDragged();
    }
    // The last event still moves the target above before the drag ends. "ended" goes out first, so
    // its handlers still read isDragging as true.
    if (event.isEnd() && (e = element())) {
        e->sendEnded();
        if ((e = element()))
            e->setDragging(false);
    }
}

void DragInteractionRecognizer::stateChanged(int newState, int)
{
    // A cancel before the drag began is silent, since no "started" was sent that an "ended" would
    // have to match.
    if (newState != Cancelled || !(m_dragFlags & dragging))
        return;
    if (DragInteraction* e = element()) {
        // On a cancel the flag falls first, so "ended" handlers read isDragging as false here.
        e->setDragging(false);
        e->sendEnded();
    }
}
