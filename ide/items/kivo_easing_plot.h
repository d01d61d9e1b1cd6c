#pragma once

#include "core/color/color.h"
#include "core/string/kstring.h"
#include "runtime/items/item_nvg.h"
#include "vm/handles/khandle.h"

#include <cstdint>
#include <memory>
#include <vector>

// What the plot reads of an easing written in the source: its type name
// and its number-literal properties. The source model's objects provide it.
class KivoEasingSource {
public:
    virtual ~KivoEasingSource() = default;
    virtual KString typeName() const = 0;
    // The property's value when it is written as a plain number, else fallback.
    virtual double number(const KString& property, double fallback) const = 0;
};

// "EasingPlot": the graph of an easing curve, the value (0 at the bottom,
// 1 at the top) against time. Springs are simulated in 1 ms steps; other
// curves are evaluated at evenly spaced times. A source object set by the
// state editor takes the place of "easing" until it is set again.
class KivoEasingPlot : public ItemNVG {
public:
    // The curve kinds: an influence curve (or any other), a spring, a decay,
    // a bounce.
    enum Kind : int32_t {
        Ordinary = 0,
        Spring = 1,
        Decay = 2,
        Bounce = 3
    };

    KivoEasingPlot();

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    void destroyCallback() override;
    void paintVector(NVGPainter& painter) override;

    // Stores the source object (read at the next paint or kind query, then
    // let go) and repaints.
    void setSourceObject(std::shared_ptr<const KivoEasingSource> source);
    int32_t kind();
    int32_t duration() { return m_duration.read(this); }

    bool setEasing(Object* easing) { return m_easing.write(this, easing); }
    bool setColor(Color color) { return m_color.write(this, color); }
    bool setAutoScaleGraph(bool on) { return m_autoScaleGraph.write(this, on); }
    // Both values are written; true when either changed.
    bool setMargins(float h, float v)
    {
        const bool horizontal = m_hMargin.write(this, h);
        const bool vertical = m_vMargin.write(this, v);
        return horizontal || vertical;
    }
    bool setTopLine(Color color, float height)
    {
        const bool colorChanged = m_topLineColor.write(this, color);
        const bool heightChanged = m_topLineHeight.write(this, height);
        return colorChanged || heightChanged;
    }
    bool setEasingDuration(int32_t ms) { return m_easingDuration.write(this, ms); }

    // The plot as numbers: the time span, what "duration" reports, the
    // samples (x in item units, value before scaling) and the scale.
    struct Samples {
        int32_t kind = Ordinary;
        double span = 0; // ms
        int32_t duration = 0;
        std::vector<float> x;
        std::vector<double> value;
        double scale = 1;
    };
    Samples sample();

private:
    friend struct KivoEasingPlotMembers;
    struct Private;
    void refresh();
    void changed(void*, uint32_t) { update(); }
    void penWidthRead(void*, float* out, uint32_t) { *out = 2; }
    void easingDurationRead(void*, int32_t* out, uint32_t) { *out = 1000; }

    KHandle<Color, HandleConfig<0, &KivoEasingPlot::changed>> m_color;
    KHandle<float, HandleConfig<0, &KivoEasingPlot::changed, &KivoEasingPlot::penWidthRead>> m_penWidth;
    KHandle<Object*, HandleConfig<MemberFlag::ValueProperty | MemberFlag::ObjectValue, &KivoEasingPlot::changed>>
        m_easing;
    KHandle<float, HandleConfig<0, &KivoEasingPlot::changed>> m_hMargin;
    KHandle<int32_t, HandleConfig<0, &KivoEasingPlot::changed, &KivoEasingPlot::easingDurationRead>> m_easingDuration;
    KHandle<float, HandleConfig<0, &KivoEasingPlot::changed>> m_vMargin;
    KHandle<bool, HandleConfig<0, &KivoEasingPlot::changed>> m_autoScaleGraph;
    KHandle<Color, HandleConfig<0, &KivoEasingPlot::changed>> m_topLineColor;
    KHandle<float, HandleConfig<0, &KivoEasingPlot::changed>> m_topLineHeight;
    KHandle<int32_t, HandleConfig<0>> m_duration;
    Private* m_private = nullptr;
};
