#pragma once

#include "compiler/ast/ast.h"

namespace Silver::AST {

// Base of every tree walk. The nodes drive the walk (Node::accept): enterNode,
// then visit; the children when visit returned true; endVisit; leaveNode.
// The defaults visit everything and do nothing. One visit and one endVisit
// per node kind of the node table.
class Visitor {
public:
    virtual ~Visitor() = default;
    virtual bool enterNode(Node*) { return true; }
    virtual void leaveNode(Node*) { }

#define KIVO_AST_VISITOR(C, Tag, ...) KIVO_AST_VISITOR_##Tag(C, __VA_ARGS__)
#define KIVO_AST_VISITOR_Kind(C, number)                                                                               \
    virtual bool visit(C*)                                                                                             \
    {                                                                                                                  \
        return true;                                                                                                   \
    }                                                                                                                  \
    virtual void endVisit(C*)                                                                                          \
    {                                                                                                                  \
    }
#define KIVO_AST_VISITOR_Base(C, ...)
#define KIVO_AST_VISITOR_Shape(C, ...)
#define KIVO_AST_VISITOR_Signature(C, ...)
#define KIVO_AST_VISITOR_SignatureChild(C, ...)
#define KIVO_AST_VISITOR_Arguments(C, ...)
#define KIVO_AST_VISITOR_Child(C, ...)
#define KIVO_AST_VISITOR_Left(C, ...)
#define KIVO_AST_VISITOR_Unvisited(C, ...)
#define KIVO_AST_VISITOR_Loc(C, ...)
#define KIVO_AST_VISITOR_LocOf(C, ...)
#define KIVO_AST_VISITOR_Text(C, ...)
#define KIVO_AST_VISITOR_TextOf(C, ...)
#define KIVO_AST_VISITOR_Flag(C, ...)
#define KIVO_AST_VISITOR_Value(C, ...)
#define KIVO_AST_VISITOR_Data(C, ...)
#define KIVO_AST_VISITOR_First(C, ...)
#define KIVO_AST_VISITOR_Last(C, ...)
#define KIVO_AST_VISITOR_OwnLast(C, ...)
#define KIVO_AST_VISITOR_Dump(C, ...)
#define KIVO_AST_VISITOR_ROWS(C) KIVO_AST_##C(KIVO_AST_VISITOR, C)
    KIVO_AST_NODES(KIVO_AST_VISITOR_ROWS)
};

} // namespace Silver::AST
