#pragma once

#include "runtime/input/gesture_recognizer.h"
#include "runtime/items/item_extension.h"
#include "vm/handles/khandle.h"

#include <cstdint>
#include <vector>

class Item;

// The base of the gesture elements ("Gesture.Tap", "Gesture.Pan", ...): an
// item extension holding the element's properties that builds the native
// recognizer of a new touch sequence and turns its callbacks into the
// element's property changes and events.
class Gesture : public ItemExtension {
public:
    class Attached;
    class Panel;
    class Blocker;

    Gesture();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return TouchGestures; }

    bool enabled() { return m_enabled.read(this); }
    bool setEnabled(bool on) { return m_enabled.write(this, on); }
    bool stackAboveChildren() { return m_stackAboveChildren.read(this); }
    bool setStackAboveChildren(bool on) { return m_stackAboveChildren.write(this, on); }

    // The recognizer this element offers for a new touch sequence, or null.
    GestureRecognizerRef touchGesture() override { return {}; }
    // The wheel counterpart; null unless the element reacts to wheels.
    GestureRecognizerRef wheelGesture() override { return {}; }

    // The answer of the element's "$allowSimultaneousWith" handler for the
    // element that built other; false without a handler or without an
    // element behind other.
    bool allowsSimultaneousWith(GestureRecognizer* other);

    // The gesture element of an object, or null.
    static Gesture* from(Object* object);
    // The gesture elements of an item, head of its extension chain first.
    static std::vector<Gesture*> elementsOf(Item* item);

protected:
    // Registers destroyCallback (run by the item's context cleanup, where
    // elements release what they hold) once, before an element first holds
    // a recognizer.
    void ensureCleanup();

private:
    friend struct GestureMembers;
    void trueRead(void*, bool* out, uint32_t) { *out = true; }

    KHandle<bool, HandleConfig<0, &NullHandleCallback, &Gesture::trueRead>> m_enabled;
    KHandle<bool, HandleConfig<>> m_stackAboveChildren;
    uint64_t m_allowSimultaneousWith = 0; // handler cell: its dependents word
};

// "Gesture.$Panel": its item stops touches even when it offers no recognizer.
class Gesture::Panel : public ItemExtension {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return GesturePanel; }
};

// "Gesture.$Blocker": the hit test does not look into its item's children.
class Gesture::Blocker : public ItemExtension {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return GestureBlocker; }
};

// The attached "Gesture" object of an item: its "tapped" and "longPressed"
// events, each served by a fresh recognizer per touch sequence while it has
// handlers.
class Gesture::Attached : public ExtObject {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    bool attach(Object*) override { return true; }
    void attachedTo(Object* target) override;

    std::vector<GestureRecognizerRef> touchGestures(Item* item);
    // The attached object of an item, or null when it has none.
    static Attached* of(Item* item);

    bool hasTappedHandlers() const;
    bool hasLongPressedHandlers() const;
    void emitTapped(_Vector2<float> point);
    void emitLongPressed(_Vector2<float> point);

private:
    friend struct GestureMembers;
    uint64_t m_tapped = 0; // event cell: its dependents word
    uint64_t m_longPressed = 0;
};
