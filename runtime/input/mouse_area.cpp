/*
 * Connects hover tracking to script-visible mouse properties and events. The recognizer receives
 * pointer updates and forwards them to its area, which writes the cells and notifies handlers; in
 * the other direction it answers cursor, blocking and tracking questions from the area's
 * properties. The area holds a counted reference to the recognizer, while the recognizer points
 * back without a count, so destruction has to cut that back pointer first. Context-menu and
 * magnify requests go straight to the area.
 */
#include "runtime/input/mouse_area.h"

#include "runtime/input/input_language.h"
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

#include <cstring>

struct MouseAreaMembers {
    static void build(MetaObject* m)
    {
        using namespace InputLanguage;
        using T = MouseArea;
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        m->addEnum(MouseArea::cursorEnum());
        NativeMembers::Members<T> members(m);
        members.cell("enabled", &T::m_enabled, MemberFlag::ValueProperty);
        members.cell("alwaysTrack", &T::m_alwaysTrack, MemberFlag::ValueProperty);
        members.cell("mouseX", &T::m_mouseX, ReadOnly);
        members.cell("mouseY", &T::m_mouseY, ReadOnly);
        members.cell("mouseGlobalX", &T::m_mouseGlobalX, ReadOnly);
        members.cell("mouseGlobalY", &T::m_mouseGlobalY, ReadOnly);
        members.cell(
            "cursor", &T::m_cursor, NativeMembers::enumType(MouseArea::cursorEnum()), MemberFlag::ValueProperty);
        members.cell("mouseBlocking", &T::m_mouseBlocking, MemberFlag::ValueProperty);
        members.cell("mouseEntered", &T::m_mouseEntered, ReadOnly);
        addEvent(m, "mouseEnter", NativeMembers::offsetIn(&T::m_mouseEnter), {});
        addEvent(m, "mouseLeave", NativeMembers::offsetIn(&T::m_mouseLeave), {});
        addEvent(m, "mouseMoved", NativeMembers::offsetIn(&T::m_mouseMoved), {});
        addEvent(m, "rightClicked", NativeMembers::offsetIn(&T::m_rightClicked), {});
        // The parameter order and types given here must agree with the argument words that
        // sendMagnify and sendContextMenu build, as those words carry no type of their own.
        addEvent(m, "magnify", NativeMembers::offsetIn(&T::m_magnify),
            {{"pos", ItemLanguage::Vec2Type}, {"scale", ItemLanguage::FloatType}});
        addEvent(m, "contextMenu", NativeMembers::offsetIn(&T::m_contextMenu),
            {{"globalX", ItemLanguage::FloatType}, {"globalY", ItemLanguage::FloatType}});
    }
};

namespace {

// A Float argument word: the value's double bits.
uint64_t floatWord(double value)
{
    uint64_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// The argument words are borrowed from the caller for the length of the call, so anything they
// point at must live until this returns. Without handlers no call context is built.
void notifyWith(MouseArea* area, uint64_t dependents, uint64_t* arguments, uint32_t count)
{
    if (!InputLanguage::hasHandlers(dependents))
        return;
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    call.context = area->context();
    call.self = area;
    call.arguments = arguments;
    call.argumentCount = count;
    HandleState::notify(dependents, area->context(), area, &call, nullptr, false);
}

} // namespace

// --- MouseAreaRecognizer ---

void MouseAreaRecognizer::update(const State& state)
{
    MouseRecognizer::update(state);
    if (m_area)
        m_area->writePositions(state);
}

// Without an area the answer is 0, which chooses no cursor, rather than the 1 of the base class.
int32_t MouseAreaRecognizer::cursor()
{
    return m_area ? m_area->cursor() : 0;
}

bool MouseAreaRecognizer::isBlocking()
{
    return m_area && m_area->mouseBlocking();
}

bool MouseAreaRecognizer::tracksWhilePressed()
{
    return m_area && m_area->alwaysTrack();
}

// The property is written before the event goes out, so a "mouseEnter" handler already reads
// mouseEntered as true.
void MouseAreaRecognizer::entered()
{
    if (!m_area)
        return;
    m_area->setEntered(true);
    // Tested again because the property write can reach code that destroys the area, and
    // destroyCallback then clears m_area through forgetArea.
    if (m_area)
        m_area->send(m_area->m_mouseEnter);
}

void MouseAreaRecognizer::moved()
{
    if (m_area)
        m_area->send(m_area->m_mouseMoved);
}

// Mirrors entered(): the property turns false first, and the pointer is tested again before
// "mouseLeave" is sent.
void MouseAreaRecognizer::exited()
{
    if (!m_area)
        return;
    m_area->setEntered(false);
    if (m_area)
        m_area->send(m_area->m_mouseLeave);
}

// --- MouseArea ---

MouseArea::MouseArea()
{
    // "enabled" holds true from the start, so a first write compares with it.
    m_enabled.state |= HandleState::BoolValue;
}

MetaObject* MouseArea::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* MouseArea::staticMetaObject()
{
    return rowMetaObject<MouseArea>(&MouseAreaMembers::build);
}

EnumType* MouseArea::cursorEnum()
{
    // Built on the first call and shared from then on; initialisation of a function-local static
    // runs once.
    static EnumType* type = [] {
        // The address of this static, not its value, is passed as the enum's key, so it stays
        // valid and distinct for the life of the process.
        static const char key = 0;
        // The position in this list is the value scripts get, so the order must match the Cursor
        // enum: "IBeam" is at index 4, as is IBeam there. Insert a name in both places or later
        // names shift.
        static const char* const names[] = {"NoSpecified", "Default", "Arrow", "Cross", "IBeam", "SizeVertical",
            "SizeHorizontal", "SplitVertical", "SplitHorizontal", "PointingHand", "ClosedHand", "OpenHand", "Hidden",
            "ResizeHorizontal", "ResizeVertical", "ResizeTopLeft", "ResizeBottomLeft", "RectangleSize", "EllipseSize",
            "Help"};
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("Mouse.Cursor"));
        for (int i = 0; i < int(std::size(names)); ++i)
            e->addValue(KString(names[i]), i);
        return e;
    }();
    return type;
}

// Others may still hold counted references to the recognizer, so dropping ours need not delete it.
// Its back pointer is cleared first, after which its callbacks do nothing to the area or return
// neutral answers.
void MouseArea::destroyCallback()
{
    if (auto* receiver = static_cast<MouseAreaRecognizer*>(m_receiver.get()))
        receiver->forgetArea();
    m_receiver = MouseRecognizerRef();
    ItemExtension::destroyCallback();
}

MouseRecognizerRef MouseArea::recognizer()
{
    if (!m_receiver) {
        // Registered before the recognizer exists, since destroyCallback is what clears the plain
        // pointer handed to it.
        registerDestroyCallback();
        // A new recognizer starts with count 1, which adopt takes over. The ordinary constructor
        // would raise it to 2 and leave one reference that nobody releases.
        m_receiver = MouseRecognizerRef::adopt(new MouseAreaRecognizer(this));
    }
    return m_receiver;
}

// The feature bit is a cheap first test; the meta-object check then confirms the class before the
// static cast. A null extension gives null.
MouseArea* MouseArea::from(ItemExtension* extension)
{
    return extension && (extension->features() & ItemExtension::MouseArea) &&
            extension->metaObject()->inherits(staticMetaObject())
        ? static_cast<MouseArea*>(extension)
        : nullptr;
}

MouseArea* MouseArea::firstOf(const Item* item)
{
    // The item flag spares the walk along the chain for items without input extensions.
    if (!item || !(item->flags & Item::HasInputExtensions))
        return nullptr;
    for (ItemExtension* e = ItemExtension::first(item); e; e = e->next()) {
        if (e->features() & ItemExtension::MouseArea)
            return from(e);
    }
    return nullptr;
}

void MouseArea::cursorChanged(void*, uint32_t)
{
    // The repaint makes the canvas look at hover (and the cursor) again after
    // the next frame.
    if (Item* host = item())
        host->update(Item::UpdateRepaint);
}

void MouseArea::writePositions(const MouseRecognizer::State& state)
{
    m_mouseX.write(this, state.x);
    m_mouseY.write(this, state.y);
    m_mouseGlobalX.write(this, state.globalX);
    m_mouseGlobalY.write(this, state.globalY);
}

void MouseArea::setEntered(bool entered)
{
    m_mouseEntered.write(this, entered);
}

// Takes the event's dependents word by value, so one function serves the events without arguments.
void MouseArea::send(uint64_t event)
{
    notifyWith(this, event, nullptr, 0);
}

bool MouseArea::hasContextMenuHandler() const
{
    return InputLanguage::hasHandlers(m_contextMenu);
}

bool MouseArea::hasMagnifyHandler() const
{
    return InputLanguage::hasHandlers(m_magnify);
}

void MouseArea::sendContextMenu(_Vector2<float> global)
{
    uint64_t arguments[2] = {floatWord(global.x), floatWord(global.y)};
    notifyWith(this, m_contextMenu, arguments, 2);
}

void MouseArea::sendMagnify(_Vector2<float> local, float scale)
{
    _Vector2<float> point = local;
    // The position is passed by address and the scale as a word of its own. The local point keeps
    // that address valid until notifyWith returns.
    uint64_t arguments[2] = {reinterpret_cast<uintptr_t>(&point), floatWord(scale)};
    notifyWith(this, m_magnify, arguments, 2);
}
