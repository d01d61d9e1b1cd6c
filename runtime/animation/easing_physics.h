#pragma once

// The physical curves of "Easing": decay, bounce and spring. They ignore the
// animation's duration; their run time follows from their parameters and
// the distance, and they report by themselves when the motion rests.
// Parameters that would divide by zero or give no number (a friction, mass,
// tension or gravity of 0, negative, NaN or infinite) finish the motion at
// once with `to`, logged once per curve object.

#include "vm/handles/easing_curve.h"
#include "vm/handles/khandle.h"

class EasingPhysical : public EasingCurve {
protected:
    EasingPhysical() = default;
    ~EasingPhysical() = default;
    // Whether the parameter is usable; logs the first unusable one.
    bool usable(double value, const char* name) const;

private:
    mutable bool m_reported = false;
};

class EasingDecay final : public EasingPhysical {
public:
    EasingDecay();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    int32_t duration(const EasingState& state) const override;
    EasingValue evaluate(int32_t elapsedMs, const EasingState& state) const override;
    float friction() const { return const_cast<EasingDecay*>(this)->m_friction.read(const_cast<EasingDecay*>(this)); }

private:
    friend struct EasingMembers;
    KHandle<float, HandleConfig<0>> m_friction;
};

class EasingBounce final : public EasingPhysical {
public:
    EasingBounce();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    int32_t duration(const EasingState& state) const override;
    EasingValue evaluate(int32_t elapsedMs, const EasingState& state) const override;

private:
    friend struct EasingMembers;
    struct Flight;
    bool flight(const EasingState& state, Flight* out) const;
    KHandle<float, HandleConfig<0>> m_gravity;
    KHandle<float, HandleConfig<0>> m_elasticity;
};

class EasingSpring final : public EasingPhysical {
public:
    EasingSpring();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    int32_t duration(const EasingState& state) const override;
    EasingValue evaluate(int32_t elapsedMs, const EasingState& state) const override;

private:
    friend struct EasingMembers;
    KHandle<float, HandleConfig<0>> m_tension;
    KHandle<float, HandleConfig<0>> m_friction;
    KHandle<float, HandleConfig<0>> m_mass;
};
