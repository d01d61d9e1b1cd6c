#include "vm/handles/easing_curve.h"

#include "core/string/kstring.h"
#include "vm/object/meta_object.h"

MetaObject* EasingCurve::metaObject() const
{
    return (flags & Compiled) ? compiledMetaObject() : staticMetaObject();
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

CurveStep EasingCurve::step(const CurveParameters& parameters, double t)
{
    if (const EasingCurve* curve = of(parameters.easing))
        return curve->evaluate(t, parameters);
    if (t >= parameters.duration)
        return {parameters.to, t - parameters.duration};
    return {parameters.from + t * (parameters.to - parameters.from) / parameters.duration, -1};
}
