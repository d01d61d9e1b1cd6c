#pragma once

#include "compiler/common/error.h"
#include "core/string/kstring.h"
#include "vm/object/memory_pool.h"

#include <cstdint>
#include <vector>

namespace Silver {
class Dom;
}
namespace Silver::AST {
class Node;
class UiProgram;
} // namespace Silver::AST

namespace Helium {

struct SourceUnit;
namespace IR {
struct Program;
}

// Builds the IR program of one component file into a memory pool it owns:
// the syntax tree, the component IR built from it (objects with their
// declarations, values, groups, handlers and behaviours, name scopes, enums,
// imports and type references) and the pool-held copies of the text all live
// in the pool. Every parse adds to the pool; nothing is freed before the
// builder goes.
class IrProgramBuilder {
public:
    enum Flags : int32_t {
        InternalBindings = 1, // System.Internal bindings are translated
        Lenient = 2, // no "Element declaration expected" at the top level
        DollarIdentifiers = 4, // the lexer accepts '$' in identifiers
        StructureOnly = 8, // objects, enums and behaviours only
    };
    // The compiler option that lets declared types named Autotest.* go.
    static constexpr int32_t AutotestOption = 0x20;

    IrProgramBuilder() = default;
    IrProgramBuilder(const IrProgramBuilder&) = delete;
    IrProgramBuilder& operator=(const IrProgramBuilder&) = delete;

    void setFlags(int32_t flags) { m_flags = flags; }
    int32_t flags() const { return m_flags; }
    // The same word as setFlags (the compiler cache's name for it).
    void setOption(int32_t option) { m_flags = option; }
    int32_t option() const { return m_flags; }
    void setOptions(int32_t options) { m_options = options; }
    // The cursor of a code-suggestion parse: its characters are lexed as a
    // completion marker. A start below 0 marks nothing.
    void setCompletionSpan(int32_t start, int32_t length)
    {
        m_completionStart = start;
        m_completionLength = length;
    }
    int32_t options() const { return m_options; }

    // Parses the text as a component file and builds the unit's program.
    // False when there were diagnostics (warnings included); they are in
    // errors() until the next parse.
    bool parse(const KString& text, const KString& path, SourceUnit* unit);
    // Builds the program of an already parsed tree (run through the implicit
    // program pass); null builds an empty program.
    bool build(Silver::AST::UiProgram* tree, const KString& path, SourceUnit* unit);
    // As build, for a tree parsed elsewhere into this parser's pool: the
    // implicit program pass runs over it first.
    bool buildFromSyntax(Silver::AST::Node* tree, const KString& path, SourceUnit* unit);
    // Builds the program of an editable document's tree (which stays in the
    // document's pool: the document must outlive what is built); its text is
    // copied into this parser's pool.
    bool buildFromDom(const Silver::Dom& document, const KString& path, SourceUnit* unit);
    // The text the unit was built from (a pool copy), null before a build.
    const KString* source() const { return m_source; }
    void clear();

    MemoryPool* pool() { return &m_pool; }
    // Where the next parses place their syntax trees (null: pool()). The
    // texts and the IR stay in pool(), so the tree pool can be freed first;
    // the IR's node pointers are not to be read afterwards.
    void setTreePool(MemoryPool* pool) { m_treePool = pool; }
    const ErrorList& errors() const { return m_errors; }
    ErrorList& errorList() { return m_errors; }
    IR::Program* program() const { return m_program; }
    const KString& path() const { return m_path; }
    // False when the last parse made no new expression, so that its script
    // code holds no object definitions (true for a tree built elsewhere).
    bool scriptObjects() const { return m_scriptObjects; }
    // The sorted offsets of every identifier of the last parse's text that is
    // spelled as a type name may be; null when not known (a tree built
    // elsewhere, a parse with diagnostics or a completion marker), where a
    // walk for type names must visit everything.
    const std::vector<uint32_t>* typeNameOffsets() const
    {
        return m_typeNameOffsetsKnown ? &m_typeNameOffsets : nullptr;
    }

private:
    bool buildProgram(Silver::AST::UiProgram* tree, const KString& path, SourceUnit* unit);

    MemoryPool m_pool;
    MemoryPool* m_treePool = nullptr;
    ErrorList m_errors;
    KString m_path;
    IR::Program* m_program = nullptr;
    const KString* m_source = nullptr;
    int32_t m_flags = 0;
    int32_t m_options = 0;
    int32_t m_completionStart = -1;
    int32_t m_completionLength = 0;
    bool m_scriptObjects = true;
    bool m_typeNameOffsetsKnown = false;
    std::vector<uint32_t> m_typeNameOffsets;
};

// Wraps every script body of the tree (binding statements, property
// initialisers, handler bodies and targets, foreach models) in a program node
// of its own, made in the pool. Without objects in script code
// (scriptObjects false) script code is not walked.
void runImplicitProgramPass(MemoryPool* pool, Silver::AST::Node* root, bool scriptObjects = true);

} // namespace Helium
