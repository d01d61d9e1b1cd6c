#pragma once

#include "core/fs/kurl.h"
#include "runtime/items/item_extension.h"
#include "runtime/paint/canvas_frame_data.h"
#include "runtime/textures/texture.h"
#include "vm/handles/khandle.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <vector>

class CanvasPainter;
class EnumType;

// "Effect.MaskImage": cuts the item (and its children) out with an image: the
// mask's alpha is the coverage, mixed in by "amount". Active, clipped to the
// item, once the mask is ready; a stretch patch on the mask keeps its fixed
// parts at their pixel size, as with a nine-slice image.
class MaskImageEffect : public ItemExtension {
public:
    enum Status : int32_t {
        Idle = 0,
        Loading = 1,
        Ready = 2,
        Failed = 3
    };

    // {x, y, layer s, t, mask s, t}.
    struct Vertex {
        float x, y, s, t, maskS, maskT;
    };
    // The mask's place: its range in its texture and its pixel size.
    struct MaskRect {
        float x0 = 0, y0 = 0, x1 = 1, y1 = 1;
        float width = 0, height = 0;
    };

    MaskImageEffect() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* statusEnum();
    uint32_t features() const override { return EffectLayer; }
    uint32_t capabilities() const override { return DrawsThroughLayer; }
    // 1 (the layer is the item's rectangle) while ready, enabled and above 0.
    LayerKind layerKind() const override;
    void paintLayer2(const CanvasPainter& painter, const ItemPaintData& data, const _Vector2<float>& size,
        const LayerTexture& texture) override;
    void initialize() override;
    void completeInitialize() override;
    void destroyCallback() override;

    // The mesh of the masked layer over (0, 0)-(w, h): a single quad without a
    // patch, else the patch's grid. False (out left empty) when the patch
    // cannot be used: more than 65,536 vertices, or segment lengths past the
    // mask; the caller then draws the plain quad.
    static bool gridVertices(const Texture::NineGrid* patch, const MaskRect& mask, float w, float h,
        const _Vector2<float> layer[4], std::vector<Vertex>& vertices, std::vector<uint16_t>& indices);

    bool enabled() { return m_enabled.read(this); }
    int32_t status() { return m_status.read(this); }
    float amount() { return m_amount.read(this); }
    KUrl source() { return m_source.read(this); }
    int32_t imageWidth() { return m_imageWidth.read(this); }
    int32_t imageHeight() { return m_imageHeight.read(this); }
    bool setEnabled(bool v) { return m_enabled.write(this, v); }
    bool setAmount(float v) { return m_amount.write(this, v); }
    bool setSource(const KUrl& v) { return m_source.write(this, v); }
    const Texture& texture() const { return m_texture; }

private:
    friend struct MaskImageEffectMembers;
    void load();
    void textureChanged(Texture* handle);
    static void onTexture(Object* owner, Texture* handle);
    void repaintItem(void*, uint32_t flags);
    void sourceChanged(void*, uint32_t flags);
    void trueRead(void*, bool* out, uint32_t) { *out = true; }
    void unitRead(void*, float* out, uint32_t) { *out = 1; }

    KHandle<bool, HandleConfig<MemberFlag::ValueProperty, &MaskImageEffect::repaintItem, &MaskImageEffect::trueRead>>
        m_enabled;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_status;
    KHandle<float, HandleConfig<MemberFlag::ValueProperty, &MaskImageEffect::repaintItem, &MaskImageEffect::unitRead>>
        m_amount;
    KHandle<KUrl, HandleConfig<MemberFlag::ValueProperty, &MaskImageEffect::sourceChanged>> m_source;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_imageWidth;
    KHandle<int32_t, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ReadOnly>> m_imageHeight;
    Texture m_texture; // bit 0: the dropped patch was reported
};
