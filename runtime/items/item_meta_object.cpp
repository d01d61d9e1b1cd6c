/*
 * Builds the type records through which scripts see Item, FocusScope and ItemFocusInfo, and
 * supplies the native code behind Item's methods. A script call enters through a dispatcher
 * instantiated for one call function, which decodes its arguments from the frame, runs the Item
 * operation and stores the answer in the frame's result slot. Data members are cells, each
 * described by an offset, a dispatcher id, a type word and flags; "container" and "$focusDelegate"
 * have dispatchers of their own here. The records are built on the first request for a
 * staticMetaObject(). Building Item's record asks for the nested types, and FocusScope's builder
 * asks back for Item's type word, so the order of publishing and filling matters.
 */
#include "runtime/items/item_meta_object.h"

#include "core/geometry/vector2.h"
#include "core/log/klog.h"
#include "core/string/kstring.h"
#include "runtime/items/canvas_root.h"
#include "runtime/items/item.h"
#include "runtime/items/item_focus.h"
#include "runtime/items/item_nested_types.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/cell_operations.h"
#include "vm/handles/handle_snapshot.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/register_types.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"
#include "vm/types/debugger_values.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

using Vec2 = _Vector2<float>;
using Ruda::VM::JSContext;
using PropertyData = MetaObject::PropertyData;
using MethodData = MetaObject::MethodData;
using NativeMembers::AllRequired;
using NativeMembers::methodRecord;

namespace {

// --- argument decoding: what the frame does not hold is null, 0 or (0, 0) ---

Item* itemArgument(JSContext* call, uint32_t i)
{
    // The index is checked against the frame's own count before the slot is read, so a call with
    // too few arguments reads nothing beyond them.
    if (!call || i >= call->argumentCount || !call->arguments)
        return nullptr;
    auto* object = reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[i]));
    // The cast is checked: an object of another class comes back as null, so callers see either an
    // Item or nothing.
    return static_cast<Item*>(Object::castTo(object, Item::staticMetaObject()));
}

float floatArgument(JSContext* call, uint32_t i)
{
    return static_cast<float>(Ruda::VM::Stdlib::floatAt(call, i));
}

int32_t intArgument(JSContext* call, uint32_t i)
{
    return Ruda::VM::Stdlib::intAt(call, i);
}

Vec2 pointArgument(JSContext* call, uint32_t i)
{
    if (!call || i >= call->argumentCount || !call->arguments)
        return {};
    // The slot holds the address of a Vec2, not the two floats themselves. The point is copied
    // out, so the caller's value is not changed through it.
    const auto* point = reinterpret_cast<const Vec2*>(static_cast<uintptr_t>(call->arguments[i]));
    return point ? *point : Vec2();
}

// The option "proper" (id 0); false when the caller gave none.
bool properOption(JSContext* call)
{
    // The id 0 asked for here must equal the option id that properOptions() puts into the method
    // records.
    const uint64_t* slot = call ? call->namedArgument(0) : nullptr;
    if (!slot)
        return false;
    uint32_t value;
    // Only the first four bytes of the slot are looked at, and any value but 0 counts as true. The
    // copy avoids reading the 64-bit slot through a pointer of another type.
    std::memcpy(&value, slot, sizeof value);
    return value != 0;
}

// Stores the item's address in the result slot; a null item is stored as 0. A call without a
// result slot is left alone.
void returnItem(JSContext* call, Item* item)
{
    if (call && call->result)
        *call->result = reinterpret_cast<uintptr_t>(item);
}

void returnBool(JSContext* call, bool value)
{
    if (call && call->result) {
        *call->result = 0;
        *reinterpret_cast<unsigned char*>(call->result) = value ? 1 : 0;
    }
}

void returnPoint(JSContext* call, Vec2 point)
{
    // A runtime is needed here, unlike in the other return helpers, because the point does not go
    // into the slot itself.
    if (!call || !call->result || !call->runtime)
        return;
    // The slot receives an address, so the point must outlive this function: it is copied into
    // memory from the runtime's pool, where a local Vec2 would be gone on return.
    void* memory = call->runtime->pool.allocate(sizeof(Vec2));
    *call->result = reinterpret_cast<uintptr_t>(new (memory) Vec2(point));
}

// --- the refusal of a managed item's reparent ---

void logManagedRefusal(Item* item, Object* manager, bool change)
{
    KLog log = KLog::fromScript(item);
    // The flag picks both the prefix and the verb: false gives "Item.setContainer(): Cannot set
    // container of", true gives "Item.changeContainer(): Cannot change container of". The item and
    // its manager are then appended as objects.
    log << (change ? "Item.changeContainer()" : "Item.setContainer()") << ": "
        << "Cannot " << (change ? "change container of" : "set container of");
    log.appendObject(item);
    log << "that is "
        << "managed by";
    log.appendObject(manager);
}

// --- the methods ---

void callTakeFocus(Item* self, JSContext*)
{
    self->takeFocus();
}

void callClearFocus(Item* self, JSContext*)
{
    self->clearFocus(Item::SingleItem);
}

// The overload with a mode. A call frame without the argument decodes as 0, the value that
// clearFocusModeEnum() names SingleItem, and so matches the overload without arguments.
void callClearFocusMode(Item* self, JSContext* call)
{
    self->clearFocus(intArgument(call, 0));
}

void callSetContainer(Item* self, JSContext* call)
{
    // A managed item is refused before the argument is even decoded: the refusal is logged and the
    // tree stays as it was.
    if (Object* manager = self->manager()) {
        logManagedRefusal(self, manager, false);
        return;
    }
    // An argument that is missing or no item arrives as null and is passed on as such, so
    // setContainer() has to deal with null.
    self->setContainer(itemArgument(call, 0));
}

void callChangeContainer(Item* self, JSContext* call)
{
    // The same refusal as in callSetContainer, with the flag that selects the other wording.
    if (Object* manager = self->manager()) {
        logManagedRefusal(self, manager, true);
        return;
    }
    self->changeContainer(itemArgument(call, 0));
}

void callClearChildren(Item* self, JSContext*)
{
    self->clearChildren();
}

void callDebug(Item*, JSContext*)
{
}

void callOrderFirst(Item* self, JSContext*)
{
    self->orderFirst();
}

void callOrderLast(Item* self, JSContext*)
{
    self->orderLast();
}

void callOrderAfter(Item* self, JSContext* call)
{
    // The sibling may be null here, when the script gave none or gave an object that is no item.
    self->orderAfter(itemArgument(call, 0));
}

void callOrderBefore(Item* self, JSContext* call)
{
    self->orderBefore(itemArgument(call, 0));
}

// Point arguments: a Vec2 at first, or x and y (a missing y counts as 0).
Vec2 pointAt(JSContext* call, uint32_t first, bool numbers)
{
    // first is the slot where the point begins. mapToItem has the item in slot 0 and passes 1, so
    // its numbers come from slots 1 and 2; mapToContainer passes 0 and reads slots 0 and 1.
    return numbers ? Vec2(floatArgument(call, first), floatArgument(call, first + 1)) : pointArgument(call, first);
}

// Numbers selects the overload at compile time: the point form and the x, y form are two functions
// with two dispatchers, so nothing has to inspect the arguments to tell them apart.
template <bool Numbers>
void callMapToItem(Item* self, JSContext* call)
{
    returnPoint(call, self->mapToItem(itemArgument(call, 0), pointAt(call, 1, Numbers)));
}

template <bool Numbers>
void callMapFromItem(Item* self, JSContext* call)
{
    returnPoint(call, self->mapFromItem(itemArgument(call, 0), pointAt(call, 1, Numbers)));
}

// Maps through mapToItem() with the item's current container as the target. The script passes no
// item, so the point starts at slot 0. An item without a container passes null on.
template <bool Numbers>
void callMapToContainer(Item* self, JSContext* call)
{
    returnPoint(call, self->mapToItem(self->container(), pointAt(call, 0, Numbers)));
}

template <bool Numbers>
void callMapFromContainer(Item* self, JSContext* call)
{
    returnPoint(call, self->mapFromItem(self->container(), pointAt(call, 0, Numbers)));
}

template <bool Numbers>
void callMapToGlobal(Item* self, JSContext* call)
{
    returnPoint(call, self->mapToGlobal(pointAt(call, 0, Numbers)));
}

template <bool Numbers>
void callMapFromGlobal(Item* self, JSContext* call)
{
    returnPoint(call, self->mapFromGlobal(pointAt(call, 0, Numbers)));
}

// The static look-ups: the receiver is the calling program's static object.
void callFocusItem(Object*, JSContext* call)
{
    // The root is found from the calling context, since a static look-up has no item to start
    // from. Without a root the answer is null, not an error.
    CanvasRoot* root = CanvasRoot::forContext(call);
    returnItem(call, root ? root->focusItem() : nullptr);
}

void callCommonAncestor(Object*, JSContext* call)
{
    Item* first = itemArgument(call, 0);
    Item* second = itemArgument(call, 1);
    // Both items are required; if either is missing or no item, the result is null and the option
    // is not read.
    returnItem(call, first && second ? first->commonTreeAncestor(second, properOption(call)) : nullptr);
}

// The question is about the argument, not the receiver: child.isAncestorOfMe(parent) asks whether
// parent is above child, hence hasAncestor() on self. A null argument answers false.
void callIsAncestorOfMe(Item* self, JSContext* call)
{
    Item* other = itemArgument(call, 0);
    returnBool(call, other && self->hasAncestor(other, properOption(call)));
}

// The mirror of callIsAncestorOfMe: parent.isDescendentOfMe(child) is true when self is the
// ancestor of the argument. A null argument answers false.
void callIsDescendentOfMe(Item* self, JSContext* call)
{
    Item* other = itemArgument(call, 0);
    returnBool(call, other && self->isAncestorOf(other, properOption(call)));
}

// The method dispatcher of every method member: self is cast to Item (a
// method of a null or foreign receiver does nothing).
template <void (*F)(Item*, JSContext*)>
void invokeOnItem(Object* self, JSContext* call)
{
    if (auto* item = static_cast<Item*>(Object::castTo(self, Item::staticMetaObject())))
        F(item, call);
}

template <void (*F)(Item*, JSContext*)>
uint32_t methodDispatcher()
{
    // F is part of the template arguments, so each call function gets its own invokeOnItem and its
    // own NativeMethod instantiation to take the id from.
    return NativeMethod<&invokeOnItem<F>>::dispatcherId();
}

// For static members: F gets the receiver as a plain Object without a cast to Item, because the
// receiver is not an item and the check in invokeOnItem would drop the call.
template <void (*F)(Object*, JSContext*)>
uint32_t staticDispatcher()
{
    return NativeMethod<F>::dispatcherId();
}

// The named-options record shared by the three members with "proper".
struct ProperOptions {
    // The count says how many options follow; there is one.
    uint32_t count = 1;
    uint32_t reserved = 0;
    MethodData::NamedOption option;
};
// The two 32-bit words before the option fill bytes 0 to 7. The check stops the build if a change
// to the fields moves the option away from byte 8.
static_assert(offsetof(ProperOptions, option) == 8);

const ProperOptions* properOptions()
{
    // Built once, on the first call, and not freed here: the method records are given this
    // pointer, so it has to stay valid as long as they do.
    static const ProperOptions* options = [] {
        auto* record = new ProperOptions;
        record->option.id = 0;
        record->option.name = TypeRegistry::encodeNativeType("proper");
        record->option.typeWord = ItemLanguage::BoolType;
        return record;
    }();
    return options;
}

} // namespace

// The builder of the meta-objects of Item and its focus extensions (friend of
// each, for the cells' offsets).
struct ItemMembers {
    template <class C, class M>
    static uint64_t offsetIn(M C::*member)
    {
        return NativeMembers::offsetOnProbe<C, C, M>(member);
    }

    static PropertyData cell(uint64_t offset, uint32_t dispatcher, uint64_t type, uint32_t flags)
    {
        return NativeMembers::cell(offset, dispatcher, type, flags);
    }

    static void* containerDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument);
    // Registers on the first call and returns the same id afterwards. The static matters, as a
    // second registration would be made on each call without it.
    static uint32_t containerDispatcher()
    {
        static const uint32_t id =
            HandleOps::registerDispatcher(&containerDispatch, Ruda::VM::RegisterType::ObjectForm);
        return id;
    }
    static void* focusDelegateDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument);
    static uint32_t focusDelegateDispatcher()
    {
        static const uint32_t id =
            HandleOps::registerDispatcher(&focusDelegateDispatch, Ruda::VM::RegisterType::ObjectForm);
        return id;
    }

    static void buildItem(MetaObject* m);
    static void buildFocusScope(MetaObject* m);
    static void buildFocusInfo(MetaObject* m);
};

// "container": read-only; its value is the item's container word, its
// dependents and state words follow it in the item.
void* ItemMembers::containerDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    // Both tests come before any state is touched: the object must be an item and must declare the
    // referenced member. Otherwise every operation answers null and changes nothing.
    auto* item = static_cast<Item*>(Object::castTo(object, Item::staticMetaObject()));
    if (!item || !declaresMember(object, reference))
        return nullptr;
    uint64_t* dependents = &item->m_containerDependents;
    // Operations that answerCommonOp handles end here with its answer; the switch sees only the
    // rest.
    if (void* answer; answerCommonOp(op, object, reference, argument, dependents, dependents, answer))
        return answer;
    switch (op) {
    case HandleOps::SameMemberOfClass:
        return nativeMethodDispatch(op, object, reference, argument, nullptr);
    case HandleOps::Read:
        // The state is marked as valid and read even if the caller passes no place for the value.
        item->m_containerState |= HandleState::Valid | HandleState::Read;
        if (argument)
            *static_cast<Object**>(argument) = item->container();
        return nullptr;
    case HandleOps::ReadTracked: {
        item->m_containerState |= HandleState::Valid | HandleState::Read;
        auto* args = static_cast<HandleOps::ReadTrackedArgs*>(argument);
        if (!args)
            return nullptr;
        // A container flagged NativeOwned is presented to the evaluation as null, so scripts do
        // not get hold of it. The item's real container is unchanged.
        Item* parent = item->container();
        if (parent && (parent->flags & Object::NativeOwned))
            parent = nullptr;
        if (args->slot)
            *args->slot = reinterpret_cast<uintptr_t>(parent);
        auto* call = static_cast<JSContext*>(args->callContext);
        // The dependency is recorded only while a binding is being evaluated; an ordinary script
        // read leaves no trace in the dependents. It is recorded even if the value delivered was
        // null, so a later container still concerns that binding.
        if (call && call->runtime && call->runtime->binding)
            call->runtime->trackDependency(&item->m_containerDependents, object);
        return nullptr;
    }
    case HandleOps::SetDependents:
        if (argument) {
            const uint64_t word = *static_cast<uint64_t*>(argument);
            // Replaces the dependents but keeps the item's own HolderBit, whatever the incoming
            // word says. If the item has the bit set and the new word has it clear, the result is
            // the new word with the bit set. A plain assignment would lose it.
            item->m_containerDependents =
                (word & ~HandleBits::HolderBit) | (item->m_containerDependents & HandleBits::HolderBit);
        }
        return nullptr;
    case HandleOps::DebuggerValue: {
        // A null argument means that monitoring ends: only the Monitored bit is cleared, and the
        // address of the dependents is still returned.
        if (!argument) {
            item->m_containerState &= ~HandleState::Monitored;
            return &item->m_containerDependents;
        }
        // The container as an evaluation reads it: a root's content item shows null.
        item->m_containerState |= HandleState::Valid | HandleState::Read | HandleState::Monitored;
        Item* parent = item->container();
        if (parent && (parent->flags & Object::NativeOwned))
            parent = nullptr;
        auto* record = static_cast<HandleOps::DebuggerValueRecord*>(argument);
        record->location = 0;
        record->binding = nullptr;
        record->currentEntry = 0;
        record->value = Ruda::VM::DebuggerValues::ofObject(parent);
        return &item->m_containerDependents;
    }
    case HandleOps::NewSnapshot: {
        // The current value only: the cell has no binding and no location.
        item->m_containerState |= HandleState::Valid | HandleState::Read;
        auto* snapshot = new HandleSnapshotValue<Object*>;
        // The snapshot keeps the flags in a smaller field, so they are shifted down by
        // StateFlagsShift and masked to fit.
        snapshot->stateBits =
            ((HandleState::Valid | HandleState::Read) >> HandleBits::StateFlagsShift) & HandleBits::SnapshotFlagsMask;
        // As in the plain read, the container is stored unfiltered. The snapshot is returned as a
        // raw pointer and not kept here.
        snapshot->value = item->container();
        return snapshot;
    }
    default:
        // Writes are refused: the tree operations change the container (a
        // snapshot is not restored into it either).
        return nullptr;
    }
}

// "$focusDelegate": the native item-reference cell; an object that is no item
// is stored as null.
void* ItemMembers::focusDelegateDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    using Cell = decltype(Item::m_focusDelegate);
    // Only the two write operations carry a value to check. All others, and a write without
    // arguments, go straight to the cell's own dispatcher at the end.
    if ((op == HandleOps::Write || op == HandleOps::WriteFull) && argument) {
        // The two operations use different argument records, so the address of the value field is
        // taken from the matching one; the steps below then work for both.
        const void** value = op == HandleOps::Write ? &static_cast<HandleOps::WriteArgs*>(argument)->value
                                                    : &static_cast<HandleOps::WriteFullArgs*>(argument)->value;
        // The value field points to a word that holds the object, so two steps lead to the object
        // itself.
        Object* given = *static_cast<Object* const*>(*value);
        Object* const item = Object::castTo(given, Item::staticMetaObject());
        // The caller's pointer is kept because the record is redirected to the local item for the
        // duration of the call. It must be put back before returning: the local ends with this
        // function, and the caller would be left with a dangling pointer in its record.
        const void* original = *value;
        *value = &item;
        void* result = Cell::dispatch(op, object, reference, argument);
        *value = original;
        return result;
    }
    return Cell::dispatch(op, object, reference, argument);
}

void ItemMembers::buildItem(MetaObject* m)
{
    using namespace ItemLanguage;
    // This asks for Item's meta-object while that very object is being filled. It works because
    // the record is already published at this point; otherwise the request would start the build
    // again.
    const uint64_t itemType = itemTypeCode();

    // Nested names, in registration order.
    m->addNestedName({KString::fromLiteral("FocusEvent"), 44, nullptr});
    m->addEnum(transformOriginEnum());
    m->addEnum(clearFocusModeEnum());
    m->addEnum(renderHintEnum());
    m->addNestedName({KString::fromLiteral("Transform"), 8, Item::Transform::staticMetaObject()});
    m->addNestedName({KString::fromLiteral("$FocusInfo"), 8, ItemFocusInfo::staticMetaObject()});
    m->addNestedName({KString::fromLiteral("$FocusScope"), 8, FocusScope::staticMetaObject()});
    m->addNestedName({KString::fromLiteral("$FixedOwner"), 8, ItemFixedOwner::staticMetaObject()});

    // Cells added through members and records added through add go to the same meta-object, so the
    // statements below register in the order in which they stand. The numbered groups depend on
    // that order.
    NativeMembers::Members<Item> members(m);
    auto add = [m](const char* name, const PropertyData& data) { m->addProperty(KString(name), data); };
    auto addStatic = [m](const char* name, const PropertyData& data) { m->addStaticProperty(KString(name), data); };
    const auto transformOrigin = NativeMembers::enumType(transformOriginEnum());
    const auto renderHint = NativeMembers::enumType(renderHintEnum());
    const uint64_t clearMode = MetaObject::enumTypeId(clearFocusModeEnum()->index());

    // 1-14: appearance and geometry cells.
    members.cell("clip", &Item::m_clip);
    members.cell("$renderHints", &Item::m_renderHints, renderHint, MemberFlag::ValueProperty);
    members.cell("visible", &Item::m_visible);
    members.cell("x", &Item::m_x, MemberFlag::ValueProperty | MemberFlag::Constraint);
    members.cell("y", &Item::m_y, MemberFlag::ValueProperty | MemberFlag::Constraint);
    members.cell("width", &Item::m_width, MemberFlag::ValueProperty | MemberFlag::Constraint);
    members.cell("height", &Item::m_height, MemberFlag::ValueProperty | MemberFlag::Constraint);
    members.cell("stacking", &Item::m_stacking,
        MemberFlag::ValueProperty | MemberFlag::RegistersObject | MemberFlag::DesignerSimple);
    members.cell("rotation", &Item::m_rotation);
    members.cell("transformOrigin", &Item::m_transformOrigin, transformOrigin, 0x600001);
    members.cell("scale", &Item::m_scale,
        MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintStepTenth |
            MemberFlag::HintMinimumZero);
    members.cell("scaleX", &Item::m_scaleX, MemberFlag::ValueProperty | MemberFlag::HintStepTenth);
    members.cell("scaleY", &Item::m_scaleY, MemberFlag::ValueProperty | MemberFlag::HintStepTenth);
    members.cell("opacity", &Item::m_opacity,
        MemberFlag::ValueProperty | MemberFlag::DesignerSimple | MemberFlag::HintStepTenth |
            MemberFlag::HintMinimumZero | MemberFlag::HintMaximumOne);
    // 15-21: the tree and focus cells.
    add("container",
        cell(offsetIn(&Item::m_containerDependents), containerDispatcher(), itemType,
            MemberFlag::ValueProperty | MemberFlag::ObjectValue | MemberFlag::ReadOnly));
    members.cell("$focus", &Item::m_focus, MemberFlag::ValueProperty | MemberFlag::RegistersObject);
    members.cell("focused", &Item::m_focused, MemberFlag::ValueProperty | MemberFlag::ReadOnly);
    members.cell("$activeFocus", &Item::m_activeFocus, MemberFlag::ValueProperty | MemberFlag::ReadOnly);
    // Uses the dispatcher of this builder, not the one of the cell's type, so that writes pass the
    // item check first.
    add("$focusDelegate",
        cell(offsetIn(&Item::m_focusDelegate), focusDelegateDispatcher(), itemType,
            MemberFlag::ValueProperty | MemberFlag::ObjectValue));
    add("preferredFocusDelegate",
        methodRecord(
            NativeMembers::eventDispatcherId(), itemType, AllRequired, {}, MemberFlag::Method | MemberFlag::Delegate));
    // methodRecord() is given no offset, so it is filled in afterwards on the record added last:
    // with a count of 20 that is index 19. No other member may be added between the two
    // statements, or the offset would land on the wrong record.
    m->property(m->propertyCount() - 1)->offset = offsetIn(&Item::m_preferredFocusDelegate);
    add("focusChangedEvent",
        methodRecord(NativeMembers::eventDispatcherId(), 0, AllRequired, {{"e", FocusEventType}},
            MemberFlag::Method | MemberFlag::Event));
    m->property(m->propertyCount() - 1)->offset = offsetIn(&Item::m_focusChangedEvent);
    // 22-33: focus and tree methods, and the children list.
    add("takeFocus", methodRecord(methodDispatcher<callTakeFocus>(), 0, AllRequired, {}, MemberFlag::Method));
    add("clearFocus", methodRecord(methodDispatcher<callClearFocus>(), 0, AllRequired, {}, MemberFlag::Method));
    // An overload is a second record under the same name. The first one is registered without the
    // Override flag and the later one with it; the mapping methods below follow the same pattern.
    add("clearFocus",
        methodRecord(methodDispatcher<callClearFocusMode>(), 0, AllRequired, {{"mode", clearMode}},
            MemberFlag::Method | MemberFlag::Override));
    {
        // The offset and dispatcher come from Item itself, so this record and other users of
        // childrenMember() refer to the same list.
        const MemberReference children = Item::childrenMember();
        add("children",
            cell(children.offset, children.dispatcher, itemType,
                MemberFlag::List | MemberFlag::Declarations | MemberFlag::ListGroup | MemberFlag::Parenting |
                    MemberFlag::ObjectValue | MemberFlag::ReadOnly | MemberFlag::Constraint));
        // The index is looked up by name, so members added above do not shift it. The look-up must
        // follow the add, since its result is used without a null check.
        m->setDefaultPropertyIndex(m->findProperty(KString::fromLiteral("children"))->index);
    }
    add("setContainer",
        methodRecord(
            methodDispatcher<callSetContainer>(), 0, AllRequired, {{"targetItem", itemType}}, MemberFlag::Method));
    add("changeContainer",
        methodRecord(
            methodDispatcher<callChangeContainer>(), 0, AllRequired, {{"targetItem", itemType}}, MemberFlag::Method));
    add("clearChildren", methodRecord(methodDispatcher<callClearChildren>(), 0, AllRequired, {}, MemberFlag::Method));
    add("$debug", methodRecord(methodDispatcher<callDebug>(), 0, AllRequired, {}, MemberFlag::Method));
    add("orderFirst", methodRecord(methodDispatcher<callOrderFirst>(), 0, AllRequired, {}, MemberFlag::Method));
    add("orderLast", methodRecord(methodDispatcher<callOrderLast>(), 0, AllRequired, {}, MemberFlag::Method));
    add("orderAfter",
        methodRecord(
            methodDispatcher<callOrderAfter>(), 0, AllRequired, {{"afterItem", itemType}}, MemberFlag::Method));
    add("orderBefore",
        methodRecord(
            methodDispatcher<callOrderBefore>(), 0, AllRequired, {{"beforeItem", itemType}}, MemberFlag::Method));
    // 34-41: the safe-area cells.
    {
        const char* names[] = {"safeAreaInsetLeft", "safeAreaInsetRight", "safeAreaInsetTop", "safeAreaInsetBottom",
            "$safeAreaBorderLeft", "$safeAreaBorderRight", "$safeAreaBorderTop", "$safeAreaBorderBottom"};
        for (int i = 0; i < 8; ++i) {
            // The position in names is the index given to safeAreaMember(): 0 is
            // safeAreaInsetLeft, 4 is $safeAreaBorderLeft. Reordering the names alone would attach
            // them to other cells.
            const MemberReference reference = Item::safeAreaMember(i);
            add(names[i],
                cell(reference.offset, reference.dispatcher, FloatType,
                    MemberFlag::ValueProperty | MemberFlag::ReadOnly));
        }
    }
    // 42-53: point mapping.
    const auto point = std::pair<const char*, uint64_t>("point", Vec2Type);
    const auto x = std::pair<const char*, uint64_t>("x", FloatType);
    const auto y = std::pair<const char*, uint64_t>("y", FloatType);
    // The order of the parameters fixes the slots that the call functions read: the item is slot
    // 0, the point slot 1, and in the overload below x and y are slots 1 and 2. Change both sides
    // together.
    add("mapToItem",
        methodRecord(methodDispatcher<callMapToItem<false>>(), Vec2Type, AllRequired, {{"toItem", itemType}, point},
            MemberFlag::Method));
    add("mapToItem",
        methodRecord(methodDispatcher<callMapToItem<true>>(), Vec2Type, AllRequired, {{"toItem", itemType}, x, y},
            MemberFlag::Method | MemberFlag::Override));
    add("mapFromItem",
        methodRecord(methodDispatcher<callMapFromItem<false>>(), Vec2Type, AllRequired, {{"fromItem", itemType}, point},
            MemberFlag::Method));
    add("mapFromItem",
        methodRecord(methodDispatcher<callMapFromItem<true>>(), Vec2Type, AllRequired, {{"fromItem", itemType}, x, y},
            MemberFlag::Method | MemberFlag::Override));
    add("mapToContainer",
        methodRecord(
            methodDispatcher<callMapToContainer<false>>(), Vec2Type, AllRequired, {point}, MemberFlag::Method));
    add("mapToContainer",
        methodRecord(methodDispatcher<callMapToContainer<true>>(), Vec2Type, AllRequired, {x, y},
            MemberFlag::Method | MemberFlag::Override));
    add("mapFromContainer",
        methodRecord(
            methodDispatcher<callMapFromContainer<false>>(), Vec2Type, AllRequired, {point}, MemberFlag::Method));
    add("mapFromContainer",
        methodRecord(methodDispatcher<callMapFromContainer<true>>(), Vec2Type, AllRequired, {x, y},
            MemberFlag::Method | MemberFlag::Override));
    add("mapToGlobal",
        methodRecord(methodDispatcher<callMapToGlobal<false>>(), Vec2Type, AllRequired, {point}, MemberFlag::Method));
    add("mapToGlobal",
        methodRecord(methodDispatcher<callMapToGlobal<true>>(), Vec2Type, AllRequired, {x, y},
            MemberFlag::Method | MemberFlag::Override));
    add("mapFromGlobal",
        methodRecord(methodDispatcher<callMapFromGlobal<false>>(), Vec2Type, AllRequired, {point}, MemberFlag::Method));
    add("mapFromGlobal",
        methodRecord(methodDispatcher<callMapFromGlobal<true>>(), Vec2Type, AllRequired, {x, y},
            MemberFlag::Method | MemberFlag::Override));
    // 54-57: static look-ups and ancestry.
    addStatic("focusItem",
        methodRecord(
            staticDispatcher<callFocusItem>(), itemType, AllRequired, {}, MemberFlag::Method | MemberFlag::TypeLevel));
    addStatic("commonAncestor",
        methodRecord(staticDispatcher<callCommonAncestor>(), itemType, AllRequired,
            {{"item1", itemType}, {"item2", itemType}}, MemberFlag::Method | MemberFlag::TypeLevel, properOptions()));
    add("isAncestorOfMe",
        methodRecord(methodDispatcher<callIsAncestorOfMe>(), BoolType, AllRequired, {{"other", itemType}}, 0x100,
            properOptions()));
    add("isDescendentOfMe",
        methodRecord(methodDispatcher<callIsDescendentOfMe>(), BoolType, AllRequired, {{"other", itemType}}, 0x100,
            properOptions()));
}

void ItemMembers::buildFocusScope(MetaObject* m)
{
    // Asking for the item type word here can start the build of Item's meta-object, if
    // FocusScope's is requested first.
    m->addProperty(KString::fromLiteral("focusedChild"),
        cell(offsetIn(&FocusScope::m_focusedChild), decltype(FocusScope::m_focusedChild)::dispatcherId(),
            ItemLanguage::itemTypeCode(), MemberFlag::ValueProperty | MemberFlag::ObjectValue | MemberFlag::ReadOnly));
}

void ItemMembers::buildFocusInfo(MetaObject* m)
{
    // One id serves both cells below, which holds only as long as m_focusedWindow and
    // m_focusedInWindow have the same cell type.
    const uint32_t dispatcher = decltype(ItemFocusInfo::m_focusedWindow)::dispatcherId();
    m->addProperty(KString::fromLiteral("focusedWindow"),
        cell(offsetIn(&ItemFocusInfo::m_focusedWindow), dispatcher, ItemLanguage::BoolType,
            MemberFlag::ValueProperty | MemberFlag::ReadOnly));
    m->addProperty(KString::fromLiteral("focusedInWindow"),
        cell(offsetIn(&ItemFocusInfo::m_focusedInWindow), dispatcher, ItemLanguage::BoolType,
            MemberFlag::ValueProperty | MemberFlag::ReadOnly));
}

MetaObject* Item::staticMetaObject()
{
    // Published before the members are added: the nested types' builders
    // (and anything they touch) may ask for it while it is being built.
    return rowMetaObject<Item>([](MetaObject* meta) {
        // These three registrations need only the meta-object itself, not its members, so they can
        // run before buildItem().
        MetaObject::setItemClass(meta);
        // Items in blocks decoded from modules have their words checked.
        Context::setImageObjectCheck(&Item::imageWordsRefusal);
        // Scripts read the items of a focus event as items.
        Ruda::VM::Stdlib::setFocusEventItemType(NativeMembers::objectTypeWordOf(meta));
        ItemMembers::buildItem(meta);
    });
}

// The focus extensions' records are published before their members are
// added too: their members name Item's type, whose builder names them.
MetaObject* FocusScope::staticMetaObject()
{
    return rowMetaObject<FocusScope>(&ItemMembers::buildFocusScope);
}

MetaObject* ItemFocusInfo::staticMetaObject()
{
    static MetaObject* meta = nullptr;
    if (!meta) {
        // The pointer is assigned before the members are added, so a request that arrives during
        // the build gets this object and does not create a second one.
        meta = MetaObject::createNative(ExtObject::staticMetaObject(), KString::fromLiteral("Item.$FocusInfo"));
        ItemMembers::buildFocusInfo(meta);
    }
    return meta;
}

namespace ItemLanguage {

EnumType* transformOriginEnum()
{
    static EnumType* type = [] {
        // What is handed over is the address of key, not its value. Being static, it stays valid
        // for the whole run and differs from the keys in the other two enum functions.
        static const char key = 0;
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("Item.TransformOrigin"));
        const char* names[] = {
            "Center", "TopLeft", "Top", "TopRight", "Left", "Right", "BottomLeft", "Bottom", "BottomRight"};
        // The position in names becomes the value: Center is 0, TopLeft 1, BottomRight 8. A name
        // inserted in the middle would renumber those after it, and the bound 9 must follow the
        // length of the list.
        for (int32_t i = 0; i < 9; ++i)
            e->addValue(KString(names[i]), i);
        return e;
    }();
    return type;
}

EnumType* clearFocusModeEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("Item.ClearFocusMode"));
        // The number travels unchanged from the script through intArgument() to
        // Item::clearFocus(), so these values have to agree with the modes expected there.
        e->addValue(KString::fromLiteral("SingleItem"), 0);
        e->addValue(KString::fromLiteral("IncludeChildren"), 1);
        return e;
    }();
    return type;
}

EnumType* renderHintEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        // A flag enum, so each value but None has a bit of its own and hints can be combined:
        // CacheAsLayer with Dither is 1 | 4 = 5. A further hint needs the next free bit, 8.
        EnumType* e = TypeRegistry::createFlagEnum(&key, KString::fromLiteral("Item.RenderHint"));
        e->addValue(KString::fromLiteral("None"), 0);
        e->addValue(KString::fromLiteral("CacheAsLayer"), 1);
        e->addValue(KString::fromLiteral("CacheLayerOpaque"), 2);
        e->addValue(KString::fromLiteral("Dither"), 4);
        return e;
    }();
    return type;
}

// The type word that the records use for item parameters, results and values. The first call may
// build Item's meta-object as a side effect.
uint64_t itemTypeCode()
{
    return NativeMembers::objectTypeWordOf(Item::staticMetaObject());
}

} // namespace ItemLanguage
