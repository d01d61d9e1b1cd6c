#pragma once

// Shared by the reduction actions (parser_actions_*.cpp): each family's
// switch runs on its enum of kivo_productions.h, generated from the grammar's
// tags. A switch without a default must name every production of its family,
// so a production with an action and no case stops the build.
#pragma GCC diagnostic error "-Wswitch"

#include "compiler/ast/ast.h"
#include "compiler/parser/kivo_productions.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/token_kind.h"

namespace Silver {

// A list being built is a ring whose last element is on the stack; closing
// it unlinks the ring and yields its head.
template <class T>
inline T* closed(AST::Node* last)
{
    return last ? static_cast<T*>(last)->finish() : nullptr;
}

} // namespace Silver

// The symbols of the production being reduced: symbol k (from 1) of its
// right-hand side; the result goes to the entry of the first symbol.
#define SYM(k) (m_tos + (k)-1)
#define NODE(k) m_values[SYM(k)].node
#define AS(T, k) static_cast<T*>(m_values[SYM(k)].node)
#define LOC(k) m_locations[SYM(k)]
#define TXT(k) m_texts[SYM(k)]
#define NUM(k) m_values[SYM(k)].number
#define CODE(k) m_values[SYM(k)].code
#define HEADER(k) m_values[SYM(k)].header
#define SET(v) (m_values[m_tos].node = (v))
#define SETCODE(v) (m_values[m_tos].code = (v))
