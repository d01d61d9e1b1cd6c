/*
 * Draws a texture owned elsewhere over the item as a fan of four vertices, turned in quarter turns
 * and cut by a mask image if there is one. setFrame stores the frame, while a change of the mask
 * text runs maskChanged and loadMask, whose load reports back through onMask. These paths end in
 * update(), and paint builds the vertices anew from the stored state through maskStart and fan.
 * The frame's and the mask's rotation share one log flag, so an item logs an odd angle once in
 * all.
 */
#include "ide/items/kivo_simulator_texture.h"

#include "core/fs/path.h"
#include "core/log/klog.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/meta_object.h"

#include <cmath>

struct KivoSimulatorTextureMembers {
    static void build(MetaObject* m)
    {
        using T = KivoSimulatorTexture;
        NativeMembers::Members<T> members(m);
        using GestureLanguage::addCell;
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        // Read-only as a property; setFrame writes the cell directly.
        members.cell("hasTexture", &T::m_hasTexture, ReadOnly);
        members.cell("mask", &T::m_mask, MemberFlag::ValueProperty);
        members.cell("maskRotation", &T::m_maskRotation, MemberFlag::ValueProperty);
    }
};

MetaObject* KivoSimulatorTexture::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoSimulatorTexture::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("SimulatorTexture"));
        KivoSimulatorTextureMembers::build(m);
        return m;
    }();
    return meta;
}

int32_t KivoSimulatorTexture::quarterTurns(double degrees, bool* exact)
{
    // The bound keeps the result within int32_t, as converting a double outside its range is
    // undefined: 1e9 / 90 is about 11.1 million.
    if (!std::isfinite(degrees) || std::fabs(degrees) > 1e9) {
        if (exact)
            *exact = false;
        return 0;
    }
    // In the default rounding mode ties go to the even number: 45 gives 0.5 and so 0, 135 gives
    // 1.5 and so 2. 100 gives 1, and exact is false because 1 * 90 is not 100.
    const double quarters = std::nearbyint(degrees / 90);
    if (exact)
        *exact = quarters * 90 == degrees;
    return int32_t(quarters);
}

// Taking the difference in 64 bits avoids overflow for far apart arguments. Quarters 0 and mask
// quarters 1 give -1, which becomes 3.
int32_t KivoSimulatorTexture::maskStart(int32_t quarters, int32_t maskQuarters)
{
    // C++'s % keeps the sign of the dividend: -90 would give -1.
    const int64_t d = (int64_t(quarters) - int64_t(maskQuarters)) % 4;
    return int32_t(d < 0 ? d + 4 : d);
}

bool KivoSimulatorTexture::fan(float w, float h, float surfaceW, float surfaceH, int32_t quarters, int32_t start,
    CanvasPainter::MaskedTexturedVertex out[4])
{
    for (float v : {w, h, surfaceW, surfaceH}) {
        // Written as a negation so that NaN is refused too: v <= 0 would be false for it.
        if (!(v > 0) || !std::isfinite(v))
            return false;
    }
    const float corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    // The surface's last row lies along the item's top edge when unturned.
    const float surface[4][2] = {{0, surfaceH}, {surfaceW, surfaceH}, {surfaceW, 0}, {0, 0}};
    const float unit[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // A mask rotation of 0 makes this a plain reduction to 0 to 3, so the corner index below
    // cannot be negative: -1 becomes 3.
    const int32_t r = maskStart(quarters, 0);
    for (int k = 0; k < 4; ++k) {
        // Positions shift while surface coordinates keep their order, which turns the picture. At
        // r = 1 vertex 0 moves to (w, 0) but still shows (0, surfaceH), the surface corner that is
        // top left when unturned: a clockwise quarter turn.
        const float* corner = corners[(r + k) % 4];
        // With an unrotated mask, start equals r, so each vertex gets the mask corner that matches
        // its item corner and the mask stays upright while the frame turns.
        const float* mask = unit[(start + k) % 4];
        out[k] = {corner[0], corner[1], surface[k][0], surface[k][1], mask[0], mask[1]};
    }
    return true;
}

void KivoSimulatorTexture::setFrame(uint32_t texture, int32_t rotationDegrees, float surfaceWidth, float surfaceHeight)
{
    bool exact = true;
    // The count is kept unreduced: 450 degrees is stored as 5, and fan and maskStart bring it into
    // range.
    m_quarters = quarterTurns(rotationDegrees, &exact);
    if (!exact && !m_loggedRotation) {
        m_loggedRotation = true;
        KLog(static_cast<const Object*>(this))
            << "SimulatorTexture: rotation " << rotationDegrees << " is no multiple of 90; using " << m_quarters * 90;
    }
    m_texture = texture;
    m_surfaceWidth = surfaceWidth;
    m_surfaceHeight = surfaceHeight;
    // This cell has no change callback, and from one frame to the next its value stays true, so
    // the repaint is asked for separately.
    m_hasTexture.write(this, texture != 0);
    update();
}

int32_t KivoSimulatorTexture::maskQuarters()
{
    const int32_t degrees = maskRotation();
    bool exact = true;
    const int32_t quarters = quarterTurns(degrees, &exact);
    if (!exact && !m_loggedRotation) {
        m_loggedRotation = true;
        KLog(static_cast<const Object*>(this))
            << "SimulatorTexture: maskRotation " << degrees << " is no multiple of 90; using " << quarters * 90;
    }
    return quarters;
}

void KivoSimulatorTexture::completeInitialize()
{
    Item::completeInitialize();
    // Starts the load for a mask text that has not led to a texture yet. A mask already bound or
    // still loading is not empty and is left alone.
    if (m_maskTexture.isEmpty() && !mask().text().isEmpty())
        maskChanged(nullptr, 0);
}

void KivoSimulatorTexture::maskChanged(void*, uint32_t)
{
    const KString text = mask().text();
    if (text.isEmpty()) {
        loadMask(FS::Path());
        return;
    }
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    call.context = context();
    call.self = this;
    loadMask(FS::Path::fromUrl(text, &call));
}

void KivoSimulatorTexture::loadMask(const FS::Path& path)
{
    // If a load cannot even be started, the old mask is dropped, so the previous shape does not
    // stay behind under a new text.
    if (!path.drive() || path.path().isEmpty() ||
        !m_maskTexture.load(path.drive(), path.path(), this, &KivoSimulatorTexture::onMask))
        m_maskTexture.clear();
    update();
}

void KivoSimulatorTexture::setMaskTexture(Texture::SharedData* shared)
{
    if (shared)
        m_maskTexture.bind(shared, this, &KivoSimulatorTexture::onMask);
    else
        m_maskTexture.clear();
    update();
}

void KivoSimulatorTexture::onMask(Object* owner, Texture*)
{
    // The repaint is the last thing done: a handler of it may destroy the item.
    static_cast<KivoSimulatorTexture*>(owner)->update();
}

void KivoSimulatorTexture::destroyCallback()
{
    m_maskTexture.clear();
    // The name is only forgotten here, not deleted, as the item does not own the texture.
    m_texture = 0;
    Item::destroyCallback();
}

bool KivoSimulatorTexture::hasContent()
{
    return m_texture != 0;
}

void KivoSimulatorTexture::paint(const CanvasPainter& painter)
{
    if (!m_texture)
        return;
    const bool masked = !m_maskTexture.isEmpty() && !m_maskTexture.isFailed();
    // A mask that is still on its way hides the whole picture.
    if (masked && !m_maskTexture.isReady())
        return;
    CanvasPainter::MaskedTexturedVertex vertices[4];
    // Without a mask, start affects only mask coordinates, which the plain vertices leave out, so
    // 0 will do.
    const int32_t start = masked ? maskStart(m_quarters, maskQuarters()) : 0;
    if (!fan(width(), height(), m_surfaceWidth, m_surfaceHeight, m_quarters, start, vertices))
        return;
    if (masked) {
        painter.drawMaskedRectangleTexture(m_texture, vertices, m_maskTexture, 1);
        return;
    }
    CanvasPainter::TexturedVertex plain[4];
    for (int k = 0; k < 4; ++k)
        plain[k] = {vertices[k].x, vertices[k].y, vertices[k].u, vertices[k].v};
    painter.drawRectangleTexture(m_texture, plain, 1);
}
