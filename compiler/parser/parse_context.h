#pragma once

#include "compiler/ast/source_location.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <vector>

class MemoryPool;

namespace Silver {

class Lexer;

// A lexer or parser diagnostic: kind 1 error, 2 warning.
struct DiagnosticMessage {
    enum Kind : int32_t {
        Error = 1,
        Warning = 2
    };

    int32_t kind = Error;
    SourceLocation location;
    KString message;
};

// The per-parse state shared by lexer and parser: the pool that holds the tree,
// the pool copy of the source, an append-only store for texts that are not a
// slice of the source, the comments and the lexer's diagnostics. Views into the
// code copy and the store stay valid as long as the pool (the text pool when
// one is given: then the tree can go before the texts its readers keep).
class ParseContext {
public:
    explicit ParseContext(MemoryPool* pool);
    ParseContext(MemoryPool* pool, MemoryPool* textPool);
    ~ParseContext();
    ParseContext(const ParseContext&) = delete;
    ParseContext& operator=(const ParseContext&) = delete;

    Lexer* lexer() const { return m_lexer; }
    MemoryPool* pool() const { return m_pool; }
    const KString* code() const { return m_code; }
    const std::vector<SourceLocation>& comments() const { return m_comments; }
    std::vector<DiagnosticMessage>& diagnostics() { return m_diagnostics; }

    void setCode(const KString& code);
    // Once the parse is done: when the code is the UTF-16 copy of source, an
    // ASCII text of one byte a unit, it becomes source itself, so that the
    // wide copy goes. Views keep their offsets, and their texts keep the
    // UTF-16 width (KString::setViewsTakeUtf16), which the module stores.
    void narrowCode(const KString& source);
    // On by default; off, narrowCode keeps the wide copy (the tests compare
    // the module bytes of both).
    static void setNarrowsCode(bool on);
    void addComment(int offset, int length, int startLine, int startColumn);
    void addDiagnostic(int offset, int length, int startLine, int startColumn, const KString& message,
        int32_t kind = DiagnosticMessage::Error);
    KStringRef newStringRef(const KString& text);
    KStringRef newStringRef(const char16_t* text, int length);
    KStringRef codeRef(int offset, int length) const { return KStringRef(m_code, offset, length); }

private:
    friend class Lexer;

    Lexer* m_lexer = nullptr;
    MemoryPool* m_pool = nullptr;
    MemoryPool* m_textPool = nullptr;
    std::vector<SourceLocation> m_comments;
    std::vector<DiagnosticMessage> m_diagnostics;
    KString* m_strings = nullptr;
    KString* m_code = nullptr;
};

} // namespace Silver
