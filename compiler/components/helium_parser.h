#pragma once

#include "compiler/components/error.h"
#include "core/string/kstring.h"
#include "vm/object/memory_pool.h"

#include <cstdint>

namespace Helium {

struct SourceUnit;
namespace IR {
struct Program;
}

// Parser of one component file into a memory pool it owns: the syntax tree,
// the component IR built from it (objects, name scopes, enums, imports and
// type references) and the pool-held copies of the text all live in the pool.
// Every parse adds to the pool; nothing is freed before the parser goes.
class Parser {
public:
    Parser() = default;
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Bit 2: the lexer's option; bit 1: passed to the syntax-to-IR step.
    void setOption(int32_t option) { m_option = option; }
    int32_t option() const { return m_option; }

    // Parses the text as a component file and builds the unit's program.
    // False when there were diagnostics (warnings included); they are in
    // errors() until the next parse.
    bool parse(const KString& text, const KString& path, SourceUnit* unit);

    MemoryPool* pool() { return &m_pool; }
    const ErrorList& errors() const { return m_errors; }
    IR::Program* program() const { return m_program; }
    const KString& path() const { return m_path; }

private:
    MemoryPool m_pool;
    ErrorList m_errors;
    KString m_path;
    IR::Program* m_program = nullptr;
    int32_t m_option = 0;
};

} // namespace Helium
