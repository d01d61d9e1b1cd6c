/*
 * Holds back a tap's event until a delay has shown that no second touch sequence followed.
 * touchGesture hands out a recognizer and marks a tap as pending; recognition starts the timer,
 * and tick emits the event. A generation number, raised for each new tap and each cancel, ties
 * callbacks and timer to their own tap, so a late one cannot fire or reset a newer one.
 */
#include "ide/items/kivo_simulator_tap.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/gestures/tap_gesture_recognizer.h"
#include "runtime/items/item.h"
#include "runtime/items/native_members.h"
#include "vm/handles/native_members.h"
#include "vm/object/meta_object.h"

#include <utility>

struct KivoSimulatorTapMembers {
    static void build(MetaObject* m)
    {
        GestureLanguage::addEvent(m, "tapped", NativeMembers::offsetIn(&KivoSimulatorTap::m_tapped), {});
    }
};

MetaObject* KivoSimulatorTap::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoSimulatorTap::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Gesture::staticMetaObject(), KString::fromLiteral("SimulatorTap"));
        KivoSimulatorTapMembers::build(m);
        return m;
    }();
    return meta;
}

GestureRecognizerRef KivoSimulatorTap::touchGesture()
{
    if (m_pending) {
        // A second sequence cancels the pending tap and is left to others.
        ++m_generation;
        m_pending = false;
        m_delay.stop(this);
        return {};
    }
    if (m_recognizer)
        return m_recognizer;
    Item* host = item();
    if (!host || !enabled())
        return {};
    ensureCleanup();
    auto* r = new TapGestureRecognizer(host, this);
    m_recognizer = GestureRecognizerRef::adopt(r);
    const uint64_t generation = ++m_generation;
    m_pending = true;
    r->onRecognized = [this, generation] {
        // The callback is stored in the recognizer itself. The local reference keeps that object,
        // and with it this running lambda, alive until the end while m_recognizer is already free
        // for the next tap.
        GestureRecognizerRef keep = std::move(m_recognizer);
        if (m_pending && m_generation == generation) {
            m_firing = generation;
            m_delay.start(this);
        }
    };
    r->onFailed = [this, generation] {
        GestureRecognizerRef keep = std::move(m_recognizer);
        if (m_generation == generation)
            m_pending = false;
    };
    return m_recognizer;
}

void KivoSimulatorTap::tick(int64_t elapsedMs)
{
    // At 379 ms this waits for a later tick; at 380 it goes on.
    if (elapsedMs < DelayMs)
        return;
    m_delay.stop(this);
    if (!m_pending || m_generation != m_firing)
        return;
    // Cleared before the event goes out, so a handler that asks isPending() gets false.
    m_pending = false;
    // The handlers may destroy this element: nothing is read afterwards.
    GestureLanguage::emit(this, m_tapped);
}

void KivoSimulatorTap::destroyCallback()
{
    // The timer stops first, so no tick reaches an element that is being torn down.
    m_delay.stop(this);
    m_pending = false;
    m_recognizer = GestureRecognizerRef();
    Gesture::destroyCallback();
}
