/*
 * Checks Item as programs and native callers reach it: first its member table, type codes and
 * nested names, then the members at work. A member found by name in Item::staticMetaObject()
 * doubles as the reference that HandleOps::dispatch takes, and its offset and dispatcher become
 * operands of the assembled bytecode calls. Connections and writes by name go through kivoConnect
 * and kivoWrite, which resolve the name themselves. The fixture brings up the one Runtime before
 * any item is made and keeps the items rooted until TearDown. The debug notification is global to
 * the process, so the test that sets it also has to take it back.
 */
#include "core/geometry/vector2.h"
#include "core/log/debugger_variant.h"
#include "core/string/kstring.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/item_focus.h"
#include "runtime/items/item_language.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/item_nested_types.h"
#include "runtime/registry/builtin_component_types.h"
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "support/rooted_items.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_snapshot.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/enum_type.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <list>
#include <string>
#include <vector>

using TestBytecode::Assembler;
using TestBytecode::Program;
using PropertyData = MetaObject::PropertyData;

namespace {

// The operator each assembled Ret names, so that the register's word is handed back as it is.
constexpr uint64_t Copy = Ruda::VM::WordCopyOperator;

class ItemLanguageTest : public testing::Test {
protected:
    // Called only for its effect: the runtime has to exist before items are made and programs are
    // run.
    void SetUp() override { Ruda::VM::Runtime::instance(); }
    void TearDown() override { m_items.release(); }
    Item* make(Item* container = nullptr) { return m_items.make(container); }
    static MetaObject* meta() { return Item::staticMetaObject(); }
    // Finds instance members only and gives null for static ones, which need findStatic. Of two
    // overloads it returns the later one.
    static PropertyData* member(const char* name) { return meta()->findProperty(KString(name)); }
    // Relies on a PropertyData being readable as a MemberReference at the same address, which is
    // how the dispatchers receive their member.
    static const MemberReference* ref(const PropertyData* data)
    {
        return reinterpret_cast<const MemberReference*>(data);
    }
    // An object travels through registers and argument lists as its address in a 64-bit word, with
    // 0 as null.
    static uint64_t cell(const void* object) { return reinterpret_cast<uintptr_t>(object); }

private:
    RootedItems m_items;
};

// The members in order, their flags, and where the look-ups find them.
TEST_F(ItemLanguageTest, MemberTableOrderFlagsAndLookups)
{
    struct Row {
        const char* name;
        uint32_t flags;
    };
    // The order is part of what is checked: row i must be the member at base + i. An overloaded
    // method has two rows, the second with 0x200 added, and the two static methods near the end
    // carry 0x20000.
    const Row rows[] = {{"clip", 0x200001}, {"$renderHints", 0x1}, {"visible", 0x200001}, {"x", 0x80001},
        {"y", 0x80001}, {"width", 0x80001}, {"height", 0x80001}, {"stacking", 0x208001}, {"rotation", 0x200001},
        {"transformOrigin", 0x600001}, {"scale", 0x1a00001}, {"scaleX", 0x800001}, {"scaleY", 0x800001},
        {"opacity", 0x3a00001}, {"container", 0x1041}, {"$focus", 0x8001}, {"focused", 0x1001},
        {"$activeFocus", 0x1001}, {"$focusDelegate", 0x41}, {"preferredFocusDelegate", 0x900},
        {"focusChangedEvent", 0x500}, {"takeFocus", 0x100}, {"clearFocus", 0x100}, {"clearFocus", 0x300},
        {"children", 0x8107a}, {"setContainer", 0x100}, {"changeContainer", 0x100}, {"clearChildren", 0x100},
        {"$debug", 0x100}, {"orderFirst", 0x100}, {"orderLast", 0x100}, {"orderAfter", 0x100}, {"orderBefore", 0x100},
        {"safeAreaInsetLeft", 0x1001}, {"safeAreaInsetRight", 0x1001}, {"safeAreaInsetTop", 0x1001},
        {"safeAreaInsetBottom", 0x1001}, {"$safeAreaBorderLeft", 0x1001}, {"$safeAreaBorderRight", 0x1001},
        {"$safeAreaBorderTop", 0x1001}, {"$safeAreaBorderBottom", 0x1001}, {"mapToItem", 0x100}, {"mapToItem", 0x300},
        {"mapFromItem", 0x100}, {"mapFromItem", 0x300}, {"mapToContainer", 0x100}, {"mapToContainer", 0x300},
        {"mapFromContainer", 0x100}, {"mapFromContainer", 0x300}, {"mapToGlobal", 0x100}, {"mapToGlobal", 0x300},
        {"mapFromGlobal", 0x100}, {"mapFromGlobal", 0x300}, {"focusItem", 0x20100}, {"commonAncestor", 0x20100},
        {"isAncestorOfMe", 0x100}, {"isDescendentOfMe", 0x100}};
    // A member added to the language table without a row here stops the build, so the loop below
    // can neither skip a member nor read past the rows.
    static_assert(std::size(rows) == ItemLanguage::MemberCount);
    // The members inherited from Object come first, so Item's own indexes start after them.
    const int base = Object::staticMetaObject()->propertyCount();
    ASSERT_EQ(meta()->propertyCount(), base + ItemLanguage::MemberCount);
    for (int i = 0; i < ItemLanguage::MemberCount; ++i) {
        const PropertyData* data = meta()->property(base + i);
        ASSERT_NE(data, nullptr) << i;
        EXPECT_EQ(data->index, uint32_t(base + i)) << rows[i].name;
        EXPECT_EQ(data->flags, rows[i].flags) << rows[i].name;
        EXPECT_NE(data->handleOps, 0u) << rows[i].name;
    }
    EXPECT_EQ(member("clip")->index, uint32_t(base));
    // The table has 57 rows, so the last one stands at 56.
    EXPECT_EQ(member("isDescendentOfMe")->index, uint32_t(base + 56));
    // Rows 22 and 23 are both "clearFocus". The name leads to 23, the form with 0x300; "mapToItem"
    // leads in the same way to 42 and not 41.
    EXPECT_EQ(member("clearFocus")->index, uint32_t(base + 23));
    EXPECT_EQ(member("clearFocus")->flags, 0x300u);
    EXPECT_EQ(member("mapToItem")->index, uint32_t(base + 42));
    // Static members occupy a row and an index like the others, but the instance look-up must not
    // find them.
    for (const char* name : {"focusItem", "commonAncestor"}) {
        EXPECT_EQ(member(name), nullptr) << name;
        ASSERT_NE(meta()->findStatic(KString(name)), nullptr) << name;
    }
    EXPECT_EQ(meta()->defaultPropertyIndex(), member("children")->index);
    // Every method has a dispatcher of its own; the event and function cell share one.
    EXPECT_NE(member("takeFocus")->handleOps, member("orderFirst")->handleOps);
    EXPECT_EQ(member("focusChangedEvent")->handleOps, member("preferredFocusDelegate")->handleOps);
}

TEST_F(ItemLanguageTest, TypeCodesSignaturesAndNestedNames)
{
    const uint64_t itemType = ItemLanguage::itemTypeCode();
    // A component type's code is its index times 16 plus 8. An index of 5, for example, would give
    // 88.
    EXPECT_EQ(itemType, uint64_t(meta()->typeIndex()) * 16 + 8);
    EXPECT_EQ(member("container")->typeWord, itemType);
    EXPECT_EQ(member("container")->objectMetaObject(), meta());
    // The built-in types use multiples of 16 as well: 64 is 4 * 16 for a number and 16 is 1 * 16
    // for a boolean. These are the cases 4 and 1 that typeId() yields in the dispatcher test
    // below.
    EXPECT_EQ(member("x")->typeWord, 64u);
    EXPECT_EQ(member("visible")->typeWord, 16u);
    EXPECT_EQ(
        member("transformOrigin")->typeWord, MetaObject::enumTypeId(ItemLanguage::transformOriginEnum()->index()));
    // Item.Transform's own origin cell has the same enumeration type.
    EXPECT_EQ(Item::Transform::staticMetaObject()->findProperty(KString("transformOrigin"))->typeWord,
        MetaObject::enumTypeId(ItemLanguage::transformOriginEnum()->index()));

    // For a method the type word is not a code but the address of its MethodData. The name finds
    // the later overload, which takes an item and two numbers.
    const auto* mapping = reinterpret_cast<const MetaObject::MethodData*>(member("mapToItem")->typeWord);
    // returnType is pointer-sized but holds a type code here, so it is compared as a number and
    // must not be followed. A method without a result has 0, as the event below shows.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mapping->returnType), 384u);
    ASSERT_EQ(mapping->parameterCount, 3u);
    EXPECT_EQ(mapping->requiredCount, 3u);
    EXPECT_EQ(mapping->parameters()[0].typeWord, itemType);
    EXPECT_EQ(mapping->parameters()[1].typeWord, 64u);
    const auto* event = reinterpret_cast<const MetaObject::MethodData*>(member("focusChangedEvent")->typeWord);
    ASSERT_EQ(event->parameterCount, 1u);
    EXPECT_EQ(event->parameters()[0].typeWord, 704u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(event->returnType), 0u);
    const auto* common =
        reinterpret_cast<const MetaObject::MethodData*>(meta()->findStatic(KString("commonAncestor"))->typeWord);
    // Only a method with named options has this extra block, and its first word counts them. The
    // pointer is checked before it is read.
    ASSERT_NE(common->extra, nullptr);
    EXPECT_EQ(*static_cast<const uint32_t*>(common->extra), 1u); // the one option, "proper"

    std::vector<std::string> nested;
    for (const MetaObject::NameEntry& entry : meta()->nestedNames())
        nested.push_back(entry.name.toStdString());
    EXPECT_EQ(
        nested, (std::vector<std::string>{"FocusEvent", "Transform", "$FocusInfo", "$FocusScope", "$FixedOwner"}));
    EXPECT_EQ(meta()->findNestedName(KString("$FocusScope"))->meta, FocusScope::staticMetaObject());
    ASSERT_EQ(meta()->enums().size(), 3u);
    EXPECT_EQ(meta()->enums()[0]->fullName().toStdString(), "Item.TransformOrigin");
    EXPECT_TRUE(meta()->enums()[2]->isFlagSet());
    // "Item.$FocusScope" is registered and its instances make items scopes.
    BuiltinComponentTypes::registerAll();
    ComponentType* scopeType = ComponentTypeRegistry::instance()->find(KString("Item.$FocusScope"));
    ASSERT_NE(scopeType, nullptr);
    EXPECT_EQ(scopeType->metaObject, FocusScope::staticMetaObject());
    EXPECT_EQ(FocusScope::staticMetaObject()->findProperty(KString("focusedChild"))->typeWord, itemType);
    // The focus info's cells are read-only.
    for (const char* name : {"focusedWindow", "focusedInWindow"})
        EXPECT_EQ(ItemFocusInfo::staticMetaObject()->findProperty(KString(name))->flags, 0x1001u) << name;
}

// Every value cell reads and writes through its dispatcher; read-only cells
// read their value.
TEST_F(ItemLanguageTest, EveryCellReadsAndWritesThroughItsDispatcher)
{
    Item* item = make();
    for (const auto& [name, data] : meta()->properties()) {
        // Leaves methods and object cells out. What remains is read and written by value, and the
        // object cells are tried by hand after the loop.
        if (!(data->flags & PropertyData::ValueProperty) || (data->flags & PropertyData::ObjectValue))
            continue;
        const std::string text = name.toStdString();
        const bool readOnly = data->flags & PropertyData::ReadOnly;
        const uint32_t flags = 0;
        switch (data->typeId()) {
        case 1: {
            bool value = true;
            HandleOps::dispatch(HandleOps::Read, item, ref(data), &value);
            // Writes the opposite of what was read, so the write has to change the cell whatever
            // its default is.
            const bool wanted = !value;
            HandleOps::WriteArgs args{&wanted, &flags};
            if (!readOnly)
                HandleOps::dispatch(HandleOps::Write, item, ref(data), &args);
            // For a read-only cell this starts as the opposite of the expected value, so a read
            // that stored nothing would be caught.
            bool after = !value;
            HandleOps::dispatch(HandleOps::Read, item, ref(data), &after);
            EXPECT_EQ(after, readOnly ? value : wanted) << text;
            break;
        }
        case 4: {
            const float wanted = 7.5f;
            HandleOps::WriteArgs args{&wanted, &flags};
            if (!readOnly)
                HandleOps::dispatch(HandleOps::Write, item, ref(data), &args);
            // The read-only numbers are 0 on a fresh item. Starting from -1 tells a real 0 from a
            // read that left the variable alone.
            float after = -1;
            HandleOps::dispatch(HandleOps::Read, item, ref(data), &after);
            EXPECT_EQ(after, readOnly ? 0.0f : wanted) << text;
            break;
        }
        default: { // Int and the enumerations
            // 2 has to be a value that each integer and enumeration cell accepts. There is no
            // read-only branch here, because the cells that reach it are written without
            // exception.
            const int32_t wanted = 2;
            HandleOps::WriteArgs args{&wanted, &flags};
            HandleOps::dispatch(HandleOps::Write, item, ref(data), &args);
            int32_t after = -1;
            HandleOps::dispatch(HandleOps::Read, item, ref(data), &after);
            EXPECT_EQ(after, wanted) << text;
            break;
        }
        }
    }
    // Asks the item's own getters, so the loop cannot pass with dispatchers that only agree with
    // each other.
    EXPECT_EQ(item->width(), 7.5f);
    EXPECT_EQ(item->rotation(), 7.5f);
    EXPECT_EQ(item->stacking(), 2);

    // The object cells: "container" reads the tree; "$focusDelegate" stores
    // items only.
    Item* parent = make();
    item->setContainer(parent);
    Object* read = nullptr;
    HandleOps::dispatch(HandleOps::Read, item, ref(member("container")), &read);
    EXPECT_EQ(read, parent);
    // An object cell is written through the address of an Object pointer, not with the object's
    // address itself.
    Object* wanted = parent;
    const uint32_t flags = 0;
    HandleOps::WriteArgs args{&wanted, &flags};
    HandleOps::dispatch(HandleOps::Write, item, ref(member("container")), &args);
    EXPECT_EQ(item->container(), parent);
    HandleOps::dispatch(HandleOps::Write, parent, ref(member("$focusDelegate")), &args);
    EXPECT_EQ(parent->focusDelegate(), parent);
    // A FocusScope is an Object but not an Item. It is not in the fixture's list of rooted items,
    // so it gets a root of its own for as long as the test uses it.
    auto* notItem = static_cast<FocusScope*>(createComponentInstance<FocusScope>(nullptr, 0, 0));
    GC::Root<Object> keep(notItem);
    wanted = notItem;
    HandleOps::dispatch(HandleOps::Write, parent, ref(member("$focusDelegate")), &args);
    // The write of something that is not an item does not keep the old delegate: the cell, which
    // held `parent`, becomes null.
    EXPECT_EQ(parent->focusDelegate(), nullptr);
}

// "container" for the debugger: its value is the container (null for a
// root's content item), a watched cell reports each move, and a snapshot
// holds the current container.
TEST_F(ItemLanguageTest, ContainerDebuggerValueAndSnapshot)
{
    // Static because the notify hook is a lambda without captures, which can reach only static
    // storage. It is emptied at the start since it would keep entries if the test were repeated.
    static std::vector<void*> reported;
    reported.clear();
    HandleNotification::setDebugNotify([](void* cell) { reported.push_back(cell); });
    Item* parent = make();
    Item* item = make(parent);
    Item* elsewhere = make();
    const MemberReference* container = ref(member("container"));
    HandleOps::DebuggerValueRecord record;
    // Reading the value with a record also starts the watch. The returned address identifies the
    // cell and is what the hook receives on a change.
    void* storage = HandleOps::dispatch(HandleOps::DebuggerValue, item, container, &record);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(record.value.kind(), uint32_t(DebuggerVariant::ObjectKind));
    EXPECT_EQ(record.value.text().toStdString(), "Item");
    EXPECT_EQ(record.binding, nullptr);
    item->setContainer(elsewhere);
    item->orderFirst(); // no move: nothing reported
    EXPECT_EQ(reported, (std::vector<void*>{storage}));
    // Passing null in place of a record ends the watch, so the move back to `parent` goes
    // unreported and the count stays at 1.
    HandleOps::dispatch(HandleOps::DebuggerValue, item, container, nullptr);
    item->setContainer(parent);
    EXPECT_EQ(reported.size(), 1u);
    // The content item of a root (object bit 63) shows as null.
    parent->flags |= Object::NativeOwned;
    HandleOps::dispatch(HandleOps::DebuggerValue, item, container, &record);
    EXPECT_EQ(record.value.text().toStdString(), "null");
    parent->flags &= ~Object::NativeOwned;
    // Taken back so that changes in later tests do not call this lambda.
    HandleNotification::setDebugNotify(nullptr);

    auto* snapshot = static_cast<HandleSnapshotValue<Object*>*>(
        HandleOps::dispatch(HandleOps::NewSnapshot, item, container, nullptr));
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->value, parent);
    EXPECT_EQ(snapshot->binding, nullptr);
    // The snapshot comes from the heap and belongs to the caller.
    delete snapshot;
}

// Methods called as compiled code calls them: CallKivoMember with the
// member's reference, positional arguments, named "proper", results.
TEST_F(ItemLanguageTest, MethodsCalledFromBytecode)
{
    Item* top = make();
    Item* box = make(top);
    Item* field = make(box);
    box->setX(10);

    auto offset = [](const PropertyData* data) { return data->offset; };
    auto dispatcher = [](const PropertyData* data) { return uint64_t(data->handleOps); };
    const PropertyData* takeFocus = member("takeFocus");
    const PropertyData* focused = member("focused");
    const PropertyData* clearMode = member("clearFocus");
    const PropertyData* debug = member("$debug");
    const PropertyData* ancestor = member("isAncestorOfMe");
    const PropertyData* mapNumbers = member("mapToItem");
    const PropertyData* common = meta()->findStatic(KString("commonAncestor"));

    Assembler a;
    a.data({0});
    // Only the isAncestorOfMe call names this record, as its last operand, to pass register 3 as
    // the option "proper". The other calls have 0 there and pass positional arguments only.
    const size_t proper = a.data32({1, 0, 3});
    // takeFocus on the argument, then read its "focused".
    const size_t focus = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    // The receiver is in register 1, positional arguments would follow from register 2, and the
    // seventh operand counts them, here none. The result goes to register 2, which the next
    // instruction overwrites with the value of "focused".
    a.emit("CallKivoMember", {0, 2, 1, offset(takeFocus), dispatcher(takeFocus), 0, 0, 1, 0});
    a.emit("LoadKivoMember", {0, 0, 2, 1, offset(focused), dispatcher(focused)});
    a.emit("Ret", {2, Copy});
    a.finishFunction(focus);
    // clearFocus(mode) on the first argument with the second as the mode.
    const size_t clear = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    // One positional argument, taken from register 2, and the result in register 3. The argument
    // count says nothing about which overload is meant; the offset and dispatcher of the member
    // decide that.
    a.emit("CallKivoMember", {0, 3, 1, offset(clearMode), dispatcher(clearMode), 0, 1, 1, 0});
    a.emit("Ret", {3, Copy});
    a.finishFunction(clear);
    // $debug answers nothing.
    const size_t debugging = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    // Puts a value other than 0 into the result register, so the 0 expected later shows that the
    // call itself cleared it.
    a.emit("LoadInt", {2, 77});
    a.emit("CallKivoMember", {0, 2, 1, offset(debug), dispatcher(debug), 0, 0, 1, 0});
    a.emit("Ret", {2, Copy});
    a.finishFunction(debugging);
    // isAncestorOfMe(other, proper: third argument).
    const size_t asking = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("LoadArgument", {3, 2});
    a.emit("CallKivoMember", {0, 4, 1, offset(ancestor), dispatcher(ancestor), 0, 1, 1, proper});
    a.emit("Ret", {4, Copy});
    a.finishFunction(asking);
    // mapToItem(null, 5): the second number is missing.
    const size_t mapping = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadNull", {2});
    // A number register holds the bits of a double, so 5.0 is loaded by its bit pattern.
    a.emit("LoadNumber", {3, std::bit_cast<uint64_t>(5.0)});
    a.emit("CallKivoMember", {0, 4, 1, offset(mapNumbers), dispatcher(mapNumbers), 0, 2, 1, 0});
    a.emit("Ret", {4, Copy});
    a.finishFunction(mapping);
    // commonAncestor(first, second), a static member.
    const size_t commonCall = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("LoadArgument", {3, 2});
    // A static member is called with a receiver in register 1 too. The two items to compare are in
    // registers 2 and 3.
    a.emit("CallKivoMember", {0, 4, 1, offset(common), dispatcher(common), 0, 2, 1, 0});
    a.emit("Ret", {4, Copy});
    a.finishFunction(commonCall);
    Program program(a);

    // A boolean result is only looked at in its low byte here.
    EXPECT_EQ(program.call(focus, {cell(field)}) & 0xFF, 1u);
    EXPECT_TRUE(field->focus());
    // `top` finds the focused field although `box` lies between them, since no scope in the tree
    // stops the link.
    EXPECT_EQ(top->focusLinkItem(), field);
    program.call(clear, {cell(box), 0}); // SingleItem: box is not focused
    EXPECT_TRUE(field->focus());
    program.call(clear, {cell(box), 1}); // IncludeChildren
    EXPECT_FALSE(field->focus());
    EXPECT_EQ(program.call(debugging, {cell(field)}), 0u);

    // An item counts as its own ancestor unless "proper" is 1, which is why the same pair gives 1
    // and then 0. A descendant and null both give 0.
    EXPECT_EQ(program.call(asking, {cell(field), cell(top), 0}), 1u);
    EXPECT_EQ(program.call(asking, {cell(field), cell(field), 0}), 1u);
    EXPECT_EQ(program.call(asking, {cell(field), cell(field), 1}), 0u);
    EXPECT_EQ(program.call(asking, {cell(top), cell(field), 0}), 0u);
    EXPECT_EQ(program.call(asking, {cell(field), 0, 0}), 0u);

    // The result is the address of a point, so it is checked for null before it is read.
    const auto* point = reinterpret_cast<const _Vector2<float>*>(program.call(mapping, {cell(field)}));
    ASSERT_NE(point, nullptr);
    // With null as the target the point comes back unmoved: the field lies at 10 through its box,
    // yet x stays 5 and not 15. The number left out reads as 0.
    EXPECT_EQ(point->x, 5.0f);
    EXPECT_EQ(point->y, 0.0f);

    // `top` is only the receiver. Of the field and its box the answer is the box, as an item may
    // be its own common ancestor; with null as one side there is none.
    EXPECT_EQ(program.call(commonCall, {cell(top), cell(field), cell(box)}), cell(box));
    EXPECT_EQ(program.call(commonCall, {cell(top), cell(field), 0}), 0u);
}

// "focusItem" answers the focus leaf of the root that shows the calling
// program, null for a program no root shows.
TEST_F(ItemLanguageTest, FocusItemOfTheCallingProgramsRoot)
{
    Canvas canvas;
    Item* top = make();
    Item* field = make(top);
    const PropertyData* focusItem = meta()->findStatic(KString("focusItem"));
    Assembler a;
    a.data({0});
    const size_t asking = a.beginFunction(3);
    // The argument serves only as the receiver. Which root is asked depends on the context the
    // program runs in, not on this item.
    a.emit("LoadArgument", {1, 0});
    a.emit("CallKivoMember", {0, 2, 1, focusItem->offset, focusItem->handleOps, 0, 0, 1, 0});
    a.emit("Ret", {2, Copy});
    a.finishFunction(asking);
    Program program(a);
    // No root carries the program's context yet, so there is no focus to report.
    EXPECT_EQ(program.call(asking, {cell(top)}), 0u);
    {
        Canvas::Root root;
        // This links the root to the program: the call looks for the root with the caller's
        // context, so it has to be the context of this very program.
        root.setContext(program.context());
        canvas.addRoot(&root);
        root.setItem(top);
        root.setWindowFocused(true);
        // Active focus needs the item to be in a root whose window is focused, so this comes after
        // both have been set.
        field->takeFocus();
        EXPECT_TRUE(field->activeFocus());
        EXPECT_EQ(program.call(asking, {cell(top)}), cell(field));
        // The item outlives the root and so does the canvas, so both let go of it before the scope
        // destroys it.
        root.setItem(nullptr);
        canvas.removeRoot(&root);
    }
}

// A managed item stays where it is; the refusal is one record.
TEST_F(ItemLanguageTest, SetContainerOnAManagedItemIsRefused)
{
    Item* owner = make();
    Item* page = make(owner);
    Item* elsewhere = make();
    page->setManager(owner);
    Object* target = elsewhere;
    uint64_t argument = cell(target);
    uint64_t result = 0;
    // The call is built by hand, with argument and result pointing at locals. These must stay
    // alive for both dispatches, as the same context is used again below.
    Ruda::VM::JSContext call(Ruda::VM::Runtime::instance());
    call.arguments = &argument;
    call.argumentCount = 1;
    call.result = &result;
    // The refusal is printed to stdout, so the capture surrounds just this one dispatch.
    testing::internal::CaptureStdout();
    HandleOps::dispatch(HandleOps::Call, page, ref(member("setContainer")), &call);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(page->container(), owner);
    EXPECT_NE(log.find("Item.setContainer(): Cannot set container of"), std::string::npos) << log;
    EXPECT_NE(log.find("that is managed by"), std::string::npos) << log;
    // The identical call succeeds once the manager is gone, which shows that nothing but the
    // manager held the item back.
    page->setManager(nullptr);
    HandleOps::dispatch(HandleOps::Call, page, ref(member("setContainer")), &call);
    EXPECT_EQ(page->container(), elsewhere);
}

// An ordinary struct: a connection needs no base class, only an object and a member function. The
// object has to outlive the connection.
struct Watcher {
    int calls = 0;
    void changed() { ++calls; }
};

// kivoConnect: a null object, an unknown name and an unconnectable member
// print their lines and give null; a connection runs on every change.
// Writes by name refuse read-only members.
TEST_F(ItemLanguageTest, NativeConnectionsAndWritesByName)
{
    Item* item = make();
    Watcher watcher;
    // Each call gets a cache of its own, because a cache keeps the member it has resolved and a
    // shared one could answer for a different name.
    Kivo::I::CallSiteCache nullSite, unknownSite, methodSite, widthSite;
    testing::internal::CaptureStderr();
    // Three separate refusals: no object at all, a name Item does not have, and a method, which
    // exists but has no value to watch.
    EXPECT_EQ(Kivo::I::kivoConnect(&nullSite, nullptr, "width", &watcher, &Watcher::changed), nullptr);
    EXPECT_EQ(Kivo::I::kivoConnect(&unknownSite, item, "widht", &watcher, &Watcher::changed), nullptr);
    EXPECT_EQ(Kivo::I::kivoConnect(&methodSite, item, "takeFocus", &watcher, &Watcher::changed), nullptr);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Unknown:0: kivoConnect(): null object\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Unknown:0: kivoConnect(): property 'widht' not found\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Unknown:0: kivoConnect(): property 'takeFocus' is not connectable\n"), std::string::npos)
        << log;

    auto* connection = Kivo::I::kivoConnect(&widthSite, item, "width", &watcher, &Watcher::changed);
    ASSERT_NE(connection, nullptr);
    // A successful connection leaves the resolved member in the cache of its call site.
    EXPECT_EQ(widthSite.member, member("width"));
    item->setWidth(40);
    item->setWidth(40);
    item->setWidth(41);
    // The writes are 40, 40 and 41. The second leaves the width as it was and is not reported,
    // which makes two calls.
    EXPECT_EQ(watcher.calls, 2);
    connection->disconnect();
    item->setWidth(42);
    EXPECT_EQ(watcher.calls, 2);

    Kivo::I::CallSiteCache focusedSite, xSite, typeSite;
    testing::internal::CaptureStderr();
    // A refused write answers false and leaves the cell alone. A boolean is not converted for a
    // number cell either, so x still holds the 3 from the write before it.
    EXPECT_FALSE(Kivo::I::kivoWrite(&focusedSite, item, "focused", true));
    EXPECT_TRUE(Kivo::I::kivoWrite(&xSite, item, "x", 3.0f));
    EXPECT_FALSE(Kivo::I::kivoWrite(&typeSite, item, "x", true));
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Unknown:0: kivoWrite(): property 'focused' is readonly\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Unknown:0: kivoWrite(): property 'x' of incompatible type\n"), std::string::npos) << log;
    EXPECT_FALSE(item->focused());
    EXPECT_EQ(item->x(), 3.0f);
}

} // namespace
