#pragma once

// The formula curves of "Easing": they run for the animation's duration and
// map the progress t = elapsed / duration through a fixed formula in single
// precision.

#include "vm/handles/easing_curve.h"
#include "vm/handles/khandle.h"

// The formula family: duration is the state's, evaluate narrows to float
// and asks ease, which is never called at t = 1.
class EasingCurveInterpolated : public EasingCurve {
public:
    int32_t duration(const EasingState& state) const override;
    EasingValue evaluate(int32_t elapsedMs, const EasingState& state) const override;
    virtual float ease(float t, float from, float to) const = 0;

protected:
    EasingCurveInterpolated() = default;
    ~EasingCurveInterpolated() = default;
};

namespace EasingCurves {
// Builds the meta-objects of the 28 curve types once, in registration order,
// and lists the 26 kinds as nested types of "Easing".
void ensureMetaObjects();
} // namespace EasingCurves

#define KIVO_EASING_FORMULA(Class)                                                                                     \
    class Class final : public EasingCurveInterpolated {                                                               \
    public:                                                                                                            \
        MetaObject* classMetaObject() const override;                                                                  \
        static MetaObject* staticMetaObject();                                                                         \
        float ease(float t, float from, float to) const override;                                                      \
    };

KIVO_EASING_FORMULA(EasingLinear)
KIVO_EASING_FORMULA(EasingInQuad)
KIVO_EASING_FORMULA(EasingOutQuad)
KIVO_EASING_FORMULA(EasingInOutQuad)
KIVO_EASING_FORMULA(EasingInCubic)
KIVO_EASING_FORMULA(EasingOutCubic)
KIVO_EASING_FORMULA(EasingInOutCubic)
KIVO_EASING_FORMULA(EasingInQuart)
KIVO_EASING_FORMULA(EasingOutQuart)
KIVO_EASING_FORMULA(EasingInOutQuart)
KIVO_EASING_FORMULA(EasingInQuint)
KIVO_EASING_FORMULA(EasingOutQuint)
KIVO_EASING_FORMULA(EasingInOutQuint)
KIVO_EASING_FORMULA(EasingInSine)
KIVO_EASING_FORMULA(EasingOutSine)
KIVO_EASING_FORMULA(EasingInOutSine)
KIVO_EASING_FORMULA(EasingInExpo)
KIVO_EASING_FORMULA(EasingOutExpo)
KIVO_EASING_FORMULA(EasingInOutExpo)
#undef KIVO_EASING_FORMULA

// The back curves overshoot by "overshoot" (1.70158).
class EasingBack : public EasingCurveInterpolated {
public:
    EasingBack();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    float overshoot() { return m_overshoot.read(this); }
    bool setOvershoot(float v) { return m_overshoot.write(this, v); }

protected:
    ~EasingBack() = default;
    float overshootOf() const { return const_cast<EasingBack*>(this)->overshoot(); }

private:
    friend struct EasingMembers;
    KHandle<float, HandleConfig<0>> m_overshoot;
};

#define KIVO_EASING_BACK(Class)                                                                                        \
    class Class final : public EasingBack {                                                                            \
    public:                                                                                                            \
        MetaObject* classMetaObject() const override;                                                                  \
        static MetaObject* staticMetaObject();                                                                         \
        float ease(float t, float from, float to) const override;                                                      \
    };
KIVO_EASING_BACK(EasingInBack)
KIVO_EASING_BACK(EasingOutBack)
KIVO_EASING_BACK(EasingInOutBack)
#undef KIVO_EASING_BACK

// A cubic Bezier ease shaped by its influences (and speeds, which scripts
// cannot name and which stay 0 for them).
class EasingSmooth final : public EasingCurveInterpolated {
public:
    EasingSmooth();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    float ease(float t, float from, float to) const override;

private:
    friend struct EasingMembers;
    KHandle<float, HandleConfig<0>> m_influenceIn;
    KHandle<float, HandleConfig<0>> m_influenceOut;
    KHandle<float, HandleConfig<0>> m_speedIn;
    KHandle<float, HandleConfig<0>> m_speedOut;
};
