#pragma once

// Keyboard focus of the item tree: the batch that collects focus cell changes
// and sends them together, and the two extensions focus talks to, the focus
// scope ("Item.$FocusScope") and the focus information ("Item.$FocusInfo").

#include "runtime/items/item.h"
#include "vm/handles/handle_batch.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// Focus cell changes of one operation. Each item has at most one entry; a
// later change of the same cell overwrites the earlier value. Closing writes
// the cells with deferred notification, delivers the chain, then tells the
// items whose "$activeFocus" changed and raises focus events.
class Item::FocusBatch {
public:
    // Bits of an entry.
    static constexpr uint8_t FocusChanges = 0x1;
    static constexpr uint8_t FocusValue = 0x2;
    static constexpr uint8_t FocusedChanges = 0x4;
    static constexpr uint8_t FocusedValue = 0x8;
    static constexpr uint8_t ActiveChanges = 0x10;
    static constexpr uint8_t ActiveValue = 0x20;

    // With a chain of its own, or joining the caller's (a reparent queues the
    // "container" change on the same chain).
    FocusBatch();
    explicit FocusBatch(HandleBatch* chain);
    ~FocusBatch() { close(); }
    FocusBatch(const FocusBatch&) = delete;
    FocusBatch& operator=(const FocusBatch&) = delete;

    void recordFocus(Item* item, bool on) { record(item, FocusChanges, on ? FocusValue : 0); }
    void recordFocused(Item* item, bool on) { record(item, FocusedChanges, on ? FocusedValue : 0); }
    void recordActiveFocus(Item* item, bool on) { record(item, ActiveChanges, on ? ActiveValue : 0); }
    // Whether the batch holds an entry for the item.
    bool holds(Item* item) const { return find(item) != nullptr; }
    // Writes and delivers; a second close does nothing.
    void close();
    HandleBatch* chain() { return m_chain; }

private:
    struct Entry {
        Item* item;
        uint8_t bits;
    };
    void record(Item* item, uint8_t changes, uint8_t value);
    const Entry* find(Item* item) const;
    Entry& at(uint32_t i) { return i < 2 ? m_inline[i] : m_more[i - 2]; }
    const Entry& at(uint32_t i) const { return i < 2 ? m_inline[i] : m_more[i - 2]; }

    HandleBatch m_ownChain;
    HandleBatch* m_chain;
    Entry m_inline[2] = {};
    uint32_t m_count = 0;
    std::vector<Entry> m_more;
    // Entry positions by item, once the batch is larger than a few entries.
    std::unordered_map<Item*, uint32_t> m_index;
    bool m_closed = false;
};

// The extension behind "Item.$FocusScope": attaching it makes its item a focus
// scope (feature 0x80); the focus code writes the scope's focus item into
// "focusedChild".
class FocusScope : public ItemExtension {
public:
    MetaObject* classMetaObject() const override;
    uint32_t features() const override { return FocusScope::Feature; }
    static MetaObject* staticMetaObject();
    static constexpr uint32_t Feature = ItemExtension::FocusScope;

    Item* focusedChild() { return static_cast<Item*>(m_focusedChild.read(this)); }
    // Written by the focus code; the notification joins the batch's chain.
    void setFocusedChild(Item* item, HandleBatch* chain);

private:
    friend struct ItemMembers;
    KHandle<Object*, HandleConfig<2>> m_focusedChild;
};

// The extension behind "Item.$FocusInfo" (feature 0x40): whether the item's
// window has keyboard focus and whether the item lies on its window's active
// focus chain. Only the focus code writes them.
class ItemFocusInfo : public ItemExtension {
public:
    MetaObject* classMetaObject() const override;
    uint32_t features() const override { return ItemExtension::FocusInfo; }
    static MetaObject* staticMetaObject();

    bool focusedWindow() { return m_focusedWindow.read(this); }
    bool focusedInWindow() { return m_focusedInWindow.read(this); }
    void setFocusedWindow(bool on, HandleBatch* chain);
    void setFocusedInWindow(bool on, HandleBatch* chain);

private:
    friend struct ItemMembers;
    KHandle<bool, HandleConfig<2>> m_focusedWindow;
    KHandle<bool, HandleConfig<2>> m_focusedInWindow;
};

namespace ItemFocus {
// Root content items whose focus leaf is watched for focus events. The item
// layer enters an item when it becomes a root's content item and removes it
// when it stops being one or is destroyed.
void watchRoot(Item* content);
void unwatchRoot(Item* content);
// Compares every watched root's focus leaf with the last one seen and raises
// focus events where it moved (after a batch with active-focus changes).
void compareRootLeaves();
// A destroyed item is no longer any root's last leaf: the next comparison
// sees no old leaf (no focus-out events) instead of a freed item.
void forgetItem(Item* item);
} // namespace ItemFocus
