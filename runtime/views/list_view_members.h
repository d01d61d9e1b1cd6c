/*
 * Turns script calls on either view into calls on the native list, and fills the meta objects
 * through which scripts find its members. The ListViewScript functions are the native ends of the
 * methods: they recover the list from the script's object, unpack the arguments, forward them and
 * box the result. ListViewMembers binds the fields of ListViewBase and of the view's own class to
 * script names, then adds the methods and events. The model cell is looked up and typed last, so
 * it must be registered before that step.
 */
#pragma once

// The script surface that "ListView" and "GridView" share: their cells under
// each view's names, the methods and the events, and the attached types.

#include "runtime/gestures/gesture_language.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/views/list_view_base.h"
#include "runtime/views/view_types.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/models/system_model.h"
#include "vm/object/enum_type.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"

#include <cstring>
#include <initializer_list>
#include <utility>

namespace ListViewScript {

// Casts in two steps, first to Item through the meta object, then to the list by C++ type. An item
// that is no list gives null, so callers must test the result before using it.
inline ListViewBase* viewOf(Object* self)
{
    return dynamic_cast<ListViewBase*>(static_cast<Item*>(Object::castTo(self, Item::staticMetaObject())));
}

// Reads the "position" option of a jump or scroll call. An omitted option gives JumpToStart.
inline int32_t positionOption(Ruda::VM::JSContext* call)
{
    const uint64_t* slot = call ? call->namedArgument(0) : nullptr;
    if (!slot)
        return ListViewBase::JumpToStart;
    int32_t value;
    // Copies the first four bytes of the 64-bit slot, which avoids reading the word through a
    // pointer of another type.
    std::memcpy(&value, slot, sizeof value);
    // Keeps 0 to 2 and turns the rest into JumpToStart: 2 stays JumpToEnd, while -1 and 3
    // (JumpToSmartScroll) become 0. Scripts therefore cannot ask for smart scrolling through this
    // option.
    return value >= 0 && value <= 2 ? value : ListViewBase::JumpToStart;
}

inline void callSelect(Object* self, Ruda::VM::JSContext* call)
{
    if (ListViewBase* v = viewOf(self))
        v->select(Ruda::VM::Stdlib::intAt(call, 0));
}
// Lays out at once instead of waiting for the next polish, so a script can read up-to-date cell
// geometry afterwards.
inline void callFlush(Object* self, Ruda::VM::JSContext*)
{
    if (ListViewBase* v = viewOf(self))
        v->layout();
}
inline void callJumpToIndex(Object* self, Ruda::VM::JSContext* call)
{
    if (ListViewBase* v = viewOf(self))
        v->jumpToIndex(Ruda::VM::Stdlib::intAt(call, 0), positionOption(call));
}
inline void callScrollToIndex(Object* self, Ruda::VM::JSContext* call)
{
    if (ListViewBase* v = viewOf(self))
        v->scrollToIndex(Ruda::VM::Stdlib::intAt(call, 0), positionOption(call));
}
inline void callCellRect(Object* self, Ruda::VM::JSContext* call)
{
    ListViewBase* v = viewOf(self);
    // Without a list the call still returns a value, a default rectangle. The result is in list
    // coordinates, so it moves as the list scrolls.
    const KRect r = v ? v->cellRectForIndex(Ruda::VM::Stdlib::intAt(call, 0), ListViewBase::ListCoordinates) : KRect();
    Ruda::VM::Stdlib::returnBox(call, r);
}
inline void callIndexForXY(Object* self, Ruda::VM::JSContext* call)
{
    ListViewBase* v = viewOf(self);
    // y may be left out: a call with only x = 5 tests the point (5, 0).
    const _Vector2<float> p{float(Ruda::VM::Stdlib::floatAt(call, 0)),
        call && call->argumentCount > 1 ? float(Ruda::VM::Stdlib::floatAt(call, 1)) : 0.0f};
    Ruda::VM::Stdlib::returnInt(call, v ? v->cellIndexForPoint(p, ListViewBase::ListCoordinates) : -1);
}
inline void callIndexForPoint(Object* self, Ruda::VM::JSContext* call)
{
    ListViewBase* v = viewOf(self);
    const _Vector2<float> p = Ruda::VM::Stdlib::boxedArgument<_Vector2<float>>(call, 0);
    Ruda::VM::Stdlib::returnInt(call, v ? v->cellIndexForPoint(p, ListViewBase::ListCoordinates) : -1);
}

// Named options: {count, reserved, options}.
struct PositionOptions {
    // Must equal the number of options that follow, here the single one.
    uint32_t count = 1;
    uint32_t reserved = 0;
    MetaObject::MethodData::NamedOption option;
};

} // namespace ListViewScript

// A friend of ListViewBase and of its Attached type, which is what lets it name their protected
// cells.
struct ListViewMembers {
    using PropertyData = MetaObject::PropertyData;

    // The enums a view registers, as type words, in registration order.
    struct Enums {
        // A caller without an orientation can leave that word 0, since only the list branch of
        // build uses it.
        uint64_t indicator, snapback, settle, alignment, adjustment, position;
        uint64_t orientation = 0;
    };

    // What both views register; grid selects the grid's names. T is the
    // view's class; its own enum cells are named by the caller's lambdas.
    template <class T>
    static void build(MetaObject* m, bool grid, const Enums& e)
    {
        using namespace ItemLanguage;
        using B = ListViewBase;
        auto add = [m](const char* name, const PropertyData& data) { m->addProperty(KString(name), data); };
        NativeMembers::Members<T> members(m);
        members.cell("scrollable", &B::m_scrollable);
        members.cell("$snapbackStyle", &T::m_snapbackStyle, NativeMembers::TypeWord{e.snapback});
        members.cell("$lockToEnd", &B::m_lockToEnd);
        members.cell("$autoJumpToSelected", &B::m_autoJumpToSelected);
        members.cell("indicatorStyle", &T::m_indicatorStyle, NativeMembers::TypeWord{e.indicator});
        members.cell("cellSettleStyle", &T::m_cellSettleStyle, NativeMembers::TypeWord{e.settle});
        members.cell("alignment", &T::m_alignment, NativeMembers::TypeWord{e.alignment});
        // Both branches bind the same main-axis fields: m_spacing is "spacing" in a list and
        // "spacingY" in a grid. The column count and the cross-axis fields get no script name in a
        // list.
        if (grid) {
            members.cell("columns", &B::m_columns);
            members.cell("spacingX", &B::m_crossSpacing);
            members.cell("spacingY", &B::m_spacing);
            members.cell("marginX", &B::m_crossMargin);
            members.cell("marginY", &B::m_margin);
        } else {
            addOrientation<T>(m, e);
            members.cell("spacing", &B::m_spacing);
            members.cell("margin", &B::m_margin);
        }
        members.cell("$atEnd", &B::m_atEnd);
        members.cell("selectedIndex", &B::m_selectedIndex);
        members.cell("$leadingIndex", &B::m_leadingIndex);
        // The type word is left empty here and set at the end of the function.
        members.cell("model", &B::m_model, NativeMembers::TypeWord{});
        members.cell(
            "contentInsetAdjustmentStyle", &T::m_contentInsetAdjustmentStyle, NativeMembers::TypeWord{e.adjustment});
        const char* const contentInsets[4] = {
            "contentInsetLeft", "contentInsetRight", "contentInsetTop", "contentInsetBottom"};
        // The names must keep the order of the array's elements: i = 2 binds "contentInsetTop" to
        // m_contentInsets[2].
        for (size_t i = 0; i < 4; ++i)
            members.element(contentInsets[i], &B::m_contentInsets, i);
        members.cell("contentIndexRangeStart", &B::m_rangeStart);
        members.cell("contentIndexRangeLength", &B::m_rangeLength);
        const char* const indicatorInsets[4] = {
            "indicatorInsetLeft", "indicatorInsetRight", "indicatorInsetTop", "indicatorInsetBottom"};
        for (size_t i = 0; i < 4; ++i)
            members.element(indicatorInsets[i], &B::m_indicatorInsets, i);
        members.cell(grid ? "preloadRowsHint" : "preloadCellsHint", &B::m_preloadCellsHint);

        using namespace ListViewScript;
        using GestureLanguage::methodRecord;
        // Made once for each T and never freed, because the method records of both jumpToIndex and
        // scrollToIndex refer to it. A later build for the same T keeps the position type of the
        // first.
        static const PositionOptions* options = [position = e.position] {
            auto* record = new PositionOptions;
            // The same id that positionOption passes to namedArgument; change both together.
            record->option.id = 0;
            record->option.name = TypeRegistry::encodeNativeType("position");
            record->option.typeWord = position;
            return record;
        }();
        const uint64_t rect = NativeMembers::typeWordOf(Ruda::ValueType::Rect);
        add("select",
            methodRecord(NativeMethod<&callSelect>::dispatcherId(), 0, 1, {{"index", IntType}}, MemberFlag::Method));
        add("$flush", methodRecord(NativeMethod<&callFlush>::dispatcherId(), 0, 0, {}, MemberFlag::Method));
        add("jumpToIndex",
            methodRecord(NativeMethod<&callJumpToIndex>::dispatcherId(), 0, 1, {{"index", IntType}}, 0x100, options));
        add("scrollToIndex",
            methodRecord(NativeMethod<&callScrollToIndex>::dispatcherId(), 0, 1, {{"index", IntType}}, 0x100, options));
        add("cellRectForIndex",
            methodRecord(
                NativeMethod<&callCellRect>::dispatcherId(), rect, 1, {{"index", IntType}}, MemberFlag::Method));
        // Two entries share this name, one taking x and y, the other a boxed point. Both end in
        // the same lookup in list coordinates.
        add("cellIndexForPoint",
            methodRecord(NativeMethod<&callIndexForXY>::dispatcherId(), IntType, 1,
                {{"x", FloatType}, {"y", FloatType}}, 0x100));
        add("cellIndexForPoint",
            methodRecord(NativeMethod<&callIndexForPoint>::dispatcherId(), IntType, 1, {{"point", Vec2Type}},
                MemberFlag::Method | MemberFlag::Override));
        // The event words are fields of the base, so their offsets are worked out for T, the class
        // being registered.
        GestureLanguage::addEvent(
            m, "cellLayoutUpdated", NativeMembers::offsetOnProbe<T, B>(&B::m_cellLayoutUpdated), {});
        GestureLanguage::addEvent(m, "scrollEvent", NativeMembers::offsetOnProbe<T, B>(&B::m_scrollEvent),
            {{"e", NativeMembers::typeWordOf(Ruda::ValueType::ScrollEvent)}});

        // "model" holds a model of items, typed once every member is in.
        static uint64_t sequence[3];
        PropertyData* model = m->findProperty(KString::fromLiteral("model"));
        ViewTypes::setModelOfItems(
            model, sequence, NativeMembers::objectTypeWordOf(SystemModel::staticMetaObject()), itemTypeCode());
        // Replaces the flags given at registration rather than adding to them, so it has to come
        // after the cell is bound.
        model->flags = 0x41;
        m->setDefaultPropertyIndex(model->index);
    }

    template <class T>
    static void addOrientation(MetaObject* m, const Enums& e)
    {
        // The grid test in build happens at run time, so this call is compiled for a grid class
        // too; the requires check lets a T without m_orientation compile. A member this struct may
        // not access also counts as absent, and "orientation" would then go unregistered without
        // an error.
        if constexpr (requires { &T::m_orientation; })
            NativeMembers::Members<T>(m).cell("orientation", &T::m_orientation, NativeMembers::TypeWord{e.orientation});
    }

    template <class A>
    static void buildAttached(MetaObject* m)
    {
        using B = ListViewBase::Attached;
        NativeMembers::Members<A> members(m);
        // Read-only to scripts; native code changes both cells through setIndex and setSelected.
        members.cell("index", &B::m_index, MemberFlag::ValueProperty | MemberFlag::ReadOnly);
        members.cell("selected", &B::m_selected, MemberFlag::ValueProperty | MemberFlag::ReadOnly);
    }
};
