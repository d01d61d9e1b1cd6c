/*
 * Turns script calls that push, present or dismiss a page into calls on a stack view, and keeps
 * each page's declared style in step with the item and the stack view around it. A navigation call
 * reads its page from the positional arguments and its options from numbered slots, finds the
 * stack view, then hands over inside an event batch. Attached objects work the other way: change
 * hooks on their properties notify the stack view holding the page or set the owner's appearance.
 * The builders near the end publish all this to scripts, and their option slot numbers must agree
 * with the slots the call functions read.
 */
#include "runtime/views/view.h"

#include "core/log/klog.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/items/canvas_root.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/views/named_options.h"
#include "runtime/views/stack_view.h"
#include "runtime/views/view_events.h"
#include "runtime/views/view_types.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/system_component.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

using JSContext = Ruda::VM::JSContext;
using PropertyData = MetaObject::PropertyData;

// --- arguments ---

int32_t View::intArgument(JSContext* call, uint32_t slot, int32_t fallback)
{
    const uint64_t* value = call ? call->namedArgument(slot) : nullptr;
    // Null means the argument was not passed, which is different from passing zero: an explicit 0
    // is returned as 0 and not replaced by the fallback.
    if (!value)
        return fallback;
    int32_t out;
    std::memcpy(&out, value, sizeof out);
    return out;
}

bool View::boolArgument(JSContext* call, uint32_t slot)
{
    const uint64_t* value = call ? call->namedArgument(slot) : nullptr;
    // Only the low byte of the word carries the bool, so higher bits are masked off: 0x101 reads
    // as true, 0x100 as false.
    return value && (*value & 0xFF) != 0;
}

Object* View::objectArgument(JSContext* call, uint32_t slot)
{
    const uint64_t* value = call ? call->namedArgument(slot) : nullptr;
    // The word is taken as an address with no type check, so callers must run the result through
    // castTo before using it as an item.
    return value ? reinterpret_cast<Object*>(static_cast<uintptr_t>(*value)) : nullptr;
}

View::Attached* View::attached(Item* item)
{
    if (!item)
        return nullptr;
    return static_cast<Attached*>(ExtObject::find(item, Attached::staticMetaObject()));
}

View::Attached* View::ensureAttached(Item* item)
{
    return static_cast<Attached*>(attachedObjectOf<Attached>(item));
}

int View::interfaceStyleOf(Item* item)
{
    Attached* a = attached(item);
    // Uses the lookup that does not create, so asking for an item's style never gives it an
    // attached object as a side effect.
    return a ? a->interfaceStyle() : InterfaceDefault;
}

namespace {

// The item whose code makes the call: the caller's object when it is an
// item, else the top object of its context when that is one.
Item* callingItem(JSContext* call)
{
    // The call's registers field is read as the context of the calling code, whose self is the
    // object that script runs on.
    auto* caller = call ? static_cast<JSContext*>(call->registers) : nullptr;
    Object* self = caller ? caller->self : nullptr;
    if (auto* item = static_cast<Item*>(Object::castTo(self, Item::staticMetaObject())))
        return item;
    // The call's own context serves only when there is no caller; a caller that has no context
    // ends the search with null.
    Context* context = caller ? caller->context : (call ? call->context : nullptr);
    if (!context)
        return nullptr;
    // rootOffset counts bytes from the context's own address, hence the char pointer arithmetic.
    auto* top = reinterpret_cast<Object*>(reinterpret_cast<char*>(context) + context->rootOffset);
    return static_cast<Item*>(Object::castTo(top, Item::staticMetaObject()));
}

StackView* rootStackView(JSContext* call)
{
    CanvasRoot* root = CanvasRoot::forContext(call);
    return root ? root->container() : nullptr;
}

} // namespace

StackView* View::resolveStackView(JSContext* call, bool present)
{
    // A presentation goes to the primary canvas root whatever item asked for it, and the context
    // argument is not consulted. The root of the call's own context is used only while there is no
    // primary one.
    if (present) {
        if (CanvasRoot* primary = CanvasRoot::primary())
            return primary->container();
        return rootStackView(call);
    }
    Item* at = nullptr;
    // Tests whether the argument was passed, not whether it holds an item. A context given as null
    // therefore skips the walk below and ends at the root stack view instead of falling back to
    // the calling item.
    if (call && call->namedArgument(ContextSlot))
        at = static_cast<Item*>(Object::castTo(objectArgument(call, ContextSlot), Item::staticMetaObject()));
    else
        at = callingItem(call);
    // The walk starts at the item itself, so a stack view passed as context is its own answer, and
    // with nested stack views the innermost one wins.
    for (; at; at = at->container()) {
        if (StackView* view = StackView::cast(at))
            return view;
    }
    return rootStackView(call);
}

// --- View.$Attached ---

void View::Attached::attachedTo(Object* target)
{
    ItemExtension::attachedTo(target);
    m_owner = static_cast<Item*>(Object::castTo(target, Item::staticMetaObject()));
    // A style set before the link found no owner and had no effect, so it is applied now that the
    // owner is known.
    applyInterfaceStyle(nullptr);
    if (StackView* view = StackView::cast(m_owner); view && (view->entryCount() > 0))
        systemWriteStatusBar(view->effectiveStatusBar());
}

void View::Attached::emit(uint64_t& event)
{
    GestureLanguage::emit(this, event);
}

void View::Attached::systemWriteStatusBar(int32_t style)
{
    if (m_statusBar.state & HandleState::Assigned)
        return;
    m_statusBar.setDefault(this, style);
}

void View::Attached::statusBarRead(void*, int32_t* out, uint32_t)
{
    StackView* view = StackView::cast(owner());
    *out = view ? view->effectiveStatusBar() : StatusBarDefault;
}

void View::Attached::statusBarChanged(void*, uint32_t)
{
    // This looks for the stack view that holds the owner as a page, unlike statusBarRead, which
    // asks whether the owner is itself a stack view. An owner outside any stack view has nobody to
    // tell.
    if (StackView* view = owner() ? StackView::holding(owner()) : nullptr)
        view->updateStatusBar();
}

void View::Attached::interfaceStyleChanged(void*, uint32_t)
{
    applyInterfaceStyle(nullptr);
}

void View::Attached::applyInterfaceStyle(Item* item)
{
    // The item passed in is used only while no owner is known, and is then remembered, so later
    // calls from the change hook can pass null.
    if (!m_owner)
        m_owner = item;
    if (!m_owner)
        return;
    const int32_t style = interfaceStyle();
    if (style == InterfaceLight || style == InterfaceDark) {
        // The owner's appearance is saved only on the first switch away from Default. Going
        // Default, Light, Dark saves it at Light and leaves it alone at Dark; saving again there
        // would record the forced light appearance as the owner's own.
        if (m_ownAppearance < 0)
            m_ownAppearance = m_owner->appearance();
        m_owner->setAppearance(style == InterfaceDark ? Item::DarkAppearance : Item::LightAppearance);
    } else if (m_ownAppearance >= 0) {
        // Restores the saved appearance and resets the mark to -1 in one step, so a second change
        // to Default leaves alone an appearance the owner was given meanwhile.
        m_owner->setAppearance(std::exchange(m_ownAppearance, -1));
    }
}

void View::Attached::homeIndicatorChanged(void*, uint32_t)
{
    if (StackView* view = owner() ? StackView::holding(owner()) : nullptr)
        view->updateHomeIndicator();
}

// --- View.BackgroundEffect ---

float View::ModalBackground::blurRadius()
{
    const float r = m_blurRadius.read(this);
    // Only NaN and the infinities are replaced; a finite negative radius is returned as it is.
    return std::isfinite(r) ? r : 0;
}

float View::ModalBackground::saturation()
{
    const float s = m_saturation.read(this);
    return std::isfinite(s) ? s : 1;
}

void View::ModalBackground::tintRead(void*, Color* out, uint32_t)
{
    *out = Color::fromPalette(40);
}

// --- the functions of the type ---

namespace {

// The page argument: an item, or a component made into one.
Item* pageArgument(JSContext* call)
{
    if (!call || !call->arguments || call->argumentCount < 1)
        return nullptr;
    auto* object = reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[0]));
    // The component test comes first because creating replaces the object, and the item cast below
    // then judges what was created. A component whose root is not an item yields null.
    if (auto* component = static_cast<SystemComponent*>(Object::castTo(object, SystemComponent::staticMetaObject())))
        object = component->create(nullptr);
    return static_cast<Item*>(Object::castTo(object, Item::staticMetaObject()));
}

void returnObject(JSContext* call, Object* object)
{
    if (call && call->result)
        *call->result = reinterpret_cast<uintptr_t>(object);
}

Object* reportSource(JSContext* call)
{
    auto* caller = call ? static_cast<JSContext*>(call->registers) : nullptr;
    return caller ? caller->self : nullptr;
}

int32_t presentationStyleOf(Item* page)
{
    View::Attached* a = View::attached(page);
    return a ? a->presentationStyle() : View::PresentationDefault;
}

void callPush(Object*, JSContext* call)
{
    Item* page = pageArgument(call);
    StackView* view = View::resolveStackView(call, false);
    if (!view) {
        KLog::fromScript(reportSource(call)) << "Internal error: Cannot resolve StackView for push()";
        returnObject(call, nullptr);
        return;
    }
    // The batch stays in scope until the function returns, so it spans the push and ends only
    // after the result has been stored.
    ViewEvents::Batch batch;
    // The last argument is where callPresent passes the page's presentation style. Here it is
    // fixed at 1, the value of Maximized, so a pushed page's own presentationStyle is not looked
    // at.
    Item* pushed = view->pushImpl(call, page, View::intArgument(call, View::TransitionSlot, View::Default), false, 1);
    returnObject(call, pushed);
}

void callPresent(Object*, JSContext* call)
{
    Item* page = pageArgument(call);
    StackView* view = View::resolveStackView(call, true);
    if (!view) {
        KLog::fromScript(reportSource(call)) << "Internal error: Cannot resolve StackView for present()";
        returnObject(call, nullptr);
        return;
    }
    int32_t transition = View::intArgument(call, View::TransitionSlot, View::Default);
    // An omitted transition and an explicit Default both become SlideUp here, whereas callPush
    // hands Default on unchanged. Any other value, such as Fade, is kept.
    if (transition == View::Default)
        transition = View::SlideUp;
    ViewEvents::Batch batch;
    returnObject(call, view->pushImpl(call, page, transition, true, presentationStyleOf(page)));
}

void callDismiss(Object*, JSContext* call)
{
    Item* page = nullptr;
    // Only an existing item is accepted. Unlike pageArgument, this does not create a component,
    // since a freshly made page could not be on any stack.
    if (call && call->arguments && call->argumentCount >= 1)
        page = static_cast<Item*>(Object::castTo(
            reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[0])), Item::staticMetaObject()));
    if (!page) {
        KLog::fromScript(reportSource(call)) << "View.dismiss(): Cannot dismiss a null view";
        return;
    }
    // The page's stack view comes from the attached object found on the page, not from the calling
    // code, so a page can be dismissed from anywhere.
    auto* a = static_cast<StackView::Attached*>(ExtObject::find(page, StackView::Attached::staticMetaObject()));
    StackView* view = a ? a->view() : nullptr;
    if (!view) {
        KLog log = KLog::fromScript(reportSource(call));
        log << "View.dismiss():";
        log.appendObject(page);
        log << "is not the root of a push()'d or present()'d view";
        return;
    }
    // Refuses only when every condition holds: the page is the sole entry, the root is not marked
    // dismissable, and no other stack view presented this one. With two entries the count test
    // fails and even the bottom page goes on to dismissPage. The count is tested before entry 0 is
    // read.
    if (view->entryCount() == 1 && view->entryItem(0) == page && !view->rootDismissable() &&
        !view->presentingStackView()) {
        KLog::fromScript(reportSource(call)) << "View.dismiss(): Cannot dismiss the root view";
        return;
    }
    ViewEvents::Batch batch;
    view->dismissPage(call, page);
}

using GestureLanguage::methodRecord;
using NativeNamedOptions::makeOptions;

} // namespace

struct ViewMembers {
    static void buildType(MetaObject* m)
    {
        using namespace ItemLanguage;
        // Registers the enumeration and returns the type word for it. Only the transition's word
        // is kept, as it is the only enumeration that types an option below.
        auto enumWord = [m](EnumType* e) {
            m->addEnum(e);
            return MetaObject::enumTypeId(e->index());
        };
        enumWord(View::statusBarEnum());
        enumWord(View::interfaceStyleEnum());
        const uint64_t transition = enumWord(View::transitionEnum());
        enumWord(View::presentationStyleEnum());
        m->addNestedName({KString::fromLiteral("BackgroundEffect"), 0, View::ModalBackground::staticMetaObject()});
        const uint64_t item = itemTypeCode();
        const uint64_t effect = GestureLanguage::objectTypeCode();
        // These option tables are local statics: built on the first run, with that run's type
        // words, and kept for the life of the program. The leading numbers are the values of
        // View::NamedSlot, so 1 must stay the slot that intArgument reads for the transition.
        static const void* pushOptions = makeOptions<2>({{0, "context", item}, {1, "transition", transition}});
        static const void* presentOptions =
            makeOptions<2>({{1, "transition", transition}, {3, "backgroundEffect", effect}});
        static const void* dismissOptions =
            makeOptions<2>({{1, "transition", transition}, {2, "closeModalGroup", BoolType}});
        const uint32_t push = NativeMethod<&callPush>::dispatcherId();
        const uint32_t present = NativeMethod<&callPresent>::dispatcherId();
        constexpr uint32_t typeMethod = MemberFlag::Method | MemberFlag::TypeLevel;
        // push and present take an item or a component whose root is an item
        // (made into the page): two overloads, told apart by the argument's
        // type.
        const uint64_t component = NativeMembers::objectTypeWordOf(SystemComponent::staticMetaObject());
        for (const auto& [name, dispatcher, options] :
            {std::tuple{"push", push, pushOptions}, std::tuple{"present", present, presentOptions}}) {
            m->addStaticProperty(
                KString(name), methodRecord(dispatcher, item, 1, {{"page", item}}, typeMethod, options));
            // The second overload starts as the same record and then has its page parameter
            // retyped to a component. Both share one dispatcher, and pageArgument sorts out at run
            // time which kind arrived.
            PropertyData pages = methodRecord(dispatcher, item, 1, {{"page", item}}, typeMethod, options);
            NativeNamedOptions::setComponentParameter(pages, component, item);
            m->addStaticProperty(KString(name), pages);
        }
        m->addStaticProperty(KString::fromLiteral("dismiss"),
            methodRecord(
                NativeMethod<&callDismiss>::dispatcherId(), 0, 1, {{"page", item}}, typeMethod, dismissOptions));
    }

    static void buildAttached(MetaObject* m)
    {
        using namespace ItemLanguage;
        using A = View::Attached;
        NativeMembers::Members<A> members(m);
        members.cell(
            "statusBar", &A::m_statusBar, NativeMembers::enumType(View::statusBarEnum()), MemberFlag::ValueProperty);
        members.cell("interfaceStyle", &A::m_interfaceStyle, NativeMembers::enumType(View::interfaceStyleEnum()),
            MemberFlag::ValueProperty);
        members.cell("autoHideHomeIndicator", &A::m_autoHideHomeIndicator, MemberFlag::ValueProperty);
        // Read-only for scripts; native code changes it through setHasBackNavigation.
        members.cell("hasBackNavigation", &A::m_hasBackNavigation, MemberFlag::ValueProperty | MemberFlag::ReadOnly);
        members.cell("presentationStyle", &A::m_presentationStyle,
            NativeMembers::enumType(View::presentationStyleEnum()), MemberFlag::ValueProperty);
        // Each event is registered by the offset of its cell, the same cell the matching emit
        // function passes on, so name and member have to be paired correctly here.
        GestureLanguage::addEvent(m, "dismissing", NativeMembers::offsetIn(&A::m_dismissing), {});
        GestureLanguage::addEvent(m, "dismissed", NativeMembers::offsetIn(&A::m_dismissed), {});
        GestureLanguage::addEvent(m, "activated", NativeMembers::offsetIn(&A::m_activated), {});
        GestureLanguage::addEvent(m, "deactivated", NativeMembers::offsetIn(&A::m_deactivated), {});
    }

    static void buildBackground(MetaObject* m)
    {
        using B = View::ModalBackground;
        // None of these cells has a change hook that acts, so writing to an effect only stores the
        // value and does not itself update a page already presented.
        NativeMembers::Members<B> members(m);
        members.cell("blurRadius", &B::m_blurRadius, MemberFlag::ValueProperty);
        members.cell("saturation", &B::m_saturation, MemberFlag::ValueProperty);
        members.cell("tint", &B::m_tint, MemberFlag::ValueProperty);
    }
};

MetaObject* View::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* View::staticMetaObject()
{
    return rowMetaObject<View>(&ViewMembers::buildType);
}

MetaObject* View::Attached::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* View::Attached::staticMetaObject()
{
    return rowMetaObject<View::Attached>(&ViewMembers::buildAttached);
}

MetaObject* View::ModalBackground::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* View::ModalBackground::staticMetaObject()
{
    return rowMetaObject<View::ModalBackground>([](MetaObject* m) { ViewMembers::buildBackground(m); });
}

// The names stand in the order of the enumerators in the header, and the two must be changed
// together. The same name can have different values: Dark is 1 in StatusBar but 2 in
// InterfaceStyle.
KIVO_VIEW_ENUM_TYPE(View, statusBarEnum, "View.StatusBar", "Default", "Dark", "Light", "None")
KIVO_VIEW_ENUM_TYPE(View, interfaceStyleEnum, "View.InterfaceStyle", "Default", "Light", "Dark")
KIVO_VIEW_ENUM_TYPE(View, transitionEnum, "View.Transition", "Default", "Navigate", "PushLeft", "PushRight", "PushUp",
    "PushDown", "SlideLeft", "SlideRight", "SlideUp", "SlideDown", "Fade", "None")
KIVO_VIEW_ENUM_TYPE(
    View, presentationStyleEnum, "View.PresentationStyle", "Default", "Maximized", "FormSheet", "$ModalSheet")
