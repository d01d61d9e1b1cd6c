#pragma once

#include "runtime/paint/gl_api.h"

#include <string>
#include <type_traits>
#include <vector>

// A GL table that writes down every call ("glScissor(0, 0, 200, 100)") and
// forwards it to a target table: the driver's, or a test's own where it
// fakes some entry points (null entries return zero). Installed while the
// object lives; one at a time.
class GLRecorder {
public:
    // Forwards to the driver's table.
    GLRecorder();
    // Forwards to target (kept by reference: the test may change entries).
    explicit GLRecorder(const GLApi& target);
    ~GLRecorder();
    GLRecorder(const GLRecorder&) = delete;
    GLRecorder& operator=(const GLRecorder&) = delete;

    const std::vector<std::string>& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }
    // Calls of one entry point.
    int count(const char* name) const;
    // The calls of one entry point, in order.
    std::vector<std::string> callsOf(const char* name) const;

    // The text a call is written down as.
    template <typename... Args>
    static std::string call(const char* name, Args... args)
    {
        std::string text = name;
        text += '(';
        bool first = true;
        ((text += (first ? "" : ", "), text += format(args), first = false), ...);
        text += ')';
        return text;
    }

    static GLRecorder* current();
    const GLApi& target() const { return *m_target; }
    void record(std::string text) { m_calls.push_back(std::move(text)); }

    template <typename T>
    static std::string format(T value)
    {
        if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, const GLchar*>)
            return value ? std::string("\"") + value + "\"" : "null";
        else if constexpr (std::is_pointer_v<T>)
            return value ? "ptr" : "null";
        else if constexpr (std::is_floating_point_v<T>)
            return formatFloat(static_cast<double>(value));
        else
            return std::to_string(value);
    }

private:
    static std::string formatFloat(double value);

    const GLApi* m_target;
    GLApi m_table;
    std::vector<std::string> m_calls;
};
