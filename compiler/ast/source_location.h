#pragma once

#include <cstdint>

namespace Silver {

// A text replacement: position, removed and inserted length, in UTF-16 code
// units of the text before the edit.
struct SourceEdit {
    uint32_t position = 0;
    uint32_t removedLength = 0;
    uint32_t insertedLength = 0;
};

// Where a token, node, comment or diagnostic lies: offset and length in UTF-16
// code units, start line and start column as the lexer counts them. Empty when
// the length is 0.
struct SourceLocation {
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t startLine = 0;
    uint32_t startColumn = 0;

    SourceLocation() = default;
    SourceLocation(uint32_t offset, uint32_t length, uint32_t startLine = 0, uint32_t startColumn = 0)
        : offset(offset), length(length), startLine(startLine), startColumn(startColumn)
    {
    }

    bool isEmpty() const { return length == 0; }

    // Moves the location past an edit. Line and column are unknown afterwards
    // and become 0; a location inside the replaced text is cleared.
    void shift(const SourceEdit& edit)
    {
        startLine = 0;
        startColumn = 0;
        const uint32_t p = edit.position;
        const uint32_t end = p + edit.removedLength;
        if (offset < end) {
            if (offset >= p && !(length == 0 && offset == p)) {
                offset = 0;
                length = 0;
            }
            return;
        }
        if (length == 0 && offset == p)
            return;
        offset = offset - edit.removedLength + edit.insertedLength;
    }

    friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

static_assert(sizeof(SourceLocation) == 16, "four 32-bit fields");

} // namespace Silver

namespace Silver::AST {
using Silver::SourceEdit;
using Silver::SourceLocation;
} // namespace Silver::AST
