#include "runtime/input/gesture_recognizer.h"

#include "runtime/canvas/canvas.h"
#include "runtime/input/touch_event.h"
#include "runtime/items/item.h"

#include <algorithm>

GestureRecognizerRef::GestureRecognizerRef(GestureRecognizer* recognizer) : m_recognizer(recognizer)
{
    if (m_recognizer)
        m_recognizer->retain();
}

GestureRecognizerRef& GestureRecognizerRef::operator=(const GestureRecognizerRef& other)
{
    GestureRecognizerRef copy(other);
    std::swap(m_recognizer, copy.m_recognizer);
    return *this;
}

GestureRecognizerRef& GestureRecognizerRef::operator=(GestureRecognizerRef&& other) noexcept
{
    if (this != &other) {
        GestureRecognizerRef old(std::move(*this));
        m_recognizer = std::exchange(other.m_recognizer, nullptr);
    }
    return *this;
}

GestureRecognizerRef::~GestureRecognizerRef()
{
    if (m_recognizer)
        m_recognizer->release();
}

GestureRecognizerRef GestureRecognizerRef::adopt(GestureRecognizer* recognizer)
{
    GestureRecognizerRef ref;
    ref.m_recognizer = recognizer;
    return ref;
}

GestureRecognizer::GestureRecognizer(Item* owner) : m_owner(owner)
{
}

GestureRecognizer::~GestureRecognizer()
{
    dropSimultaneous();
}

void GestureRecognizer::release()
{
    if (--m_refCount == 0)
        delete this;
}

void GestureRecognizer::stateChanged(int, int)
{
}

void GestureRecognizer::touchEvent(TouchEvent&)
{
}

void GestureRecognizer::wheelEvent(const WheelEvent&, _Vector2<float>)
{
}

bool GestureRecognizer::canBeBlockedBy(GestureRecognizer*)
{
    return true;
}

bool GestureRecognizer::allowsSimultaneousWith(GestureRecognizer* other)
{
    return std::find(m_simultaneous.begin(), m_simultaneous.end(), other) != m_simultaneous.end();
}

void GestureRecognizer::setState(int state)
{
    if (state == m_state)
        return;
    GestureRecognizerRef hold(this);
    const int old = m_state;
    m_state = state;
    if (isFinalState(state))
        dropSimultaneous();
    stateChanged(state, old);
    if (Canvas* canvas = Canvas::instance())
        canvas->gestureStateChanged(this, state, old);
}

void GestureRecognizer::writeState(int state)
{
    if (state == m_state)
        return;
    GestureRecognizerRef hold(this);
    const int old = m_state;
    m_state = state;
    stateChanged(state, old);
}

void GestureRecognizer::receiveTouchEvent(TouchEvent& event)
{
    if ((m_flags & SingleTouch) && event.type == TouchEvent::Press) {
        for (int i = event.pointCount() - 1; i >= 1; --i)
            event.ignorePoint(i);
        for (int i = 0, n = event.pointCount(); i < n; ++i) {
            if (event.point(i, false).phase != TouchEvent::PointPressed)
                return;
        }
    }
    touchEvent(event);
}

void GestureRecognizer::ownerGone()
{
    GestureRecognizerRef hold(this);
    if (!isFinal())
        writeState(Cancelled);
    m_flags |= OwnerGone;
    m_owner = nullptr;
}

void GestureRecognizer::unblockOthers()
{
    if (!(m_flags & IsBlocker))
        return;
    m_flags &= ~IsBlocker;
    if (Canvas* canvas = Canvas::instance())
        canvas->releaseBlocked(this);
}

void GestureRecognizer::addSimultaneous(GestureRecognizer* other)
{
    if (!other || other == this || allowsSimultaneousWith(other))
        return;
    m_simultaneous.push_back(other);
    other->m_simultaneous.push_back(this);
}

void GestureRecognizer::removeSimultaneous(GestureRecognizer* other)
{
    auto drop = [](std::vector<GestureRecognizer*>& list, GestureRecognizer* r) {
        list.erase(std::remove(list.begin(), list.end(), r), list.end());
    };
    if (!other)
        return;
    drop(m_simultaneous, other);
    drop(other->m_simultaneous, this);
}

void GestureRecognizer::dropSimultaneous()
{
    const std::vector<GestureRecognizer*> partners = std::move(m_simultaneous);
    m_simultaneous.clear();
    for (GestureRecognizer* other : partners)
        other->m_simultaneous.erase(
            std::remove(other->m_simultaneous.begin(), other->m_simultaneous.end(), this), other->m_simultaneous.end());
}
