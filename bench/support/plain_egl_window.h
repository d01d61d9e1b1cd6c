/*
 * Builds the window in the order the visual demands: connect to X, let EGL choose a config, then
 * create the window with that config's visual, depth and colormap so that an EGL surface fits it.
 * The failing stage shows in the status: 2 for the connection, 3 for the display, 4 for the
 * config, 5 for the context or surface. Once a frame is swapped the function does not return, and
 * what it made is held until the process ends.
 */
#pragma once

// The plain program a window benchmark compares against: a window of the
// given size on the display, made with XCB and EGL, cleared white and swapped
// once; then it waits to be killed. With waitForExpose it swaps after the
// first Expose (the window is on the screen), finishes the frame and prints
// "ready". The return value is the process's status when something fails.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace KivoBench {

[[maybe_unused]] inline int plainEglWindow(uint16_t width, uint16_t height, bool waitForExpose)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c))
        return 2;
    // The connection reports its default screen as a number, so the iterator is stepped that many
    // times to reach it.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    xcb_screen_t* screen = screens.data;
    // An extension entry point has to be looked up at run time; a null answer ends as status 3.
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const EGLint displayAttributes[] = {EGL_PLATFORM_XCB_SCREEN_EXT, screenNumber, EGL_NONE};
    EGLDisplay display = getDisplay ? getDisplay(EGL_PLATFORM_XCB_EXT, c, displayAttributes) : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return 3;
    // Must come before the context is made, because EGL's default API is OpenGL ES.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
        EGL_BLUE_SIZE, 8, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1)
        return 4;
    EGLint visual = 0;
    eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &visual);
    const xcb_window_t window = xcb_generate_id(c);
    const xcb_colormap_t colormap = xcb_generate_id(c);
    // X refuses a window whose depth does not belong to its visual, so the depth listing the
    // visual is searched for; the root's depth is the fallback.
    uint8_t depth = screen->root_depth;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == xcb_visualid_t(visual))
                depth = d.data->depth;
        }
    }
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, xcb_visualid_t(visual));
    // The values must follow the order of the mask bits: border pixel, event mask, colormap.
    // Border and colormap are given explicitly because inheriting them from a root with another
    // visual or depth is an error.
    const uint32_t values[] = {0, waitForExpose ? uint32_t(XCB_EVENT_MASK_EXPOSURE) : 0u, colormap};
    xcb_create_window(c, depth, window, screen->root, 0, 0, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        xcb_visualid_t(visual), XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    xcb_map_window(c, window);
    xcb_flush(c);
    const EGLint contextAttributes[] = {EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    auto createSurface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
        eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
    // The platform call takes a pointer to the window id, not the id itself.
    xcb_window_t native = window;
    EGLSurface surface = createSurface ? createSurface(display, config, &native, nullptr) : EGL_NO_SURFACE;
    if (context == EGL_NO_CONTEXT || surface == EGL_NO_SURFACE || !eglMakeCurrent(display, surface, surface, context))
        return 5;
    if (waitForExpose) {
        // A lost connection gives null and ends the wait too.
        while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
            // The mask removes the top bit, which marks events sent by another client.
            const bool exposed = (event->response_type & 0x7f) == XCB_EXPOSE;
            std::free(event);
            if (exposed)
                break;
        }
    }
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(display, surface);
    xcb_flush(c);
    if (waitForExpose) {
        // Waits for the drawing to complete, so that "ready" is not printed early.
        glFinish();
        std::printf("ready\n");
        // Output to a pipe is buffered, and this process never exits normally to flush it.
        std::fflush(stdout);
    }
    // pause returns after a handled signal, hence the loop.
    for (;;)
        pause();
}

} // namespace KivoBench
