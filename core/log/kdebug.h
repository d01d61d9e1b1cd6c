#pragma once

#include <ostream>
#include <sstream>

// The developer's debug stream: one object collects one message, which goes
// to standard output and, while file logging is switched on, is appended to
// "vizuririra.<pid>.log" in the Desktop folder. Nothing is added to the text:
// the writer supplies line ends.
class KDebug : public std::ostream {
public:
    KDebug();
    ~KDebug() override;
    KDebug(const KDebug&) = delete;
    KDebug& operator=(const KDebug&) = delete;

    // Writes the collected text and empties the stream.
    void flush();

    // The debug file of this process.
    static std::string logFilePath();

private:
    std::stringbuf m_buffer;
};
