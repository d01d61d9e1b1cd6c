#pragma once

#include <ostream>
#include <sstream>

// The developer's debug stream: one object collects one message, which goes
// to standard output and, while file logging is switched on, is appended to
// "vizuririra.<pid>.log" in the Desktop folder. Nothing is added to the text:
// the writer supplies line ends.
//
// The error channel carries the library's own failure lines (a file that
// cannot be read, a refused pack image): they go to standard error only. It
// is the one place of the libraries that writes there.
class KDebug : public std::ostream {
public:
    enum class Channel {
        Output,
        Error
    };

    KDebug();
    explicit KDebug(Channel channel);
    ~KDebug() override;
    KDebug(const KDebug&) = delete;
    KDebug& operator=(const KDebug&) = delete;

    // Writes the collected text and empties the stream.
    void flush();

    // The debug file of this process.
    static std::string logFilePath();

    // One line of the error channel; the line end is added. The text form
    // allocates nothing, for reports made just before an abort.
    static void error(const char* line);
    static void error(const std::string& line);
    // A printf-formatted line of the error channel; the line end is added.
    static void errorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // How many writes the error channel has had in this process (test
    // runners fail a run that reported anything there).
    static unsigned long long errorCount();

private:
    std::stringbuf m_buffer;
    Channel m_channel = Channel::Output;
};
