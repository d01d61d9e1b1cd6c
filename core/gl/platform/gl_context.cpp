/*
 * Creates desktop OpenGL contexts through EGL on one display shared by the process, and records
 * per thread which GLContext was made current. A window system's display has to be requested
 * before anything calls displayState, since that call settles the choice for good. create then
 * chooses a config, makes the context, adds a tiny pbuffer where EGL needs a surface, and leaves
 * the result current. Each GLContext owns a GLContextPrivate whose destructor releases the EGL
 * objects, so a failed create only has to delete it.
 */
#include "core/gl/platform/gl_context.h"

#include "core/log/kdebug.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

// The process's EGL display, opened on first use and kept for the life of
// the process: every context lives on it, so that all of them can share.
namespace {

// Filled in once inside displayState and only read afterwards, which is why the readers take no
// lock. The display stays EGL_NO_DISPLAY when no attempt succeeds.
struct DisplayState {
    EGLDisplay display = EGL_NO_DISPLAY;
    bool surfaceless = false; // EGL_KHR_surfaceless_context
    bool windowSystem = false; // a window system's display: configs also draw into windows
};

// A window system's display asked for before the first context.
struct DisplayRequest {
    // Guards the fields below, which one thread may set while another opens the display.
    std::mutex mutex;
    bool made = false; // displayState ran: the choice is final
    // Zero means that no window system's display was requested.
    int platform = 0;
    void* native = nullptr;
    std::vector<EGLAttrib> attributes;
};

DisplayRequest& displayRequest()
{
    static DisplayRequest request;
    return request;
}

// Matches whole names in a space-separated list: EGL_KHR_image is not found in EGL_KHR_image_base,
// because the character after the match is neither a space nor the end. A null list, as a failed
// eglQueryString returns, holds nothing.
bool hasExtension(const char* list, const char* name)
{
    if (!list)
        return false;
    size_t n = strlen(name);
    for (const char* p = list; (p = strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0))
            return true;
    return false;
}

// Set once the display is being made: until then no thread holds EGL state,
// and EGL is not even loaded.
std::atomic<bool> sDisplayMade{false};

// Tries the requested display, then a surfaceless one, then EGL's default, and keeps the first
// that initialises. Threads that arrive meanwhile wait in call_once. A failure is final too: the
// callback returns normally, so it is not run again.
DisplayState& displayState()
{
    static DisplayState state;
    static std::once_flag once;
    std::call_once(once, [] {
        sDisplayMade.store(true);
        EGLDisplay display = EGL_NO_DISPLAY;
        // Without a display this asks for the client extensions, and gives null where EGL does not
        // support that query.
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        EGLint major = 0, minor = 0;
        DisplayRequest& request = displayRequest();
        {
            // Held while the display is opened, so a request either arrives in time to be used
            // here or finds made set and is refused.
            std::lock_guard<std::mutex> lock(request.mutex);
            request.made = true;
            if (request.platform) {
                // The window system's display: contexts and window surfaces on one display.
                std::vector<EGLint> attributes;
                // The EXT entry point takes EGLint attributes, while the request holds
                // pointer-sized ones. The terminator is added here, so callers need not pass it.
                for (EGLAttrib value : request.attributes)
                    attributes.push_back(EGLint(value));
                attributes.push_back(EGL_NONE);
                if (getPlatformDisplay)
                    display = getPlatformDisplay(EGLenum(request.platform), request.native, attributes.data());
                if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor))
                    state.windowSystem = true;
                else
                    display = EGL_NO_DISPLAY;
            }
        }
        // Otherwise a display that needs no window system, so that contexts
        // work in CI and in command-line tools.
        if (display == EGL_NO_DISPLAY && getPlatformDisplay &&
            hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        // The window system's display was already initialised above, so only the surfaceless one
        // is initialised here.
        if (display != EGL_NO_DISPLAY && !state.windowSystem && !eglInitialize(display, &major, &minor))
            display = EGL_NO_DISPLAY;
        if (display == EGL_NO_DISPLAY) {
            display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
            if (display != EGL_NO_DISPLAY && !eglInitialize(display, &major, &minor))
                display = EGL_NO_DISPLAY;
        }
        if (display == EGL_NO_DISPLAY)
            return;
        state.display = display;
        state.surfaceless = hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    });
    return state;
}

// Names the GLContext object, not the EGL context, so a move has to point it at the new object.
// Each thread has its own record.
thread_local GLContext* t_current = nullptr;

} // namespace

// Owns the context and the pbuffer, but not the display, which is shared and is not terminated
// here.
class GLContextPrivate {
public:
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLConfig config = nullptr;
    EGLSurface surface = EGL_NO_SURFACE; // the 1x1 pbuffer, without surfaceless support
    int options = 0;
    int maxTextureSize = -1;
    int samples = 0;

    ~GLContextPrivate()
    {
        if (display == EGL_NO_DISPLAY)
            return;
        // EGL puts off destroying a context while it is current, so it is released from this
        // thread first.
        if (eglGetCurrentContext() == context && context != EGL_NO_CONTEXT)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(display, context);
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(display, surface);
    }

    // With surfaceless support, surface is EGL_NO_SURFACE, which that extension allows together
    // with a real context.
    bool bind() const { return eglMakeCurrent(display, surface, surface, context); }
};

GLContext::GLContext() = default;

GLContext::~GLContext()
{
    // The thread's record must not outlive the context it names.
    if (t_current == this)
        t_current = nullptr;
    delete d;
}

// The moved-from object is left invalid, and this thread's record follows the context to its new
// address.
GLContext::GLContext(GLContext&& other) noexcept : d(other.d)
{
    other.d = nullptr;
    if (t_current == &other)
        t_current = this;
}

GLContext& GLContext::operator=(GLContext&& other) noexcept
{
    // A self-move would otherwise delete the very context it is about to keep.
    if (this != &other) {
        if (t_current == this)
            t_current = nullptr;
        delete d;
        d = other.d;
        other.d = nullptr;
        if (t_current == &other)
            t_current = this;
    }
    return *this;
}

// A later request replaces an earlier one until the display is made; after that the result is
// false and nothing changes.
bool GLContext::useWindowSystemDisplay(int platform, void* nativeDisplay, const std::vector<intptr_t>& attributes)
{
    DisplayRequest& request = displayRequest();
    std::lock_guard<std::mutex> lock(request.mutex);
    if (request.made)
        return false;
    request.platform = platform;
    request.native = nativeDisplay;
    request.attributes.assign(attributes.begin(), attributes.end());
    return true;
}

// Opens the display if that has not happened yet, so a useWindowSystemDisplay call made after this
// one is refused.
bool GLContext::hasWindowSystemDisplay()
{
    return displayState().windowSystem;
}

// Builds the list of name and value pairs, ended by EGL_NONE, that eglChooseConfig expects. It
// looks at the request and not at displayState, so calling it does not open the display.
std::vector<int> GLContext::configAttributes(bool minimal, int options)
{
    bool windows = false;
    {
        DisplayRequest& request = displayRequest();
        std::lock_guard<std::mutex> lock(request.mutex);
        windows = request.platform != 0;
    }
    std::vector<int> list = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
        windows ? (EGL_PBUFFER_BIT | EGL_WINDOW_BIT) : EGL_PBUFFER_BIT};
    if (!minimal) {
        list.insert(list.end(), {EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8});
        if (options & MultisampleOption)
            list.insert(list.end(), {EGL_SAMPLE_BUFFERS, 1, EGL_SAMPLES, 8});
    }
    list.push_back(EGL_NONE);
    return list;
}

// Any context already held is destroyed first, so after a failure the object is invalid rather
// than unchanged. Passing the same object as share therefore shares nothing, as its d is null by
// then.
bool GLContext::create(GLContext& context, bool minimal, const GLContext* share, int options)
{
    if (context.d) {
        if (t_current == &context)
            t_current = nullptr;
        delete context.d;
        context.d = nullptr;
    }
    DisplayState& state = displayState();
    // The bound API is a per-thread setting that starts as OpenGL ES, so it has to be set before
    // eglCreateContext on whichever thread calls this.
    if (state.display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) {
        KDebug::error("No OpenGL pixel format");
        return false;
    }
    auto* p = new GLContextPrivate;
    p->display = state.display;
    p->options = options;

    std::vector<int> attributes = configAttributes(minimal, options);
    EGLint found = 0;
    if ((!eglChooseConfig(p->display, attributes.data(), &p->config, 1, &found) || found < 1) && !minimal &&
        (options & MultisampleOption)) {
        // Headless displays offer no multisampled configs; views then
        // multisample in framebuffer objects of their own.
        attributes = configAttributes(minimal, options & ~MultisampleOption);
        found = 0;
        eglChooseConfig(p->display, attributes.data(), &p->config, 1, &found);
    }
    // Checks the outcome of whichever attempt came last: the first, or the one without
    // multisampling.
    if (found < 1) {
        KDebug::error("No OpenGL pixel format");
        delete p;
        return false;
    }
    // Read back from the chosen config, because the count may differ from the one asked for and is
    // 0 after a fallback to a config without multisampling.
    eglGetConfigAttrib(p->display, p->config, EGL_SAMPLES, &p->samples);

    // No profile is asked for: the context is a compatibility context.
    EGLContext shareContext = share && share->d ? share->d->context : EGL_NO_CONTEXT;
    p->context = eglCreateContext(p->display, p->config, shareContext, nullptr);
    if (p->context == EGL_NO_CONTEXT) {
        KDebug::errorFormat("GLContext: could not create an OpenGL context (EGL error 0x%x)", eglGetError());
        delete p;
        return false;
    }
    // Without surfaceless support a context needs some surface to become current, and this 1x1
    // pbuffer serves as one. It is why the config list always asks for EGL_PBUFFER_BIT.
    if (!state.surfaceless) {
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        p->surface = eglCreatePbufferSurface(p->display, p->config, size);
        if (p->surface == EGL_NO_SURFACE) {
            KDebug::errorFormat("GLContext: could not create a pbuffer (EGL error 0x%x)", eglGetError());
            delete p;
            return false;
        }
    }
    if (!p->bind()) {
        KDebug::errorFormat("GLContext: could not make the new context current (EGL error 0x%x)", eglGetError());
        delete p;
        return false;
    }
    // The object takes ownership only once the context has been bound; until then each failure
    // deletes p and leaves d null.
    context.d = p;
    t_current = &context;
    GLint maxSize = 0;
    // Needs a current context, so it comes after bind. The value is stored so that maxTextureSize
    // can answer later on any thread.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    p->maxTextureSize = maxSize;
    return true;
}

bool GLContext::isValid() const
{
    return d != nullptr;
}
void* GLContext::eglDisplay() const
{
    return d ? d->display : nullptr;
}
void* GLContext::eglContext() const
{
    return d ? d->context : nullptr;
}
void* GLContext::eglConfig() const
{
    return d ? d->config : nullptr;
}
int GLContext::samples() const
{
    return d ? d->samples : 0;
}
int GLContext::maxTextureSize() const
{
    return d ? d->maxTextureSize : -1;
}
int GLContext::options() const
{
    return d ? d->options : 0;
}

void GLContext::makeCurrent()
{
    // An invalid context acts like a null one: the thread ends up with nothing current.
    if (!d) {
        doneCurrent();
        return;
    }
    t_current = this;
    if (!d->bind())
        KDebug::errorFormat("GLContext: makeCurrent failed (EGL error 0x%x)", eglGetError());
}

// Binds one surface for both drawing and reading. Unlike makeCurrent, an invalid context leaves
// the thread's current context alone.
bool GLContext::makeCurrentOn(void* surface)
{
    if (!d)
        return false;
    t_current = this;
    if (eglMakeCurrent(d->display, surface, surface, d->context))
        return true;
    KDebug::errorFormat("GLContext: makeCurrentOn failed (EGL error 0x%x)", eglGetError());
    return false;
}

void GLContext::makeCurrent(GLContext* context)
{
    if (context)
        context->makeCurrent();
    else
        doneCurrent();
}

// Goes through displayState, so it opens the display if nothing has yet; releaseThread checks
// sDisplayMade to avoid that.
void GLContext::doneCurrent()
{
    t_current = nullptr;
    DisplayState& state = displayState();
    if (state.display != EGL_NO_DISPLAY)
        eglMakeCurrent(state.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void GLContext::releaseThread()
{
    t_current = nullptr;
    if (sDisplayMade.load())
        eglReleaseThread();
}

// Returns this thread's own record without asking EGL, so a context bound by direct EGL calls does
// not show up here.
GLContext* GLContext::current()
{
    return t_current;
}

// A non-null result does not prove support: eglGetProcAddress may return a pointer for a function
// the context lacks, so check the version or extension as well.
void* GLContext::getProcAddress(const char* name)
{
    if (!name)
        return nullptr;
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}
