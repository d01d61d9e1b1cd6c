/*
 * Publishes the effect types as nested names of one meta object, which is how a program's
 * "Effect.Tint" leads to the class behind it. Each entry pairs a name with the type's own static
 * meta object.
 */
#include "runtime/effects/effect_namespace.h"

#include "runtime/effects/blur_effect.h"
#include "runtime/effects/blur_layer_effect.h"
#include "runtime/effects/drop_shadow.h"
#include "runtime/effects/grayscale_effect.h"
#include "runtime/effects/mask_image_effect.h"
#include "runtime/effects/sepia_effect.h"
#include "runtime/effects/tint_effect.h"
#include "runtime/items/row_meta_object.h"
#include "vm/object/meta_object.h"

MetaObject* EffectNamespace::staticMetaObject()
{
    return rowMetaObject<EffectNamespace>([](MetaObject* m) {
        // These strings are what programs write after "Effect.", so changing one breaks the
        // programs that use it. A new effect type needs an entry here to be reachable by name.
        m->addNestedName({KString::fromLiteral("Tint"), 8, TintEffect::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("MaskImage"), 8, MaskImageEffect::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("DropShadow"), 8, DropShadow::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("Sepia"), 8, SepiaEffect::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("Blur"), 8, BlurEffect::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("BlurLayer"), 8, BlurLayerEffect::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("Grayscale"), 8, GrayscaleEffect::staticMetaObject()});
    });
}
