/*
 * Expands gl_api.def twice: once into a recording thunk per GL entry point, once into the
 * assignments that fill a recorder's table with those thunks. While that table is installed in
 * GLApi, a GL call made through it lands in a thunk, which appends the call as text and then
 * forwards it to the target table. The thunks are plain functions with no room for a context
 * argument, so they find their recorder through one file-level pointer shared by the constructor,
 * the destructor and current().
 */
#include "support/gl_recorder.h"

#include <cstdio>
#include <cstring>

namespace {

GLRecorder* s_recorder = nullptr;

// The args of an entry point arrive in parentheses, so writing this name before them makes a macro
// call that strips them. The comma appears only when there is an argument: () adds nothing after
// the name, (x, y) adds ", x, y".
#define KIVO_CALL_ARGS(...) __VA_OPT__(, ) __VA_ARGS__

// One thunk per entry point: write the call down, then forward it.
#define KIVO_GL(ret, name, params, args)                                                                               \
    ret APIENTRY record_##name params                                                                                  \
    {                                                                                                                  \
        GLRecorder* r = s_recorder;                                                                                    \
        r->record(GLRecorder::call(#name KIVO_CALL_ARGS args));                                                        \
        if constexpr (std::is_void_v<ret>) {                                                                           \
            if (r->target().name)                                                                                      \
                r->target().name args;                                                                                 \
        } else {                                                                                                       \
            if (r->target().name)                                                                                      \
                return r->target().name args;                                                                          \
            return static_cast<ret>(0);                                                                                \
        }                                                                                                              \
    }
#include "runtime/paint/gl_api.def"
#undef KIVO_GL

} // namespace

GLRecorder::GLRecorder() : GLRecorder(GLApi::driver())
{
}

GLRecorder::GLRecorder(const GLApi& target) : m_target(&target)
{
#define KIVO_GL(ret, name, params, args) m_table.name = record_##name;
#include "runtime/paint/gl_api.def"
#undef KIVO_GL
    // Set before the table is installed, since a thunk uses the pointer without a null check.
    s_recorder = this;
    GLApi::install(&m_table);
}

GLRecorder::~GLRecorder()
{
    // The reverse of the constructor: the thunks are taken out of use before the pointer they rely
    // on is cleared.
    GLApi::install(nullptr);
    s_recorder = nullptr;
}

GLRecorder* GLRecorder::current()
{
    return s_recorder;
}

int GLRecorder::count(const char* name) const
{
    return static_cast<int>(callsOf(name).size());
}

std::vector<std::string> GLRecorder::callsOf(const char* name) const
{
    std::vector<std::string> out;
    size_t n = strlen(name);
    // The parenthesis must follow the name directly, so asking for glUniform1f does not also
    // return glUniform1fv calls. The size test keeps c[n] inside the string.
    for (const std::string& c : m_calls)
        if (c.compare(0, n, name) == 0 && c.size() > n && c[n] == '(')
            out.push_back(c);
    return out;
}

std::string GLRecorder::formatFloat(double value)
{
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}
