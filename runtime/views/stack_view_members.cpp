// The script surface of "StackView" and "StackView.$Attached".
#include "runtime/gestures/gesture_language.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/views/named_options.h"
#include "runtime/views/stack_view.h"
#include "runtime/views/view_events.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/system_component.h"
#include "vm/object/enum_type.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include <initializer_list>
#include <tuple>
#include <utility>

using JSContext = Ruda::VM::JSContext;
using PropertyData = MetaObject::PropertyData;

namespace {

// Turns the first script argument into a page. A component is instantiated and the object it makes
// takes its place. The result is null without arguments or when the object is not an item, as with
// a component whose root is something else.
Item* pageArgument(JSContext* call)
{
    if (!call || !call->arguments || call->argumentCount < 1)
        return nullptr;
    auto* object = reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[0]));
    if (auto* component = static_cast<SystemComponent*>(Object::castTo(object, SystemComponent::staticMetaObject())))
        object = component->create(nullptr);
    return static_cast<Item*>(Object::castTo(object, Item::staticMetaObject()));
}

// Stores the object's address as a plain word in the call's result slot: a null object becomes
// zero, and without a slot nothing is written.
void returnObject(JSContext* call, Object* object)
{
    if (call && call->result)
        *call->result = reinterpret_cast<uintptr_t>(object);
}

// The style comes from the page's attached view object, so the page itself sets how it is
// presented; without one the default style applies.
int32_t presentationStyleOf(Item* page)
{
    View::Attached* a = View::attached(page);
    return a ? a->presentationStyle() : View::PresentationDefault;
}

// The page is made inside the batch, which therefore covers its creation, the push and the storing
// of the result. The last arguments ask for a push, not a presentation, with frame kind 1 (full).
void callPush(StackView* self, JSContext* call)
{
    ViewEvents::Batch batch;
    returnObject(call,
        self->pushImpl(
            call, pageArgument(call), View::intArgument(call, View::TransitionSlot, View::Default), false, 1));
}

void callPresent(StackView* self, JSContext* call)
{
    Item* page = pageArgument(call);
    int32_t transition = View::intArgument(call, View::TransitionSlot, View::Default);
    // A presentation turns the default transition into a slide up, while callPush hands the
    // default on unchanged.
    if (transition == View::Default)
        transition = View::SlideUp;
    ViewEvents::Batch batch;
    // The script gets what pushImpl returns for a presentation: the group around the page, not the
    // page, or null when refused.
    returnObject(call, self->pushImpl(call, page, transition, true, presentationStyleOf(page)));
}

void callDismissTop(StackView* self, JSContext* call)
{
    ViewEvents::Batch batch;
    self->dismissTop(call, false);
}

// Unlike pageArgument, this makes nothing from a component, since the page to dismiss has to exist
// already. A missing argument or an object that is not an item reaches dismissPage as null.
void callDismissPage(StackView* self, JSContext* call)
{
    Item* page = nullptr;
    if (call && call->arguments && call->argumentCount >= 1)
        page = static_cast<Item*>(Object::castTo(
            reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[0])), Item::staticMetaObject()));
    ViewEvents::Batch batch;
    self->dismissPage(call, page);
}

void callDismissToFirst(StackView* self, JSContext*)
{
    self->dismissToFirst();
}

void callReset(StackView* self, JSContext*)
{
    self->reset();
}

using GestureLanguage::methodRecord;
using NativeNamedOptions::makeOptions;

} // namespace

struct StackViewMembers {
    static void build(MetaObject* m)
    {
        using namespace ItemLanguage;
        const uint64_t item = itemTypeCode();
        const uint64_t transition = MetaObject::enumTypeId(View::transitionEnum()->index());
        NativeMembers::Members<StackView> members(m);
        // Has to be registered before the next statement, which looks the property up by name and
        // reads its index.
        members.cell("initialPage", &StackView::m_initialPage, NativeMembers::TypeWord{item},
            MemberFlag::ValueProperty | MemberFlag::ObjectValue);
        m->setDefaultPropertyIndex(m->findProperty(KString::fromLiteral("initialPage"))->index);
        // Static, so one option table is built on the first call and stays valid for the method
        // records that are given its address.
        static const void* transitionOption = makeOptions<1>({{1, "transition", transition}});
        auto add = [m](const char* name, const PropertyData& data) { m->addProperty(KString(name), data); };
        const uint32_t push = NativeMethod<&callPush>::dispatcherId();
        const uint32_t present = NativeMethod<&callPresent>::dispatcherId();
        // Each takes an item or a component whose root is an item (made into
        // the page): two overloads, told apart by the argument's type.
        const uint64_t component = NativeMembers::objectTypeWordOf(SystemComponent::staticMetaObject());
        for (const auto& [name, dispatcher] : {std::pair{"push", push}, std::pair{"$present", present}}) {
            add(name, methodRecord(dispatcher, item, 1, {{"page", item}}, PropertyData::Method, transitionOption));
            // The second record is built afresh, so retyping its parameter to a component leaves
            // the overload already added untouched.
            PropertyData pages =
                methodRecord(dispatcher, item, 1, {{"page", item}}, PropertyData::Method, transitionOption);
            NativeNamedOptions::setComponentParameter(pages, component, item);
            add(name, pages);
        }
        // The two overloads differ in argument count: without a page the top entry goes, with one
        // that page is dismissed.
        add("dismiss",
            methodRecord(
                NativeMethod<&callDismissTop>::dispatcherId(), 0, 0, {}, PropertyData::Method, transitionOption));
        add("dismiss",
            methodRecord(NativeMethod<&callDismissPage>::dispatcherId(), 0, 1, {{"page", item}}, PropertyData::Method,
                transitionOption));
        add("dismissToFirst", methodRecord(NativeMethod<&callDismissToFirst>::dispatcherId(), 0, 0, {}));
        add("$reset", methodRecord(NativeMethod<&callReset>::dispatcherId(), 0, 0, {}));
    }
    // Scripts can only read the view; native code sets it through setView.
    static void buildAttached(MetaObject* m)
    {
        NativeMembers::Members<StackView::Attached> members(m);
        members.cell("view", &StackView::Attached::m_view, NativeMembers::TypeWord{ItemLanguage::itemTypeCode()},
            MemberFlag::ValueProperty | MemberFlag::ObjectValue | MemberFlag::ReadOnly);
    }
};

MetaObject* StackView::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* StackView::staticMetaObject()
{
    return rowMetaObject<StackView>(&StackViewMembers::build);
}

MetaObject* StackView::Attached::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* StackView::Attached::staticMetaObject()
{
    return rowMetaObject<StackView::Attached>([](MetaObject* m) { StackViewMembers::buildAttached(m); });
}
