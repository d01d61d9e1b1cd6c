/*
 * Computes the fixed-formula easing curves and builds the meta-objects for these and the physical
 * curves. evaluate turns elapsed time into a progress t, the subclass's ease maps t to a fraction,
 * and scaled stretches that fraction between from and to. Curves with parameters read them from
 * their handles on each ease call, so a changed value shows in the next frame. The meta-objects
 * live in one table, built on first use, and the staticMetaObject functions at the end look up
 * their entries there.
 */
#include "runtime/animation/easing_formulas.h"

#include "core/log/value_type.h"
#include "core/string/kstring.h"
#include "runtime/animation/easing_physics.h"
#include "runtime/items/native_members.h"
#include "vm/object/meta_object.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Both constants are double, so the product with t is formed in double and narrowed once, just
// before the float sine or cosine.
constexpr double HalfPi = 1.5707963267948966;
constexpr double Pi = 3.141592653589793;

// Puts a default straight into a handle's slot, without going through the handle's write.
void setFloat(void* slot, float value)
{
    std::memcpy(slot, &value, sizeof value);
}

// The const ease methods need this cast because the handle is read through a mutable cell and
// owner.
template <class Cell>
float readCell(const Object* owner, const Cell& cell)
{
    return const_cast<Cell&>(cell).read(const_cast<Object*>(owner));
}

float pow3(float v)
{
    return v * v * v;
}

float pow4(float v)
{
    return v * v * v * v;
}

float pow5(float v)
{
    return v * v * v * v * v;
}

float scaled(float f, float from, float to)
{
    return (to - from) * f + from;
}

} // namespace

int32_t EasingCurveInterpolated::duration(const EasingState& state) const
{
    return state.duration;
}

EasingValue EasingCurveInterpolated::evaluate(int32_t elapsedMs, const EasingState& state) const
{
    // Ends on the exact target instead of a rounded formula result, and keeps a duration of 0 away
    // from the division below. While running, the first value is -1: 75 ms of 300 gives t = 0.25.
    if (elapsedMs >= state.duration)
        return {Easing::leftover(elapsedMs, state.duration), state.to};
    const float t = float(elapsedMs) / float(state.duration);
    return {-1, double(ease(t, float(state.from), float(state.to)))};
}

float EasingLinear::ease(float t, float from, float to) const
{
    return scaled(t, from, to);
}

float EasingInQuad::ease(float t, float from, float to) const
{
    return scaled(t * t, from, to);
}

float EasingOutQuad::ease(float t, float from, float to) const
{
    return scaled(-(t - 2) * t, from, to);
}

float EasingInOutQuad::ease(float t, float from, float to) const
{
    const float a = 2 * t;
    // The halves meet at 0.5 when a = 1. t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
    const float f = a < 1 ? 0.5f * a * a : -0.5f * ((a - 1) * (a - 3) - 1);
    return scaled(f, from, to);
}

float EasingInCubic::ease(float t, float from, float to) const
{
    return scaled(pow3(t), from, to);
}

float EasingOutCubic::ease(float t, float from, float to) const
{
    // An odd power keeps the sign of t - 1, so it is added to 1: t = 0.5 gives -0.125 + 1 = 0.875.
    return scaled(pow3(t - 1) + 1, from, to);
}

float EasingInOutCubic::ease(float t, float from, float to) const
{
    const float a = 2 * t;
    const double ad = a;
    // The first half is multiplied in double and rounded once, the second stays in float, so
    // merging them could change the last bits. t = 0.25 gives 0.0625, t = 0.75 gives 0.9375.
    const float f = a < 1 ? float(0.5 * ad * ad * ad) : 0.5f * (pow3(a - 2) + 2);
    return scaled(f, from, to);
}

float EasingInQuart::ease(float t, float from, float to) const
{
    return scaled(pow4(t), from, to);
}

float EasingOutQuart::ease(float t, float from, float to) const
{
    // An even power loses the sign of t - 1, so it is subtracted here, unlike in the cubic and
    // quintic curves: t = 0.5 gives 0.9375.
    return scaled(1 - pow4(t - 1), from, to);
}

float EasingInOutQuart::ease(float t, float from, float to) const
{
    const float a = 2 * t;
    const double ad = a;
    // The even power also flips the signs of the second half: t = 0.75 gives -0.5 * (0.0625 - 2) =
    // 0.96875.
    const float f = a < 1 ? float(0.5 * ad * ad * ad * ad) : -0.5f * (pow4(a - 2) - 2);
    return scaled(f, from, to);
}

float EasingInQuint::ease(float t, float from, float to) const
{
    return scaled(pow5(t), from, to);
}

float EasingOutQuint::ease(float t, float from, float to) const
{
    return scaled(pow5(t - 1) + 1, from, to);
}

float EasingInOutQuint::ease(float t, float from, float to) const
{
    const float a = 2 * t;
    const double ad = a;
    const float f = a < 1 ? float(0.5 * ad * ad * ad * ad * ad) : 0.5f * (pow5(a - 2) + 2);
    return scaled(f, from, to);
}

float EasingInSine::ease(float t, float from, float to) const
{
    // The cosine of a rounded half pi is not exactly 0, so the end is set by hand. evaluate can
    // still arrive here with t = 1 in very long runs: 16777216 of 16777217 ms become the same
    // float.
    const float f = t == 1 ? 1.0f : 1 - std::cos(float(t * HalfPi));
    return scaled(f, from, to);
}

float EasingOutSine::ease(float t, float from, float to) const
{
    return scaled(std::sin(float(t * HalfPi)), from, to);
}

float EasingInOutSine::ease(float t, float from, float to) const
{
    return scaled(-0.5f * (std::cos(float(Pi * t)) - 1), from, to);
}

float EasingInExpo::ease(float t, float from, float to) const
{
    // Without the guards the ends would miss slightly: t = 0 would give about -0.00002 and t = 1
    // would give 0.999. In between, t = 0.5 gives 0.03125 - 0.001 = 0.03025.
    const float f = t == 0 ? 0.0f : t == 1 ? 1.0f : std::exp2(10 * (t - 1)) - 0.001f;
    return scaled(f, from, to);
}

float EasingOutExpo::ease(float t, float from, float to) const
{
    // The factor makes up for 2^-10 never reaching 0, but overshoots 1 by about 0.00002 at the
    // end, hence the guard.
    const float f = t == 1 ? 1.0f : float(double(1 - std::exp2(-10 * t)) * 1.001);
    return scaled(f, from, to);
}

float EasingInOutExpo::ease(float t, float from, float to) const
{
    const float a = 2 * t;
    float f;
    // The ends are exact by these two cases. The halves nearly meet in the middle: just below a =
    // 1 the first approaches 0.4995, and the second starts at 0.50025.
    if (t == 0)
        f = 0;
    else if (t == 1)
        f = 1;
    else if (a < 1)
        f = float(0.5 * double(std::exp2(10 * (a - 1))) - 0.0005);
    else
        f = float(0.50025 * (2 - double(std::exp2(-10 * (a - 1)))));
    return scaled(f, from, to);
}

EasingBack::EasingBack()
{
    setFloat(m_overshoot.slot, 1.70158f);
}

float EasingInBack::ease(float t, float from, float to) const
{
    const float s = overshootOf();
    // Negative until t passes s / (s + 1), about 0.63 by default, so the value first backs away
    // from the target: t = 0.5 gives about -0.088.
    return scaled(t * t * ((s + 1) * t - s), from, to);
}

float EasingOutBack::ease(float t, float from, float to) const
{
    const float s = overshootOf();
    const float u = t - 1;
    // Mirrors the curve above: t = 0.5 gives about 1.088, past the target, before settling on it.
    return scaled(u * u * ((s + 1) * u + s) + 1, from, to);
}

float EasingInOutBack::ease(float t, float from, float to) const
{
    // Each half is drawn at half height, so the overshoot is enlarged to stay visible: with the
    // default, s is about 2.595 and t = 0.25 gives about -0.1.
    const float s = 1.525f * overshootOf();
    const float a = 2 * t;
    float f;
    if (a < 1) {
        f = 0.5f * a * a * ((s + 1) * a - s);
    } else {
        const float b = a - 2;
        f = 0.5f * (b * b * ((s + 1) * b + s) + 2);
    }
    return scaled(f, from, to);
}

EasingSmooth::EasingSmooth()
{
    setFloat(m_influenceIn.slot, 0.5f);
    setFloat(m_influenceOut.slot, 0.5f);
}

float EasingSmooth::ease(float t, float from, float to) const
{
    // The speeds go before the influences here, the reverse of their declaration order; all four
    // are floats, so a swap would compile unnoticed.
    return smoothEase(t, from, to, readCell(this, m_speedIn), readCell(this, m_speedOut), readCell(this, m_influenceIn),
        readCell(this, m_influenceOut));
}

// The meta-object builder (friend, for the cells' offsets).
struct EasingMembers {
    // Offsets are measured on a probe of class P (member access through a
    // pointer to raw bytes is undefined); it is kept for the process.
    template <class P, class T, class M>
    static uint64_t offsetIn(M T::*member)
    {
        return NativeMembers::offsetOnProbe<P>(member);
    }
    // P is the class the offset is measured on and may derive from T, the class that declares the
    // member.
    template <class P, class T, class M>
    static void addFloat(MetaObject* m, const char* name, M T::*member)
    {
        MetaObject::PropertyData data;
        data.offset = offsetIn<P>(member);
        data.handleOps = M::dispatcherId();
        data.typeWord = NativeMembers::typeWordOf(Ruda::ValueType::Float);
        data.flags = MetaObject::PropertyData::ValueProperty;
        m->addProperty(KString(name), data);
    }
    struct Metas {
        MetaObject* formulas[19];
        MetaObject* back;
        MetaObject* backs[3];
        MetaObject* smooth;
        MetaObject* decay;
        MetaObject* bounce;
        MetaObject* spring;
    };
    static const Metas& metas();
};

const EasingMembers::Metas& EasingMembers::metas()
{
    // A function-local static, so the table is built once even when threads race. Calling
    // staticMetaObject of a curve in this table from inside the initializer would re-enter it,
    // which is undefined.
    static const Metas built = [] {
        Metas r{};
        MetaObject* base = EasingCurve::staticMetaObject();
        static const char* const formulaNames[19] = {"Linear", "QuadIn", "QuadOut", "Quad", "CubicIn", "CubicOut",
            "Cubic", "QuartIn", "QuartOut", "Quart", "QuintIn", "QuintOut", "Quint", "SineIn", "SineOut", "Sine",
            "ExpoIn", "ExpoOut", "Expo"};
        auto named = [](const char* kind) { return KString((std::string("Easing.") + kind).c_str()); };
        for (int i = 0; i < 19; ++i)
            r.formulas[i] = MetaObject::createNative(base, named(formulaNames[i]));
        r.back = MetaObject::createNative(base, KString::fromLiteral("EasingBack"));
        // EasingBack is abstract and cannot be instantiated, so the offset is measured on
        // EasingInBack. The three back kinds derive from this meta-object and get the property
        // through it.
        addFloat<EasingInBack>(r.back, "overshoot", &EasingBack::m_overshoot);
        static const char* const backNames[3] = {"BackIn", "BackOut", "Back"};
        for (int i = 0; i < 3; ++i)
            r.backs[i] = MetaObject::createNative(r.back, named(backNames[i]));
        r.smooth = MetaObject::createNative(base, KString::fromLiteral("Easing.Smooth"));
        addFloat<EasingSmooth>(r.smooth, "influenceIn", &EasingSmooth::m_influenceIn);
        addFloat<EasingSmooth>(r.smooth, "influenceOut", &EasingSmooth::m_influenceOut);
        r.decay = MetaObject::createNative(base, KString::fromLiteral("Easing.Decay"));
        addFloat<EasingDecay>(r.decay, "friction", &EasingDecay::m_friction);
        r.bounce = MetaObject::createNative(base, KString::fromLiteral("Easing.Bounce"));
        addFloat<EasingBounce>(r.bounce, "gravity", &EasingBounce::m_gravity);
        addFloat<EasingBounce>(r.bounce, "elasticity", &EasingBounce::m_elasticity);
        r.spring = MetaObject::createNative(base, KString::fromLiteral("Easing.Spring"));
        addFloat<EasingSpring>(r.spring, "tension", &EasingSpring::m_tension);
        addFloat<EasingSpring>(r.spring, "friction", &EasingSpring::m_friction);
        addFloat<EasingSpring>(r.spring, "mass", &EasingSpring::m_mass);
        // "Easing" lists its kinds in this order (the speeds of the smooth
        // curve carry no language name and are not members).
        for (int i = 0; i < 19; ++i)
            base->addNestedName({KString(formulaNames[i]), 8, r.formulas[i]});
        for (int i = 0; i < 3; ++i)
            base->addNestedName({KString(backNames[i]), 8, r.backs[i]});
        base->addNestedName({KString::fromLiteral("Smooth"), 8, r.smooth});
        base->addNestedName({KString::fromLiteral("Decay"), 8, r.decay});
        // Spring is listed before Bounce although it was created after it; the two orders are
        // separate.
        base->addNestedName({KString::fromLiteral("Spring"), 8, r.spring});
        base->addNestedName({KString::fromLiteral("Bounce"), 8, r.bounce});
        return r;
    }();
    return built;
}

// The result is dropped on purpose: the call just forces the table to be built.
void EasingCurves::ensureMetaObjects()
{
    EasingMembers::metas();
}

#define KIVO_EASING_META(Class, expr)                                                                                  \
    MetaObject* Class::classMetaObject() const                                                                         \
    {                                                                                                                  \
        return staticMetaObject();                                                                                     \
    }                                                                                                                  \
    MetaObject* Class::staticMetaObject()                                                                              \
    {                                                                                                                  \
        return EasingMembers::metas().expr;                                                                            \
    }

// Each index must match the position in formulaNames: formulas[3] is "Quad", the in-out curve. A
// shifted entry would compile and give a class another curve's meta-object.
KIVO_EASING_META(EasingLinear, formulas[0])
KIVO_EASING_META(EasingInQuad, formulas[1])
KIVO_EASING_META(EasingOutQuad, formulas[2])
KIVO_EASING_META(EasingInOutQuad, formulas[3])
KIVO_EASING_META(EasingInCubic, formulas[4])
KIVO_EASING_META(EasingOutCubic, formulas[5])
KIVO_EASING_META(EasingInOutCubic, formulas[6])
KIVO_EASING_META(EasingInQuart, formulas[7])
KIVO_EASING_META(EasingOutQuart, formulas[8])
KIVO_EASING_META(EasingInOutQuart, formulas[9])
KIVO_EASING_META(EasingInQuint, formulas[10])
KIVO_EASING_META(EasingOutQuint, formulas[11])
KIVO_EASING_META(EasingInOutQuint, formulas[12])
KIVO_EASING_META(EasingInSine, formulas[13])
KIVO_EASING_META(EasingOutSine, formulas[14])
KIVO_EASING_META(EasingInOutSine, formulas[15])
KIVO_EASING_META(EasingInExpo, formulas[16])
KIVO_EASING_META(EasingOutExpo, formulas[17])
KIVO_EASING_META(EasingInOutExpo, formulas[18])
KIVO_EASING_META(EasingBack, back)
KIVO_EASING_META(EasingInBack, backs[0])
KIVO_EASING_META(EasingOutBack, backs[1])
KIVO_EASING_META(EasingInOutBack, backs[2])
KIVO_EASING_META(EasingSmooth, smooth)
KIVO_EASING_META(EasingDecay, decay)
KIVO_EASING_META(EasingBounce, bounce)
KIVO_EASING_META(EasingSpring, spring)
#undef KIVO_EASING_META
