/*
 * Turns an easing into a list of points and strokes them as a graph. The easing comes either from
 * a source object, whose type name and numbers refresh() copies into the private state, or from
 * the "easing" property. paintVector() calls sample(), which asks kind() first, since the kind
 * decides the time span, the number of samples and the way a value is computed. Samples are kept
 * unscaled next to their scale, and the painter divides by it when it maps them to the plot area.
 */
#include "ide/items/kivo_easing_plot.h"

#include "core/motion/easing_functions.h"
#include "core/motion/spring_simulation.h"
#include "runtime/animation/easing_physics.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "runtime/paint/nvg_painter.h"
#include "vm/handles/easing_curve.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The friction, limited to critical damping.
double clampedFriction(double k, double c, double m)
{
    // With tension 200 and mass 1 the limit is 2 * sqrt(200), about 28.3: a friction of 10 stays,
    // one of 40 is lowered to it.
    return c * c > 4 * k * m ? 2 * std::sqrt(k * m) : c;
}

bool isA(Object* object, const MetaObject* meta)
{
    return object && object->metaObject() && object->metaObject()->inherits(meta);
}

} // namespace

// Exists from the first setSourceObject() call on; while it exists, kind() and sample() use it in
// place of "easing". For a spring p1, p2 and p3 are tension, friction and mass, for an ordinary
// curve p1 and p2 are the influence in and out, and a decay uses p2 alone as its friction.
struct KivoEasingPlot::Private {
    std::shared_ptr<const KivoEasingSource> source;
    int32_t kind = Ordinary;
    double p1 = 0, p2 = 0, p3 = 0;
};

struct KivoEasingPlotMembers {
    static void build(MetaObject* m)
    {
        using T = KivoEasingPlot;
        NativeMembers::Members<T> members(m);
        using GestureLanguage::addCell;
        using NativeMembers::offsetIn;
        constexpr uint32_t ReadOnly = MetaObject::PropertyData::ReadOnly | MetaObject::PropertyData::ValueProperty;
        constexpr uint32_t ObjectCell = MetaObject::PropertyData::ValueProperty | MetaObject::PropertyData::ObjectValue;
        members.cell("color", &T::m_color, MemberFlag::ValueProperty);
        members.cell("penWidth", &T::m_penWidth, MemberFlag::ValueProperty);
        members.cell("easing", &T::m_easing, NativeMembers::TypeWord{GestureLanguage::objectTypeCode()}, ObjectCell);
        members.cell("hMargin", &T::m_hMargin, MemberFlag::ValueProperty);
        members.cell("easingDuration", &T::m_easingDuration, MemberFlag::ValueProperty);
        members.cell("vMargin", &T::m_vMargin, MemberFlag::ValueProperty);
        members.cell("autoScaleGraph", &T::m_autoScaleGraph, MemberFlag::ValueProperty);
        members.cell("topLineColor", &T::m_topLineColor, MemberFlag::ValueProperty);
        members.cell("topLineHeight", &T::m_topLineHeight, MemberFlag::ValueProperty);
        members.cell("duration", &T::m_duration, ReadOnly);
    }
};

KivoEasingPlot::KivoEasingPlot() = default;

MetaObject* KivoEasingPlot::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KivoEasingPlot::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Item::staticMetaObject(), KString::fromLiteral("EasingPlot"));
        KivoEasingPlotMembers::build(m);
        return m;
    }();
    return meta;
}

void KivoEasingPlot::destroyCallback()
{
    delete std::exchange(m_private, nullptr);
    ItemNVG::destroyCallback();
}

void KivoEasingPlot::setSourceObject(std::shared_ptr<const KivoEasingSource> source)
{
    if (!m_private) {
        if (context())
            registerDestroyCallback();
        m_private = new Private;
    }
    m_private->source = std::move(source);
    update();
}

void KivoEasingPlot::refresh()
{
    // With no source waiting, the kind and numbers read last stay in force.
    if (!m_private || !m_private->source)
        return;
    Private* p = m_private;
    // Moving the pointer out empties the stored one, so a source is read once and this reference
    // to it ends with the call.
    const std::shared_ptr<const KivoEasingSource> source = std::move(p->source);
    const KString type = source->typeName();
    if (type == KString::fromLiteral("Easing.Spring")) {
        p->kind = Spring;
        p->p1 = source->number(KString::fromLiteral("tension"), 200);
        p->p2 = source->number(KString::fromLiteral("friction"), 10);
        p->p3 = source->number(KString::fromLiteral("mass"), 1);
    } else if (type == KString::fromLiteral("Easing.Decay")) {
        p->kind = Decay;
        p->p2 = source->number(KString::fromLiteral("friction"), 10);
    } else {
        p->kind = Ordinary;
        p->p1 = source->number(KString::fromLiteral("influenceIn"), 0.5);
        p->p2 = source->number(KString::fromLiteral("influenceOut"), 0.5);
    }
}

int32_t KivoEasingPlot::kind()
{
    // Reads a source set since the last call, so that the stored kind is up to date.
    refresh();
    if (m_private)
        return m_private->kind;
    Object* easing = m_easing.read(this);
    if (isA(easing, EasingSpring::staticMetaObject()))
        return Spring;
    if (isA(easing, EasingDecay::staticMetaObject()))
        return Decay;
    if (isA(easing, EasingBounce::staticMetaObject()))
        return Bounce;
    return Ordinary;
}

KivoEasingPlot::Samples KivoEasingPlot::sample()
{
    Samples out;
    out.kind = kind();
    const float hMargin = m_hMargin.read(this);
    const double plotWidth = double(width()) - 2.0 * double(hMargin);
    switch (out.kind) {
    case Ordinary:
        out.span = 1000;
        out.duration = m_easingDuration.read(this);
        break;
    case Decay:
        out.span = 500;
        out.duration = 500;
        break;
    default:
        out.span = 1500;
        out.duration = 1500;
        break;
    }
    // Gives 60 samples for 1000 ms, 30 for 500 and 90 for 1500.
    const int n = int(std::floor(out.span / 16.6));
    Object* easing = m_private ? nullptr : m_easing.read(this);
    int count = n;
    // Curves other than springs get about one sample per unit of width when that is more, such as
    // 300 for a plot 300 wide. The clamp keeps the conversion to int in range.
    if (out.kind != Spring && std::isfinite(plotWidth))
        count = std::max(n, int(std::clamp(plotWidth, -1e6, 1e6)));
    if (count < 2)
        count = 2;
    out.x.reserve(size_t(count));
    out.value.reserve(size_t(count));
    auto xAt = [&](double t) { return float(t * plotWidth + double(hMargin)); };

    if (out.kind == Spring) {
        double k = 0, c = 0, m = 0;
        if (m_private) {
            k = m_private->p1;
            c = m_private->p2;
            m = m_private->p3;
        } else if (easing) {
            // Static, so all plots share these lookup caches; each property name needs its own.
            static Kivo::I::CallSiteCache tension, friction, mass;
            k = Kivo::I::kivoReadFloat(tension, easing, "tension");
            c = Kivo::I::kivoReadFloat(friction, easing, "friction");
            m = Kivo::I::kivoReadFloat(mass, easing, "mass");
        }
        SpringSimulation spring(k, clampedFriction(k, c, m), m, 0, 0, 0);
        // The spring starts at x = 1 and 1 - x is plotted, so the graph begins at 0 and rises
        // above 1 where x swings below 0.
        SpringSimulation::State state{1, 0};
        double stepTime = 0, previous = 0;
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / double(count - 1);
            const double seconds = t * out.span / 1000;
            // state and stepTime carry over from sample to sample, so the samples have to be taken
            // in order of time.
            spring.advance(state, stepTime, seconds - previous);
            previous = seconds;
            out.x.push_back(xAt(t));
            out.value.push_back(1 - state.x);
        }
    } else {
        EasingState state;
        // Curves run from 0 to 100 over 1000 ms here; the division by 100 below brings them to the
        // plot's 0 to 1.
        state.from = 0;
        state.to = 100;
        state.duration = 1000;
        EasingCurve* curve = easing ? EasingCurve::of(easing) : nullptr;
        state.curve = curve;
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / double(count - 1);
            const int32_t ms = int32_t(std::lround(t * out.span));
            double value = 0;
            if (m_private && out.kind == Decay) {
                // With friction 10, 100 ms gives 100 * (1 - e^-1), about 63.2, which is plotted as
                // 0.632.
                value = 100 * (1 - std::exp(-0.001 * m_private->p2 * double(ms)));
            } else if (m_private) {
                value = smoothValueAt(ms, state, 0, 0, m_private->p1, m_private->p2).value;
            } else if (curve) {
                value = curve->evaluate(ms, state).value;
            } else {
                // Without a curve the graph is a straight line: 250 ms gives 25, and from 1000 ms
                // on it stays at 100.
                value = ms >= 1000 ? 100 : 100.0 * ms / 1000;
            }
            out.x.push_back(xAt(t));
            out.value.push_back(value / 100);
        }
    }
    // The scale starts at 1 and can just grow, so a curve that stays below 1 is not stretched.
    // Values that are not finite would spoil the maximum and are left out.
    if (m_autoScaleGraph.read(this)) {
        for (double v : out.value) {
            if (std::isfinite(v))
                out.scale = std::max(out.scale, v);
        }
    }
    return out;
}

void KivoEasingPlot::paintVector(NVGPainter& vg)
{
    const Samples s = sample();
    // This handle names no change callback, unlike those that call update(), so writing it while
    // painting does not ask for another repaint.
    m_duration.write(this, s.duration);
    const float hMargin = m_hMargin.read(this), vMargin = m_vMargin.read(this);
    const float plotWidth = width() - 2 * hMargin, plotHeight = height() - 2 * vMargin;
    // A plot area with no room draws nothing; "duration" is written all the same.
    if (!(plotWidth > 0) || !(plotHeight > 0) || s.x.empty())
        return;
    const float topLine = m_topLineHeight.read(this);
    if (topLine != 0) {
        // The height of the value 1: with scale 1.25, plot height 100 and margin 10 it is 0.2 *
        // 100 + 10 = 30.
        const float y = float((1 - 1 / s.scale) * plotHeight + vMargin);
        vg.beginPath();
        vg.moveTo(0, y);
        vg.lineTo(hMargin + plotWidth, y);
        vg.setStrokeColor(m_topLineColor.read(this));
        vg.setStrokeWidth(topLine);
        vg.stroke();
    }
    vg.beginPath();
    for (size_t i = 0; i < s.x.size(); ++i) {
        // A sample that is not finite is drawn at the bottom, which keeps the path's coordinates
        // usable.
        const double v = std::isfinite(s.value[i]) ? s.value[i] / s.scale : 0;
        const float y = float((1 - v) * plotHeight + vMargin);
        if (i == 0)
            vg.moveTo(s.x[i], y);
        else
            vg.lineTo(s.x[i], y);
    }
    vg.setStrokeColor(m_color.read(this));
    vg.setStrokeWidth(m_penWidth.read(this));
    vg.setLineJoin(NVGPainter::LineJoin::Round);
    vg.stroke();
}
