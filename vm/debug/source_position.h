#pragma once

#include <cstdint>

namespace Helium::Debug {

// Start and end of a span of a source text in lines and columns (1-based; -1
// when unknown), with the span's offset and length in UTF-16 code units.
struct LineColumnRange {
    int32_t startLine = -1;
    int32_t startColumn = -1;
    int32_t endLine = -1;
    int32_t endColumn = -1;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// A decoded location: file id 0 and line and column -1 when there is none.
struct Position {
    uint16_t fileId = 0;
    int32_t line = -1;
    int32_t column = -1;
};

} // namespace Helium::Debug
