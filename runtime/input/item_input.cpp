// The item's side of the touch search: its hit region, its recognizers and
// the flags the search reads.

#include "core/geometry/region.h"
#include "runtime/input/gesture_elements.h"
#include "runtime/input/gesture_filter.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/input/input_router.h"
#include "runtime/input/mouse_recognizer.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"

std::vector<GestureRecognizerRef> GestureFilter::touchGestures(Item*)
{
    return {};
}

std::vector<GestureRecognizerRef> GestureFilter::wheelGestures(Item*)
{
    return {};
}

GestureRecognizerRef ItemExtension::touchGesture()
{
    return {};
}

GestureRecognizerRef ItemExtension::wheelGesture()
{
    return {};
}

KRegion Item::hitRegion()
{
    return KRegion(KRect(0, 0, width(), height()));
}

namespace {

std::vector<GestureRecognizerRef> filterGestures(Item* item, bool wheel)
{
    std::vector<GestureRecognizerRef> out;
    const Item::Private* data = item->existingPrivateData();
    const InputRouter* router = InputRouter::current();
    if (!router || !data || !(data->flags & Item::Private::HasGestureFilters))
        return out;
    // A copy: a filter may register or remove filters while it is asked.
    for (GestureFilter* filter : router->gestureFilters(item)) {
        std::vector<GestureRecognizerRef> more = wheel ? filter->wheelGestures(item) : filter->touchGestures(item);
        for (GestureRecognizerRef& r : more) {
            if (r)
                out.push_back(std::move(r));
        }
    }
    return out;
}

} // namespace

namespace {

// The item's extensions in the order of its extension list (the most
// recently attached first); objects of the chain that are not item
// extensions are passed over.
template <class Visit>
bool askExtensions(const Item* item, Visit visit)
{
    int64_t offset = item->extension & ~int64_t(3);
    const Object* at = item;
    while (offset) {
        auto* next = reinterpret_cast<ExtObject*>(reinterpret_cast<uintptr_t>(at) + static_cast<uintptr_t>(offset));
        if (auto* e = static_cast<ItemExtension*>(next->asItemExtension())) {
            if (visit(e))
                return true;
        }
        at = next;
        offset = next->extension & ~int64_t(3);
    }
    return false;
}

} // namespace

// An item offers its extensions' recognizers (head of the extension chain
// first, a gesture element's marked to stack above the children when it
// asks), then its attached object's, then its filters'.
std::vector<GestureRecognizerRef> Item::touchGestures()
{
    std::vector<GestureRecognizerRef> out;
    GestureElements* elements = GestureElements::current();
    askExtensions(this, [&out, elements](ItemExtension* e) {
        GestureRecognizerRef r = e->touchGesture();
        if (!r)
            return false;
        if (elements && elements->stacksAboveChildren(e))
            r->setFlag(GestureRecognizer::Priority, true);
        out.push_back(std::move(r));
        return false;
    });
    if (elements)
        elements->appendAttachedGestures(this, out);
    for (GestureRecognizerRef& r : filterGestures(this, false))
        out.push_back(std::move(r));
    return out;
}

std::vector<GestureRecognizerRef> Item::wheelGestures()
{
    std::vector<GestureRecognizerRef> out;
    askExtensions(this, [&out](ItemExtension* e) {
        if (GestureRecognizerRef r = e->wheelGesture())
            out.push_back(std::move(r));
        return false;
    });
    for (GestureRecognizerRef& r : filterGestures(this, true))
        out.push_back(std::move(r));
    return out;
}

bool Item::magnify(_Vector2<float>, float)
{
    return false;
}

bool Item::trackpadEvent(const WheelEvent&)
{
    return false;
}

MouseRecognizerRef Item::mouseRecognizer()
{
    return {};
}

// The callers (the canvas's walks) hold the item.
bool Item::keyEvent(KeyEvent* event)
{
    if (!extension)
        return false;
    return askExtensions(this, [event](ItemExtension* e) { return e->keyEvent(event); });
}

bool Item::keyboardEvent(const KeyboardEventRef& event)
{
    if (!extension)
        return false;
    return askExtensions(this, [&event](ItemExtension* e) { return e->keyboardEvent(event); });
}

bool Item::acceptsTouchInput() const
{
    if (flags & AcceptsTouch)
        return true;
    const Private* data = existingPrivateData();
    if (data && (data->flags & Private::HasGestureFilters))
        return true;
    // A compiled program links an attached "Gesture" object without telling
    // the item: its presence is what counts.
    GestureElements* elements = GestureElements::current();
    return extension && elements && elements->hasAttached(const_cast<Item*>(this));
}

bool Item::ignoresInput() const
{
    const Private* data = existingPrivateData();
    return data && (data->flags & Private::IgnoresInput);
}

void Item::setIgnoresInput(bool on)
{
    if (!on && !existingPrivateData())
        return;
    Private* data = privateData();
    data->flags = on ? (data->flags | Private::IgnoresInput) : (data->flags & ~Private::IgnoresInput);
}

bool Item::contains(_Vector2<float> p)
{
    return p.x >= 0 && p.x < width() && p.y >= 0 && p.y < height();
}
