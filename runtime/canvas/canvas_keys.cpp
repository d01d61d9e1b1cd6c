// Keys on the canvas: the focus target, the per-item key filters, the
// program's unhandled-key handlers and key navigation.

#include "core/log/kdebug.h"
#include "runtime/canvas/canvas_input_state.h"
#include "runtime/input/input.h"
#include "runtime/input/key_event.h"
#include "runtime/input/key_event_filter.h"
#include "runtime/input/key_navigation.h"
#include "runtime/input/keys.h"
#include "runtime/items/item.h"
#include "vm/interpreter/global_events.h"

#include <algorithm>
#include <memory>

bool Canvas::Root::keyNavigation() const
{
    return m_input && m_input->keyNavigation;
}

void Canvas::Root::setKeyNavigation(bool on)
{
    input().keyNavigation = on;
}

bool CanvasInput::isDispatchingKey() const
{
    return inputState().inKeyDispatch;
}

uint64_t CanvasInput::keyHandlingTime() const
{
    return inputState().keyHandlingTime;
}

void CanvasInput::addKeyEventFilter(Item* item, KeyEventFilter* filter)
{
    if (!item || !filter)
        return;
    watchContext(item->context());
    auto& entry = inputState().keyFilters[item];
    entry.context = item->context();
    entry.list.push_back(filter);
}

void CanvasInput::removeKeyEventFilter(Item* item, KeyEventFilter* filter)
{
    if (!item)
        return;
    watchContext(item->context());
    auto& map = inputState().keyFilters;
    auto found = map.find(item);
    if (found == map.end())
        return;
    auto& list = found->second.list;
    auto at = std::find(list.begin(), list.end(), filter);
    if (at != list.end())
        list.erase(at);
    if (list.empty())
        map.erase(found);
}

Item* CanvasInput::keyTarget(Root* root)
{
    if (!root)
        return nullptr;
    Item* item = root->focusItem();
    if (!item)
        item = root->contentItem();
    // Delegates until one delegates to itself or to nothing; a cycle ends at
    // its first repeat with the last distinct item.
    constexpr int MaxHops = 64;
    Item* visited[MaxHops];
    int count = 0;
    while (item) {
        if (count == MaxHops) {
            KDebug() << "Canvas: focus delegates go on for more than " << MaxHops
                     << " items; the key goes to the last\n";
            break;
        }
        visited[count++] = item;
        Item* next = item->focusDelegate();
        if (!next || next == item)
            break;
        if (std::find(visited, visited + count, next) != visited + count) {
            static Item* reported = nullptr;
            if (reported != next) {
                reported = next;
                KDebug() << "Canvas: focus delegates form a cycle; the key goes to the last distinct item\n";
            }
            break;
        }
        item = next;
    }
    return item;
}

bool CanvasInput::dispatchKey(Item* item, KeyEvent* event)
{
    if (!event)
        return false;
    CanvasInputPrivate& state = inputState();
    const bool wasDispatching = state.inKeyDispatch;
    state.inKeyDispatch = true;
    bool taken = false;
    // Each level's filters, then the item; held so that a filter or handler
    // that lets the tree go does not leave the walk on freed items.
    for (GC::Root<Item> at(item); at && !taken; at = at->container()) {
        // Most levels have no filters: no lookup and no copy for them.
        auto level = state.keyFilters.empty() ? state.keyFilters.end() : state.keyFilters.find(at.get());
        if (level == state.keyFilters.end() || level->second.list.empty()) {
            taken = at->keyEvent(event);
            continue;
        }
        const std::vector<KeyEventFilter*> filters = level->second.list;
        for (KeyEventFilter* filter : filters) {
            // A filter removed by an earlier one is not asked.
            auto found = state.keyFilters.find(at.get());
            if (found == state.keyFilters.end() ||
                std::find(found->second.list.begin(), found->second.list.end(), filter) == found->second.list.end())
                continue;
            if (filter->filterKeyEvent(at.get(), event)) {
                taken = true;
                break;
            }
        }
        if (!taken)
            taken = at->keyEvent(event);
    }
    state.inKeyDispatch = wasDispatching;
    return taken;
}

bool CanvasInput::keyEvent(Root* root, KeyEvent* event)
{
    if (!root || !event)
        return false;
    const uint64_t start = Input::hostClock();
    const std::weak_ptr<int> alive = root->m_alive;
    // Escape ends a drag before any item sees it.
    if (event->key == KeyEvent::Key_Escape && dragRunning(root)) {
        cancelDrag(root);
        return true;
    }
    Item* target = keyTarget(root);
    const bool handled = target && dispatchKey(target, event);
    inputState().keyHandlingTime += Input::hostClock() - start;
    if (handled)
        return true;
    if (alive.expired())
        return false;
    if (Item* top = root->item()) {
        // The same record a "Keys" element hands its handlers.
        const Ruda::VM::KeysEventRecord record = Keys::recordOf(*event);
        if (Ruda::VM::UnhandledKeyEventNotifier::notifyAll(Ruda::VM::makeKeysEvent(record), top->context()))
            return true;
        if (alive.expired())
            return false;
    }
    if (!root->keyNavigation())
        return false;
    if (event->key < KeyEvent::Key_Up || event->key > KeyEvent::Key_Right || !event->isPress())
        return false;
    return KeyNavigation::navigate(root, event->key);
}

bool CanvasInput::keyboardEvent(Root* root, const KeyboardEventRef& event)
{
    if (!root)
        return false;
    for (GC::Root<Item> at(keyTarget(root)); at; at = at->container()) {
        if (at->keyboardEvent(event))
            return true;
    }
    return false;
}
