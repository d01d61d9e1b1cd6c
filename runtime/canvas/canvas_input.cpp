// The canvas's touch, wheel and mouse entry points: the roots' touch tables,
// the pause hold, cancellation and the gesture filters.

#include "runtime/canvas/canvas_input.h"
#include "runtime/canvas/canvas_frame_loop.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/canvas/scratch_vectors.h"

#include "core/eventloop/opaque_id.h"
#include "core/log/kdebug.h"
#include "runtime/input/gesture_filter.h"
#include "runtime/input/input.h"
#include "runtime/input/mouse_area.h"
#include "runtime/input/wheel_event.h"
#include "runtime/items/item.h"
#include "vm/object/context.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// NaN and infinity both fail here. The entry points ask before scaling, because a NaN stored in a
// touch record would spread into later centroids and distances.
bool finite(_Vector2<float> v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// The caller owns the flag. With a function static, as in setPauseMode, the text is printed at
// most once per process, however many calls follow.
void logOnce(bool& done, const char* text)
{
    if (!done) {
        done = true;
        KDebug() << text << "\n";
    }
}

} // namespace

// ===== root state =====

CanvasRootInput::~CanvasRootInput()
{
    // Recognizers are shared references and may outlive this state, so their pointer back to the
    // root is cut here. One that belongs to another root by now keeps it, hence the comparison.
    auto forget = [&](const GestureRecognizerRef& r) {
        if (r && r->root() == root)
            r->setRoot(nullptr);
    };
    // A recognizer can sit both in a touch record and in the cache. The second visit finds that
    // its root no longer matches and passes over it.
    for (const CanvasInput::TouchRecord& record : touches)
        std::for_each(record.recognizers.begin(), record.recognizers.end(), forget);
    for (const auto& entry : recognizerCache)
        std::for_each(entry.second.begin(), entry.second.end(), forget);
    std::for_each(wheelRecognizers.begin(), wheelRecognizers.end(), forget);
    // The drag's pictures go before the context that made them.
    draggedItems.clear();
    // The member is nulled before the destruction starts, so code run by the cleanup that looks at
    // it finds null and not a context being torn down.
    if (Context* pictures = std::exchange(dragPictureContext, nullptr))
        Context::destroyExplicitly(pictures);
}

// Made on first use. The queries below test m_input themselves instead of calling this, so merely
// asking about the mouse, the grab item or the touches creates no input state.
CanvasRootInput& Canvas::Root::input()
{
    if (!m_input)
        m_input = {new CanvasRootInput(this), [](CanvasRootInput* state) { delete state; }};
    return *m_input;
}

bool Canvas::Root::mouseInside() const
{
    return m_input && (m_input->inputFlags & CanvasRootInput::MouseInside);
}

// Answers (0, 0) while the mouse is outside, which is also a valid position. A caller that must
// tell the two apart asks mouseInside.
_Vector2<float> Canvas::Root::pointerPosition() const
{
    return mouseInside() ? m_input->mousePosition : _Vector2<float>();
}

Item* Canvas::Root::grabItem() const
{
    return m_input ? m_input->grabItem.get() : nullptr;
}

void Canvas::Root::setGrabItem(Item* item)
{
    input().grabItem = item;
}

// The references are used without a null test. That holds because recognizersFor strips empty ones
// before a list can reach wheelRecognizers.
bool Canvas::Root::wheelGestureActive() const
{
    if (!m_input)
        return false;
    return std::any_of(m_input->wheelRecognizers.begin(), m_input->wheelRecognizers.end(),
        [](const GestureRecognizerRef& r) { return !r->isFinal(); });
}

// The mean of the current touch positions in root units: touches at (10, 20) and (30, 40) give
// (20, 30). Without touches it answers zero, which also avoids a division by zero.
_Vector2<float> Canvas::Root::touchCentroid() const
{
    if (!m_input || m_input->touches.empty())
        return {};
    _Vector2<float> sum;
    for (const CanvasInput::TouchRecord& record : m_input->touches)
        sum += record.position;
    return sum / float(m_input->touches.size());
}

// ===== the part =====

CanvasInput::CanvasInput(Canvas& canvas) : m_canvas(canvas)
{
}

CanvasInput::~CanvasInput() = default;

CanvasInputPrivate& CanvasInput::inputState() const
{
    if (!m_state)
        m_state = std::make_unique<CanvasInputPrivate>();
    return *m_state;
}

uint64_t CanvasInput::touchHandlingTime() const
{
    return inputState().touchHandlingTime;
}

// ===== touches =====

void CanvasInput::touchEvent(Root* root, TouchEventType type, const TouchData& touch, TouchEventSource source)
{
    // A kept vector: a running gesture's moves allocate nothing here.
    ScratchVector<TouchData> one;
    one->push_back(touch);
    touchEvent(root, type, *one, source);
}

// Positions come in as fractions of the root's size and leave in root units: (0.5, 0.25) in an 800
// by 600 root becomes (400, 150). One non-finite touch drops the whole event, before any record
// has changed.
void CanvasInput::touchEvent(
    Root* root, TouchEventType type, const std::vector<TouchData>& given, TouchEventSource source)
{
    if (!root || !root->contentItem())
        return;
    if (type != TouchBegan && type != TouchEnded && type != TouchMoved) {
        KDebug() << "Canvas: touch event of unknown type " << int(type) << " dropped\n";
        return;
    }
    ScratchVector<TouchData, 1> scaled;
    std::vector<TouchData>& touches = *scaled;
    touches.assign(given.begin(), given.end());
    const _Vector2<float> size = root->size();
    for (TouchData& t : touches) {
        if (!finite(t.position) || !std::isfinite(t.timestamp)) {
            KDebug() << "Canvas: touch event with a non-finite position or time dropped\n";
            return;
        }
        t.position = {t.position.x * size.x, t.position.y * size.y};
    }
    handleTouches(root, type, touches, source);
}

// Takes positions in root units. The order matters: records are updated first, then delivered, and
// ended ones are erased only after delivery, so recognizers still find them in the table. Drag and
// hover come last and see the table without them.
void CanvasInput::handleTouches(
    Root* root, TouchEventType type, const std::vector<TouchData>& touches, TouchEventSource source)
{
    CanvasRootInput& in = root->input();
    CanvasInputPrivate& state = inputState();
    if (state.pauseMode != 0) {
        if (type == TouchEnded) {
            for (const TouchRecord& record : in.touches)
                in.releasedWhilePaused.insert(record.id);
        }
        return;
    }
    const uint64_t start = Input::hostClock();
    // Expires with the root. Delivery, drag and hover can run handlers that destroy the root, and
    // the reference in would then dangle, so the flag is tested after each such call before in is
    // used again.
    const std::weak_ptr<int> alive = root->m_alive;

    // Records not named by this event must reach delivery as stationary and with no movement since
    // the previous event, so all of them are reset before the event's own touches are applied.
    for (TouchRecord& record : in.touches) {
        record.setPhase(TouchRecord::Stationary);
        record.previousPosition = record.position;
    }
    const bool mouse = source == MouseSource;
    // A squared distance: 400 lets a finger miss an item by up to 20 units, while a mouse press
    // has to land inside the hit region.
    const float tolerance = mouse ? 0.0f : 400.0f;
    for (const TouchData& t : touches) {
        if (type == TouchBegan) {
            // A touch beyond the limit gets no record, and its later moves and end are skipped
            // because their id is not found. The limit also keeps record indices within the bits
            // of the mask built below.
            if (in.touches.size() >= size_t(MaxTouches))
                continue;
            // Found before the record joins the table: a recognizer's fetch may
            // run script, which must not see a half-made record.
            std::vector<GestureRecognizerRef> recognizers = gestureTargetsAt(root, t.position, false, tolerance);
            if (alive.expired())
                return;
            TouchRecord record;
            record.id = t.id;
            record.uid = OpaqueId::generate().value();
            record.flags = uint8_t(TouchRecord::Began | (mouse ? TouchRecord::FromMouse : 0));
            record.position = record.previousPosition = record.startPosition = t.position;
            record.startTime = record.lastTime = t.timestamp;
            record.recognizers = std::move(recognizers);
            in.touches.push_back(std::move(record));
            continue;
        }
        auto found =
            std::find_if(in.touches.begin(), in.touches.end(), [&](const TouchRecord& r) { return r.id == t.id; });
        // No record exists for this id: the touch was turned away at the limit, began during a
        // pause, or was removed by cancelTouches.
        if (found == in.touches.end())
            continue;
        found->position = t.position;
        found->setPhase(type == TouchEnded ? TouchRecord::Ended : TouchRecord::Moved);
        found->lastTime = t.timestamp;
    }

    // One bit per record index, not per touch id. With ids 7 and 9 in the table, an event for id 9
    // gives mask 2. It is built after the loop above because new records are appended there.
    uint32_t mask = 0;
    for (const TouchData& t : touches) {
        for (size_t i = 0; i < in.touches.size(); ++i) {
            if (in.touches[i].id == t.id)
                mask |= 1u << i;
        }
    }
    // Read before MousePressed is updated below, so it tells whether a mouse press was already
    // running when this event arrived.
    const bool hadMouse = in.inputFlags & CanvasRootInput::MousePressed;
    deliverTouches(root, mask, type, source, nullptr);
    if (alive.expired())
        return;

    bool removedMouse = false;
    if (type == TouchEnded) {
        for (const TouchData& t : touches) {
            // Searched again rather than remembered from above, since delivery may have run a
            // handler that cancelled touches and emptied the table.
            auto found =
                std::find_if(in.touches.begin(), in.touches.end(), [&](const TouchRecord& r) { return r.id == t.id; });
            if (found == in.touches.end())
                continue;
            removedMouse |= found->fromMouse();
            in.touches.erase(found);
        }
    }
    // Counted after the removal. If two mouse records were down and one ended, this stays true and
    // MousePressed is kept until the other ends too.
    const bool anyMouse =
        std::any_of(in.touches.begin(), in.touches.end(), [](const TouchRecord& r) { return r.fromMouse(); });
    if (removedMouse && !anyMouse)
        in.inputFlags &= ~CanvasRootInput::MousePressed;
    // The cache lives as long as some touch is down, so a second finger on an item gets the same
    // recognizers as the first. Emptying it makes the next touch fetch the item's current list.
    if (in.touches.empty())
        in.recognizerCache.clear();

    // An in-canvas drag follows the touches and drops when the last one ends.
    if (!in.draggedItems.empty()) {
        if (in.touches.empty())
            drop(root);
        else
            dragMove(root, root->touchCentroid());
        if (alive.expired())
            return;
    }

    // Hover coupling: a first mouse press refreshes the hover before it
    // marks the mouse pressed, the last mouse release after it cleared it.
    if (type == TouchBegan && !hadMouse && anyMouse) {
        updateHover(root);
        if (alive.expired())
            return;
        in.inputFlags |= CanvasRootInput::MousePressed;
    } else if (type == TouchEnded && removedMouse && !anyMouse) {
        updateHover(root);
        if (alive.expired())
            return;
    }
    state.touchHandlingTime += Input::hostClock() - start;
}

// Copies the recognizers out and empties the tables before cancelling, so a handler run by a
// cancellation already sees a root without touches. The copied references keep the recognizers
// alive through the loop.
void CanvasInput::cancelTouches(Root* root)
{
    if (!root || !root->m_input)
        return;
    CanvasRootInput& in = *root->m_input;
    std::vector<GestureRecognizerRef> cancelled;
    for (TouchRecord& record : in.touches)
        cancelled.insert(cancelled.end(), record.recognizers.begin(), record.recognizers.end());
    const bool wasPressed = in.inputFlags & CanvasRootInput::MousePressed;
    in.recognizerCache.clear();
    in.touches.clear();
    in.releasedWhilePaused.clear();
    in.inputFlags &= ~CanvasRootInput::MousePressed;
    const std::weak_ptr<int> alive = root->m_alive;
    for (const GestureRecognizerRef& r : cancelled) {
        r->setState(GestureRecognizer::Cancelled);
        if (alive.expired())
            return;
    }
    if (wasPressed)
        updateHover(root);
}

// On resume the frame loop runs again before the input part replays the held releases, so their
// handlers do not meet a stopped loop.
void Canvas::setPauseMode(int mode)
{
    frameLoop().setPaused(mode != 0);
    input().setPauseMode(mode);
}

void CanvasInput::setPauseMode(int mode)
{
    static bool loggedHold = false;
    // Stored before the replay below, because handleTouches returns early while the mode is
    // non-zero.
    inputState().pauseMode = mode;
    if (mode != 0) {
        logOnce(loggedHold, "Canvas: the canvas has no event loop of its own yet; a pause holds only input");
        return;
    }
    // A snapshot with life flags: a replayed release may run handlers that destroy this root or a
    // later one in the list.
    std::vector<std::pair<Root*, std::weak_ptr<int>>> roots;
    Canvas::forEachRoot([&](Root* root) { roots.emplace_back(root, root->m_alive); });
    for (auto& [root, alive] : roots) {
        if (alive.expired() || !root->m_input || root->m_input->releasedWhilePaused.empty())
            continue;
        CanvasRootInput& in = *root->m_input;
        std::vector<TouchData> released;
        for (const TouchRecord& record : in.touches) {
            if (in.releasedWhilePaused.count(record.id))
                released.push_back({record.position, record.id, record.startTime});
        }
        in.releasedWhilePaused.clear();
        // The stored positions are in root units already: not scaled again.
        if (!released.empty() && root->contentItem())
            handleTouches(root, TouchEnded, released, FingerSource);
    }
}

// ===== gesture filters =====

void CanvasInput::addGestureFilter(Item* item, GestureFilter* filter)
{
    if (!item || !filter)
        return;
    watchContext(item->context());
    auto& entry = inputState().gestureFilters[item];
    // The context is stored beside the list so that cleanupContext can match entries by it without
    // touching the item.
    entry.context = item->context();
    entry.list.push_back(filter);
    // The flag mirrors whether the item has an entry in the map. removeGestureFilter clears it
    // together with the last filter.
    item->privateData()->flags |= Item::Private::HasGestureFilters;
}

void CanvasInput::removeGestureFilter(Item* item, GestureFilter* filter)
{
    if (!item)
        return;
    watchContext(item->context());
    auto& map = inputState().gestureFilters;
    auto found = map.find(item);
    if (found == map.end())
        return;
    auto& list = found->second.list;
    auto at = std::find(list.begin(), list.end(), filter);
    // Takes out one registration. A filter added twice stays in the list once and needs a second
    // removal.
    if (at != list.end())
        list.erase(at);
    if (list.empty()) {
        map.erase(found);
        if (Item::Private* data = item->existingPrivateData())
            data->flags &= ~Item::Private::HasGestureFilters;
    }
}

std::vector<GestureFilter*> CanvasInput::gestureFilters(Item* item) const
{
    const auto& map = inputState().gestureFilters;
    auto found = map.find(item);
    // Answers a copy, so a filter that adds or removes filters while it is being asked does not
    // disturb the caller's loop.
    return found == map.end() ? std::vector<GestureFilter*>() : found->second.list;
}

// ===== forgetting a script context =====

namespace {

// Runs the canvas's cleanup when its context is cleaned up.
class CanvasContextWatch final : public Context::Cleanup {
public:
    explicit CanvasContextWatch(Context* context) : Context::Cleanup(context), m_watched(context) { }
    void run() override
    {
        if (Canvas* canvas = Canvas::instance())
            canvas->input().cleanupContext(m_watched);
        delete this;
    }

private:
    Context* m_watched;
};

// A null item belongs to no context, so cleanup leaves entries without an owner alone.
bool ownedBy(Item* item, Context* context)
{
    return item && item->context() == context;
}

} // namespace

void CanvasInput::watchContext(Context* context)
{
    if (!context)
        return;
    CanvasInputPrivate& state = inputState();
    // A shortcut for runs of calls with the same context; the set below remains the full record.
    if (context == state.lastWatched)
        return;
    if (context->isDying())
        return;
    // The watch is not stored here: it deletes itself at the end of run. The set makes sure a
    // context gets one watch and not one per call.
    if (state.watchedContexts.insert(context).second)
        new CanvasContextWatch(context);
    state.lastWatched = context;
}

void CanvasInput::cleanupContext(Context* context)
{
    if (!context)
        return;
    CanvasInputPrivate& state = inputState();
    std::vector<GestureRecognizerRef> gone;
    Canvas::forEachRoot([&](Root* root) {
        if (!root->m_input)
            return;
        CanvasRootInput& in = *root->m_input;
        for (auto it = in.recognizerCache.begin(); it != in.recognizerCache.end();) {
            if (ownedBy(it->first, context))
                it = in.recognizerCache.erase(it);
            else
                ++it;
        }
        for (TouchRecord& record : in.touches) {
            auto& list = record.recognizers;
            for (auto it = list.begin(); it != list.end();) {
                // A recognizer's own cleanup may have run first and dropped
                // its item.
                if (ownedBy((*it)->ownerItem(), context) || (*it)->hasFlag(GestureRecognizer::OwnerGone)) {
                    // Moved into gone before the erase, so that the recognizer survives until
                    // ownerGone is called on it after the loops.
                    gone.push_back(std::move(*it));
                    it = list.erase(it);
                } else {
                    ++it;
                }
            }
        }
        CanvasHoverAreas kept;
        for (CanvasHoverAreas::Entry& entry : in.hoverAreas.entries) {
            if (!ownedBy(entry.owner, context))
                kept.insert(entry.key, std::move(entry.recognizer), entry.owner);
        }
        in.hoverAreas = std::move(kept);
    });
    auto eraseFilters = [context](auto& map) {
        for (auto it = map.begin(); it != map.end();) {
            if (it->second.context == context)
                it = map.erase(it);
            else
                ++it;
        }
    };
    eraseFilters(state.gestureFilters);
    eraseFilters(state.keyFilters);
    state.watchedContexts.erase(context);
    // Both records of the context must go. A new context allocated at the same address would
    // otherwise count as watched and never get its cleanup.
    if (state.lastWatched == context)
        state.lastWatched = nullptr;
    // Cancelled without arbitration and without their owner, after the
    // tables no longer list them.
    for (const GestureRecognizerRef& r : gone)
        r->ownerGone();
}

// ===== wheel and mouse =====

void CanvasInput::wheelEvent(Root* root, const WheelEvent& event, float x, float y)
{
    if (!root || !root->contentItem())
        return;
    if (!std::isfinite(x) || !std::isfinite(y) || !finite(event.delta) || !std::isfinite(event.timestamp)) {
        KDebug() << "Canvas: wheel event with a non-finite position, delta or time dropped\n";
        return;
    }
    const _Vector2<float> size = root->size();
    const _Vector2<float> p{x * size.x, y * size.y};
    CanvasRootInput& in = root->input();
    const std::weak_ptr<int> alive = root->m_alive;
    const int phase = event.phase;
    // Start and End are left out, so recognizers still see where a wheel gesture begins and ends
    // even while the modifier turns its changes into magnification.
    if ((phase == WheelEvent::None || phase == WheelEvent::Change || phase == WheelEvent::ChangeInertia) &&
        in.wheelMagnify && (Input::currentModifiers() & Input::Command)) {
        if (magnifyAt(root, p, event.zoomFactor()))
            return;
        if (alive.expired())
            return;
    }
    if (phase == WheelEvent::None || phase == WheelEvent::Start) {
        // A new gesture ends whatever the previous one left. The list is moved out first, so
        // handlers of the cancellation find it empty.
        const std::vector<GestureRecognizerRef> old = std::move(in.wheelRecognizers);
        in.wheelRecognizers.clear();
        for (const GestureRecognizerRef& r : old) {
            r->writeState(GestureRecognizer::Cancelled);
            if (alive.expired())
                return;
        }
        std::vector<GestureRecognizerRef> found = gestureTargetsAt(root, p, true, 0);
        if (alive.expired())
            return;
        in.wheelRecognizers = std::move(found);
    }
    WheelEvent delivered;
    delivered.phase = event.phase;
    delivered.delta = event.delta;
    delivered.kind = event.kind;
    delivered.timestamp = event.timestamp;
    if (event.hasValue) {
        delivered.hasValue = true;
        delivered.value = event.value;
    }
    // Iterates over a copy, because a handler may start another wheel gesture and replace the
    // list.
    const std::vector<GestureRecognizerRef> recognizers = in.wheelRecognizers;
    for (const GestureRecognizerRef& r : recognizers) {
        if (r->isFinal())
            continue;
        _Vector2<float> local = p;
        // Each recognizer gets the point in its owner's coordinates. Without an owner it gets root
        // coordinates.
        if (Item* owner = r->ownerItem())
            local = owner->globalTransform().inverted().map(p);
        r->wheelEvent(delivered, local);
        if (alive.expired())
            return;
    }
    // A wheel step without phases is a whole gesture in itself, so its recognizers are dropped at
    // once, as they are after End.
    if (phase == WheelEvent::None || phase == WheelEvent::End)
        in.wheelRecognizers.clear();
}

int32_t CanvasInput::mouseEvent(Root* root, MouseEventType type, float x, float y, float value)
{
    if (!root || !root->contentItem() || dragRunning(root))
        return 0;
    if (!std::isfinite(x) || !std::isfinite(y) || (type == Magnify && !std::isfinite(value))) {
        KDebug() << "Canvas: mouse event with a non-finite position or magnification dropped\n";
        return 0;
    }
    const _Vector2<float> size = root->size();
    const _Vector2<float> p{x * size.x, y * size.y};
    CanvasRootInput& in = root->input();
    switch (type) {
    case MouseLeave:
        // mousePosition keeps its old value; pointerPosition hides it by testing the flag.
        in.inputFlags &= ~CanvasRootInput::MouseInside;
        return updateHover(root);
    case MouseEnter:
    case MouseMove:
        in.inputFlags |= CanvasRootInput::MouseInside;
        in.mousePosition = p;
        return updateHover(root);
    case ContextMenu:
        if (MouseArea* area = contextMenuTarget(root, p))
            area->sendContextMenu(p);
        return 0;
    case Magnify:
        // The window hands the platform's magnification (0.05 for a small
        // spread); receivers take the scale it stands for.
        magnifyAt(root, p, value + 1);
        return 0;
    default:
        return 0;
    }
}
