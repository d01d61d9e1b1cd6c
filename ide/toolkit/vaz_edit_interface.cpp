/*
 * Routes edit commands to the interface responsible for an item, through one process-wide map from
 * items to interfaces. registerItem fills the map and the destructor empties it again;
 * canPerformAt and performAt climb the containers with the same walk, so they choose by the same
 * rule. The window variants skip the map and ask the window's own interface. Unless overridden,
 * the clipboard commands go to the registered text fields.
 */
#include "ide/toolkit/vaz_edit_interface.h"

#include "ide/toolkit/vaz_window.h"
#include "runtime/items/item.h"
#include "runtime/items/text_edit.h"

#include <unordered_map>

namespace {

// Every registered item and the interface that owns it.
std::unordered_map<Item*, VazEditInterface*>& registry()
{
    static std::unordered_map<Item*, VazEditInterface*> map;
    return map;
}

TextEdit* asText(Item* item)
{
    return TextEdit::isTextField(item) ? static_cast<TextEdit*>(item) : nullptr;
}

// The walk up from start: the first registered interface whose query is
// true. A text field that is itself the start ends it.
template <class Found>
bool walk(Item* start, VazEditInterface::Command command, Found found)
{
    // A start that is a text field gets one chance, through its own interface. If that is absent
    // or cannot do the command, the containers are not asked, so Delete in a text field cannot
    // fall through to an editor around it.
    for (Item* item = start; item; item = item->container()) {
        auto entry = registry().find(item);
        if (entry != registry().end() && entry->second->can(command))
            return found(entry->second);
        if (item == start && asText(start))
            return false;
    }
    return false;
}

} // namespace

VazEditInterface::~VazEditInterface()
{
    // An item in m_items may belong to another interface that registered it earlier, so only
    // entries pointing to this one are erased.
    for (Item* item : m_items) {
        auto entry = registry().find(item);
        if (entry != registry().end() && entry->second == this)
            registry().erase(entry);
    }
}

void VazEditInterface::registerItem(Item* item)
{
    if (!item)
        return;
    m_items.push_back(item);
    // emplace leaves an existing entry alone, which keeps the first owner. The pointers stay in
    // use until the interface is destroyed, so the items must remain valid that long.
    registry().emplace(item, this);
}

namespace {

TextEdit* firstText(const std::vector<Item*>& items)
{
    for (Item* item : items) {
        if (TextEdit* text = asText(item))
            return text;
    }
    return nullptr;
}

template <class Query>
TextEdit* firstTextThat(const std::vector<Item*>& items, Query query)
{
    for (Item* item : items) {
        if (TextEdit* text = asText(item); text && query(text))
            return text;
    }
    return nullptr;
}

} // namespace

bool VazEditInterface::canCut()
{
    // Only the first text field is asked: if it cannot cut, the answer is false even when a later
    // one could. When it is true, cut picks that same field.
    TextEdit* text = firstText(m_items);
    return text && text->canCut();
}

bool VazEditInterface::canCopy()
{
    TextEdit* text = firstText(m_items);
    return text && text->canCopy();
}

bool VazEditInterface::canPaste()
{
    TextEdit* text = firstText(m_items);
    return text && text->canPaste();
}

bool VazEditInterface::canDelete()
{
    TextEdit* text = firstText(m_items);
    return text && text->canDelete();
}

void VazEditInterface::cut()
{
    // Called directly, this passes over fields that cannot cut and does nothing when none can.
    if (TextEdit* text = firstTextThat(m_items, [](TextEdit* t) { return t->canCut(); }))
        text->cut();
}

void VazEditInterface::copy()
{
    if (TextEdit* text = firstTextThat(m_items, [](TextEdit* t) { return t->canCopy(); }))
        text->copy();
}

void VazEditInterface::paste()
{
    if (TextEdit* text = firstTextThat(m_items, [](TextEdit* t) { return t->canPaste(); }))
        text->paste();
}

void VazEditInterface::deleteSelection()
{
    if (TextEdit* text = firstTextThat(m_items, [](TextEdit* t) { return t->canDelete(); }))
        text->deleteSelection();
}

bool VazEditInterface::can(Command command)
{
    switch (command) {
    case Undo:
        return canUndo();
    case Redo:
        return canRedo();
    case Cut:
        return canCut();
    case Copy:
        return canCopy();
    case Paste:
        return canPaste();
    case Delete:
        return canDelete();
    case Duplicate:
        return canDuplicate();
    }
    return false;
}

void VazEditInterface::perform(Command command)
{
    // No check of can here; performAt and performIn make it before they call.
    switch (command) {
    case Undo:
        return undo();
    case Redo:
        return redo();
    case Cut:
        return cut();
    case Copy:
        return copy();
    case Paste:
        return paste();
    case Delete:
        return deleteSelection();
    case Duplicate:
        return duplicate();
    }
}

VazEditInterface* VazEditInterface::forItem(Item* item)
{
    // Unlike walk, this neither asks what the interface can do nor stops at a text field.
    for (; item; item = item->container()) {
        auto entry = registry().find(item);
        if (entry != registry().end())
            return entry->second;
    }
    return nullptr;
}

bool VazEditInterface::canPerformAt(Item* item, Command command)
{
    return walk(item, command, [](VazEditInterface*) { return true; });
}

bool VazEditInterface::performAt(Item* item, Command command)
{
    return walk(item, command, [command](VazEditInterface* found) {
        found->perform(command);
        return true;
    });
}

bool VazEditInterface::canPerformIn(VazWindow* window, Command command)
{
    VazEditInterface* own = window ? window->editInterface() : nullptr;
    return own && own->can(command);
}

bool VazEditInterface::performIn(VazWindow* window, Command command)
{
    // Also rules out a null window or a missing interface, so the call below may use both
    // unchecked.
    if (!canPerformIn(window, command))
        return false;
    window->editInterface()->perform(command);
    return true;
}
