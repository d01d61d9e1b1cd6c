#include "runtime/effects/effect_namespace.h"

#include "runtime/effects/blur_layer_effect.h"
#include "runtime/effects/drop_shadow.h"
#include "vm/object/meta_object.h"

MetaObject* EffectNamespace::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Effect"));
        // "Tint", "MaskImage", "Sepia", "Blur" and "Grayscale" join here, in
        // that order around these, once their classes exist.
        m->addNestedName({KString::fromLiteral("DropShadow"), 8, DropShadow::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("BlurLayer"), 8, BlurLayerEffect::staticMetaObject()});
        return m;
    }();
    return meta;
}
