#pragma once

#include "runtime/items/item.h"
#include "runtime/paint/canvas_frame_data.h"
#include "runtime/paint/draw_ops/gaussian_blur.h"
#include "vm/handles/khandle.h"

#include <cstdint>

class CanvasPainter;
class CanvasPaintLayer;

// What a backdrop blur needs: the capture of the scene under the item and
// the blur of a layer at any strength with the one pinned sigma-5 program
// (the image is scaled down until 5 texels cover the radius, blurred along
// both axes and stretched back when drawn).
class BlurLayerBase : public Item {
public:
    static constexpr float MaxRadius = 100;

    BlurLayerBase();

    float radius() { return m_radius.read(this); }
    bool setRadius(float v) { return m_radius.write(this, v); }
    // The blur's sigma in item units.
    virtual float blurRadius() = 0;

    // The capture of the area under the item, blurred for this frame; null
    // when there is nothing to draw.
    CanvasPaintLayer* blurLayer(const CanvasPainter& painter);
    // The blur of source taken as width x height item units at the root's
    // pixel scale, with the radius clamped to 0..100; null when the radius
    // is not above 0, or without source.
    static CanvasPaintLayer* blur(
        const CanvasPainter& painter, CanvasPaintLayer* source, int32_t pixelWidth, int32_t pixelHeight, float radius);

    ClipShape clipShape() override;

protected:
    friend struct BlurLayerMembers;
    KHandle<bool, HandleConfig<0>> m_disabled; // not a language property
    KHandle<float, HandleConfig<0>> m_radius;
};
