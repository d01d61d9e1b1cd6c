#pragma once

#include "runtime/items/column_base.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

class AppleListCellGroupContent;

// "$AppleListCell": a cell of an iOS-style grouped list. "$showSeparator"
// defaults to true except on the last visible cell of its group; a value
// the program writes or binds always wins.
class AppleListCell : public Item {
public:
    AppleListCell() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static AppleListCell* cast(Object* object);

    bool showSeparator() { return m_showSeparator.read(this); }
    bool setShowSeparator(bool on) { return m_showSeparator.write(this, on); }
    // The group's write: a default, which leaves a program's value alone.
    void setSeparatorDefault(bool on) { m_showSeparator.setDefault(this, on); }

private:
    friend struct AppleListCellMembers;
    void separatorRead(void*, bool* out, uint32_t);
    KHandle<bool, HandleConfig<MemberFlag::ValueProperty, &NullHandleCallback, &AppleListCell::separatorRead>>
        m_showSeparator;
};

// "$AppleListCellGroupContent": the column of a group's cells, which knows
// its last visible cell.
class AppleListCellGroupContent : public ColumnBase {
public:
    AppleListCellGroupContent() = default;
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static AppleListCellGroupContent* cast(Object* object);

    // The last child that is visible and not excluded from positioning,
    // when it is a cell (null otherwise), computed on first use.
    AppleListCell* lastCell();
    void recomputeLastCell();

    void childChanged(int kind, Item* child, int reason, float value) override;

private:
    AppleListCell* m_lastCell = nullptr;
    bool m_lastCellComputed = false;
};
