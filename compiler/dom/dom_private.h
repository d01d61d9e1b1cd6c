/*
 * Inline helpers that sort characters into blanks and line breaks, turn a node's first and last
 * tokens into source offsets, and build padding and refusals for the editing code.
 */
#pragma once

// Helpers shared by the document's source files.

#include "compiler/dom/dom.h"

namespace Silver::DomPrivate {

inline bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f';
}

inline bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

inline uint32_t startOf(const AST::Node* node)
{
    return node->firstLocation().offset;
}

inline uint32_t endOf(const AST::Node* node)
{
    const SourceLocation last = node->lastLocation();
    return last.offset + last.length;
}

// An index outside the text reads as a null unit, so callers can look ahead without a length
// check.
inline char16_t unitAt(const KString& text, int32_t index)
{
    return index >= 0 && index < text.length() ? text.at(index).unicode() : u'\0';
}

inline KString spaces(int32_t count)
{
    return count > 0 ? KString(count, ' ') : KString();
}

inline KError refused(const char* message)
{
    return KError(KErrorCode::InvalidArgument, KString(message));
}

} // namespace Silver::DomPrivate
