#pragma once

#include <cstdint>
#include <vector>

class GLContextPrivate;

// One OpenGL context of the process: a desktop GL compatibility-profile
// context (the system's shaders are GLSL 1.20) made through EGL. Contexts have
// no window surface of their own (surfaceless, or a 1x1 pbuffer where the
// driver lacks surfaceless contexts), so they work with no display; views draw
// through the surfaces that the windowing layer gives them. Every context is
// expected to share with one process-wide context, which the windowing
// toolkit creates in the minimal form.
class GLContext {
public:
    // Options bit: ask for 8-sample multisampling.
    static constexpr int MultisampleOption = 1;

    GLContext();
    ~GLContext();
    GLContext(GLContext&& other) noexcept;
    GLContext& operator=(GLContext&& other) noexcept;
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Fills the context: the minimal form asks only for a renderable config,
    // the full form also for depth 24, stencil 8 and, with option bit 0, 8
    // samples. The new context is current on the calling thread afterwards.
    // False (with one line on standard error) when EGL offers no matching
    // config or no context could be made; the object is then left empty.
    static bool create(GLContext& context, bool minimal, const GLContext* share, int options);
    static bool create(GLContext& context, bool minimal, int options)
    {
        return create(context, minimal, nullptr, options);
    }

    // Chooses the window system's EGL display (an EGL platform, its native
    // display and attribute pairs) for the process. Only before the first
    // context: false once the display is chosen. When that display cannot
    // be initialised, the headless display is used as without the call.
    static bool useWindowSystemDisplay(int platform, void* nativeDisplay, const std::vector<intptr_t>& attributes);
    // Whether the process's display is a window system's (after the first context).
    static bool hasWindowSystemDisplay();

    // The EGL attribute list that creation asks for, ending with EGL_NONE.
    static std::vector<int> configAttributes(bool minimal, int options);

    bool isValid() const;
    // Platform handles (EGLDisplay, EGLContext, EGLConfig); null when empty.
    void* eglDisplay() const;
    void* eglContext() const;
    void* eglConfig() const;
    // Samples of the chosen config (0 without multisampling).
    int samples() const;

    // Records this context as the thread's current one and makes it current.
    void makeCurrent();
    // Makes the context current drawing into an EGL surface of its config (a
    // window's), recorded as the thread's current one. False, logged, when
    // EGL refuses.
    bool makeCurrentOn(void* eglSurface);
    // With null: clears the thread's record and the current context.
    static void makeCurrent(GLContext* context);
    static void doneCurrent();
    static GLContext* current();
    // Gives up all of the calling thread's GL state: no context is current on
    // it afterwards and EGL keeps no record of the thread. A thread that used
    // GL calls it before it ends while the process may be exiting, since the
    // EGL library frees every thread's record as it unloads and does not
    // expect a thread to free its own meanwhile.
    static void releaseThread();

    // GL_MAX_TEXTURE_SIZE of the driver, -1 until creation has read it.
    int maxTextureSize() const;
    int options() const;

    // A GL entry point by name, null when the driver has none.
    static void* getProcAddress(const char* name);

private:
    GLContextPrivate* d = nullptr;
};
