/*
 * Ties the gesture elements of an item to the language and to the input layer. The builders
 * register the cells by their place in the C++ object, so a handler set from the language lands in
 * the word that the methods here test and notify. Elements and the attached object are found by
 * walking the item's extension chain and checking meta-objects. The input layer calls in through
 * the object installed at start-up, which forwards its questions to the elements and collects the
 * attached object's recognizers; their callbacks then emit its events.
 */
#include "runtime/gestures/gesture.h"

#include "runtime/gestures/gesture_language.h"
#include "runtime/gestures/tap_gesture_recognizer.h"
#include "runtime/input/gesture_elements.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

namespace {

using PropertyData = MetaObject::PropertyData;

// The first extension of an object's chain (tag bits ignored), or null.
ExtObject* chainHead(const Object* object)
{
    // The link is a byte offset from the object itself, not a pointer: a stored 0x41 masks to 0x40
    // and leads to the object 64 bytes further on. An offset of zero ends the chain.
    const int64_t offset = object ? (object->extension & ~int64_t(3)) : 0;
    if (!offset)
        return nullptr;
    return reinterpret_cast<ExtObject*>(reinterpret_cast<uintptr_t>(object) + static_cast<uintptr_t>(offset));
}

ExtObject* chainNext(const ExtObject* at)
{
    // An extension carries its own link, measured from its own address, so the next step is the
    // same lookup again.
    return chainHead(at);
}

// "$cancel(gesture)": cancels the element's unfinished recognizers; anything
// that is not a gesture element does nothing.
void callCancel(Object*, Ruda::VM::JSContext* call)
{
    if (!call || call->argumentCount < 1 || !call->arguments)
        return;
    auto* object = reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[0]));
    if (Gesture* gesture = Gesture::from(object))
        GestureRecognizer::cancelRecognizers(gesture);
}

} // namespace

// The meta-object builders of the gesture base, the attached object and the
// panel and blocker (friend of each, for the cells' offsets).
struct GestureMembers {
    static void buildGesture(MetaObject* m)
    {
        using namespace GestureLanguage;
        NativeMembers::Members<Gesture> members(m);
        members.cell("enabled", &Gesture::m_enabled, MemberFlag::ValueProperty);
        members.cell("$stackAboveChildren", &Gesture::m_stackAboveChildren, MemberFlag::ValueProperty);
        // The one object parameter and the bool result must match the call that
        // allowsSimultaneousWith builds by hand.
        addHandler(m, "$allowSimultaneousWith", NativeMembers::offsetIn(&Gesture::m_allowSimultaneousWith),
            ItemLanguage::BoolType, {{"other", objectTypeCode()}});
        // Registered on the type, so callCancel takes its gesture from the arguments and ignores
        // its object parameter.
        m->addStaticProperty(KString::fromLiteral("$cancel"),
            methodRecord(NativeMethod<&callCancel>::dispatcherId(), 0, 0, {{"gesture", objectTypeCode()}},
                MemberFlag::Method | MemberFlag::TypeLevel));
    }
    static void buildAttached(MetaObject* m)
    {
        using namespace GestureLanguage;
        addEvent(
            m, "tapped", NativeMembers::offsetIn(&Gesture::Attached::m_tapped), {{"point", ItemLanguage::Vec2Type}});
        addEvent(m, "longPressed", NativeMembers::offsetIn(&Gesture::Attached::m_longPressed),
            {{"point", ItemLanguage::Vec2Type}});
    }
};

// --- Gesture ---

Gesture::Gesture()
{
    // "enabled" holds true from the start, so a first write compares with it.
    m_enabled.state |= HandleState::BoolValue;
}

MetaObject* Gesture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Gesture::staticMetaObject()
{
    return rowMetaObject<Gesture>([](MetaObject* m) {
        GestureMembers::buildGesture(m);
        // The nested element types derive from this one: they are named once
        // its members are in (their own creation comes back here and finds it).
        GestureLanguage::addNestedTypes(m);
    });
}

bool Gesture::allowsSimultaneousWith(GestureRecognizer* other)
{
    Gesture* element = other ? other->owner() : nullptr;
    // With the holder bit masked out, a word below FirstTarget has no handler behind it, so no
    // call is set up.
    if (!element || (m_allowSimultaneousWith & ~HandleBits::HolderBit) < HandleBits::FirstTarget)
        return false;
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    uint64_t argument = reinterpret_cast<uintptr_t>(static_cast<Object*>(element));
    // Starts at zero, so a handler that leaves the result alone answers false. The call only
    // points to argument and result, so both locals must outlive notify.
    uint64_t result = 0;
    call.context = context();
    call.self = this;
    call.arguments = &argument;
    call.argumentCount = 1;
    call.result = &result;
    HandleState::notify(m_allowSimultaneousWith, context(), this, &call, nullptr, false);
    // Only the low byte counts as the bool: 0x01 is true, 0x100 is false.
    return (result & 0xFF) != 0;
}

Gesture* Gesture::from(Object* object)
{
    if (!object)
        return nullptr;
    // The type test goes through the meta-object, because an extension chain also holds objects
    // that are not gestures, such as a panel or the attached object.
    const MetaObject* meta = object->metaObject();
    return meta && meta->inherits(staticMetaObject()) ? static_cast<Gesture*>(object) : nullptr;
}

std::vector<Gesture*> Gesture::elementsOf(Item* item)
{
    std::vector<Gesture*> out;
    // A null item gives an empty list, since chainHead accepts null.
    for (ExtObject* e = chainHead(item); e; e = chainNext(e)) {
        if (Gesture* g = from(e))
            out.push_back(g);
    }
    return out;
}

void Gesture::ensureCleanup()
{
    registerDestroyCallback();
}

// --- Gesture.$Panel, Gesture.$Blocker ---

MetaObject* Gesture::Panel::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Gesture::Panel::staticMetaObject()
{
    return rowMetaObject<Gesture::Panel>(nullptr);
}

MetaObject* Gesture::Blocker::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Gesture::Blocker::staticMetaObject()
{
    return rowMetaObject<Gesture::Blocker>(nullptr);
}

// --- Gesture.$Attached ---

MetaObject* Gesture::Attached::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Gesture::Attached::staticMetaObject()
{
    return rowMetaObject<Gesture::Attached>([](MetaObject* m) { GestureMembers::buildAttached(m); });
}

void Gesture::Attached::attachedTo(Object* target)
{
    // The item itself is marked, because this class is a plain ExtObject and has no features()
    // override to announce touches as the gesture elements do. Anything that is not an item is
    // left unchanged.
    if (target && (target->flags & IsItem))
        target->flags |= Item::AcceptsTouch;
}

Gesture::Attached* Gesture::Attached::of(Item* item)
{
    for (ExtObject* e = chainHead(item); e; e = chainNext(e)) {
        const MetaObject* meta = e->metaObject();
        if (meta && meta->inherits(staticMetaObject()))
            return static_cast<Attached*>(e);
    }
    return nullptr;
}

bool Gesture::Attached::hasTappedHandlers() const
{
    return (m_tapped & ~HandleBits::HolderBit) >= HandleBits::FirstTarget;
}

bool Gesture::Attached::hasLongPressedHandlers() const
{
    return (m_longPressed & ~HandleBits::HolderBit) >= HandleBits::FirstTarget;
}

void Gesture::Attached::emitTapped(_Vector2<float> point)
{
    GestureLanguage::emitPoint(this, m_tapped, point);
}

void Gesture::Attached::emitLongPressed(_Vector2<float> point)
{
    GestureLanguage::emitPoint(this, m_longPressed, point);
}

std::vector<GestureRecognizerRef> Gesture::Attached::touchGestures(Item* item)
{
    std::vector<GestureRecognizerRef> out;
    if (!item)
        return out;
    if (hasTappedHandlers()) {
        auto* tap = new TapGestureRecognizer(item);
        // The reference takes ownership at once. The callback below is stored in the recognizer
        // itself, so it captures the raw pointer; a captured reference would keep the recognizer
        // alive through its own member.
        GestureRecognizerRef ref = GestureRecognizerRef::adopt(tap);
        // The attached object lives in the item's context, as the recognizer's
        // callbacks do: they run only while the item is reachable.
        tap->onRecognized = [this, tap] { emitTapped(tap->tapPoint()); };
        out.push_back(std::move(ref));
    }
    if (hasLongPressedHandlers())
        GestureLanguage::appendAttachedLongPress(this, item, out);
    return out;
}

namespace {

// What the input layer asks of the elements, installed before main runs: the
// elements' code is linked in exactly when an element or attached object can
// exist.
class InstalledElements final : public GestureElements {
public:
    InstalledElements() { GestureElements::install(this); }

    bool allowsSimultaneous(Gesture* owner, GestureRecognizer* other) override
    {
        return owner->allowsSimultaneousWith(other);
    }
    bool stacksAboveChildren(ItemExtension* extension) override
    {
        Gesture* element = Gesture::from(extension);
        return element && element->stackAboveChildren();
    }
    bool hasAttached(Item* item) override { return Gesture::Attached::of(item); }
    void appendAttachedGestures(Item* item, std::vector<GestureRecognizerRef>& out) override
    {
        if (Gesture::Attached* attached = Gesture::Attached::of(item)) {
            // The returned vector is a temporary that lives until the loop ends, so its references
            // can be moved out instead of copied.
            for (GestureRecognizerRef& r : attached->touchGestures(item))
                out.push_back(std::move(r));
        }
    }
};

// Nothing uses this object by name: its constructor makes the connection. The input layer is given
// its address, so it needs static lifetime.
InstalledElements g_installedElements;

} // namespace
