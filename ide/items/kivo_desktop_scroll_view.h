#pragma once

#include "runtime/gestures/gesture.h"
#include "runtime/views/scroll_view.h"
#include "vm/handles/khandle.h"

// "DesktopScrollView": a scroll view that reports its position as fractions
// ("positionX", "positionY": 0 at the start, 1 at the end, 0 when the
// content fits), can stay at the end while its content grows
// ("lockToEndHorizontal", "lockToEndVertical": it follows the end until
// scrolled away from it, and again once back there) and can ignore the
// wheel ("wheelEnabled", read when the view is made).
class KivoDesktopScrollView : public ScrollView {
public:
    KivoDesktopScrollView();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void initialize() override;
    void destroyCallback() override;
    void childChanged(int kind, Item* child, int reason, float value) override;
    void sizeChanged(int axis) override;
    void polishCallback() override;
    std::vector<GestureRecognizerRef> wheelGestures() override;

    float positionX() { return m_positionX.read(this); }
    float positionY() { return m_positionY.read(this); }

private:
    friend struct KivoDesktopScrollViewMembers;
    struct Private;
    void offsetMoved();
    void boundsMoved();
    void updatePositions();
    void trueRead(void*, bool* out, uint32_t) { *out = true; }

    KHandle<bool, HandleConfig<0, &NullHandleCallback, &KivoDesktopScrollView::trueRead>> m_wheelEnabled;
    KHandle<bool, HandleConfig<>> m_lockToEndHorizontal;
    KHandle<bool, HandleConfig<>> m_lockToEndVertical;
    KHandle<float, HandleConfig<>> m_positionX;
    KHandle<float, HandleConfig<>> m_positionY;
    bool m_atEndX = true;
    bool m_atEndY = true;
    bool m_wheelOff = false;
    Private* m_private = nullptr;
};

// "DesktopScrollView.MousePan": pans its desktop scroll view with the mouse
// while the space bar is held and no modifier key is down ("pannable"):
// a press-drag moves "offsetX" and "offsetY" by the pointer's movement,
// unclamped, with "panning" true until the release. Its recognizer is
// stacked above the view's children, so it sees the pointer first.
class KivoDesktopScrollViewMousePan : public Gesture {
public:
    class Gesture;
    struct Private;

    KivoDesktopScrollViewMousePan() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    bool attach(Object* target) override;
    // Made from a compiled image: the private part that follows the keys is
    // made on the instance in place (the image's frozen copy has none).
    void initialize() override;
    GestureRecognizerRef touchGesture() override;
    void destroyCallback() override;

    bool panning() { return m_panning.read(this); }
    bool pannable() { return m_pannable.read(this); }
    // The space bar is held and no modifier key is down.
    static bool panKeysHeld();

private:
    friend struct KivoDesktopScrollViewMousePanMembers;
    friend class Gesture;
    void keysChanged();
    void followKeys();

    KHandle<bool, HandleConfig<>> m_panning;
    KHandle<bool, HandleConfig<>> m_pannable;
    Private* m_private = nullptr;
};
