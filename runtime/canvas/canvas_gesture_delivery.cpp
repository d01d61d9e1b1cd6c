// Delivery of touch events to the recognizers of a root's touches, the
// replay for recognizers a blocker held back, and the arbitration that
// cancels competitors when one recognizer begins or ends.

#include "runtime/canvas/canvas_input_state.h"
#include "runtime/canvas/scratch_vectors.h"
#include "runtime/input/touch_event.h"
#include "runtime/items/item.h"

#include <algorithm>
#include <memory>

// Gathers the recognizers of the touches in mask, each once, for dispatchTouches. With a blocker,
// only those it holds back are taken: their block is lifted, they get the event flagged Replay,
// and those with a touch already ended then get a Release as well.
void CanvasInput::deliverTouches(
    Root* root, unsigned mask, int type, TouchEventSource source, GestureRecognizer* blocker)
{
    if (!root)
        return;
    CanvasRootInput& in = root->input();
    // Kept between events: a running gesture's moves allocate nothing here.
    ScratchVector<GestureRecognizerRef, 0> queueLease;
    ScratchVector<GestureRecognizerRef, 1> releaseLease;
    std::vector<GestureRecognizerRef>& queue = *queueLease;
    std::vector<GestureRecognizerRef>& releaseQueue = *releaseLease;
    double time = 0;
    for (size_t i = 0; i < in.touches.size() && i < size_t(MaxTouches); ++i) {
        if (!(mask & (1u << i)))
            continue;
        const TouchRecord& record = in.touches[i];
        time = std::max(time, record.lastTime);
        for (const GestureRecognizerRef& r : record.recognizers) {
            if (blocker && r->blockedBy() != blocker)
                continue;
            // The Queued flag keeps a recognizer that follows several touches from entering the
            // queue twice. dispatchTouches reads the flag to build its masks and then clears it,
            // so whatever is queued here must go through it.
            if (!r->hasFlag(GestureRecognizer::Queued)) {
                r->setFlag(GestureRecognizer::Queued, true);
                queue.push_back(r);
            }
            if (blocker && record.phase() == TouchRecord::Ended &&
                std::find(releaseQueue.begin(), releaseQueue.end(), r) == releaseQueue.end())
                releaseQueue.push_back(r);
        }
    }
    // The blocks go only after the loop above: cleared inside it, a recognizer's second touch
    // would no longer match the blocker and its release could be missed. They must be gone before
    // the dispatch, which skips blocked recognizers.
    if (blocker) {
        for (const GestureRecognizerRef& r : queue)
            r->setBlockedBy(nullptr);
    }
    TouchEvent event;
    event.type = type == TouchBegan ? TouchEvent::Press
        : type == TouchEnded        ? TouchEvent::Release
        : type == TouchMoved        ? TouchEvent::Move
                                    : TouchEvent::Press;
    event.source = source;
    event.time = time;
    event.root = root;
    event.records = in.touches.empty() ? nullptr : &in.touches;
    event.flags = blocker ? TouchEvent::Replay : 0;
    const std::weak_ptr<int> alive = root->m_alive;
    dispatchTouches(root, queue, event);
    // A handler may have destroyed the root and its input state, so neither is read before this
    // test.
    if (alive.expired() || releaseQueue.empty())
        return;
    event.type = TouchEvent::Release;
    event.records = in.touches.empty() ? nullptr : &in.touches;
    // The first dispatch cleared these marks; without them the masks of the second would stay 0.
    for (const GestureRecognizerRef& r : releaseQueue)
        r->setFlag(GestureRecognizer::Queued, true);
    dispatchTouches(root, releaseQueue, event);
}

void CanvasInput::dispatchTouches(Root* root, const std::vector<GestureRecognizerRef>& list, TouchEvent& event)
{
    CanvasRootInput& in = root->input();
    // Every queued recognizer sees all its touches, the untouched ones
    // stationary.
    ScratchVector<uint32_t> masksLease;
    std::vector<uint32_t>& masks = *masksLease;
    masks.assign(list.size(), 0);
    // The masks are complete before the first handler runs, so a handler that edits the touch
    // lists does not alter the masks of later recognizers. One that follows touches 0 and 2 gets 1
    // | 4 = 5.
    for (size_t i = 0; i < in.touches.size() && i < size_t(MaxTouches); ++i) {
        for (const GestureRecognizerRef& s : in.touches[i].recognizers) {
            if (!s->hasFlag(GestureRecognizer::Queued))
                continue;
            for (size_t k = 0; k < list.size(); ++k) {
                if (list[k] == s)
                    masks[k] |= 1u << i;
            }
        }
    }
    const std::weak_ptr<int> alive = root->m_alive;
    for (size_t k = 0; k < list.size(); ++k) {
        GestureRecognizer* r = list[k].get();
        // Cleared before the call, so that a delivery started from inside the handler can queue
        // this recognizer again.
        r->setFlag(GestureRecognizer::Queued, false);
        if (alive.expired())
            continue; // the root went: only the marks are cleared
        // Tested here and not when queueing, because a recognizer earlier in the list may have
        // finished or blocked this one meanwhile.
        if (r->isFinal() || r->blockedBy())
            continue;
        const Matrix4 transform = r->ownerInverse();
        event.mask = masks[k];
        event.recognizer = r;
        event.transform = &transform;
        event.records = in.touches.empty() ? nullptr : &in.touches;
        r->receiveTouchEvent(event);
        event.transform = nullptr;
    }
}

void CanvasInput::releaseBlocked(GestureRecognizer* blocker)
{
    if (!blocker || !blocker->root())
        return;
    // Keeps the blocker alive while the replayed recognizers run their handlers.
    GestureRecognizerRef hold(blocker);
    deliverTouches(blocker->root(), ~0u, TouchBegan, FingerSource, blocker);
}

// Competitors are the recognizers that share a touch with this one or, in a wheel session, the
// root's wheel recognizers. If A and B follow touch 0 and C only touch 1, A's beginning cancels B,
// unless B is final or allows A beside it, and leaves C alone.
void CanvasInput::gestureStateChanged(GestureRecognizer* recognizer, int newState, int)
{
    if (!recognizer || (newState != GestureRecognizer::Began && newState != GestureRecognizer::Ended))
        return;
    Root* root = recognizer->root();
    if (!root)
        return;
    GestureRecognizerRef hold(recognizer);
    const std::weak_ptr<int> alive = root->m_alive;
    auto cancelAgainst = [&](GestureRecognizer* q) {
        if (q == recognizer || q->isFinal() || q->allowsSimultaneousWith(recognizer))
            return;
        // Cancelled fails the first test of gestureStateChanged, so a cancelled competitor cancels
        // no one in turn.
        q->writeState(GestureRecognizer::Cancelled);
    };
    CanvasRootInput& in = root->input();
    std::vector<GestureRecognizerRef> competitors;
    if (recognizer->hasFlag(GestureRecognizer::WheelSession)) {
        competitors = in.wheelRecognizers;
    } else {
        for (const TouchRecord& record : in.touches) {
            if (std::find(record.recognizers.begin(), record.recognizers.end(), GestureRecognizerRef(recognizer)) ==
                record.recognizers.end())
                continue;
            competitors.insert(competitors.end(), record.recognizers.begin(), record.recognizers.end());
        }
    }
    // Copies: a state change may run script that changes the lists.
    for (const GestureRecognizerRef& q : competitors) {
        cancelAgainst(q.get());
        if (alive.expired())
            return;
    }
}

void CanvasInput::ignoreTouch(Root* root, GestureRecognizer* recognizer, int recordIndex)
{
    if (!root || !root->m_input || recordIndex < 0 || size_t(recordIndex) >= root->m_input->touches.size())
        return;
    auto& list = root->m_input->touches[size_t(recordIndex)].recognizers;
    auto found = std::find(list.begin(), list.end(), GestureRecognizerRef(recognizer));
    if (found != list.end()) {
        // The erased reference may be the last one: release it after the erase.
        GestureRecognizerRef hold = std::move(*found);
        list.erase(found);
    }
}

void CanvasInput::ignoreAllTouches(Root* root, GestureRecognizer* recognizer)
{
    if (!root || !root->m_input)
        return;
    // The size is read afresh on each pass, so a touch list that shrinks on the way is not
    // overrun.
    for (size_t i = 0; i < root->m_input->touches.size(); ++i)
        ignoreTouch(root, recognizer, int(i));
}
