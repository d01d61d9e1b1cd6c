#pragma once

#include "core/fs/kurl.h"
#include "runtime/items/item.h"
#include "runtime/textures/texture.h"
#include "vm/handles/khandle.h"

class CanvasPainter;

// "SpriteSheet": one frame of a grid of equally sized frames, chosen by
// "frame" or looping through all of them over "duration" ms, optionally
// blending neighbouring frames. It sizes itself to one frame.
class SpriteSheet : public Item {
public:
    // The grid: n frames in c columns and r rows (each at least 1).
    struct Layout {
        uint32_t frames = 1, columns = 1, rows = 1;
    };
    // Which frames show: i0 blended towards i1 by blend.
    struct Selection {
        uint32_t first = 0, second = 0;
        float blend = 0;
    };

    SpriteSheet();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    KUrl source() { return m_source.read(this); }
    int32_t frames() { return m_frames.read(this); }
    int32_t framesWide() { return m_framesWide.read(this); }
    int32_t framesHigh() { return m_framesHigh.read(this); }
    float frame() { return m_frame.read(this); }
    bool interpolate() { return m_interpolate.read(this); }
    int32_t duration() { return m_duration.read(this); }
    bool setSource(const KUrl& v, uint32_t flags = 0) { return m_source.write(this, v, flags); }
    bool setFrames(int32_t v, uint32_t flags = 0) { return m_frames.write(this, v, flags); }
    bool setFramesWide(int32_t v, uint32_t flags = 0) { return m_framesWide.write(this, v, flags); }
    bool setFramesHigh(int32_t v, uint32_t flags = 0) { return m_framesHigh.write(this, v, flags); }
    bool setFrame(float v, uint32_t flags = 0) { return m_frame.write(this, v, flags); }
    bool setInterpolate(bool v, uint32_t flags = 0) { return m_interpolate.write(this, v, flags); }
    bool setDuration(int32_t v, uint32_t flags = 0) { return m_duration.write(this, v, flags); }
    bool isRunning() const { return m_running; }
    const Texture& texture() const { return m_texture; }

    // Negative counts count as 0; columns and rows stay at least 1.
    static Layout layout(int32_t frames, int32_t framesWide, int32_t framesHigh);
    // The frames shown after elapsed ms of an animation of duration ms, or
    // for a set frame value (NaN or negative: the animation's).
    static Selection select(
        const Layout& layout, int32_t duration, uint32_t elapsed, bool interpolate, bool frameSet, double frame);
    // The texture rectangle of frame i: left, top, right, bottom.
    static void frameRect(const Layout& layout, uint32_t i, float out[4]);

    void initialize() override;
    void destroyCallback() override;
    void paint(const CanvasPainter& painter) override;
    void textureChanged(Texture* handle);
    // One tick of the animation at ms since it started (public for the
    // frame callback).
    void animationFrame(double elapsed);

private:
    friend struct SpriteSheetMembers;
    void sourceCellChanged(void*, uint32_t);
    void gridChanged(void*, uint32_t);
    void frameChanged(void*, uint32_t);
    void durationChanged(void*, uint32_t);
    void minusOne(void*, float* out, uint32_t) { *out = -1; }
    static void onTexture(Object* owner, Texture* handle);
    void load();
    void updateImplicitSize();
    void updateAnimation();
    // Assigned or bound, never through its default.
    bool frameSet();

    KHandle<KUrl, HandleConfig<MemberFlag::ValueProperty, &SpriteSheet::sourceCellChanged>> m_source;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty, &SpriteSheet::gridChanged>> m_frames;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty, &SpriteSheet::gridChanged>> m_framesWide;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty, &SpriteSheet::gridChanged>> m_framesHigh;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty, &SpriteSheet::frameChanged, &SpriteSheet::minusOne>> m_frame;
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty>> m_interpolate;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty, &SpriteSheet::durationChanged>> m_duration;
    bool m_running = false;
    uint32_t m_elapsed = 0;
    Texture m_texture; // bit 0: quiet
};
