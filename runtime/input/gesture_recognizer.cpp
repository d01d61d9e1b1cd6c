#include "runtime/input/gesture_recognizer.h"

#include "runtime/input/gesture_elements.h"
#include "runtime/input/input_router.h"
#include "runtime/input/touch_event.h"
#include "runtime/items/item.h"
#include "vm/object/context.h"

#include <algorithm>

struct GestureRecognizerActiveList {
    GestureRecognizer* oldest = nullptr;
    GestureRecognizer* newest = nullptr;

    void append(GestureRecognizer* r)
    {
        r->m_activePrevious = newest;
        r->m_activeNext = nullptr;
        if (newest)
            newest->m_activeNext = r;
        else
            oldest = r;
        newest = r;
    }
    void remove(GestureRecognizer* r)
    {
        if (r->m_activePrevious)
            r->m_activePrevious->m_activeNext = r->m_activeNext;
        else if (oldest == r)
            oldest = r->m_activeNext;
        if (r->m_activeNext)
            r->m_activeNext->m_activePrevious = r->m_activePrevious;
        else if (newest == r)
            newest = r->m_activePrevious;
        r->m_activePrevious = r->m_activeNext = nullptr;
    }
};

namespace {

// Recognizers built by gesture elements, oldest first; the element list that
// cancelRecognizers searches from its end. A recognizer made for one touch or
// wheel gesture ends soon after it was made while others stay for long, so
// each links itself in and out instead of being searched for.
GestureRecognizerActiveList& activeRecognizers()
{
    static GestureRecognizerActiveList list;
    return list;
}

void eraseFirst(std::vector<GestureRecognizer*>& list, GestureRecognizer* r)
{
    auto it = std::find(list.begin(), list.end(), r);
    if (it != list.end())
        list.erase(it);
}

} // namespace

// Runs when the item's context is destroyed; owned by the recognizer (the
// context unlinks it before run, the recognizer's destructor otherwise).
class GestureRecognizerPrivate final : public Context::Cleanup {
public:
    GestureRecognizerPrivate(Context* context, GestureRecognizer* recognizer)
        : Context::Cleanup(context), m_recognizer(recognizer)
    {
    }
    void run() override { m_recognizer->ownerGone(); }

private:
    GestureRecognizer* m_recognizer;
};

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

GestureRecognizer::GestureRecognizer(Item* item) : m_item(item)
{
    if (item && item->context())
        d = std::make_unique<GestureRecognizerPrivate>(item->context(), this);
}

GestureRecognizer::GestureRecognizer(Item* item, Gesture* owner) : GestureRecognizer(item)
{
    m_ownerElement = owner;
    if (owner)
        activeRecognizers().append(this);
}

GestureRecognizer::~GestureRecognizer()
{
    clearRelations();
    if (m_ownerElement)
        activeRecognizers().remove(this);
}

void GestureRecognizer::release()
{
    const int32_t before = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1)
        delete this;
    else if (before == 2 && m_reuse == Kept)
        retireKept();
}

void GestureRecognizer::setKept(bool kept)
{
    if (kept) {
        m_reuse |= Kept;
        return;
    }
    // Taken out of its element: what is left of it is an ordinary recognizer
    // again, destroyed with its last reference. A retired one has no item
    // and no place on the element list, as a destroyed one would.
    m_reuse = 0;
}

void GestureRecognizer::retireKept()
{
    m_reuse |= Retired;
    retire();
    clearRelations();
    if (m_ownerElement)
        activeRecognizers().remove(this);
    m_itemWhenKept = m_item.get();
    m_item = nullptr;
}

const Matrix4& GestureRecognizer::ownerInverse()
{
    Item* owner = ownerItem();
    const uint64_t generation = Item::treeGeneration();
    if (!m_inverseKept || owner != m_inverseOf || generation != m_inverseGeneration) {
        m_ownerInverse = owner ? owner->globalTransform().inverted() : Matrix4();
        m_inverseOf = owner;
        m_inverseGeneration = generation;
        m_inverseKept = true;
    }
    return m_ownerInverse;
}

void GestureRecognizer::reuse(Item* item)
{
    m_inverseKept = false;
    m_reuse = Kept;
    m_state = Possible;
    m_flags = 0;
    m_root = nullptr;
    m_blockedBy = nullptr;
    clearRelations();
    m_item = item;
    m_itemWhenKept = nullptr;
    if (m_ownerElement)
        activeRecognizers().append(this);
    // A new recognizer's cleanup is the newest of its context's.
    if (d)
        d->setContext(item->context());
    else if (item->context())
        d = std::make_unique<GestureRecognizerPrivate>(item->context(), this);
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
    if (std::find(m_simultaneousWith.begin(), m_simultaneousWith.end(), other) != m_simultaneousWith.end())
        return true;
    // Between two elements' recognizers, this element's handler answers.
    GestureElements* elements = GestureElements::current();
    if (m_ownerElement && other && other->owner() && elements)
        return elements->allowsSimultaneous(m_ownerElement, other);
    return false;
}

void GestureRecognizer::setState(int state)
{
    if (state == m_state)
        return;
    // A reused recognizer whose item went stays finished: its callbacks may
    // name objects of the dead context.
    if (state == Possible && (m_flags & OwnerGone))
        return;
    GestureRecognizerRef hold(this);
    const int old = m_state;
    m_state = state;
    if (isFinalState(state))
        clearRelations();
    stateChanged(state, old);
    if (InputRouter* router = InputRouter::current())
        router->gestureStateChanged(this, state, old);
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
    // A retired recognizer stands for one already destroyed: nothing to
    // cancel.
    if (!isFinal() && !(m_reuse & Retired))
        setState(Cancelled);
    m_flags |= OwnerGone;
    if (m_ownerElement) {
        activeRecognizers().remove(this);
        m_ownerElement = nullptr;
    }
    // The canvas's cleanup and the recognizer's own both arrive here; the
    // first one unlinks the other's work.
    d.reset();
    m_item = nullptr;
}

void GestureRecognizer::cancelRecognizers(Gesture* owner)
{
    if (!owner)
        return;
    std::vector<GestureRecognizerRef> mine;
    for (GestureRecognizer* r = activeRecognizers().newest; r; r = r->m_activePrevious) {
        if (r->m_ownerElement == owner)
            mine.emplace_back(r);
    }
    for (const GestureRecognizerRef& r : mine) {
        if (!r->isFinal())
            r->setState(Cancelled);
    }
}

void GestureRecognizer::unblockOthers()
{
    if (!(m_flags & IsBlocker))
        return;
    m_flags &= ~IsBlocker;
    if (InputRouter* router = InputRouter::current())
        router->releaseBlocked(this);
}

void GestureRecognizer::addSimultaneous(GestureRecognizer* other)
{
    if (!other || other == this)
        return;
    m_simultaneousWith.push_back(other);
    other->m_allowedBy.push_back(this);
}

void GestureRecognizer::clearRelations()
{
    for (GestureRecognizer* other : m_simultaneousWith)
        eraseFirst(other->m_allowedBy, this);
    for (GestureRecognizer* other : m_allowedBy)
        eraseFirst(other->m_simultaneousWith, this);
    m_simultaneousWith.clear();
    m_allowedBy.clear();
}
