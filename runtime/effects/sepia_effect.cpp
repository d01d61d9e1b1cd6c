#include "runtime/effects/sepia_effect.h"

#include "runtime/effects/color_matrices.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

MetaObject* SepiaEffect::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* SepiaEffect::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(ExtObject::staticMetaObject(), KString::fromLiteral("Effect.Sepia"));
        static const SepiaEffect* const probe = new SepiaEffect();
        m->addProperty(KString::fromLiteral("enabled"), enabledProperty(probe, probe));
        m->addProperty(KString::fromLiteral("amount"), amountProperty(probe, probe));
        return m;
    }();
    return meta;
}

Matrix4 SepiaEffect::colorMatrix(const CanvasPainter&)
{
    return sepiaColorMatrix(amount());
}
