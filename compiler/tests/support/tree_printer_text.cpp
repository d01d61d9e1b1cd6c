/*
 * Turns locations, strings and numbers into the exact one-line text that the tree printer writes,
 * so that equal trees give equal files.
 */
#include "support/tree_printer.h"

#include <cmath>
#include <cstdio>

std::string location(const Silver::SourceLocation& l)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%u+%u@%u:%u", l.offset, l.length, l.startLine, l.startColumn);
    return buffer;
}

std::string printable(const KStringRef& text)
{
    // UTF-8, with quotes, backslashes and control characters escaped.
    const std::string utf8 = text.toString().toUtf8().toStdString();
    std::string out;
    // Read as unsigned, so bytes above 127 of a UTF-8 sequence are copied as they stand and not
    // taken for control characters. Byte 1 becomes \x01.
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 32) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string numberText(double value)
{
    char buffer[64];
    // Seventeen significant digits identify a double exactly: 0.1 prints as 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}
