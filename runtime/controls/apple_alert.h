#pragma once

#include "runtime/items/item.h"

// "$AppleAlert": the native base of the alert item, an item without
// properties of its own; the look and the behaviour are the "Apple.Alert"
// component's.
class AppleAlert : public Item {
public:
    AppleAlert() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
};
