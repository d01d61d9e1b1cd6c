#pragma once

// The easing curves of animations as the VM's transitions use them: a curve
// maps the elapsed time of an animation from one number to another onto the
// value at that time. The animation layer derives its curves from this class.

#include "vm/object/object.h"

#include <cstdint>

class MetaObject;

// What one curve step animates: from and to as doubles, the duration in
// milliseconds and the curve object (null: linear).
struct CurveParameters {
    double from = 0;
    double to = 0;
    uint32_t duration = 0;
    Object* easing = nullptr;
};

// A value and its status: status < 0 while running, otherwise the time past
// the end.
struct CurveStep {
    double value = 0;
    double status = -1;
};

class EasingCurve : public Object {
public:
    MetaObject* metaObject() const override;
    static MetaObject* staticMetaObject();
    // The curve an object is, or null.
    static EasingCurve* of(Object* object);

    // The value at elapsed time t for the parameters, with its status.
    virtual CurveStep evaluate(double t, const CurveParameters& parameters) const = 0;

    // One step at elapsed time t: through the parameters' curve object when
    // it is a curve, else linear (from + t * (to - from) / duration while t <
    // duration, then to with status t - duration).
    static CurveStep step(const CurveParameters& parameters, double t);

protected:
    EasingCurve() = default;
    ~EasingCurve() = default;
};
