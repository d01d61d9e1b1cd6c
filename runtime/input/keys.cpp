/*
 * Turns key and software-keyboard notifications into script properties and events. A key event
 * becomes a flat record, whose fields go into the property cells before the record is sent to the
 * handlers of "pressed" or "released"; a handler can call back through ignoreKey to change the
 * result that keyEvent returns. Keyboard notifications have no cells: the inset picks one of two
 * events and the payload is its argument. The KeysMembers builders describe both classes to
 * scripts, and the meta-object getters run them through rowMetaObject.
 */
#include "runtime/input/keys.h"

#include "runtime/input/input.h"
#include "runtime/input/input_language.h"
#include "runtime/input/key_event.h"
#include "runtime/input/key_navigation.h"
#include "runtime/input/keyboard_event.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/member_flags.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/keys_event_members.h"
#include "vm/types/stand_in_values.h"

namespace {

constexpr uint64_t KeysEventType = NativeMembers::typeWordOf(Ruda::ValueType::KeysEvent);
constexpr uint64_t KeyboardEventType = NativeMembers::typeWordOf(Ruda::ValueType::KeyboardEvent);
constexpr uint64_t StringType = NativeMembers::typeWordOf(Ruda::ValueType::String);

// Runs on the script's call during a delivery: it clears the flag that keyEvent set before
// notifying and reads again afterwards. A call outside a delivery has no lasting effect, since the
// next key sets the flag again.
void callIgnoreKey(Keys* self, Ruda::VM::JSContext*)
{
    self->ignoreKey();
}

// Needs no object, because the modifiers come from the input state and not from an instance. With
// no call or no result slot the value is dropped.
void callModifiers(Object*, Ruda::VM::JSContext* call)
{
    if (call && call->result)
        *call->result = Keys::currentModifiers();
}

// Runs an event's handlers with one value argument (copied into the
// handlers' frame by the call).
template <class V>
void sendValue(Object* object, uint64_t dependents, const V& value)
{
    if (!InputLanguage::hasHandlers(dependents))
        return;
    // The argument word holds the address of this local copy, so the copy has to outlive the
    // notify call below. Handlers get a pointer-sized word, not the value itself.
    V copy = value;
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    uint64_t argument = reinterpret_cast<uintptr_t>(&copy);
    call.context = object->context();
    call.self = object;
    call.arguments = &argument;
    call.argumentCount = 1;
    HandleState::notify(dependents, object->context(), object, &call, nullptr, false);
}

} // namespace

// Stands outside the anonymous namespace because the headers name it as a friend, which gives it
// access to the private cells and event words.
struct KeysMembers {
    static void buildKeys(MetaObject* m)
    {
        using namespace InputLanguage;
        using T = Keys;
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        // The type words of both enums are built from their registry indices at run time, unlike
        // the constant type words at the top.
        const uint64_t keyType = MetaObject::enumTypeId(Keys::keyEnum()->index());
        const uint64_t modifierType = MetaObject::enumTypeId(Keys::modifierEnum()->index());
        m->addEnum(Keys::keyEnum());
        m->addEnum(Keys::modifierEnum());
        NativeMembers::Members<T> members(m);
        members.cell("key", &T::m_key, NativeMembers::TypeWord{keyType}, ReadOnly);
        members.cell("text", &T::m_text, NativeMembers::TypeWord{StringType}, ReadOnly);
        members.cell("keyCode", &T::m_keyCode, ReadOnly);
        members.cell("isAutoRepeat", &T::m_isAutoRepeat, ReadOnly);
        addEvent(m, "pressed", NativeMembers::offsetIn(&T::m_pressed), {{"e", KeysEventType}});
        addEvent(m, "released", NativeMembers::offsetIn(&T::m_released), {{"e", KeysEventType}});
        // The name "modifiers" is registered twice: here as an instance property with the bits of
        // the last event, and below as a type-level method that asks for the keys held at the time
        // of the call.
        members.cell("modifiers", &T::m_modifiers, NativeMembers::TypeWord{modifierType}, ReadOnly);
        m->addProperty(KString::fromLiteral("ignoreKey"),
            methodRecord(NativeMethod<&callIgnoreKey>::dispatcherId(), 0, 0, {}, MetaObject::PropertyData::Method));
        m->addStaticProperty(KString::fromLiteral("modifiers"),
            methodRecord(NativeMethod<&callModifiers>::dispatcherId(), modifierType, 0, {},
                MemberFlag::Method | MemberFlag::TypeLevel));
    }
    static void buildKeyboard(MetaObject* m)
    {
        using namespace InputLanguage;
        using T = InputKeyboard;
        addEvent(m, "keyboardShown", NativeMembers::offsetIn(&T::m_keyboardShown), {{"e", KeyboardEventType}});
        addEvent(m, "keyboardHidden", NativeMembers::offsetIn(&T::m_keyboardHidden), {{"e", KeyboardEventType}});
    }
};

// --- Keys ---

Keys::Keys() = default;

MetaObject* Keys::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Keys::staticMetaObject()
{
    return rowMetaObject<Keys>(&KeysMembers::buildKeys);
}

EnumType* Keys::keyEnum()
{
    return Ruda::VM::Stdlib::keysKeyEnum();
}

EnumType* Keys::modifierEnum()
{
    return Ruda::VM::Stdlib::keysModifierEnum();
}

uint32_t Keys::currentModifiers()
{
    return Input::currentModifiers();
}

// The two enums number their keys independently, so each named key is translated by hand. A new
// named key needs a case here as well as a value in Key, or scripts see it as Other (7).
int32_t Keys::mapKey(int32_t keyCode)
{
    switch (keyCode) {
    case KeyEvent::Key_Up:
        return Up;
    case KeyEvent::Key_Down:
        return Down;
    case KeyEvent::Key_Left:
        return Left;
    case KeyEvent::Key_Right:
        return Right;
    case KeyEvent::Key_Back:
        return Back;
    case KeyEvent::Key_Return:
        return Return;
    case KeyEvent::Key_Escape:
        return Escape;
    default:
        return Other;
    }
}

// Any event type other than Release is recorded as a press.
Ruda::VM::KeysEventRecord Keys::recordOf(const KeyEvent& event)
{
    Ruda::VM::KeysEventRecord record;
    record.type =
        event.type == KeyEvent::Release ? Ruda::VM::KeysEventRecord::Release : Ruda::VM::KeysEventRecord::Press;
    record.key = mapKey(event.key);
    record.text = event.text;
    record.isAutoRepeat = event.isAutoRepeat;
    // One UTF-16 unit gives its code: "A" gives 65. Empty text, or a surrogate pair with its two
    // units, gives 0.
    record.keyCode = event.keyCharacters.size() == 1 ? uint32_t(event.keyCharacters.at(0).unicode()) : 0;
    record.modifiers = event.modifiers;
    return record;
}

bool Keys::keyEvent(KeyEvent* event)
{
    if (!event)
        return false;
    // Script code run below may drop the last reference to this object, yet m_accepted is read
    // after it, so the object is rooted for the whole delivery.
    GC::Root<Object> hold(this);
    // The key counts as taken before any handler runs. With no handlers at all the result is
    // therefore true, and a refusal has to be explicit.
    m_accepted = 1;
    const Ruda::VM::KeysEventRecord record = recordOf(*event);
    // The cells are written before the event is sent, so a handler reading the properties sees the
    // same key as its event argument.
    m_key.write(this, record.key);
    m_text.write(this, record.text);
    m_isAutoRepeat.write(this, record.isAutoRepeat);
    m_keyCode.write(this, int32_t(record.keyCode));
    m_modifiers.write(this, int32_t(record.modifiers));
    const uint64_t event_ = record.type == Ruda::VM::KeysEventRecord::Release ? m_released : m_pressed;
    if (InputLanguage::hasHandlers(event_))
        sendValue(this, event_, Ruda::VM::makeKeysEvent(record));
    return m_accepted & 1;
}

// --- Input ---

MetaObject* InputNamespace::staticMetaObject()
{
    return rowMetaObject<InputNamespace>([](MetaObject* m) {
        m->addNestedName({KString::fromLiteral("Keyboard"), 8, InputKeyboard::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("KeyNavigation"), 8, KeyNavigation::staticMetaObject()});
    });
}

// --- Input.Keyboard ---

MetaObject* InputKeyboard::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* InputKeyboard::staticMetaObject()
{
    return rowMetaObject<InputKeyboard>(&KeysMembers::buildKeyboard);
}

// A null event counts as inset 0. An inset of 300 selects "keyboardShown", while 0 or a null event
// selects "keyboardHidden".
bool InputKeyboard::keyboardEvent(const KeyboardEventRef& event)
{
    const float inset = event ? event->value : 0.0f;
    // NaN is not 0: a keyboard of unknown height still counts as shown.
    const uint64_t target = inset != 0 ? m_keyboardShown : m_keyboardHidden;
    if (InputLanguage::hasHandlers(target)) {
        GC::Root<Object> hold(this);
        Ruda::VM::InputKeyboardEvent value;
        // Handlers get a default payload in place of a null one, so the value they receive has a
        // record behind it in both cases.
        value.record = event ? event : std::make_shared<const KeyboardEventPayload>();
        sendValue(this, target, value);
    }
    return false;
}
