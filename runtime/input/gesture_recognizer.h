#pragma once

#include "core/geometry/matrix4.h"
#include "core/geometry/vector2.h"
#include "vm/object/gc.h"
#include "vm/object/quiet_root.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CanvasRoot;
class Gesture;
class GestureRecognizer;
class GestureRecognizerPrivate;
class Item;
class TapGestureRecognizer;
struct TouchEvent;
struct WheelEvent;

// A counted reference to a recognizer (one count while it holds one).
class GestureRecognizerRef {
public:
    GestureRecognizerRef() = default;
    // Takes a new reference.
    GestureRecognizerRef(GestureRecognizer* recognizer);
    GestureRecognizerRef(const GestureRecognizerRef& other) : GestureRecognizerRef(other.m_recognizer) { }
    GestureRecognizerRef(GestureRecognizerRef&& other) noexcept
        : m_recognizer(std::exchange(other.m_recognizer, nullptr))
    {
    }
    GestureRecognizerRef& operator=(const GestureRecognizerRef& other);
    GestureRecognizerRef& operator=(GestureRecognizerRef&& other) noexcept;
    ~GestureRecognizerRef();
    // Adopts the reference that construction gave a new recognizer.
    static GestureRecognizerRef adopt(GestureRecognizer* recognizer);

    GestureRecognizer* get() const { return m_recognizer; }
    GestureRecognizer* operator->() const { return m_recognizer; }
    explicit operator bool() const { return m_recognizer; }
    bool operator==(const GestureRecognizerRef& other) const { return m_recognizer == other.m_recognizer; }

private:
    GestureRecognizer* m_recognizer = nullptr;
};

// The base of touch and wheel recognizers: a counted object bound to an
// owner item, with a state that the canvas arbitrates between the
// recognizers sharing a touch.
class GestureRecognizer {
public:
    enum State : int32_t {
        Possible = 0,
        Began = 1,
        Ended = 2,
        Failed = 3,
        Cancelled = 4
    };
    enum Flag : uint8_t {
        Priority = 0x1, // stacks above the item's children
        Queued = 0x2, // within one delivery
        WheelSession = 0x4,
        OwnerGone = 0x8,
        BlocksDescendants = 0x10,
        IsBlocker = 0x20, // holds at least one other recognizer back
        SingleTouch = 0x40,
    };

    // Count 1, state possible, no owning element. Both constructors register
    // a cleanup on the item's context (see ownerGone).
    explicit GestureRecognizer(Item* item);
    // Built for a gesture element: also listed as that element's until it is
    // destroyed or its item's context goes.
    GestureRecognizer(Item* item, Gesture* owner);
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void retain() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the recognizer at 0; a kept one whose last outside reference
    // goes retires instead (see setKept).
    void release();
    int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // Reuse across gestures. An element that keeps one reference to a
    // recognizer it built marks it kept; when every other reference is gone
    // the recognizer retires: it does what its destruction would (stops its
    // timers, leaves the element list, drops its relations and its item) and
    // waits. reusable() tells whether it may serve a new gesture of item;
    // reuse(item) then puts it back as its constructor left it (the
    // subclass resets its own state before calling it): state Possible, no
    // flags, root or blocker, its item held again, newest on the element
    // list, its context cleanup registered again.
    void setKept(bool kept);
    bool isKept() const { return m_reuse & Kept; }
    bool isRetired() const { return m_reuse & Retired; }
    bool reusable(Item* item) const
    {
        return (m_reuse & Retired) && !(m_flags & OwnerGone) && refCount() == 1 && item && m_itemWhenKept == item;
    }
    void reuse(Item* item);

    virtual TapGestureRecognizer* tapGestureRecognizer() { return nullptr; }
    virtual void stateChanged(int newState, int oldState);
    virtual void touchEvent(TouchEvent& event);
    virtual void wheelEvent(const WheelEvent& event, _Vector2<float> point);
    virtual bool canBeBlockedBy(GestureRecognizer* other);
    // True when this recognizer lets other run at the same time: other is in
    // its simultaneousWith list, or both were built by elements and this
    // one's "$allowSimultaneousWith" handler says so.
    virtual bool allowsSimultaneousWith(GestureRecognizer* other);

    int32_t state() const { return m_state; }
    static bool isFinalState(int state) { return state >= Ended && state <= Cancelled; }
    bool isFinal() const { return isFinalState(m_state); }
    // Nothing when unchanged; otherwise stores it, clears the relations for
    // final states, calls stateChanged and the canvas arbitration. Once the
    // owner is gone the recognizer never returns to Possible.
    void setState(int state);
    void cancel() { setState(Cancelled); }
    // Written without arbitration (a cancellation by the canvas); calls
    // stateChanged when the state changed.
    void writeState(int state);
    // The press filter of single-touch recognizers, then touchEvent.
    void receiveTouchEvent(TouchEvent& event);

    Item* ownerItem() const { return (m_flags & OwnerGone) ? nullptr : m_item.get(); }
    // From root points into the owner item's (the inverse of its global
    // transform; identity without an owner). Kept while no tree changes
    // (Item::treeGeneration holds still) and the owner stays, so the moves of
    // a touch sequence map their points without composing and inverting the
    // chain again.
    const Matrix4& ownerInverse();
    // The gesture element that built this recognizer; null for native ones
    // and once the item's context is gone.
    Gesture* owner() const { return m_ownerElement; }
    // The item's context was cleaned up: cancelled unless final (its handlers
    // still find the item), then flag OwnerGone, off the element list, item
    // dropped.
    void ownerGone();
    // Cancels every unfinished recognizer built by owner, newest first. The
    // walk is over a copy holding references: cancellations may build and
    // destroy recognizers. Null does nothing.
    static void cancelRecognizers(Gesture* owner);

    uint8_t flags() const { return m_flags; }
    void setFlag(uint8_t flag, bool on) { m_flags = on ? uint8_t(m_flags | flag) : uint8_t(m_flags & ~flag); }
    bool hasFlag(uint8_t flag) const { return m_flags & flag; }
    void setBlocksOthers(bool on) { setFlag(BlocksDescendants, on); }
    // When holding others back: clears the mark and has the canvas replay
    // their touches.
    void unblockOthers();

    CanvasRoot* root() const { return m_root; }
    void setRoot(CanvasRoot* root) { m_root = root; }
    GestureRecognizer* blockedBy() const { return m_blockedBy; }
    void setBlockedBy(GestureRecognizer* blocker) { m_blockedBy = blocker; }

    // Lets other run at the same time as this one (one way: other's own
    // answer is unchanged). Null and this recognizer are ignored; no
    // duplicate check.
    void addSimultaneous(GestureRecognizer* other);
    // Unlinks this recognizer from its partners' lists (first match in each)
    // and empties its own.
    void clearRelations();
    const std::vector<GestureRecognizer*>& simultaneousWith() const { return m_simultaneousWith; }
    // Recognizers whose simultaneousWith list holds this one.
    const std::vector<GestureRecognizer*>& allowedBy() const { return m_allowedBy; }

protected:
    virtual ~GestureRecognizer();
    // What the subclass's destructor does before the recognizer retires (its
    // item is still held).
    virtual void retire() { }

private:
    enum Reuse : uint8_t {
        Kept = 0x1, // an element holds one reference to reuse it
        Retired = 0x2, // only that reference is left
    };
    void retireKept();

    std::atomic<int32_t> m_refCount{1};
    int32_t m_state = Possible;
    uint8_t m_flags = 0;
    uint8_t m_reuse = 0;
    // The item of a retired recognizer (not held: compared only).
    Item* m_itemWhenKept = nullptr;
    CanvasRoot* m_root = nullptr;
    // Keeps the item for the gesture without asking for a collection each time a
    // recognizer comes or goes.
    GC::QuietRoot<Item> m_item;
    Gesture* m_ownerElement = nullptr;
    // ownerInverse's matrix, for the item and tree generation it was made for.
    Matrix4 m_ownerInverse;
    Item* m_inverseOf = nullptr;
    uint64_t m_inverseGeneration = 0;
    bool m_inverseKept = false;
    // Neighbours in the list of recognizers made by gesture elements, oldest
    // first, linked through the recognizers so that leaving it costs the
    // same however many stay.
    GestureRecognizer* m_activePrevious = nullptr;
    GestureRecognizer* m_activeNext = nullptr;
    friend struct GestureRecognizerActiveList;
    GestureRecognizer* m_blockedBy = nullptr; // not counted: cleared by the blocker's replay
    // Not counted: partners unlink in clearRelations, which final states and
    // the destructor run.
    std::vector<GestureRecognizer*> m_simultaneousWith;
    std::vector<GestureRecognizer*> m_allowedBy;
    std::unique_ptr<GestureRecognizerPrivate> d; // the context cleanup
};
