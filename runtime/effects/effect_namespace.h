#pragma once

class MetaObject;

// "Effect": the namespace type through which programs name the effect
// types ("Effect.DropShadow", "Effect.BlurLayer", ...). No properties, no
// instances.
struct EffectNamespace {
    // The "Effect" meta object with the nested names of the effect types
    // built so far, in their order.
    static MetaObject* staticMetaObject();
};
