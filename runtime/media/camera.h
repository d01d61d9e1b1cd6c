#pragma once

// "Camera": the live picture of the first video device in an item, its size
// and a loading status for scripts, and still pictures saved as JPEG files
// in the desktop folder. The capture itself is the private part,
// CameraPrivate (camera_private.h); the item keeps the cells, paints the
// newest frame mirrored by fill mode, and tells the private part of every
// change of "enabled" and "front".

#include "runtime/items/ratio_item.h"
#include "runtime/media/video.h"
#include "vm/handles/khandle.h"

class EnumType;
class CanvasPainter;
class CameraPrivate;
namespace Ruda::VM {
struct JSContext;
}

class Camera : public AspectRatioItem {
public:
    enum FillMode : int32_t {
        Stretch = 0,
        Fit = 1,
        Cover = 2
    };
    enum Status : int32_t {
        Idle = 0,
        Loading = 1,
        Ready = 2,
        Failed = 3
    };

    Camera();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* fillModeEnum();
    static EnumType* statusEnum();

    bool enabled() { return m_enabled.read(this); }
    bool front() { return m_front.read(this); }
    int32_t status() { return m_status.read(this); }
    int32_t fillMode() { return m_fillMode.read(this); }
    int32_t cameraWidth() { return m_cameraWidth.read(this); }
    int32_t cameraHeight() { return m_cameraHeight.read(this); }
    bool setEnabled(bool v) { return m_enabled.write(this, v); }
    bool setFront(bool v) { return m_front.write(this, v); }
    bool setFillMode(int32_t v) { return m_fillMode.write(this, v); }

    // Saves the next frame as "<gallery>-<date>.jpg" (or "<date>.jpg") in
    // the desktop folder.
    void saveToGallery(const KString& gallery);

    CameraPrivate* privatePart() const { return d; }

    // The quad of a fw x fh frame in a w x h item by fill mode (other modes
    // as Stretch), shown mirrored left to right; a rotated frame's texture
    // x axis runs down the item. Corners top-left, top-right, bottom-left,
    // bottom-right with texel coordinates; false when the item or the frame
    // has no area.
    static bool frameQuad(int32_t mode, bool rotated, float w, float h, float fw, float fh, Video::Corner out[4]);

    void initialize() override;
    void destroyCallback() override;
    void paint(const CanvasPainter& painter) override;
    bool hasContent() override;
    NaturalSize naturalSize() override;

private:
    friend struct CameraMembers;
    friend class CameraPrivate;
    bool isPuppet() const;
    void enabledChanged(void*, uint32_t);
    void frontChanged(void*, uint32_t);
    void fillModeChanged(void*, uint32_t);
    void coverRead(void*, int32_t* out, uint32_t) { *out = Cover; }
    static void saveToGalleryMethod(Camera* self, Ruda::VM::JSContext* call);

    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Camera::enabledChanged>>
        m_enabled;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Camera::frontChanged>> m_front;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_status;
    KHandle<int32_t,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::DesignerSimple, &Camera::fillModeChanged,
            &Camera::coverRead>>
        m_fillMode;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_cameraWidth;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_cameraHeight;
    CameraPrivate* d = nullptr;
};
