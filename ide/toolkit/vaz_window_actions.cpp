// The window's actions and keys: the shortcut lists, the key filters, the
// shortcut dispatch of key presses and the re-registration of system-wide
// shortcuts.
#include "core/eventloop/event_loop.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_menu_bar.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "ide/toolkit/vaz_window_private.h"
#include "runtime/input/key_event.h"

#include <algorithm>

namespace {

// Filters are not owned here and are asked in the order they were added.
std::vector<VazWindow::KeyEventFilter*> g_keyFilters;
bool g_systemShortcutsEnabled = true;
VazWindow::KeyMonitor g_keyMonitor = nullptr;

} // namespace

bool VazWindow::KeyEventFilter::filter(VazWindow*, const KeyEvent&)
{
    return false;
}

std::vector<VazWindowPrivate::ShortcutSlot>& VazWindowPrivate::globalActions()
{
    static std::vector<ShortcutSlot> list;
    return list;
}

// Packs a key and its modifiers into one comparable word: the character in the low 16 bits, the
// five modifier bits from bit 16 up. 'S' (0x53) with modifiers 0x3 becomes 0x30073, the same as
// 's', because ASCII capitals are folded first. Without a character the word is 0, whatever the
// modifiers.
uint32_t VazWindowPrivate::matchWord(uint16_t character, uint32_t modifiers)
{
    if (character >= 'A' && character <= 'Z')
        character = uint16_t(character + 32);
    return character ? uint32_t(character) | ((modifiers & 0x1F) << 16) : 0;
}

uint32_t VazWindowPrivate::matchWord(const VazAction* action)
{
    const VazShortcut& shortcut = action->privatePart()->shortcut;
    return matchWord(shortcut.key().ucs, shortcut.modifiers());
}

// Slots cache the match word, so this has to run after an action's shortcut changes; otherwise the
// old key would go on matching. The action's window list leads to the window slots, while the
// global list has no back link and is searched whole.
void VazWindowPrivate::refreshSlots(VazAction* action)
{
    const uint32_t match = matchWord(action);
    for (VazWindow* window : action->privatePart()->windows) {
        for (ShortcutSlot& slot : window->privatePart()->actions) {
            if (slot.action == action)
                slot.match = match;
        }
    }
    for (ShortcutSlot& slot : globalActions()) {
        if (slot.action == action)
            slot.match = match;
    }
}

std::vector<VazAction*>& VazWindowPrivate::systemShortcutActions()
{
    static std::vector<VazAction*> list;
    return list;
}

// Links both ways: the window's slot serves the key dispatch, and the action's window list lets
// refreshSlots find that slot again. Adding the same action twice makes two slots.
void VazWindow::addAction(VazAction* action)
{
    if (!action)
        return;
    d->actions.push_back({action, VazWindowPrivate::matchWord(action)});
    action->privatePart()->windows.push_back(this);
}

VazAction* VazWindow::newAction(const KString& title, const VazShortcut& shortcut)
{
    VazAction* action = new VazAction(title, shortcut, this);
    addAction(action);
    return action;
}

// Removes this window from each action's window list, so that refreshSlots does not reach into a
// window that is gone. Slots whose action is already null have nothing to undo.
void VazWindow::detachActions()
{
    for (const VazWindowPrivate::ShortcutSlot& slot : d->actions) {
        VazAction* action = slot.action;
        if (!action)
            continue;
        std::vector<VazWindow*>& windows = action->privatePart()->windows;
        windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    }
    d->actions.clear();
}

void VazWindow::addGlobalAction(VazAction* action)
{
    if (action)
        VazWindowPrivate::globalActions().push_back({action, VazWindowPrivate::matchWord(action)});
}

void VazWindow::addSystemShortcut(VazAction* action)
{
    if (!action || action->privatePart()->isSystemShortcut)
        return;
    action->privatePart()->isSystemShortcut = true;
    VazWindowPrivate::systemShortcutActions().push_back(action);
    VazWindowCoordinator::instance()->flushSystemShortcuts();
}

void VazWindow::setSystemShortcutsEnabled(bool enabled)
{
    if (g_systemShortcutsEnabled == enabled)
        return;
    // The flag is stored before the flush is requested, and the posted closure reads it when it
    // runs, so off and on again in one turn ends with the shortcuts registered.
    g_systemShortcutsEnabled = enabled;
    VazWindowCoordinator::instance()->flushSystemShortcuts();
}

bool VazWindow::systemShortcutsEnabled()
{
    return g_systemShortcutsEnabled;
}

void VazWindow::setKeyMonitor(KeyMonitor monitor)
{
    g_keyMonitor = monitor;
}

VazWindow::KeyMonitor VazWindow::keyMonitor()
{
    return g_keyMonitor;
}

void VazWindow::addKeyEventFilter(KeyEventFilter* filter)
{
    if (filter)
        g_keyFilters.push_back(filter);
}

void VazWindow::removeKeyEventFilter(KeyEventFilter* filter)
{
    g_keyFilters.erase(std::remove(g_keyFilters.begin(), g_keyFilters.end(), filter), g_keyFilters.end());
}

bool VazWindow::filterKeyEvent(VazWindow* window, const KeyEvent& event)
{
    if (!window)
        return false;
    // A copy: a filter may remove itself or others.
    const std::vector<KeyEventFilter*> filters = g_keyFilters;
    // A filter removed by an earlier one during this walk is skipped without being called, since
    // its object may be gone. One added during the walk is first asked at the next event.
    for (KeyEventFilter* filter : filters) {
        if (std::find(g_keyFilters.begin(), g_keyFilters.end(), filter) == g_keyFilters.end())
            continue;
        if (filter->filter(window, event))
            return true;
    }
    return false;
}

void VazWindow::setShowsMainMenu(bool shows)
{
    // Nothing to do when the state already matches; showing also needs a native window, while
    // hiding works without one.
    if (shows == (d->menuBar != nullptr) || (shows && !d->xWindow))
        return;
    if (shows)
        d->menuBar = std::make_unique<VazMenuBar>(d);
    else
        d->menuBar.reset();
    // The strip takes height from the root, so the root is resized before it is marked dirty and
    // the window updated.
    d->syncRootSize();
    d->root.markDirty(1);
    update();
}

bool VazWindow::showsMainMenu() const
{
    return d->menuBar != nullptr;
}

VazEditInterface* VazWindow::editInterface() const
{
    return d->editInterface;
}

void VazWindow::setEditInterface(VazEditInterface* editInterface)
{
    d->editInterface = editInterface;
}

namespace {

uint16_t foldAscii(uint16_t c)
{
    return c >= 'A' && c <= 'Z' ? uint16_t(c + 32) : c;
}

using Slot = VazWindowPrivate::ShortcutSlot;

// The search state shared by the window's list and the global list. When Shift is not held both
// words are equal and no fallback is sought.
struct Dispatch {
    uint32_t exact; // the event's match word
    uint32_t shiftless; // the same without Shift (the fallback's)
    VazAction* fallback = nullptr;
};

// Compares pointers without following them, so it may be asked about an action that has already
// been destroyed.
bool holds(const std::vector<Slot>& list, const VazAction* action)
{
    return std::any_of(list.begin(), list.end(), [action](const Slot& slot) { return slot.action == action; });
}

// One list of the walk. Null slots go where they are met. True when an
// exact match was triggered; the window may be gone then.
bool walkList(std::vector<Slot>& list, Dispatch& dispatch)
{
    for (size_t i = 0; i < list.size();) {
        // A copy, because the receivers called below may change the list and move its slots.
        const Slot slot = list[i];
        if (!slot.action) {
            list.erase(list.begin() + long(i));
            continue;
        }
        ++i;
        const bool exact = slot.match == dispatch.exact;
        // Besides an exact match, only the first usable action that differs by a missing Shift is
        // of interest. With Shift and Command held, a slot with Command alone qualifies, unless a
        // fallback is already set.
        if (!exact && (dispatch.fallback || slot.match != dispatch.shiftless || dispatch.shiftless == dispatch.exact))
            continue;
        VazAction* action = slot.action;
        action->aboutToValidate.emit(action);
        // The receivers may have destroyed it: look again.
        if (i - 1 >= list.size() || list[i - 1].action != action)
            return false;
        // Enabled is asked after aboutToValidate, so receivers can still switch the action on or
        // off for this very key press. A disabled match does not end the search; a later slot with
        // the same word may take the key.
        if (!action->isEnabled())
            continue;
        if (exact) {
            action->trigger();
            return true;
        }
        dispatch.fallback = action;
    }
    return false;
}

// Steps 4 and 5 of the dispatch for one reading of the modifiers.
bool dispatchWith(VazWindowPrivate* window, uint16_t character, uint32_t modifiers)
{
    Dispatch dispatch{VazWindowPrivate::matchWord(character, modifiers),
        VazWindowPrivate::matchWord(character, modifiers & ~uint32_t(VazShortcut::Shift))};
    VazWindowPrivate::WeakHandle handle = window ? window->weakHandle : nullptr;
    if (window && walkList(window->actions, dispatch))
        return true;
    if (handle && !*handle)
        return false;
    if (walkList(VazWindowPrivate::globalActions(), dispatch))
        return true;
    // The fallback waits until both lists are done, so an exact match in the global list wins over
    // a Shift-less one in the window's own list.
    if (dispatch.fallback) {
        // The fallback may have been destroyed by a later validation: it is
        // still in a list only when it lives.
        const bool alive = holds(VazWindowPrivate::globalActions(), dispatch.fallback) ||
            (handle && *handle && holds(window->actions, dispatch.fallback));
        if (alive) {
            dispatch.fallback->trigger();
            return true;
        }
    }
    return false;
}

} // namespace

// Turns the event into a character and modifiers and dispatches them up to twice: Control+S is
// looked up as it is, then as Command+S if nothing took it. A null window searches the global list
// alone. Text that is not exactly one character cannot be a shortcut.
bool VazWindowPrivate::triggerShortcutIn(VazWindowPrivate* window, const KeyEvent& event)
{
    uint16_t character = 0;
    if (event.key >= KeyEvent::Key_Up && event.key <= KeyEvent::Key_Right) {
        character = uint16_t(0xF700 + event.key);
    } else {
        // The characters the key gave (with Control, those ignoring modifiers).
        const KString& text = event.keyCharacters.isEmpty() ? event.text : event.keyCharacters;
        if (text.length() != 1)
            return false;
        character = foldAscii(text.at(0).ucs);
    }
    const uint32_t modifiers = event.modifiers & 0x1F;
    // A key without modifiers is left to the normal key handling.
    if (modifiers == 0)
        return false;
    // With Shift, character 25 is looked up as 9, so an action stored with 9 and Shift matches
    // exactly and one stored with 9 alone can be the fallback.
    if (character == 25 && (modifiers & VazShortcut::Shift))
        character = 9;
    if (dispatchWith(window, character, modifiers))
        return true;
    // Linux keyboards: Control stands for Command when Command is not held,
    // as in the text fields; an action of Control's own came first above.
    if ((modifiers & VazShortcut::Control) && !(modifiers & VazShortcut::Command))
        return dispatchWith(window, character, (modifiers & ~uint32_t(VazShortcut::Control)) | VazShortcut::Command);
    return false;
}

bool VazWindowPrivate::triggerShortcut(const KeyEvent& event)
{
    return triggerShortcutIn(this, event);
}

// Collects requests: however many actions change in one turn, a single posted closure re-registers
// them all.
void VazWindowCoordinator::flushSystemShortcuts()
{
    if (m_shortcutFlushPending)
        return;
    m_shortcutFlushPending = true;
    EventLoop::mainLoop()->post([this] {
        // Cleared first, so a request made while the closure runs posts another one.
        m_shortcutFlushPending = false;
        ++m_shortcutFlushes;
        const std::vector<VazAction*> list = VazWindowPrivate::systemShortcutActions();
        // Everything is unregistered before anything is registered, so an action whose key changed
        // gives up its old one. When system shortcuts are switched off, the work ends here and
        // none stay registered.
        for (VazAction* action : list)
            VazSystemShortcuts::unregisterSystemShortcut(action);
        if (!VazWindow::systemShortcutsEnabled())
            return;
        for (VazAction* action : list) {
            const VazShortcut shortcut = action->shortcut();
            // A disabled action or one without a key code stays unregistered until a later flush
            // finds it usable.
            if (action->isEnabled() && shortcut.hasKeyCode())
                VazSystemShortcuts::registerSystemShortcut(action, shortcut.modifiers() & 0x1F, shortcut.keyCode());
        }
    });
}
