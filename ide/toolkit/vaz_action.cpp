/*
 * Keeps an action's state in step with the menu rows and window shortcut slots that refer to it,
 * and grabs key combinations on the X root window for system-wide shortcuts. Setters store the
 * value in the private part, then push it to the menus through syncMenuItems(). The
 * VazSystemShortcuts functions share one registry from action to grabbed key: registration fills
 * it, and a key press is matched against it to trigger the action. Menus, slots and registry hold
 * plain pointers, so the destructor has to remove the action from each.
 */
#include "ide/toolkit/vaz_action.h"

#include "core/log/kdebug.h"
#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/vaz_menu.h"
#include "ide/toolkit/vaz_shortcut_recorder.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "ide/toolkit/vaz_window_private.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

VazAction::VazAction(const KString& title, ParentChild* owner) : ParentChild(owner), d(new VazActionPrivate)
{
    d->action = this;
    setTitle(title);
}

// The delegated constructor creates d, which setShortcut() needs.
VazAction::VazAction(const KString& title, const VazShortcut& shortcut, ParentChild* owner) : VazAction(title, owner)
{
    setShortcut(shortcut);
}

VazAction::~VazAction()
{
    // This and the steps below run while d is still valid, since they read its menus, windows and
    // flags.
    VazShortcutRecorder::actionDestroyed(this);
    VazMenu::forgetChosen(this);
    // The menus drop their rows; copies, as each removal edits the set.
    const std::vector<VazMenu*> menus(d->menus.begin(), d->menus.end());
    for (VazMenu* menu : menus)
        menu->actionDestroyed(this);
    d->menus.clear();
    // Slots are emptied in place, not erased, so the list keeps its size while it is being walked.
    for (VazWindow* window : d->windows) {
        for (VazWindowPrivate::ShortcutSlot& slot : window->privatePart()->actions) {
            if (slot.action == this)
                slot = VazWindowPrivate::ShortcutSlot();
        }
    }
    for (VazWindowPrivate::ShortcutSlot& slot : VazWindowPrivate::globalActions()) {
        if (slot.action == this)
            slot = VazWindowPrivate::ShortcutSlot();
    }
    // The action leaves the list before the flush, so the coordinator no longer finds it there.
    // existing() may answer null, in which case there is nothing to flush.
    if (d->isSystemShortcut) {
        std::vector<VazAction*>& list = VazWindowPrivate::systemShortcutActions();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        VazSystemShortcuts::unregisterSystemShortcut(this);
        if (VazWindowCoordinator* coordinator = VazWindowCoordinator::existing())
            coordinator->flushSystemShortcuts();
    }
    delete d;
    d = nullptr;
    aboutToValidate.clear();
    triggered.clear();
}

void VazAction::setTitle(const KString& title)
{
    d->title = title;
    syncMenuItems();
}

void VazAction::setToolTip(const KString& toolTip)
{
    d->toolTip = toolTip;
    syncMenuItems();
}

void VazAction::setChecked(bool checked)
{
    d->checked = checked;
    syncMenuItems();
}

void VazAction::setHidden(bool hidden)
{
    d->hidden = hidden;
    syncMenuItems();
}

void VazAction::setEnabled(bool enabled)
{
    // Unlike the other setters, this one returns early when nothing changes, which spares the
    // menus and the coordinator needless work.
    if (d->enabled == enabled)
        return;
    d->enabled = enabled;
    // During validation the answer carries the state to the row.
    if (d->validationDepth == 0)
        syncMenuItems();
    if (d->isSystemShortcut)
        VazWindowCoordinator::instance()->flushSystemShortcuts();
}

void VazAction::setShortcut(const VazShortcut& shortcut)
{
    // Stored first, because the slots, rows and system shortcuts refreshed below are brought up to
    // date from the action.
    d->shortcut = shortcut;
    VazWindowPrivate::refreshSlots(this);
    syncMenuItems();
    if (d->isSystemShortcut)
        VazWindowCoordinator::instance()->flushSystemShortcuts();
}

VazMenu* VazAction::menu() const
{
    // Null both for no menu and for several, as there is then no single answer.
    return d->menus.size() == 1 ? *d->menus.begin() : nullptr;
}

void VazAction::trigger()
{
    triggered.emit(this);
}

void VazAction::syncMenuItems()
{
    ++d->syncCount;
    // Walks a copy, so a menu that edits the set during syncRow() does not invalidate the loop.
    const std::vector<VazMenu*> menus(d->menus.begin(), d->menus.end());
    for (VazMenu* menu : menus)
        menu->syncRow(this);
}

namespace VazSystemShortcuts {
namespace {

struct Grab {
    uint8_t keycode = 0;
    uint16_t modifiers = 0; // X11 modifier mask without the lock bits
};

std::unordered_map<VazAction*, Grab>& registry()
{
    // Created on first use and shared by the functions below. An entry is added only after all
    // lock variants were granted.
    static std::unordered_map<VazAction*, Grab> map;
    return map;
}

// The lock variants every grab is made with: none, Caps Lock, Num Lock (Mod2), both.
constexpr uint16_t lockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// Shift and Command together give 1 | 64 = 65.
uint16_t x11Modifiers(unsigned modifiers)
{
    uint16_t mask = 0;
    if (modifiers & VazShortcut::Shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & VazShortcut::Command)
        mask |= XCB_MOD_MASK_4;
    if (modifiers & VazShortcut::Option)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & VazShortcut::Control)
        mask |= XCB_MOD_MASK_CONTROL;
    return mask; // Fn has no X11 modifier
}

// Null when ensureNative() fails; callers treat that as a shortcut that cannot be had.
Platform::X11Display* display()
{
    VazWindowCoordinator* coordinator = VazWindowCoordinator::instance();
    return coordinator->ensureNative() ? coordinator->display() : nullptr;
}

// Releases the first variants entries of lockVariants, so that grabAll() can undo a partial
// series. The flush is needed because nothing here waits for a reply.
void ungrab(Platform::X11Display* x, const Grab& grab, size_t variants)
{
    for (size_t i = 0; i < variants; ++i)
        xcb_ungrab_key(x->connection(), grab.keycode, x->rootWindow(), uint16_t(grab.modifiers | lockVariants[i]));
    xcb_flush(x->connection());
}

// Grabs every lock variant, each checked; the first refusal undoes the
// grabs made so far. The X error code of the refusal, or 0.
int grabAll(Platform::X11Display* x, const Grab& grab)
{
    // X matches a grab against the exact modifier state, so without the extra variants the
    // shortcut would go dead while Caps Lock or Num Lock is on.
    for (size_t i = 0; i < std::size(lockVariants); ++i) {
        xcb_void_cookie_t cookie = xcb_grab_key_checked(x->connection(), 1, x->rootWindow(),
            uint16_t(grab.modifiers | lockVariants[i]), grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // The check waits for the server's verdict. If the third variant is refused, i is 2 and
        // exactly the first two are released.
        if (xcb_generic_error_t* error = xcb_request_check(x->connection(), cookie)) {
            const int code = error->error_code;
            std::free(error);
            ungrab(x, grab, i);
            return code;
        }
    }
    return 0;
}

} // namespace

bool registerSystemShortcut(VazAction* action, unsigned modifiers, uint32_t keyCode)
{
    // The action's old grab goes first, so a failure below leaves it with no system shortcut
    // rather than the previous one.
    unregisterSystemShortcut(action);
    Platform::X11Display* x = display();
    const uint32_t x11 = VazShortcut::toX11KeyCode(keyCode);
    if (!x || !x11)
        return false;
    Grab grab;
    grab.keycode = uint8_t(x11);
    grab.modifiers = x11Modifiers(modifiers);
    if (grabAll(x, grab) != 0)
        return false;
    registry()[action] = grab;
    return true;
}

void unregisterSystemShortcut(VazAction* action)
{
    auto found = registry().find(action);
    if (found == registry().end())
        return;
    // Calls the coordinator's display() directly, without ensureNative(). With no connection there
    // is nothing to release, and only the entry is dropped.
    if (Platform::X11Display* x = VazWindowCoordinator::instance()->display())
        ungrab(x, found->second, std::size(lockVariants));
    registry().erase(found);
}

// Finds out by trying: the combination is grabbed and, if granted, released again at once.
bool isSymbolicHotKey(unsigned modifiers, uint32_t keyCode)
{
    Platform::X11Display* x = display();
    const uint32_t x11 = VazShortcut::toX11KeyCode(keyCode);
    if (!x || !x11)
        return false;
    Grab grab;
    grab.keycode = uint8_t(x11);
    grab.modifiers = x11Modifiers(modifiers);
    // A grab of ours on the combination is no other owner.
    for (const auto& [action, held] : registry()) {
        // This has to precede the trial. X lets a client repeat its own grab without error, so the
        // trial would succeed and its release would then take away the registered shortcut.
        if (held.keycode == grab.keycode && held.modifiers == grab.modifiers)
            return false;
    }
    const int error = grabAll(x, grab);
    if (error == 0) {
        ungrab(x, grab, std::size(lockVariants));
        return false;
    }
    // Access is the X error for a combination another client has grabbed; other errors do not
    // count as taken.
    return error == XCB_ACCESS;
}

bool systemShortcutPressed(uint32_t x11KeyCode, uint16_t state)
{
    // Drops lock and pointer button bits, which the stored grabs do not contain. Shift with Num
    // Lock arrives as 1 | 16 = 17 and is compared as 1.
    const uint16_t modifiers = state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
    for (const auto& [action, grab] : registry()) {
        if (grab.keycode == x11KeyCode && grab.modifiers == modifiers) {
            // The handler may register or unregister shortcuts and so change the map; returning
            // right away keeps the loop from touching it afterwards.
            action->trigger();
            return true;
        }
    }
    return false;
}

int registeredCount()
{
    return int(registry().size());
}

} // namespace VazSystemShortcuts
