#pragma once

// A command of the environment: a title, an optional keyboard shortcut,
// checked, enabled and hidden states and the triggered signal. Actions are
// rows of menus, shortcuts of one window, of every window, or of the whole
// system (global hot keys grabbed on the X root window).

#include "core/eventloop/delegate.h"
#include "core/eventloop/parent_child.h"
#include "core/string/kstring.h"
#include "ide/toolkit/vaz_shortcut.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class VazAction;
class VazMenu;
class VazWindow;

struct VazActionPrivate {
    VazAction* action = nullptr;
    KString title;
    KString toolTip;
    bool checked = false;
    bool enabled = true;
    bool hidden = false;
    VazShortcut shortcut;
    // In the system-shortcut list (set once by VazWindow::addSystemShortcut).
    bool isSystemShortcut = false;
    // Non-zero while a menu row of the action is being validated.
    int validationDepth = 0;
    // Windows whose shortcut list holds the action (one entry per addAction).
    std::vector<VazWindow*> windows;
    // Menus that hold a row for the action.
    std::unordered_set<VazMenu*> menus;
    // How many times the rows were brought up to date (tests read it).
    uint64_t syncCount = 0;
};

class VazAction : public ParentChild, public DelegateReceiver {
public:
    VazAction(const KString& title, ParentChild* owner = nullptr);
    VazAction(const KString& title, const VazShortcut& shortcut, ParentChild* owner = nullptr);
    ~VazAction() override;

    delegate<void(VazAction*)> triggered;
    // Emitted while a menu validates one of the action's rows, so that
    // receivers can bring the action's state up to date first.
    delegate<void(VazAction*)> aboutToValidate;

    KString title() const { return d->title; }
    void setTitle(const KString& title);
    KString toolTip() const { return d->toolTip; }
    void setToolTip(const KString& toolTip);
    bool isChecked() const { return d->checked; }
    void setChecked(bool checked);
    bool isHidden() const { return d->hidden; }
    void setHidden(bool hidden);
    bool isEnabled() const { return d->enabled; }
    void setEnabled(bool enabled);
    VazShortcut shortcut() const { return d->shortcut; }
    void setShortcut(const VazShortcut& shortcut);
    // The one menu holding the action, or null when it is in none or several.
    VazMenu* menu() const;
    void trigger();
    // Brings the action's rows in every menu up to date.
    void syncMenuItems();

    VazActionPrivate* privatePart() const { return d; }

private:
    VazActionPrivate* d;
};

// System-wide shortcuts: X11 passive key grabs on the root window, one per
// combination of Caps Lock and Num Lock, so the key fires whatever their state.
namespace VazSystemShortcuts {
// Grabs the key for the action (replacing its earlier grab); false when
// the key has no X11 key code or another client holds the combination
// (BadAccess), in which case nothing stays grabbed.
bool registerSystemShortcut(VazAction* action, unsigned modifiers, uint32_t keyCode);
void unregisterSystemShortcut(VazAction* action);
// Whether another client holds the combination: a trial grab, released at once.
bool isSymbolicHotKey(unsigned modifiers, uint32_t keyCode);
// A key press the root's grab delivered (X11 key code and core state):
// triggers the action whose grab it is; true when one was found.
bool systemShortcutPressed(uint32_t x11KeyCode, uint16_t state);
// How many grabs are registered now.
int registeredCount();
} // namespace VazSystemShortcuts
