#pragma once

// Drives real web dialog windows (the WebKitGTK backend) from a test run:
// waits with deadlines for pages to reach the loopback server, sends keys
// and clicks with xdotool, closes windows as a window manager would, and
// prints what the X server shows of them (titles, sizes, pixels).

#include <functional>
#include <string>
#include <vector>

class Context;

namespace KivoTest {

struct HttpTestRequest;

struct WebKitDriverHooks {
    std::string display; // ":N", the X server the windows are on
    // The requests the loopback server has answered so far.
    std::function<std::vector<HttpTestRequest>()> requests;
    // One turn of the program's frames (changed handlers, collections).
    std::function<void()> tick;
};

// Runs the comma-separated actions; 0 when all ran, else 1 with the reason
// on standard error. Actions (a window is named by its exact title; with
// several, the newest):
//   load=<path>        until the server was asked for <path> (a prefix of the
//                      target), once more than before the action's last use
//   wait=<ms>          the main loop runs that long (for what must not happen)
//   key=<title>:<keys> xdotool key <keys> to the window, focused first
//   click=<title>:<x>x<y>  a click at x, y of the window
//   close=<title>      WM_DELETE_WINDOW to the window (its close button), until
//                      it went
//   gone=<title>       until no window of that title is mapped
//   await=<title>:<n>  until exactly n windows of that title are mapped
//   move=<title>:<x>x<y>  the window moves to x, y of the screen
//   title=<text>       WebDialog::setDialogTitle
//   size=<w>x<h>       WebDialog::setDialogSize
//   raise              WebDialog::raiseAll
//   count=<title>      prints "windows <title>: <n>" (mapped ones)
//   geometry=<title>   prints "<title>: <w> x <h> at <x>, <y>" for each
//   pixel=<title>:<x>x<y>  prints "<title> at <x>, <y>: #rrggbb" once painted
//                      (neither white, black nor GTK's window background, or 30 s)
//   collect            a garbage collection
//   rest=<ms>          prints whether the process used under 1 % of a core
//                      while the main loop ran that long
//   agent=<path>       prints the User-Agent of the last request for <path>
int runWebKitActions(const std::string& actions, const WebKitDriverHooks& hooks);

} // namespace KivoTest
