/*
 * Connects pan recognizers to the cells and events a program sees. Touch and wheel sequences both
 * get their recognizer from makeRecognizer, which resets the kept one or builds a new one with
 * three callbacks. Those callbacks write the isPanning and total cells and pass the events to
 * send, which builds the event value and notifies the handlers. The edge variant takes the same
 * recognizer and then adds its edge settings.
 */
#include "runtime/gestures/pan_gesture.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/gestures/pan_gesture_recognizer.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/type_registry.h"
#include "vm/types/pan_gesture_event.h"

namespace {

constexpr uint64_t PanEventType = NativeMembers::typeWordOf(Ruda::ValueType::PanEvent);

} // namespace

// Both gesture classes name this struct as a friend, so it can take the addresses and offsets of
// their private cells.
struct PanGestureMembers {
    static void buildPan(MetaObject* m)
    {
        using namespace GestureLanguage;
        using T = PanGesture;
        // For cells that the recognizer's callbacks write and the program may only read.
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        m->addEnum(PanGesture::orientationEnum());
        NativeMembers::Members<T> members(m);
        members.cell("orientation", &T::m_orientation, NativeMembers::enumType(PanGesture::orientationEnum()),
            MemberFlag::ValueProperty);
        members.cell("directionalLock", &T::m_directionalLock, MemberFlag::ValueProperty);
        members.cell("minimumTouchesRequired", &T::m_minimumTouchesRequired, MemberFlag::ValueProperty);
        members.cell("maximumTouchesAllowed", &T::m_maximumTouchesAllowed, MemberFlag::ValueProperty);
        members.cell("isPanning", &T::m_isPanning, ReadOnly);
        members.cell("totalX", &T::m_totalX, ReadOnly);
        members.cell("totalY", &T::m_totalY, ReadOnly);
        addEvent(m, "started", NativeMembers::offsetIn(&T::m_started), {{"e", PanEventType}});
        addEvent(m, "panned", NativeMembers::offsetIn(&T::m_panned), {{"e", PanEventType}});
        addEvent(m, "ended", NativeMembers::offsetIn(&T::m_ended), {{"e", PanEventType}});
    }
    static void buildEdgePan(MetaObject* m)
    {
        using T = EdgePanGesture;
        m->addEnum(EdgePanGesture::edgeEnum());
        NativeMembers::Members<T> members(m);
        members.cell(
            "edges", &T::m_edges, NativeMembers::enumType(EdgePanGesture::edgeEnum()), MemberFlag::ValueProperty);
    }
};

// --- Gesture.Pan ---

MetaObject* PanGesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* PanGesture::staticMetaObject()
{
    return rowMetaObject<PanGesture>(&PanGestureMembers::buildPan);
}

EnumType* PanGesture::orientationEnum()
{
    // The lambda runs once, on the first call. The address of its static key is unique in the
    // process, so it differs from the key of every other enum made this way.
    static EnumType* type = [] {
        static const char key = 0;
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("Gesture.Pan.Orientation"));
        e->addValue(KString::fromLiteral("Horizontal"), PanGestureRecognizer::Horizontal);
        e->addValue(KString::fromLiteral("Vertical"), PanGestureRecognizer::Vertical);
        e->addValue(KString::fromLiteral("HorizontalAndVertical"), PanGestureRecognizer::HorizontalAndVertical);
        return e;
    }();
    return type;
}

void PanGesture::send(uint64_t event, uint32_t phase, _Vector2<float> delta, PanGestureRecognizer* r)
{
    if (!GestureLanguage::hasHandlers(event))
        return;
    Ruda::VM::PanGestureEvent value;
    value.phase = phase;
    value.delta = delta;
    // When a wheel pan starts, total() still holds the scroll that crossed the start distance,
    // because the recognizer clears it after onBegan. Start therefore leaves distance and velocity
    // at the event's defaults.
    if (phase != Ruda::VM::PanGestureEvent::Start) {
        value.distance = r->total();
        value.velocity = r->velocity();
    }
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    uint64_t argument = reinterpret_cast<uintptr_t>(&value);
    call.context = context();
    call.self = this;
    call.arguments = &argument;
    call.argumentCount = 1;
    // value, argument and call live in this stack frame, so the pointers passed here are good only
    // until send returns.
    HandleState::notify(event, context(), this, &call, nullptr, false);
}

PanGestureRecognizer* PanGesture::makeRecognizer()
{
    Item* host = item();
    if (!host || !enabled())
        return nullptr;
    if (m_kept && m_kept->reusable(host)) {
        auto* r = static_cast<PanGestureRecognizer*>(m_kept.get());
        // reuse puts every setting back to its default, so it must come before the setters; the
        // other way round, the element's values would be lost. The callbacks survive reuse and are
        // not assigned again.
        r->reuse(host);
        r->setMinimumTouchesRequired(minimumTouchesRequired());
        r->setMaximumTouchesAllowed(maximumTouchesAllowed());
        r->setOrientation(uint32_t(orientation()));
        r->setDirectionalLock(directionalLock());
        // Callers adopt the returned pointer, and m_kept holds its own reference. Without this
        // retain, the caller's release would use up the one that belongs to m_kept.
        r->retain();
        return r;
    }
    auto* r = new PanGestureRecognizer(host, this);
    r->setMinimumTouchesRequired(minimumTouchesRequired());
    r->setMaximumTouchesAllowed(maximumTouchesAllowed());
    r->setOrientation(uint32_t(orientation()));
    r->setDirectionalLock(directionalLock());
    // Kept for the sequences after this one.
    ensureCleanup();
    // The former kept recognizer may still be serving a sequence, so it only loses its mark and
    // lives on through its other holders.
    if (m_kept)
        m_kept->setKept(false);
    m_kept = r;
    r->setKept(true);
    // r is captured as a plain pointer because r owns these callbacks; a counted reference in them
    // would keep it alive forever. The cell is written before the event goes out, so "started"
    // handlers already read isPanning as true.
    r->onBegan = [this, r] {
        m_isPanning.write(this, true);
        send(m_started, Ruda::VM::PanGestureEvent::Start, {}, r);
    };
    r->onPan = [this, r](_Vector2<float> delta) {
        {
            // Both totals change in one batch, and its scope closes before send, so the batch is
            // finished when "panned" handlers run.
            HandleBatch batch;
            HandleBatch::setAndNotify(&batch, this, m_totalX.view(), r->total().x, 0);
            HandleBatch::setAndNotify(&batch, this, m_totalY.view(), r->total().y, 0);
        }
        send(m_panned, Ruda::VM::PanGestureEvent::Pan, delta, r);
    };
    // The event goes out before the reset, so "ended" handlers can still read the final totals and
    // isPanning as true. Afterwards the three cells return to their idle values in one batch.
    r->onEnded = [this, r] {
        send(m_ended, Ruda::VM::PanGestureEvent::End, {}, r);
        HandleBatch batch;
        HandleBatch::setAndNotify(&batch, this, m_isPanning.view(), false, 0);
        HandleBatch::setAndNotify(&batch, this, m_totalX.view(), 0.0f, 0);
        HandleBatch::setAndNotify(&batch, this, m_totalY.view(), 0.0f, 0);
    };
    return r;
}

void PanGesture::destroyCallback()
{
    // The mark is taken off before the reference is dropped, since somebody else may still hold
    // the recognizer.
    if (m_kept) {
        m_kept->setKept(false);
        m_kept = GestureRecognizerRef();
    }
    Gesture::destroyCallback();
}

GestureRecognizerRef PanGesture::touchGesture()
{
    return GestureRecognizerRef::adopt(makeRecognizer());
}

GestureRecognizerRef PanGesture::wheelGesture()
{
    return GestureRecognizerRef::adopt(makeRecognizer());
}

// --- Gesture.EdgePan ---

MetaObject* EdgePanGesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* EdgePanGesture::staticMetaObject()
{
    return rowMetaObject<EdgePanGesture>(&PanGestureMembers::buildEdgePan);
}

EnumType* EdgePanGesture::edgeEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        // A flag enum, because edges combine as bits: Left with Top is 1 + 4 = 5, and All is 15.
        EnumType* e = TypeRegistry::createFlagEnum(&key, KString::fromLiteral("Gesture.EdgePan.Edge"));
        e->addValue(KString::fromLiteral("Left"), PanGestureRecognizer::Left);
        e->addValue(KString::fromLiteral("Right"), PanGestureRecognizer::Right);
        e->addValue(KString::fromLiteral("Top"), PanGestureRecognizer::Top);
        e->addValue(KString::fromLiteral("Bottom"), PanGestureRecognizer::Bottom);
        e->addValue(KString::fromLiteral("All"), PanGestureRecognizer::AllEdges);
        return e;
    }();
    return type;
}

GestureRecognizerRef EdgePanGesture::touchGesture()
{
    PanGestureRecognizer* r = makeRecognizer();
    // This has to follow makeRecognizer, whose reuse switches edge mode off and selects all edges.
    // It also means that a recognizer last used for a wheel sequence, which skips this step, gets
    // its edge settings back for touches. A null r is passed on as an empty reference.
    if (r) {
        r->setEdgeMode(true);
        r->setEdges(uint32_t(edges()));
    }
    return GestureRecognizerRef::adopt(r);
}
