#pragma once

// The recording engine behind the shortcut recorder: at most one recorder
// records at a time. While one records, the application's system-wide
// shortcuts are switched off, changes of the held modifier keys are passed
// to it, and a key monitor sees every key press before any window does and
// decides whether it ends the recording.

#include "ide/toolkit/vaz_shortcut.h"

#include <cstdint>
#include <memory>

class VazAction;

namespace VazShortcutRecorder {

// One recording recorder, as the engine sees it.
class View {
public:
    virtual ~View() = default;
    // The action being edited.
    virtual VazAction* action() = 0;
    // Recording ends without a result.
    virtual void cancelRecording() = 0;
    // The held modifier keys changed.
    virtual void modifiersChanged() = 0;
    // A combination was taken, or the empty shortcut for Delete.
    virtual void shortcutRecorded(const VazShortcut& shortcut) = 0;
    // The edited action is going away: recording has stopped.
    virtual void actionDestroyed() { cancelRecording(); }
};

// Starts (on) or stops the view's recording. Starting cancels the recorder
// that records now; stopping a view that is not the current one does nothing.
void setRecording(const std::shared_ptr<View>& view, bool on);
// The recording view, or null.
View* current();
// From the action layer: an action is being destroyed; the recording of it
// stops.
void actionDestroyed(VazAction* action);

// The decision for one key press while recording (the monitor's handler):
// true swallows the press. Tab, Command+W and Command+Q (which also cancel)
// and refused or plain keys go on to the window; refused keys that type a
// character ring the bell.
bool keyPressed(uint32_t modifiers, uint32_t keyCode);
// Whether the combination is refused: another client holds it, or another
// enabled system-shortcut action has it (the edited one is skipped).
bool isTaken(const VazShortcut& shortcut, const VazAction* edited);
// The system beep (xcb_bell on our display); how many rang (tests).
void beep();
uint64_t beepCount();

} // namespace VazShortcutRecorder
