#pragma once

// The web dialog's window on Linux: a GTK 3 window holding a WebKitGTK web
// view, on GDK's X11 backend. GTK starts with the first window (never in a
// program without a dialog), and from then on the thread's run loop drives
// GLib's main context. The WebKit headers stay in the .cpp.

#include <cstdint>

class WebDialogBackend;

namespace Platform {

// The process's WebKitGTK backend (made on first use; GTK is not started
// before a window opens).
WebDialogBackend* webKitDialogBackend();

// Installs it as the process's backend unless another is installed already
// (a test backend keeps its place).
void installWebKitDialogBackend();

// The monotonic time (runLoopNow) of the last response decision that went
// to a dialog, 0 before any: what a measurement of the scheme catch starts
// from.
int64_t webKitLastResponseDecisionTime();

} // namespace Platform
