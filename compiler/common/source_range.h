#pragma once

#include "compiler/ast/source_location.h"

#include <cstdint>

namespace Silver::AST {
class Node;
}

namespace Helium::IR {

// A position of the IR: 1-based lines and columns, the end column that of the
// last character; unset is -1 in the four line and column fields.
struct SourceRange {
    int32_t startLine = -1;
    int32_t startColumn = -1;
    int32_t endLine = -1;
    int32_t endColumn = -1;
    int32_t offset = 0;
    int32_t length = 0;

    static SourceRange between(const Silver::SourceLocation& first, const Silver::SourceLocation& last);
    static SourceRange at(const Silver::SourceLocation& token) { return between(token, token); }
    // From the node's first to its last location; unset for null.
    static SourceRange of(const Silver::AST::Node* node);
    bool isSet() const { return startLine != -1; }
};

} // namespace Helium::IR
