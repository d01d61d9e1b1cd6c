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

std::vector<VazWindow::KeyEventFilter*> g_keyFilters;
bool g_systemShortcutsEnabled = true;

} // namespace

bool VazWindow::KeyEventFilter::filter(VazWindow*, const KeyEvent&)
{
    return false;
}

std::vector<VazAction*>& VazWindowPrivate::globalActions()
{
    static std::vector<VazAction*> list;
    return list;
}

std::vector<VazAction*>& VazWindowPrivate::systemShortcutActions()
{
    static std::vector<VazAction*> list;
    return list;
}

void VazWindow::addAction(VazAction* action)
{
    if (!action)
        return;
    d->actions.push_back(action);
    action->privatePart()->windows.push_back(this);
}

VazAction* VazWindow::newAction(const KString& title, const VazShortcut& shortcut)
{
    VazAction* action = new VazAction(title, shortcut, this);
    addAction(action);
    return action;
}

void VazWindow::detachActions()
{
    for (VazAction* action : d->actions) {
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
        VazWindowPrivate::globalActions().push_back(action);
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
    g_systemShortcutsEnabled = enabled;
    VazWindowCoordinator::instance()->flushSystemShortcuts();
}

bool VazWindow::systemShortcutsEnabled()
{
    return g_systemShortcutsEnabled;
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
    if (shows == (d->menuBar != nullptr) || (shows && !d->xWindow))
        return;
    if (shows)
        d->menuBar = std::make_unique<VazMenuBar>(d);
    else
        d->menuBar.reset();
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

struct Dispatch {
    uint16_t character;
    uint32_t modifiers;
    VazAction* fallback = nullptr;
};

// One list of the walk. Null slots go where they are met. True when an
// exact match was triggered; the window may be gone then.
bool walkList(std::vector<VazAction*>& list, Dispatch& dispatch, bool& triggered)
{
    for (size_t i = 0; i < list.size();) {
        VazAction* action = list[i];
        if (!action) {
            list.erase(list.begin() + long(i));
            continue;
        }
        ++i;
        const VazShortcut shortcut = action->shortcut();
        if (shortcut.key().ucs == 0 || foldAscii(shortcut.key().ucs) != dispatch.character)
            continue;
        const uint32_t bits = shortcut.modifiers() & 0x1F;
        if (bits == dispatch.modifiers) {
            action->aboutToValidate.emit(action);
            // The receivers may have destroyed it: look again.
            if (i - 1 >= list.size() || list[i - 1] != action)
                return false;
            if (action->isEnabled()) {
                action->trigger();
                triggered = true;
                return true;
            }
        } else if (!dispatch.fallback && bits == (dispatch.modifiers & ~uint32_t(VazShortcut::Shift))) {
            action->aboutToValidate.emit(action);
            if (i - 1 >= list.size() || list[i - 1] != action)
                return false;
            if (action->isEnabled())
                dispatch.fallback = action;
        }
    }
    return false;
}

// Steps 4 and 5 of the dispatch for one reading of the modifiers.
bool dispatchWith(VazWindowPrivate* window, uint16_t character, uint32_t modifiers)
{
    Dispatch dispatch{character, modifiers};
    bool triggered = false;
    VazWindowPrivate::WeakHandle handle = window ? window->weakHandle : nullptr;
    if (window && walkList(window->actions, dispatch, triggered))
        return triggered;
    if (handle && !*handle)
        return false;
    if (walkList(VazWindowPrivate::globalActions(), dispatch, triggered))
        return triggered;
    if (dispatch.fallback) {
        // The fallback may have been destroyed by a later validation: it is
        // still in a list only when it lives.
        auto& global = VazWindowPrivate::globalActions();
        const bool alive = std::find(global.begin(), global.end(), dispatch.fallback) != global.end() ||
            (handle && *handle &&
                std::find(window->actions.begin(), window->actions.end(), dispatch.fallback) != window->actions.end());
        if (alive) {
            dispatch.fallback->trigger();
            return true;
        }
    }
    return false;
}

} // namespace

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
    if (modifiers == 0)
        return false;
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

void VazWindowCoordinator::flushSystemShortcuts()
{
    if (m_shortcutFlushPending)
        return;
    m_shortcutFlushPending = true;
    EventLoop::mainLoop()->post([this] {
        m_shortcutFlushPending = false;
        ++m_shortcutFlushes;
        const std::vector<VazAction*> list = VazWindowPrivate::systemShortcutActions();
        for (VazAction* action : list)
            VazSystemShortcuts::unregisterSystemShortcut(action);
        if (!VazWindow::systemShortcutsEnabled())
            return;
        for (VazAction* action : list) {
            const VazShortcut shortcut = action->shortcut();
            if (action->isEnabled() && shortcut.hasKeyCode())
                VazSystemShortcuts::registerSystemShortcut(action, shortcut.modifiers() & 0x1F, shortcut.keyCode());
        }
    });
}
