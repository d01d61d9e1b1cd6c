#pragma once

#include "core/string/kstring.h"

#include <iosfwd>
#include <ostream>

class DebuggerVariant;
class LogHost;
class LogLink;
class Object;

// The log of running programs. A record collects text and typed values and
// is emitted when its last handle goes: sent to the environment while the
// preview link is connected, otherwise printed (when console output is on).
// Handles are used on the thread that made them.
class KLog {
public:
    struct Private;

    // Level 0 for messages, 1 for debug events.
    explicit KLog(int level = 0);
    explicit KLog(const Object* source);
    explicit KLog(const void* source);
    // A message raised on behalf of a running script: the first value carries
    // the current script position when the host knows one.
    static KLog fromScript(const Object* callObject);

    KLog(const KLog& other);
    KLog& operator=(const KLog& other);
    ~KLog();

    std::ostream& stream();
    KLog& operator<<(const char* text);
    template <class T>
    KLog& operator<<(const T& value)
    {
        stream() << value;
        return *this;
    }

    // Flushes pending text, then appends the value.
    KLog& append(const DebuggerVariant& value);
    // The object as a value, or the text "null".
    KLog& appendObject(const Object* object);
    // Pending text becomes a String value.
    void flushText();

    // 0: true; 1: while the preview link is connected; else false.
    static bool isEnabled(int level);
    static void setConsoleOutput(bool on);
    static bool consoleOutput();

    // Registered by the higher areas at start; null unregisters.
    static void setLink(LogLink* link);
    static LogLink* link();
    static void setHost(LogHost* host);
    static LogHost* host();

private:
    Private* d;
};
