#pragma once

#include "vm/object/object.h"

// "Interaction": the namespace type of the interaction elements
// ("Interaction.Button"); it has no instances of its own.
class Interaction : public Object {
public:
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject();
};
