#pragma once

#include "runtime/items/item.h"
#include "support/painting_items.h"
#include "vm/handles/khandle.h"

// A popup for tests (object kind 7) with the script member "enabled".
class PopupTestItem final : public FilledTestItem {
public:
    PopupTestItem();
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject();
    bool setEnabled(bool on) { return m_enabled.write(this, on); }

    KHandle<bool, HandleConfig<0>> m_enabled;
};
