#pragma once

#include "core/fs/kurl.h"
#include "runtime/items/item.h"
#include "runtime/paint/canvas_painter.h"
#include "runtime/textures/texture.h"
#include "vm/handles/khandle.h"

#include <cstdint>

namespace FS {
class Path;
}

// "SimulatorTexture": the simulator's last frame, a rectangle texture that
// the simulator window owns, drawn over the item's rectangle turned in
// quarter turns with the device and, with a "mask" image, cut by that
// picture's alpha (the device's screen shape) turned by "maskRotation".
// "hasTexture" tells whether a frame is set. Nothing is drawn while the
// mask is loading; a mask that failed to load draws the frame uncut.
class KivoSimulatorTexture : public Item {
public:
    KivoSimulatorTexture() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void completeInitialize() override;
    void destroyCallback() override;
    void paint(const CanvasPainter& painter) override;
    bool hasContent() override;

    // The frame to show: its texture name (0: none), the device rotation in
    // degrees (a multiple of 90; others count as the nearest quarter, logged
    // once) and the surface's size in pixels. Repaints.
    void setFrame(uint32_t texture, int32_t rotationDegrees, float surfaceWidth, float surfaceHeight);

    bool hasTexture() { return m_hasTexture.read(this); }
    KUrl mask() { return m_mask.read(this); }
    bool setMask(const KUrl& url) { return m_mask.write(this, url); }
    int32_t maskRotation() { return m_maskRotation.read(this); }
    bool setMaskRotation(int32_t degrees) { return m_maskRotation.write(this, degrees); }
    // Loads the mask from a path (what a change of "mask" does with the
    // path its text names); an empty path drops the mask.
    void loadMask(const FS::Path& path);
    // A mask made in memory (shared data of the loader's kind; null drops
    // it), in any state: one that is loading hides the frame as above.
    void setMaskTexture(Texture::SharedData* shared);
    const Texture& maskTexture() const { return m_maskTexture; }

    // Quarter turns of a rotation in degrees, the nearest one for others;
    // *exact tells whether it was a multiple of 90. Non-finite: 0.
    static int32_t quarterTurns(double degrees, bool* exact = nullptr);
    // The index into the mask's corner list (0, 0), (1, 0), (1, 1), (0, 1)
    // that vertex 0 takes: (r - maskRotation / 90) mod 4, in 0 to 3.
    static int32_t maskStart(int32_t quarters, int32_t maskQuarters);
    // The fan over an item of w x h showing a W x H surface at r quarter
    // turns, mask coordinates from start onward. False for sizes that are 0,
    // negative or not finite.
    static bool fan(float w, float h, float surfaceW, float surfaceH, int32_t quarters, int32_t start,
        CanvasPainter::MaskedTexturedVertex out[4]);

private:
    friend struct KivoSimulatorTextureMembers;
    void maskChanged(void*, uint32_t);
    void maskRotationChanged(void*, uint32_t) { update(); }
    static void onMask(Object* owner, Texture* handle);
    int32_t maskQuarters();

    KHandle<bool, HandleConfig<0>> m_hasTexture;
    KHandle<KUrl, HandleConfig<0, &KivoSimulatorTexture::maskChanged>> m_mask;
    KHandle<int32_t, HandleConfig<0, &KivoSimulatorTexture::maskRotationChanged>> m_maskRotation;
    Texture m_maskTexture;
    uint32_t m_texture = 0;
    float m_surfaceWidth = 0;
    float m_surfaceHeight = 0;
    int32_t m_quarters = 0;
    bool m_loggedRotation = false;
};
