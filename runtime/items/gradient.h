#pragma once

// "Gradient.Linear" and its stops: the non-visual objects an item's
// "gradient" property points to. They paint nothing; a painting item builds
// a colour ramp from them on each paint (gradient_color_ramp.h).

#include "core/color/color.h"
#include "vm/containers/list_cell.h"
#include "vm/handles/khandle.h"
#include "vm/object/object.h"

class EnumType;
class GradientColorRamp;
class GradientStop;

// "Gradient": the abstract base of the gradient kinds; its nested types are
// "Gradient.Stop", "Gradient.Linear" and "Gradient.PixelStop".
class Gradient : public Object {
public:
    class Linear;
    class Stop;
    class PixelStop;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

protected:
    Gradient() = default;
    ~Gradient() = default;
};

// "$GradientStop": the base of the two stop kinds; an object that is neither
// kind is skipped when a ramp is built.
class GradientStop : public Object {
public:
    GradientStop() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    virtual Gradient::Stop* asStop() { return nullptr; }
    virtual Gradient::PixelStop* asPixelStop() { return nullptr; }

    float stop() { return m_stop.read(this); }
    Color color() { return m_color.read(this); }
    bool setStop(float v, uint32_t flags = 0) { return m_stop.write(this, v, flags); }
    bool setColor(Color v, uint32_t flags = 0) { return m_color.write(this, v, flags); }

protected:
    ~GradientStop() = default;

private:
    friend struct GradientMembers;
    // A stop's change repaints every root: it does not know its items.
    void changed(void*, uint32_t flags);

    KHandle<float, HandleConfig<0, &GradientStop::changed>> m_stop;
    KHandle<Color, HandleConfig<0, &GradientStop::changed>> m_color;
};

// "Gradient.Stop": placed at a fraction of the axis.
class Gradient::Stop : public GradientStop {
public:
    Stop() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    Gradient::Stop* asStop() override { return this; }

protected:
    ~Stop() = default;
};

// "Gradient.PixelStop": placed at a distance in item units from the start.
class Gradient::PixelStop : public GradientStop {
public:
    PixelStop() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    Gradient::PixelStop* asPixelStop() override { return this; }

protected:
    ~PixelStop() = default;
};

// "Gradient.Linear": an axis from (x1, y1) to (x2, y2), fractions of the
// painted item's size, and its stops. Unset coordinates follow the
// orientation: top to bottom when Vertical, left to right when Horizontal.
class Gradient::Linear : public Gradient {
public:
    enum Orientation : int32_t {
        Horizontal = 0,
        Vertical = 1
    };

    Linear() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* orientationEnum();

    int32_t orientation() { return m_orientation.read(this); }
    float x1() { return m_x1.read(this); }
    float y1() { return m_y1.read(this); }
    float x2() { return m_x2.read(this); }
    float y2() { return m_y2.read(this); }
    bool setOrientation(int32_t v, uint32_t flags = 0) { return m_orientation.write(this, v, flags); }
    bool setX1(float v, uint32_t flags = 0) { return m_x1.write(this, v, flags); }
    bool setY1(float v, uint32_t flags = 0) { return m_y1.write(this, v, flags); }
    bool setX2(float v, uint32_t flags = 0) { return m_x2.write(this, v, flags); }
    bool setY2(float v, uint32_t flags = 0) { return m_y2.write(this, v, flags); }

    int32_t stopCount() { return m_stops.count(this); }
    // The stop object at index (null when it is not a stop).
    GradientStop* stopAt(int32_t index);
    void appendStop(GradientStop* stop);
    // No stops: consumers paint as if there were no gradient.
    bool hasStops() { return stopCount() > 0; }

    // The orientation's default of a coordinate cell (Vertical: 0.5, 0, 0.5,
    // 1; Horizontal: 0, 0.5, 1, 0.5); nothing for another cell.
    void coordRead(void* cell, float* out, uint32_t flags);

    // Fills ramp from the stops: a stop at its fraction × axisScale, a pixel
    // stop at stop × axisScale / pixelDivisor (NaN positions count as 0).
    // Colours are resolved through appearance (a paint state's, or the global
    // one when negative) and get overlay composited over them; the item's
    // fill colour leads at 0 unless a stop lies at or below 0.
    static void buildRamp(GradientColorRamp& ramp, Color fill, int appearance, Linear* gradient, Color overlay,
        float axisScale, float pixelDivisor);

protected:
    ~Linear() = default;

private:
    friend struct GradientMembers;
    void coordChanged(void*, uint32_t flags);
    void orientationChanged(void*, uint32_t flags);
    void verticalRead(void*, int32_t* out, uint32_t) { *out = Vertical; }

    KHandle<int32_t, HandleConfig<0, &Linear::orientationChanged, &Linear::verticalRead>> m_orientation;
    KHandle<float, HandleConfig<0, &Linear::coordChanged, &Linear::coordRead>> m_x1;
    KHandle<float, HandleConfig<0, &Linear::coordChanged, &Linear::coordRead>> m_y1;
    KHandle<float, HandleConfig<0, &Linear::coordChanged, &Linear::coordRead>> m_x2;
    KHandle<float, HandleConfig<0, &Linear::coordChanged, &Linear::coordRead>> m_y2;
    Ruda::VM::List<Object*, 0> m_stops;
};
