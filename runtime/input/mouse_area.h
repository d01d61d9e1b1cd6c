#pragma once

#include "core/geometry/vector2.h"
#include "runtime/input/mouse_recognizer.h"
#include "runtime/items/item_extension.h"
#include "vm/handles/khandle.h"

#include <cstdint>

class EnumType;
class MouseArea;

// The hover receiver of one mouse area: writes the pointer position into the
// area and sends its enter, move and leave events. It keeps a plain pointer
// to its area, cleared when the area is prepared for destruction.
class MouseAreaRecognizer : public MouseRecognizer {
public:
    explicit MouseAreaRecognizer(MouseArea* area) : m_area(area) { }

    void update(const State& state) override;
    int32_t cursor() override;
    bool isBlocking() override;
    bool tracksWhilePressed() override;
    void entered() override;
    void moved() override;
    void exited() override;

    MouseArea* area() const { return m_area; }
    void forgetArea() { m_area = nullptr; }

private:
    MouseArea* m_area;
};

// "Mouse" ("$Mouse" in the type registry): tells its item about the mouse
// pointer hovering over it (inside or not, where, the cursor to show), and
// receives the context-menu request and the trackpad magnification over it.
class MouseArea : public ItemExtension {
public:
    // "Mouse.Cursor".
    enum Cursor : int32_t {
        NoSpecified = 0,
        Default,
        Arrow,
        Cross,
        IBeam,
        SizeVertical,
        SizeHorizontal,
        SplitVertical,
        SplitHorizontal,
        PointingHand,
        ClosedHand,
        OpenHand,
        Hidden,
        ResizeHorizontal,
        ResizeVertical,
        ResizeTopLeft,
        ResizeBottomLeft,
        RectangleSize,
        EllipseSize,
        Help
    };

    MouseArea();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* cursorEnum();
    uint32_t features() const override { return ItemExtension::MouseArea; }
    void destroyCallback() override;

    // The hover receiver of the area (one per area, reused while it lives).
    MouseRecognizerRef recognizer();
    // The first mouse area of an item's extension chain, or null: the only
    // one hover looks at.
    static MouseArea* firstOf(const Item* item);
    // The area of an extension, or null.
    static MouseArea* from(ItemExtension* extension);

    bool enabled() { return m_enabled.read(this); }
    bool setEnabled(bool on) { return m_enabled.write(this, on); }
    bool alwaysTrack() { return m_alwaysTrack.read(this); }
    bool mouseBlocking() { return m_mouseBlocking.read(this); }
    bool mouseEntered() { return m_mouseEntered.read(this); }
    int32_t cursor() { return m_cursor.read(this); }
    bool setCursor(int32_t value) { return m_cursor.write(this, value); }

    bool hasContextMenuHandler() const;
    bool hasMagnifyHandler() const;
    void sendContextMenu(_Vector2<float> global);
    void sendMagnify(_Vector2<float> local, float scale);

private:
    friend struct MouseAreaMembers;
    friend class MouseAreaRecognizer;
    void trueRead(void*, bool* out, uint32_t) { *out = true; }
    void cursorChanged(void*, uint32_t);
    void writePositions(const MouseRecognizer::State& state);
    void setEntered(bool entered);
    void send(uint64_t event);

    KHandle<bool, HandleConfig<0, &NullHandleCallback, &MouseArea::trueRead>> m_enabled;
    KHandle<bool, HandleConfig<>> m_alwaysTrack;
    KHandle<bool, HandleConfig<>> m_mouseBlocking;
    KHandle<bool, HandleConfig<>> m_mouseEntered;
    KHandle<float, HandleConfig<>> m_mouseX;
    KHandle<float, HandleConfig<>> m_mouseY;
    KHandle<float, HandleConfig<>> m_mouseGlobalX;
    KHandle<float, HandleConfig<>> m_mouseGlobalY;
    uint64_t m_mouseEnter = 0; // event cells: their dependents words
    uint64_t m_mouseLeave = 0;
    uint64_t m_mouseMoved = 0;
    uint64_t m_rightClicked = 0;
    uint64_t m_magnify = 0;
    uint64_t m_contextMenu = 0;
    KHandle<int32_t, HandleConfig<0, &MouseArea::cursorChanged>> m_cursor;
    MouseRecognizerRef m_receiver;
};
