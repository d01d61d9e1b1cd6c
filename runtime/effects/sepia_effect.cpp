/*
 * Registers the sepia effect's two properties and computes the colour matrix from the current
 * amount at each call, leaving the painting itself to the base class.
 */
#include "runtime/effects/sepia_effect.h"

#include "runtime/effects/color_matrices.h"
#include "runtime/items/row_meta_object.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

MetaObject* SepiaEffect::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* SepiaEffect::staticMetaObject()
{
    return rowMetaObject<SepiaEffect>([](MetaObject* m) {
        // Made once and never freed; it only serves to describe the properties.
        static const SepiaEffect* const probe = new SepiaEffect();
        m->addProperty(KString::fromLiteral("enabled"), enabledProperty(probe, probe));
        m->addProperty(KString::fromLiteral("amount"), amountProperty(probe, probe));
    });
}

Matrix4 SepiaEffect::colorMatrix(const CanvasPainter&)
{
    return sepiaColorMatrix(amount());
}
