/*
 * Runs the capture of one shortcut at a time for a View. setRecording() puts the view in a shared
 * engine and hooks up the key monitor, a key event filter and the modifier signal. Each monitored
 * press then goes to keyPressed(), which passes it on, cancels, clears or records. Endings take
 * their own reference to the view, call stopMonitoring() and only then call the view back, so a
 * callback finds the engine idle and may start a new recording.
 */
#include "ide/toolkit/vaz_shortcut_recorder.h"

#include "ide/toolkit/platform/x11_display.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_window.h"
#include "ide/toolkit/vaz_window_coordinator.h"
#include "ide/toolkit/vaz_window_private.h"
#include "runtime/input/key_event.h"

#include <xcb/xcb.h>

namespace VazShortcutRecorder {

namespace {

struct Engine {
    std::shared_ptr<View> current;
    DelegateReceiver::Handle modifiers;
    uint64_t beeps = 0;
};

Engine& engine()
{
    // Never destroyed: recorders may stop while statics go at exit.
    static Engine* e = new Engine;
    return *e;
}

bool monitor(VazWindow*, uint32_t modifiers, uint32_t keyCode)
{
    return keyPressed(modifiers, keyCode);
}

// Holds its own reference, because the view may stop recording inside the call and the engine
// would then drop its one.
void notifyModifiers()
{
    if (const std::shared_ptr<View> held = engine().current)
        held->modifiersChanged();
}

// The presses and releases of modifier keys reach the windows as key events
// at once; the frame tick's modifier check only runs while frames do.
struct ModifierKeys : VazWindow::KeyEventFilter {
    bool filter(VazWindow*, const KeyEvent& event) override
    {
        if (event.isModifierKey())
            notifyModifiers();
        return false;
    }
};

ModifierKeys& modifierKeys()
{
    static ModifierKeys* filter = new ModifierKeys;
    return *filter;
}

// Undoes everything setRecording() hooked up, without telling the view. It may release the last
// reference, so callers that still need the view copy the pointer first.
void stopMonitoring()
{
    Engine& e = engine();
    e.current.reset();
    VazWindow::setKeyMonitor(nullptr);
    VazWindow::removeKeyEventFilter(&modifierKeys());
    e.modifiers.disconnect();
    VazWindow::setSystemShortcutsEnabled(true);
}

} // namespace

void setRecording(const std::shared_ptr<View>& view, bool on)
{
    if (!view)
        return;
    Engine& e = engine();
    if (!on) {
        if (e.current == view)
            stopMonitoring();
        return;
    }
    if (e.current) {
        const std::shared_ptr<View> previous = e.current;
        stopMonitoring();
        previous->cancelRecording();
    }
    e.current = view;
    VazWindow::setSystemShortcutsEnabled(false);
    e.modifiers = VazWindowCoordinator::modifiersChanged.connect([] { notifyModifiers(); });
    VazWindow::addKeyEventFilter(&modifierKeys());
    VazWindow::setKeyMonitor(&monitor);
}

View* current()
{
    return engine().current.get();
}

void actionDestroyed(VazAction* action)
{
    const std::shared_ptr<View> held = engine().current;
    if (!held || held->action() != action)
        return;
    stopMonitoring();
    held->actionDestroyed();
}

bool isTaken(const VazShortcut& shortcut, const VazAction* edited)
{
    if (VazSystemShortcuts::isSymbolicHotKey(shortcut.modifiers(), shortcut.keyCode()))
        return true;
    for (VazAction* action : VazWindowPrivate::systemShortcutActions()) {
        if (action == edited || !action->isEnabled())
            continue;
        const VazShortcut other = action->shortcut();
        // Compares key codes and modifiers, not characters, so two shortcuts on the same physical
        // key clash whatever the key shows.
        if (other.modifiers() == shortcut.modifiers() && other.keyCode() == shortcut.keyCode())
            return true;
    }
    return false;
}

bool keyPressed(uint32_t modifiers, uint32_t keyCode)
{
    // The handler's own reference: the view may stop recording inside.
    const std::shared_ptr<View> held = engine().current;
    if (!held)
        return false;
    // Drops Fn and other bits, so the exact comparisons below still match when such a bit is set.
    modifiers &= VazShortcut::Shift | VazShortcut::Command | VazShortcut::Option | VazShortcut::Control;
    const VazShortcut s = VazShortcut::fromEvent(modifiers, keyCode);
    if (keyCode == 48) // Tab: the focus moves as usual
        return false;
    if (modifiers == VazShortcut::Command && (keyCode == 13 || keyCode == 12)) {
        stopMonitoring();
        held->cancelRecording();
        return false;
    }
    // Only the bare key clears the shortcut; with Command held, say, it falls through and can be
    // recorded itself.
    if (modifiers == 0 && (keyCode == 51 || keyCode == 117)) {
        stopMonitoring();
        held->shortcutRecorded(VazShortcut());
        return true;
    }
    if (modifiers == 0 && keyCode == 53) {
        stopMonitoring();
        held->cancelRecording();
        return true;
    }
    const uint16_t c = s.key().ucs;
    // Characters 0xF704 to 0xF716 may stand alone. Others need a modifier beyond Shift: Shift is 1
    // and fails, Command is 2 and Shift with Command is 3, so both pass.
    const bool candidate = c != 0 && ((c >= 0xF704 && c <= 0xF716) || modifiers >= 2);
    if (candidate && !isTaken(s, held->action())) {
        stopMonitoring();
        held->shortcutRecorded(s);
        return true;
    }
    if (c != 0)
        beep();
    return false;
}

void beep()
{
    // Counted before the display check, so the count rises even where no bell can ring.
    ++engine().beeps;
    VazWindowCoordinator* coordinator = VazWindowCoordinator::existing();
    if (!coordinator || !coordinator->hasNative())
        return;
    Platform::X11Display* x = coordinator->display();
    xcb_bell(x->connection(), 0);
    x->flush();
}

uint64_t beepCount()
{
    return engine().beeps;
}

} // namespace VazShortcutRecorder
