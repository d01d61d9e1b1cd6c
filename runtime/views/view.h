#pragma once

// "View": the vocabulary of page navigation. The type carries the
// enumerations of status bars, appearances, transitions and presentation
// styles and the functions "View.push", "View.present" and "View.dismiss",
// which find the stack view that acts and hand the call to it. Pages declare
// how they want to be shown, and hear their navigation events, through
// "View.$Attached"; "View.BackgroundEffect" describes what a presentation
// does to the content beneath it.

#include "core/color/color.h"
#include "runtime/items/item_extension.h"
#include "vm/handles/khandle.h"
#include "vm/object/object.h"

#include <cstdint>

class EnumType;
class Item;
class MetaObject;
class StackView;

namespace Ruda::VM {
struct JSContext;
}

class View : public Object {
public:
    enum StatusBar : int32_t {
        StatusBarDefault = 0,
        StatusBarDark = 1,
        StatusBarLight = 2,
        StatusBarNone = 3
    };
    enum InterfaceStyle : int32_t {
        InterfaceDefault = 0,
        InterfaceLight = 1,
        InterfaceDark = 2
    };
    enum Transition : int32_t {
        Default = 0,
        Navigate = 1,
        PushLeft = 2,
        PushRight = 3,
        PushUp = 4,
        PushDown = 5,
        SlideLeft = 6,
        SlideRight = 7,
        SlideUp = 8,
        SlideDown = 9,
        Fade = 10,
        None = 11
    };
    enum PresentationStyle : int32_t {
        PresentationDefault = 0,
        Maximized = 1,
        FormSheet = 2,
        ModalSheet = 3
    };
    // The slots of the navigation functions' named arguments.
    enum NamedSlot : uint32_t {
        ContextSlot = 0,
        TransitionSlot = 1,
        CloseModalGroupSlot = 2,
        BackgroundEffectSlot = 3
    };

    class Attached;
    class ModalBackground;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* statusBarEnum();
    static EnumType* interfaceStyleEnum();
    static EnumType* transitionEnum();
    static EnumType* presentationStyleEnum();

    // The stack view a push (present false) or a presentation of the
    // calling code acts on, or null.
    static StackView* resolveStackView(Ruda::VM::JSContext* call, bool present);
    // The item's attached object, looked up (not made); null without one.
    static Attached* attached(Item* item);
    // The item's attached object, made on first use (null in a dying context).
    static Attached* ensureAttached(Item* item);
    // The named argument of the slot as an int (fallback when absent), a
    // bool (false when absent) or an object (null when absent).
    static int32_t intArgument(Ruda::VM::JSContext* call, uint32_t slot, int32_t fallback);
    static bool boolArgument(Ruda::VM::JSContext* call, uint32_t slot);
    static Object* objectArgument(Ruda::VM::JSContext* call, uint32_t slot);
    // The appearance an item asks to be painted in: 1 light, 2 dark, 0 none
    // (its "interfaceStyle" when it carries a View attached object).
    static int interfaceStyleOf(Item* item);
};

// "View.$Attached": what a page declares and the events it receives. It
// sits in the item's extension chain, with no features of its own.
class View::Attached : public ItemExtension {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return 0; }

    // The item the object is attached to.
    Item* owner() const { return m_owner; }
    // Linked into an item's chain: remembers the item; a stack view's object
    // starts with the style its pages give.
    void attachedTo(Object* target) override;
    int32_t statusBar() { return m_statusBar.read(this); }
    // A write the system makes: kept out when the program gave the property
    // a value or a binding of its own.
    void systemWriteStatusBar(int32_t style);
    int32_t interfaceStyle() { return m_interfaceStyle.read(this); }
    // Gives the owner the appearance interfaceStyle asks for (also for a
    // value a compiled instance was made with, which ran no change hook);
    // item is the owner when the object has not learnt it (a compiled
    // instance's object is linked without being told).
    void applyInterfaceStyle(Item* item);
    bool autoHideHomeIndicator() { return m_autoHideHomeIndicator.read(this); }
    bool hasBackNavigation() { return m_hasBackNavigation.read(this); }
    void setHasBackNavigation(bool on) { m_hasBackNavigation.write(this, on); }
    int32_t presentationStyle() { return m_presentationStyle.read(this); }

    void emitDismissing() { emit(m_dismissing); }
    void emitDismissed() { emit(m_dismissed); }
    void emitActivated() { emit(m_activated); }
    void emitDeactivated() { emit(m_deactivated); }

private:
    friend struct ViewMembers;
    void emit(uint64_t& event);
    void statusBarChanged(void*, uint32_t flags);
    void homeIndicatorChanged(void*, uint32_t flags);
    // Light and Dark paint the owner and what it holds in that appearance;
    // Default gives the owner its own appearance back.
    void interfaceStyleChanged(void*, uint32_t flags);
    void statusBarRead(void*, int32_t* out, uint32_t);
    Item* m_owner = nullptr;
    KHandle<int32_t, HandleConfig<0, &Attached::statusBarChanged, &Attached::statusBarRead>> m_statusBar;
    KHandle<int32_t, HandleConfig<0, &Attached::interfaceStyleChanged>> m_interfaceStyle;
    KHandle<bool, HandleConfig<0, &Attached::homeIndicatorChanged>> m_autoHideHomeIndicator;
    KHandle<bool, HandleConfig<0>> m_hasBackNavigation;
    KHandle<int32_t, HandleConfig<0>> m_presentationStyle;
    uint64_t m_dismissing = 0; // event cells: their dependents words
    uint64_t m_dismissed = 0;
    uint64_t m_activated = 0;
    uint64_t m_deactivated = 0;
    // The owner's own appearance while interfaceStyle decides it; -1 while
    // it does not.
    int m_ownAppearance = -1;
};

// "View.BackgroundEffect": blur, saturation and tint of the content under a
// presented page, read when the page is presented.
class View::ModalBackground : public Object {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // Non-finite values read as their defaults (0 and 1).
    float blurRadius();
    float saturation();
    Color tint() { return m_tint.read(this); }
    bool setBlurRadius(float v) { return m_blurRadius.write(this, v); }
    bool setSaturation(float v) { return m_saturation.write(this, v); }
    bool setTint(Color v) { return m_tint.write(this, v); }

private:
    friend struct ViewMembers;
    void unitRead(void*, float* out, uint32_t) { *out = 1; }
    void tintRead(void*, Color* out, uint32_t);
    KHandle<float, HandleConfig<0>> m_blurRadius;
    KHandle<float, HandleConfig<0, &NullHandleCallback, &ModalBackground::unitRead>> m_saturation;
    KHandle<Color, HandleConfig<0, &NullHandleCallback, &ModalBackground::tintRead>> m_tint;
};
