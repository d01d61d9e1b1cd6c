#pragma once

#include "core/color/color.h"
#include "core/fs/kurl.h"
#include "core/geometry/rect.h"
#include "runtime/items/ratio_item.h"
#include "runtime/textures/texture.h"
#include "vm/handles/khandle.h"

class VectorTexture;
class CanvasPainter;
class EnumType;
namespace FS {
class Path;
}

// "Image": a picture from the project, the web or the built-in drive, drawn
// into the item's rectangle by its fill mode, optionally tinted. Textures are
// shared between images of one source and hints; the load reports through
// status, downloadProgress, the picture's sizes and "updated".
class Image : public AspectRatioItem {
public:
    enum Status : int32_t {
        Idle = 0,
        Loading = 1,
        Ready = 2,
        Failed = 3
    };
    enum FillMode : int32_t {
        Stretch = 0,
        Fit = 1,
        Cover = 2,
        Tile = 3,
        FitOrCenter = 4
    };

    // Where a picture lands in the item and which part of it is shown.
    struct Placement {
        KRect target;
        float s0 = 0, t0 = 0, s1 = 1, t1 = 1;
    };

    Image();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* statusEnum();
    static EnumType* fillModeEnum();

    int32_t status() { return m_status.read(this); }
    float downloadProgress() { return m_downloadProgress.read(this); }
    int32_t fillMode() { return m_fillMode.read(this); }
    KUrl source() { return m_source.read(this); }
    KString sourceHints() { return m_sourceHints.read(this); }
    int32_t imageWidth() { return m_imageWidth.read(this); }
    int32_t imageHeight() { return m_imageHeight.read(this); }
    float symbolSizeHint() { return m_symbolSizeHint.read(this); }
    Color tintColor() { return m_tintColor.read(this); }
    bool setFillMode(int32_t v, uint32_t flags = 0) { return m_fillMode.write(this, v, flags); }
    bool setSource(const KUrl& v, uint32_t flags = 0) { return m_source.write(this, v, flags); }
    bool setSourceHints(const KString& v, uint32_t flags = 0) { return m_sourceHints.write(this, v, flags); }
    bool setSymbolSizeHint(float v, uint32_t flags = 0) { return m_symbolSizeHint.write(this, v, flags); }
    bool setTintColor(Color v, uint32_t flags = 0) { return m_tintColor.write(this, v, flags); }
    // The failure message is not logged while quiet.
    void setQuiet(bool quiet) { m_texture.setOwnerBits(quiet ? 1 : 0); }
    bool isQuiet() const { return m_texture.ownerBits() & 1; }

    const Texture& texture() const { return m_texture; }

    // (Re)creates the texture from source, hints and the symbol size.
    void load();
    // Shows a texture record the caller fills (environment tools): the
    // source is emptied without a load.
    void setTexture(Texture::SharedData* shared);
    // Shows a file of a drive (the environment's panels), without hints;
    // quiet suppresses the failure message.
    void setSource(const FS::Path& path, bool quiet);
    // Whether a ready texture for source with the current hints is cached;
    // nothing is loaded.
    bool wouldBeReady(const KString& source);
    // The handle's state reached the item: status, sizes, progress, updated.
    void textureChanged(Texture* handle);

    // Fades from the picture shown to target's: the fade waits for the new
    // picture (and the delay), then runs duration ms along an ease-in-out
    // curve. skipIfReady switches at once to a picture already ready.
    struct CrossfadeOptions {
        int32_t duration = 250;
        int32_t delay = 0;
        bool skipIfReady = false;
    };
    void crossfade(const KUrl& target, const CrossfadeOptions& options);
    // The fade's weight of the new picture (1 without a fade) and the
    // picture it fades from (null when none).
    float crossfadeProgress() const;
    const Texture* crossfadeFrom() const;
    // One frame of the fade at t ms since it was registered (public for the
    // frame callback).
    void crossfadeFrame(double t);

    // Made from the module's image: the first load (no write happens for
    // the initial values).
    void initialize() override;
    void completeInitialize() override;
    void paint(const CanvasPainter& painter) override;
    bool hasContent() override;
    NaturalSize naturalSize() override;

    // A built-in symbol path with a positive, finite hint (at most maxSize)
    // gets "size=" and the hint as a query parameter unless it has one.
    static KString symbolSourceWithSize(const KString& source, float hint, float maxSize);
    // Fit, Cover, "$FitOrCenter" and Stretch of an iw x ih picture whose
    // coordinates span range in a w x h item.
    static Placement placement(int32_t mode, float w, float h, float iw, float ih, const Texture::Range& range);
    // The target and source rectangles of an sw x sh vector picture in a
    // w x h item by the fill mode; a target reaching beyond the item is cut
    // back to it and the source in proportion.
    struct VectorPlacement {
        KRect target;
        KRect source;
    };
    static VectorPlacement vectorPlacement(int32_t mode, float w, float h, float sw, float sh);
    // Tile cells of a vector picture: at most this many, the rest dropped
    // (logged once).
    static constexpr int64_t MaxVectorCells = 16384;

private:
    friend struct ImageMembers;
    void sourceCellChanged(void*, uint32_t flags);
    void noneRead(void*, Color* out, uint32_t) { *out = Color::none(); }
    void unitRead(void*, float* out, uint32_t) { *out = 1; }
    static void onTexture(Object* owner, Texture* handle);
    // Draws the ready texture with an opacity by the fill mode and tint.
    void drawTexture(const CanvasPainter& painter, const Texture& texture, float opacity);
    void drawVector(
        const CanvasPainter& painter, const VectorTexture& picture, int32_t mode, Color color, float opacity);

    class Fade;
    Fade* m_fade = nullptr; // made by the first cross-fade, deleted with the context
    void resetFade();

    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_status;
    KHandle<float,
        HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly, &NullHandleCallback, &Image::unitRead>>
        m_downloadProgress;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty>> m_fillMode;
    KHandle<KUrl, HandleConfig<MemberFlag::ValueProperty, &Image::sourceCellChanged>> m_source;
    KHandle<KString, HandleConfig<MemberFlag::ValueProperty, &Image::sourceCellChanged>> m_sourceHints;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_imageWidth;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_imageHeight;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty>> m_symbolSizeHint;
    KHandle<Color, HandleConfig<MemberFlag::ValueProperty, &NullHandleCallback, &Image::noneRead>> m_tintColor;
    uint64_t m_updated = 0; // the "updated" event: its dependents word
    Texture m_texture; // bit 0: quiet
};
