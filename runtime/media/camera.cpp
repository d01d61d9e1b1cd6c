/*
 * Shows the device camera as an item that scripts control through its properties. initialize()
 * creates the session object d, property changes pass the new settings to it through
 * syncSession(), and paint() draws its current frame. In the designer d stays null, so the methods
 * that need a session return early. The status and size cells report the session's state to
 * scripts, while frameQuad() works out which part of a frame lands where in the item.
 */
#include "runtime/media/camera.h"

#include "runtime/items/design_placeholder.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/items/positioner.h"
#include "runtime/items/row_meta_object.h"
#include "runtime/media/camera_private.h"
#include "runtime/paint/canvas_painter.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_support.h"

#include <vector>

// Ties the script names to the member cells, with the enum types added for status and fillMode.
struct CameraMembers {
    static void build(MetaObject* m)
    {
        m->addEnum(Camera::fillModeEnum());
        m->addEnum(Camera::statusEnum());
        NativeMembers::Members<Camera> members(m);
        members.cell("enabled", &Camera::m_enabled);
        members.cell("front", &Camera::m_front);
        members.cell("status", &Camera::m_status, NativeMembers::enumType(Camera::statusEnum()));
        members.cell("fillMode", &Camera::m_fillMode, NativeMembers::enumType(Camera::fillModeEnum()));
        members.cell("cameraWidth", &Camera::m_cameraWidth);
        members.cell("cameraHeight", &Camera::m_cameraHeight);
        // One optional String: a call without it saves a bare date.
        m->addProperty(KString("saveToGallery"),
            NativeMembers::methodRecord(NativeMethod<&Camera::saveToGalleryMethod>::dispatcherId(), 0, 0,
                {{"gallery", Ruda::VM::Stdlib::typeWord(Ruda::VM::Stdlib::StringType)}}));
    }
};

Camera::Camera()
{
    flags |= PaintsOwnContent;
}

MetaObject* Camera::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Camera::staticMetaObject()
{
    return rowMetaObject<Camera>(&CameraMembers::build);
}

// Built on the first call and kept for the life of the process. The address of the static key is
// what tells this type from others, so each enum has a key of its own.
EnumType* Camera::fillModeEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Camera.FillMode", {"Stretch", "Fit", "Cover"});
    }();
    return type;
}

EnumType* Camera::statusEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        return PositionerSupport::makeEnum(&key, "Camera.Status", {"Idle", "Loading", "Ready", "Failed"});
    }();
    return type;
}

bool Camera::isPuppet() const
{
    // The designer's live instances never touch the hardware.
    return hasContextFlag(Context::SafeMode);
}

// The base runs first. A second call finds d set and leaves the existing session alone.
void Camera::initialize()
{
    AspectRatioItem::initialize();
    if (isPuppet() || d)
        return;
    if (contextOffset != 0)
        registerDestroyCallback();
    d = new CameraPrivate(this);
    const bool on = enabled();
    d->syncSession(front(), on, false);
    if (on)
        m_status.write(this, int32_t(Loading));
}

// d is cleared before the session is told, so methods called on the item from then on see no
// session. The base class is called last, in the designer too.
void Camera::destroyCallback()
{
    if (d && !isPuppet()) {
        CameraPrivate* gone = d;
        d = nullptr;
        gone->cameraDeleted();
        gone->syncSession(false, false, true);
    }
    AspectRatioItem::destroyCallback();
}

// Switching on only starts the session and reports Loading. Switching off also drops the last
// frame and its size, so that the item no longer shows or measures a stale picture.
void Camera::enabledChanged(void*, uint32_t)
{
    if (isPuppet() || !d)
        return;
    const bool on = enabled();
    d->syncSession(front(), on, false);
    if (on) {
        m_status.write(this, int32_t(Loading));
        return;
    }
    update();
    d->releaseTexture();
    d->clearFrameSize();
    {
        // Status and both sizes change within one batch, which ends with this block, before the
        // implicit size is worked out.
        HandleBatch batch;
        HandleBatch::setAndNotify(&batch, this, m_status.view(), int32_t(Idle), 0);
        HandleBatch::setAndNotify(&batch, this, m_cameraWidth.view(), int32_t(0), 0);
        HandleBatch::setAndNotify(&batch, this, m_cameraHeight.view(), int32_t(0), 0);
    }
    // Has to follow clearFrameSize(), since naturalSize() reads the size from d.
    updateImplicitSize();
}

void Camera::frontChanged(void*, uint32_t)
{
    if (isPuppet() || !d)
        return;
    const bool on = enabled();
    d->syncSession(front(), on, false);
    m_status.write(this, int32_t(Loading));
    if (on && d) {
        update();
        d->releaseTexture();
    }
}

void Camera::fillModeChanged(void*, uint32_t)
{
    update();
}

void Camera::saveToGallery(const KString& gallery)
{
    if (isPuppet() || !d)
        return;
    d->saveToGallery(gallery);
}

// Script entry point. Without an argument the gallery name stays empty.
void Camera::saveToGalleryMethod(Camera* self, Ruda::VM::JSContext* call)
{
    if (!self)
        return;
    KString gallery;
    if (call && call->argumentCount > 0)
        gallery = Ruda::VM::Stdlib::stringAt(call, 0);
    gallery.ensureOwned();
    self->saveToGallery(gallery);
}

// Computes the four corners in the order top left, top right, bottom left, bottom right, each with
// an item position and a texel position. Returns false unless all four sides are positive; the
// negated tests also reject NaN.
bool Camera::frameQuad(int32_t mode, bool rotated, float w, float h, float fw, float fh, Video::Corner out[4])
{
    if (!(w > 0) || !(h > 0) || !(fw > 0) || !(fh > 0))
        return false;
    // The frame's clean texel rectangle: rows top first, in pixels.
    const float L = 0, T = 0, R = fw, B = fh;
    // hs to he is the texel range across the item and vs to ve the range down it. For a rotated
    // frame the range across comes from the texture's y axis, so the cropping below works the same
    // for both cases.
    float hs = rotated ? T : L, he = rotated ? B : R;
    float vs = rotated ? L : T, ve = rotated ? R : B;
    const float fa = rotated ? fh / fw : fw / fh;
    const float ia = w / h;
    // Below 1 the item is narrower in shape than the picture, above 1 it is wider. A rotated 640 x
    // 480 frame counts as 480 x 640, so fa is 0.75.
    const float r = ia / fa;
    float x0 = 0, y0 = 0, x1 = w, y1 = h;
    if (mode == Cover) {
        // Cover fills the item and crops the texels. A 200 x 100 frame in a 100 x 100 item has r =
        // 0.5 and k = 0.25, so 50 texels go from each side and 50 to 150 remain.
        if (r < 1) {
            const float k = float((1.0 - double(r)) * 0.5);
            const float c = (he - hs) * k;
            hs += c, he -= c;
        } else if (r > 1) {
            const float k = float((1.0 - 1.0 / double(r)) * 0.5);
            const float c = (ve - vs) * k;
            vs += c, ve -= c;
        }
    } else if (mode == Fit) {
        // Fit keeps all texels and shrinks the rectangle. The same frame and item give m = 25, so
        // the picture spans y from 25 to 75; with r = 1 the margin is 0. Stretch takes neither
        // branch and fills the item.
        if (r < 1) {
            const float m = float((1.0 - double(r)) * 0.5) * h;
            y0 = m, y1 = h - m;
        } else {
            const float m = float((1.0 - 1.0 / double(r)) * 0.5) * w;
            x0 = m, x1 = w - m;
        }
    }
    if (!rotated) {
        // Mirrored left to right, as in a mirror.
        out[0] = {x0, y0, he, vs};
        out[1] = {x1, y0, hs, vs};
        out[2] = {x0, y1, he, ve};
        out[3] = {x1, y1, hs, ve};
    } else {
        // The texture's x axis runs down the item, its y axis across it.
        out[0] = {x0, y0, vs, hs};
        out[1] = {x1, y0, vs, he};
        out[2] = {x0, y1, ve, hs};
        out[3] = {x1, y1, ve, he};
    }
    return true;
}

// Draws nothing until a frame with pixels has arrived, or when the item or the frame has no area.
void Camera::paint(const CanvasPainter& painter)
{
    // The designer's placeholder stands for the picture; a puppet camera
    // has no session and shows nothing else.
    if (DesignPlaceholder::paint(this, painter, KRect(0, 0, width(), height()), "Camera", DesignPlaceholder::All) || !d)
        return;
    const Media::VideoFrame& frame = d->frame();
    if (!frame.pixels)
        return;
    Video::Corner corners[4];
    if (!frameQuad(fillMode(), d->frameRotated(), width(), height(), float(frame.width), float(frame.height), corners))
        return;
    Video::paintFrame(painter, frame, corners);
}

bool Camera::hasContent()
{
    return isDesignPlaceholder() || (d && d->frame().pixels);
}

// A live camera reports a size as present even while it is still zero; a designer instance returns
// the default NaturalSize.
AspectRatioItem::NaturalSize Camera::naturalSize()
{
    NaturalSize size;
    if (isPuppet() || !d)
        return size;
    // The buffer's own sides, not turned for a rotated frame.
    size.present = true;
    size.width = float(d->frameWidth());
    size.height = float(d->frameHeight());
    return size;
}
