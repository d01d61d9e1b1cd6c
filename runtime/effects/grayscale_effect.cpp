/*
 * Supplies the saturation matrix for the grayscale effect and registers the two cells it inherits.
 */
#include "runtime/effects/grayscale_effect.h"

#include "runtime/items/row_meta_object.h"
#include "runtime/paint/canvas_programs.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

MetaObject* GrayscaleEffect::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* GrayscaleEffect::staticMetaObject()
{
    return rowMetaObject<GrayscaleEffect>([](MetaObject* m) {
        // Kept for good and never painted: the probe is there for measuring the cells' offsets.
        // Passing it as start too is right because this is its most derived class.
        static const GrayscaleEffect* const probe = new GrayscaleEffect();
        m->addProperty(KString::fromLiteral("enabled"), enabledProperty(probe, probe));
        m->addProperty(KString::fromLiteral("amount"), amountProperty(probe, probe));
    });
}

Matrix4 GrayscaleEffect::colorMatrix(const CanvasPainter&)
{
    // Saturation 1 - amount: 0 or below (or NaN) keeps the colours.
    return colorMatrixSaturation(1 - unitAmount(amount()));
}
