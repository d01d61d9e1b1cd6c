/*
 * Builds IR source ranges from token locations, either from a first and last token or from a
 * node's outer tokens.
 */
#include "compiler/common/source_range.h"

#include "compiler/ast/ast.h"

namespace Helium::IR {

using namespace Silver::AST;

SourceRange SourceRange::between(const Silver::SourceLocation& first, const Silver::SourceLocation& last)
{
    SourceRange range;
    range.startLine = int32_t(first.startLine);
    range.startColumn = int32_t(first.startColumn);
    range.endLine = int32_t(last.startLine);
    // The end column is inclusive: a last token at column 5 with length 3 ends at 7.
    range.endColumn = int32_t(last.startColumn + last.length) - 1;
    range.offset = int32_t(first.offset);
    range.length = int32_t(last.offset + last.length) - int32_t(first.offset);
    return range;
}

SourceRange SourceRange::of(const Node* node)
{
    if (!node)
        return SourceRange();
    return between(node->firstLocation(), node->lastLocation());
}

} // namespace Helium::IR
