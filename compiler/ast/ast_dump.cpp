/*
 * Prints a heading line for a visited node and lets the walk go on into its children. A visit
 * overload writes its line and deepens depth, and the endVisit generated in the header calls
 * endLine() to bring depth back, so the two must stay paired. Import list elements after the first
 * stay at the depth of the first, which line() and endLine() arrange through m_nextImport and
 * m_importsInside.
 */
#include "compiler/ast/ast_dump.h"

#include <iostream>

namespace Silver {

using namespace AST;

ASTDump::ASTDump() : m_stream(std::cout)
{
}

ASTDump::ASTDump(std::ostream& stream) : m_stream(stream)
{
}

namespace {

// Writes the indentation, the class name and the node's span in parentheses.
void writeHeading(
    std::ostream& stream, int32_t depth, const char* className, const SourceLocation& first, const SourceLocation& last)
{
    for (int32_t i = 0; i < depth; ++i)
        stream << "     ";
    stream << className << '(' << first.startLine << ':' << first.startColumn << '-' << last.startLine << ':'
           << uint32_t(last.startColumn + last.length) << ')';
}

void writeHeading(std::ostream& stream, int32_t depth, const char* className, const Node* node)
{
    writeHeading(stream, depth, className, node->firstLocation(), node->lastLocation());
}

} // namespace

bool ASTDump::line(const char* className, const Node* node)
{
    // m_nextImport still holds the successor noted by the previous element, so this comparison
    // must come before the next lines overwrite it.
    const bool nextImport = node == m_nextImport && node;
    if (node->kind == Node::Kind_UiImportList)
        m_nextImport = static_cast<const UiImportList*>(node)->next;
    if (nextImport) {
        // One line per import at the list's depth, not one level deeper each;
        // every element ends where the list ends.
        writeHeading(m_stream, depth - 1, className, node->firstLocation(), m_importListLast);
        m_stream << std::endl;
        // depth is left as it is for this element, so endLine must not lower it either; the
        // counter records that.
        ++m_importsInside;
        return true;
    }
    const SourceLocation last = node->lastLocation();
    if (node->kind == Node::Kind_UiImportList)
        m_importListLast = last;
    writeHeading(m_stream, depth, className, node->firstLocation(), last);
    m_stream << std::endl;
    ++depth;
    return true;
}

void ASTDump::endLine(const Node* node)
{
    // Elements end innermost first. With three imports the counter stands at 2, so two ends take
    // it to 0 and the third, that of the first element, lowers depth.
    if (node->kind == Node::Kind_UiImportList && m_importsInside > 0) {
        --m_importsInside;
        return;
    }
    --depth;
}

// A heading line for every Line row; the Names rows are written below.
#define KIVO_AST_DUMP_DEFINE(C, Tag, ...) KIVO_AST_DUMP_DEFINE_##Tag(C, __VA_ARGS__)
#define KIVO_AST_DUMP_DEFINE_Dump(C, style) KIVO_AST_DUMP_DEFINE_##style(C)
#define KIVO_AST_DUMP_DEFINE_Line(C)                                                                                   \
    bool ASTDump::visit(C* node)                                                                                       \
    {                                                                                                                  \
        return line(#C, node);                                                                                         \
    }
#define KIVO_AST_DUMP_DEFINE_Names(C)
// A row tag without a heading expands to nothing, but its macro must exist, or the pasted name
// would stay in the code and break the build.
#define KIVO_AST_DUMP_DEFINE_Kind(C, ...)
#define KIVO_AST_DUMP_DEFINE_Base(C, ...)
#define KIVO_AST_DUMP_DEFINE_Shape(C, ...)
#define KIVO_AST_DUMP_DEFINE_Signature(C, ...)
#define KIVO_AST_DUMP_DEFINE_SignatureChild(C, ...)
#define KIVO_AST_DUMP_DEFINE_Arguments(C, ...)
#define KIVO_AST_DUMP_DEFINE_Child(C, ...)
#define KIVO_AST_DUMP_DEFINE_Left(C, ...)
#define KIVO_AST_DUMP_DEFINE_Unvisited(C, ...)
#define KIVO_AST_DUMP_DEFINE_Loc(C, ...)
#define KIVO_AST_DUMP_DEFINE_LocOf(C, ...)
#define KIVO_AST_DUMP_DEFINE_Text(C, ...)
#define KIVO_AST_DUMP_DEFINE_TextOf(C, ...)
#define KIVO_AST_DUMP_DEFINE_Flag(C, ...)
#define KIVO_AST_DUMP_DEFINE_Value(C, ...)
#define KIVO_AST_DUMP_DEFINE_Data(C, ...)
#define KIVO_AST_DUMP_DEFINE_First(C, ...)
#define KIVO_AST_DUMP_DEFINE_Last(C, ...)
#define KIVO_AST_DUMP_DEFINE_OwnLast(C, ...)
#define KIVO_AST_DUMP_DEFINE_ROWS(C) KIVO_AST_##C(KIVO_AST_DUMP_DEFINE, C)
KIVO_AST_NODES(KIVO_AST_DUMP_DEFINE_ROWS)

bool ASTDump::visit(UiQualifiedId* node)
{
    writeHeading(m_stream, depth, "UiQualifiedId", node);
    m_stream << ": ";
    // The parts of a.b print as "a b " with a space after each. A unit of 256 or more becomes one
    // question mark, a lower one goes out as a single byte.
    for (const UiQualifiedId* part = node; part; part = part->next) {
        for (int i = 0; i < part->name.length(); ++i) {
            const uint16_t unit = part->name.at(i).unicode();
            m_stream << (unit < 256 ? char(unit) : '?');
        }
        m_stream << ' ';
    }
    m_stream << std::endl;
    ++depth;
    return true;
}

} // namespace Silver
