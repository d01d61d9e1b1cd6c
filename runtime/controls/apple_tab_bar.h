#pragma once

#include "runtime/input/gesture_recognizer.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/canvas_hooks.h"

#include <cstdint>
#include <vector>

// "$AppleTabBarItem": one tab of an iOS-style tab bar. Only the bar writes
// its "$selected"; the "Apple" module draws the item from it. The item is
// known by its kind code, without a meta-object walk.
class AppleTabBarItem : public Item {
public:
    static constexpr uint64_t KindCode = 8;

    AppleTabBarItem();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static bool isTabBarItem(const Object* object)
    {
        return object && (object->flags & Object::IsItem) && (object->flags & Item::KindMask) == KindCode;
    }

    bool selected() { return m_selected.read(this); }
    CellView selectedCell() { return m_selected.view(); }

private:
    friend struct AppleTabBarMembers;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty>> m_selected;
};

// "$AppleTabBar": lays out at most five of its visible tab items in equal
// slots, keeps the one at "$selected" (counted over every tab item child)
// marked, and selects the item under a touch on release or after a 200 ms
// hold. It paints nothing of its own.
class AppleTabBar : public Item {
public:
    class Gesture;
    static constexpr int MaxItems = 5;
    static constexpr double HoldMilliseconds = 200;

    // A place the designer can drop a tab item: before item (null: at the
    // end), the zone (left, top, right, bottom) and the marker line (x0, y0,
    // x1, y1), in the bar's coordinates.
    struct InsertionPoint {
        Item* before = nullptr;
        float rect[4] = {0, 0, 0, 0};
        float line[4] = {0, 0, 0, 0};
    };

    AppleTabBar();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    int32_t selected() { return m_selected.read(this); }
    bool setSelected(int32_t index) { return m_selected.write(this, index); }
    Object* tabView() { return m_tabView.read(this); }

    // The tab items that take part, in order: visible, not excluded from
    // positioning, the first five; later ones are left out of the painting.
    std::vector<Item*> collectItems();
    void layout();
    // Marks item (null: none) selected and writes its index, in one batch.
    void select(Item* item);
    void applyIndex();
    // The item slot k of a touch at x falls in (-1 without items or for a
    // width that is not positive and finite), and selects it.
    int32_t selectAt(float x);
    std::vector<InsertionPoint> insertionPoints(Object* dragged);

    void initialize() override;
    void completeInitialize() override;
    void sizeChanged(int axis) override;
    void childChanged(int kind, Item* child, int reason, float value) override;
    std::vector<GestureRecognizerRef> touchGestures() override;

private:
    friend struct AppleTabBarMembers;
    void selectedChanged(void*, uint32_t flags);

    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty>> m_tabView;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty, &AppleTabBar::selectedChanged>> m_selected;
};

// The bar's touch: the slot under the first contact is selected when the
// touch ends or after 200 ms held down, whichever comes first.
class AppleTabBar::Gesture : public GestureRecognizer {
public:
    explicit Gesture(AppleTabBar* bar) : GestureRecognizer(bar), m_bar(bar) { }
    ~Gesture() override;
    void stateChanged(int newState, int oldState) override;
    void touchEvent(TouchEvent& event) override;
    float touchDownX() const { return m_touchDownX; }

private:
    static Ruda::VM::FrameResult holdTimer(
        Ruda::VM::FramePhase phase, double elapsed, double start, bool* done, void* data);
    void stopTimer();
    float m_touchDownX = 0;
    AppleTabBar* m_bar;
    bool m_timerRegistered = false;
};
