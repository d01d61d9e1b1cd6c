#pragma once

#include "compiler/ast/visitor.h"

#include <iosfwd>

namespace Silver {

// Debugging aid: prints the component skeleton of a tree (objects, members,
// bindings, imports), one line per node, indented five spaces per depth, with
// each node's span as startLine:startColumn-endLine:endColumn. Script code is
// walked through silently.
class ASTDump : public AST::Visitor {
public:
    ASTDump();
    explicit ASTDump(std::ostream& stream);

// One visit and endVisit for each node the table marks with a Dump row.
#define KIVO_AST_DUMP(C, Tag, ...) KIVO_AST_DUMP_##Tag(C, __VA_ARGS__)
#define KIVO_AST_DUMP_Dump(C, style)                                                                                   \
    bool visit(AST::C* node) override;                                                                                 \
    void endVisit(AST::C* node) override                                                                               \
    {                                                                                                                  \
        endLine(node);                                                                                                 \
    }
#define KIVO_AST_DUMP_Kind(C, ...)
#define KIVO_AST_DUMP_Base(C, ...)
#define KIVO_AST_DUMP_Shape(C, ...)
#define KIVO_AST_DUMP_Signature(C, ...)
#define KIVO_AST_DUMP_SignatureChild(C, ...)
#define KIVO_AST_DUMP_Arguments(C, ...)
#define KIVO_AST_DUMP_Child(C, ...)
#define KIVO_AST_DUMP_Left(C, ...)
#define KIVO_AST_DUMP_Unvisited(C, ...)
#define KIVO_AST_DUMP_Loc(C, ...)
#define KIVO_AST_DUMP_LocOf(C, ...)
#define KIVO_AST_DUMP_Text(C, ...)
#define KIVO_AST_DUMP_TextOf(C, ...)
#define KIVO_AST_DUMP_Flag(C, ...)
#define KIVO_AST_DUMP_Value(C, ...)
#define KIVO_AST_DUMP_Data(C, ...)
#define KIVO_AST_DUMP_First(C, ...)
#define KIVO_AST_DUMP_Last(C, ...)
#define KIVO_AST_DUMP_OwnLast(C, ...)
#define KIVO_AST_DUMP_ROWS(C) KIVO_AST_##C(KIVO_AST_DUMP, C)
    KIVO_AST_NODES(KIVO_AST_DUMP_ROWS)

    int32_t depth = 0;

private:
    bool line(const char* className, const AST::Node* node);
    void endLine(const AST::Node* node);

    // The elements of an import list are visited each inside the one before;
    // the dump prints them one under another at the list's depth.
    const AST::Node* m_nextImport = nullptr;
    int32_t m_importsInside = 0;
    SourceLocation m_importListLast;

    std::ostream& m_stream;
};

} // namespace Silver
