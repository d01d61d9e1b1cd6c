// The EGL and OpenGL dispatch functions, bound on the first call (see core/loader/lazy_entries.h): a program
// that makes no GL context loads neither. A new call into these libraries needs its row here, or the program
// links the library and loads it at start-up again (the kivo_lazy_libraries test fails then); the number is the
// library's index in the list of sonames below.

#include "core/loader/lazy_entries.h"

// This is the same name that KIVO_LAZY_TABLE takes as its first argument at the end, so renaming
// the table means changing both places.
#define KIVO_LAZY_CURRENT kivoGlLibraries

// Every row pairs a library index with the exact exported name of a function: X(0, eglInitialize)
// belongs to libEGL.so.1 and X(1, glGenTextures) to libOpenGL.so.0. The macro X is a parameter, so
// the code that expands the list decides what a row turns into. The rows form one logical line:
// each but the last must end in a backslash, and a line comment put between them would swallow the
// rows after it, because lines are joined before comments are removed. The GL calls of
// gl_texture.cpp all have their rows here.
#define KIVO_GL_LIBRARY_ENTRIES(X)                                                                                     \
    X(0, eglBindAPI)                                                                                                   \
    X(0, eglChooseConfig)                                                                                              \
    X(0, eglCreateContext)                                                                                             \
    X(0, eglCreatePbufferSurface)                                                                                      \
    X(0, eglDestroyContext)                                                                                            \
    X(0, eglDestroySurface)                                                                                            \
    X(0, eglGetConfigAttrib)                                                                                           \
    X(0, eglGetCurrentContext)                                                                                         \
    X(0, eglGetDisplay)                                                                                                \
    X(0, eglGetError)                                                                                                  \
    X(0, eglGetProcAddress)                                                                                            \
    X(0, eglInitialize)                                                                                                \
    X(0, eglMakeCurrent)                                                                                               \
    X(0, eglQueryString)                                                                                               \
    X(0, eglQuerySurface)                                                                                              \
    X(0, eglReleaseThread)                                                                                             \
    X(0, eglSwapBuffers)                                                                                               \
    X(0, eglSwapInterval)                                                                                              \
    X(1, glBindTexture)                                                                                                \
    X(1, glDeleteTextures)                                                                                             \
    X(1, glGenTextures)                                                                                                \
    X(1, glGetError)                                                                                                   \
    X(1, glGetIntegerv)                                                                                                \
    X(1, glGetString)                                                                                                  \
    X(1, glPixelStorei)                                                                                                \
    X(1, glTexImage2D)                                                                                                 \
    X(1, glTexParameteri)

// The position of a soname is the index used in the rows, counted from 0, so swapping the two or
// putting a new one in front would look up functions in the wrong library; a further library goes
// at the end. These are the runtime names with the ABI number, which exist without development
// packages. libOpenGL.so.0 carries the GL functions without GLX, which fits contexts made through
// EGL.
KIVO_LAZY_TABLE(kivoGlLibraries, KIVO_GL_LIBRARY_ENTRIES, "libEGL.so.1", "libOpenGL.so.0")
