/*
 * Declares an item that keeps its blur settings in handle cells and turns them into one quad when
 * painted. The setters just write the cells; paint and the getters read them back. The sample
 * radius is the exception: it has no setter and follows the blur radius through a pair of
 * callbacks.
 */
#pragma once

#include "runtime/items/item.h"
#include "runtime/paint/canvas_frame_data.h"
#include "runtime/paint/draw_ops/gaussian_blur.h"
#include "vm/handles/khandle.h"

#include <cstdint>

class CanvasPainter;
class CanvasPaintLayer;
class EnumType;
class ShaderEffectSource;

// "$GaussianBlur1D": draws the capture of a "Shader.Source" blurred along
// one axis with the shared program of its sigma (the blur radius rounded,
// times the capture's scale). Two of them, one per axis, make a full blur.
class GaussianBlur1D : public Item {
public:
    // The numbers are what the blurDirection cell stores and what directionEnum registers. paint
    // compares with Vertical alone, so any other number blurs horizontally.
    enum Direction : int32_t {
        Horizontal = 0,
        Vertical = 1
    };

    GaussianBlur1D();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* directionEnum();

    bool cacheForever() { return m_cacheForever.read(this); }
    // Null when the cell is empty or holds an object that is not a shader source.
    ShaderEffectSource* source();
    float blurRadius() { return m_blurRadius.read(this); }
    float sampleRadius() { return m_sampleRadius.read(this); }
    int32_t blurDirection() { return m_blurDirection.read(this); }
    bool includeSampleRadius() { return m_includeSampleRadius.read(this); }
    // Accepts any object; the type is checked on reading, in source().
    bool setSource(Object* source) { return m_source.write(this, source); }
    bool setBlurRadius(float radius) { return m_blurRadius.write(this, radius); }
    bool setBlurDirection(int32_t direction) { return m_blurDirection.write(this, direction); }
    bool setIncludeSampleRadius(bool on) { return m_includeSampleRadius.write(this, on); }
    bool setCacheForever(bool on) { return m_cacheForever.write(this, on); }
    bool setSourceX(float v) { return m_sourceX.write(this, v); }
    bool setSourceY(float v) { return m_sourceY.write(this, v); }
    bool setSourceWidth(float v) { return m_sourceWidth.write(this, v); }
    bool setSourceHeight(float v) { return m_sourceHeight.write(this, v); }

    void paint(const CanvasPainter& painter) override;

private:
    // The members struct takes pointers to the private cells below, hence the friendship.
    friend struct GaussianBlur1DMembers;
    void blurRadiusChanged(void*, uint32_t);
    void sampleRadiusRead(void*, float* out, uint32_t);

    KHandle<bool, HandleConfig<0>> m_cacheForever;
    // Cells configured without callbacks run no code of this class when they are written.
    KHandle<Object*, HandleConfig<0>> m_source;
    // The source rectangle's edges count once given (assigned or bound).
    KHandle<float, HandleConfig<0>> m_sourceX;
    KHandle<float, HandleConfig<0>> m_sourceY;
    KHandle<float, HandleConfig<0>> m_sourceWidth;
    KHandle<float, HandleConfig<0>> m_sourceHeight;
    // When on, the quad is widened by the sample radius at both ends of the blur axis, so the soft
    // edge is not cut off at the item's bounds.
    KHandle<bool, HandleConfig<0>> m_includeSampleRadius;
    // The read callback supplies the value until blurRadiusChanged first writes one. The null
    // callback merely fills the change slot that precedes it.
    KHandle<float, HandleConfig<0, &NullHandleCallback, &GaussianBlur1D::sampleRadiusRead>> m_sampleRadius;
    KHandle<float, HandleConfig<0, &GaussianBlur1D::blurRadiusChanged>> m_blurRadius;
    KHandle<int32_t, HandleConfig<0>> m_blurDirection;
};
