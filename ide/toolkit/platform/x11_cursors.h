#pragma once

// The pointer shapes of the window layer on X11: shapes 1 to 9 from the
// cursor theme by name (the server's cursor font when no theme has them),
// 10 to 17 as ARGB cursors made from our PNG files, 0 and every other value
// the arrow. Each shape is made once and kept for the connection's life.

#include "core/string/kstring.h"

#include <cstdint>

#include <xcb/xcb.h>

struct xcb_cursor_context_t;

namespace Platform {

class X11Cursors {
public:
    explicit X11Cursors(xcb_connection_t* connection, xcb_screen_t* screen);
    ~X11Cursors();
    X11Cursors(const X11Cursors&) = delete;
    X11Cursors& operator=(const X11Cursors&) = delete;

    static constexpr int shapeCount = 18;
    // The X cursor of a shape (0: the server's default, when nothing could
    // be made). scale: pixels per point of the window's screen.
    uint32_t cursorFor(int shape, double scale);
    // Drops the image cursors (10 to 17), made again at their next use.
    void releaseImageCursors();

    // The theme names tried, in order, for shapes 0 to 9 (null-terminated).
    static const char* const* themeNames(int shape);
    // The resource file of shapes 10 to 17 ("transparent", ...); null otherwise.
    static const char* imageName(int shape);
    // The folder of the cursor files: the installed resources' "cursors/",
    // else the checkout's.
    static KString imageFolder();

private:
    uint32_t themeCursor(int shape);
    uint32_t imageCursor(int shape, double scale);

    xcb_connection_t* m_connection;
    xcb_screen_t* m_screen;
    xcb_cursor_context_t* m_context = nullptr;
    uint32_t m_cursors[shapeCount] = {};
    double m_imageScale = 0;
    uint32_t m_argbFormat = 0;
    bool m_formatQueried = false;
};

} // namespace Platform
