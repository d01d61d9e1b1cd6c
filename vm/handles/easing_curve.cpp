/*
 * Ties easing curve objects to the motions that use them, falling back to plain linear motion when
 * a state has no curve.
 */
#include "vm/handles/easing_curve.h"

#include "core/string/kstring.h"
#include "vm/object/meta_object.h"

MetaObject* EasingCurve::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* EasingCurve::staticMetaObject()
{
    static MetaObject* meta = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Easing"));
    return meta;
}

EasingCurve* EasingCurve::of(Object* object)
{
    return static_cast<EasingCurve*>(Object::castTo(object, staticMetaObject()));
}

EasingValue EasingCurve::valueAt(const EasingState& state, int32_t elapsedMs)
{
    if (state.curve)
        return state.curve->evaluate(elapsedMs, state);
    return Easing::linearValueAt(state, elapsedMs);
}

int32_t EasingCurve::durationOf(const EasingState& state)
{
    // Chooses by the same test as valueAt; if the two differed, the run time would not match the
    // motion evaluated.
    return state.curve ? state.curve->duration(state) : state.duration;
}
