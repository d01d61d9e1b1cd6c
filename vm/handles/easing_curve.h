#pragma once

// The easing curves of animations and transitions: a curve maps the elapsed
// time of an animation from one number to another onto the value at that
// time and says whether the motion has ended. The animation layer derives
// the script-visible curves from this class; tweens and the VM's property
// transitions evaluate them through valueAt.

#include "core/motion/easing_functions.h"
#include "vm/object/object.h"

#include <cstdint>

class MetaObject;

class EasingCurve : public Object {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    // The curve an object is, or null.
    static EasingCurve* of(Object* object);

    // The run time of the motion for the state, in milliseconds.
    virtual int32_t duration(const EasingState& state) const = 0;
    // The value at the elapsed time and its status (-1 running, else the
    // milliseconds past the end).
    virtual EasingValue evaluate(int32_t elapsedMs, const EasingState& state) const = 0;

    // The state's curve evaluated at the elapsed time; without a curve,
    // linear in double precision.
    static EasingValue valueAt(const EasingState& state, int32_t elapsedMs);
    // The curve's run time for the state, else the state's duration.
    static int32_t durationOf(const EasingState& state);

protected:
    EasingCurve() = default;
    ~EasingCurve() = default;
};
