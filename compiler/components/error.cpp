/*
 * Builds diagnostics and formats them as text. Each constructor that takes a message, and atNode
 * through them, ends in setMessage, so the message text alone decides the first severity.
 */
#include "compiler/components/error.h"

#include "compiler/ast/ast.h"

namespace Helium {

namespace {

constexpr const char* PlaceholderPrefix = "placeholder:";
// The prefix's length, 11 letters and a colon; change both together, since setMessage cuts this
// many characters.
constexpr int PlaceholderPrefixLength = 12;

} // namespace

Error::Error(const KString& file, uint32_t offset, uint32_t length, int line, int column, const KString& message)
    : m_file(file), m_offset(offset), m_length(length), m_line(line), m_column(column)
{
    setMessage(message);
}

Error::Error(const KString& file, const Silver::SourceLocation& location, const KString& message)
    : Error(file, location.offset, location.length, int(location.startLine), int(location.startColumn), message)
{
}

Error Error::atNode(const KString& file, const Silver::AST::Node* node, const KString& message)
{
    if (!node)
        return Error(file, 0, 0, -1, -1, message);
    return Error(file, node->firstLocation(), message);
}

void Error::setMessage(const KString& message)
{
    // Both branches set the severity, so a setSeverity call must follow this one to last.
    // "placeholder:abc" is stored as "abc" with severity 1.
    if (message.startsWith(KString::fromLiteral(PlaceholderPrefix))) {
        m_message = message.mid(PlaceholderPrefixLength);
        m_severity = 1;
    } else {
        m_message = message;
        m_severity = 0;
    }
}

void Error::addCorrection(uint32_t offset, uint32_t length, const KString& replacement)
{
    m_corrections.push_back({offset, length, replacement});
}

KString Error::toString() const
{
    KString text = m_file;
    text += ':';
    text += KString::number(m_line);
    text += ':';
    text += KString::number(m_column);
    text += ':';
    text += m_message;
    return text;
}

} // namespace Helium
