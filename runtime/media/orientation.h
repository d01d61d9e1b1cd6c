#pragma once

// "$Orientation": how the device is held and how the interface is turned.
// Two process-wide values (Portrait at start) that every live object
// mirrors in its read-only "orientation" and "uiOrientation"; the setters
// update every object, oldest first, then tell `changed`. The conversions
// serve the simulator's rotate commands and its saved setting.

#include "core/eventloop/delegate.h"
#include "vm/handles/khandle.h"
#include "vm/object/object.h"

class EnumType;

class Orientation : public Object {
public:
    // Single bits, not 0 to 3.
    enum OrientationValue : int32_t {
        Portrait = 1,
        PortraitUpsideDown = 2,
        LandscapeLeft = 4,
        LandscapeRight = 8
    };

    Orientation() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* orientationEnum();

    int32_t orientation() { return m_orientation.read(this); }
    int32_t uiOrientation() { return m_uiOrientation.read(this); }

    static OrientationValue deviceOrientation() { return s_device; }
    static OrientationValue uiOrientationValue() { return s_ui; }
    // Values other than the four are ignored.
    static void setDeviceOrientation(int32_t value);
    static void setUIOrientation(int32_t value);
    static void setOrientations(int32_t device, int32_t ui);
    static delegate<void()>& changed();

    // Conversions of the four values; any other value reads as Portrait.
    static OrientationValue rotateLeft(int32_t value);
    static OrientationValue rotateRight(int32_t value);
    static int angle(int32_t value);
    static const char* name(int32_t value);
    static bool isPortrait(int32_t value) { return value == Portrait || value == PortraitUpsideDown; }
    static bool isLandscape(int32_t value) { return !isPortrait(value); }
    // Exact, case-sensitive; anything else gives Portrait with ok false.
    static OrientationValue fromName(const char* text, bool* ok = nullptr);

    // The live objects (for tests).
    static int liveCount();

    void initialize() override;
    void destroyCallback() override;

    // An object's link in the list of the live ones.
    struct Private;

private:
    friend struct OrientationMembers;
    static bool valid(int32_t value);
    // Writes both cells quietly, then notifies those that changed.
    void mirror();

    static OrientationValue s_device;
    static OrientationValue s_ui;

    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_orientation;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_uiOrientation;
    Private* m_private = nullptr;
};
