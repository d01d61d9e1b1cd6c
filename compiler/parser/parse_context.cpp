/*
 * Keeps the texts of a parse in pool memory and hands out views of them by offset and length. The
 * source copy and string store live in the text pool, comments and diagnostics in the context's
 * own vectors. Narrowing needs an earlier setCode.
 */
#include "compiler/parser/parse_context.h"

#include "vm/object/memory_pool.h"

#include <atomic>

namespace Silver {

ParseContext::ParseContext(MemoryPool* pool) : ParseContext(pool, pool)
{
}

ParseContext::ParseContext(MemoryPool* pool, MemoryPool* textPool) : m_pool(pool), m_textPool(textPool)
{
    m_strings = MemoryPool::NewImpl<false, KString>::New(textPool);
}

ParseContext::~ParseContext() = default;

void ParseContext::setCode(const KString& code)
{
    // Each call makes a new string, so views of an earlier source keep pointing at that one;
    // diagnostics stay.
    m_code = MemoryPool::NewImpl<false, KString>::New(m_textPool, code);
    m_comments.clear();
}

namespace {

std::atomic<bool> g_narrowsCode{true};

} // namespace

void ParseContext::setNarrowsCode(bool on)
{
    g_narrowsCode.store(on);
}

void ParseContext::narrowCode(const KString& source)
{
    // Only the lengths are compared, not the contents: the caller must pass the text given to
    // setCode.
    if (!g_narrowsCode.load(std::memory_order_relaxed) || !m_code || !m_code->isUtf16() || source.isUtf16() ||
        source.length() != m_code->length() || !source.isAscii())
        return;
    *m_code = source;
    m_code->setViewsTakeUtf16(true);
}

void ParseContext::addComment(int offset, int length, int startLine, int startColumn)
{
    m_comments.push_back(SourceLocation(offset, length, startLine, startColumn));
}

void ParseContext::addDiagnostic(
    int offset, int length, int startLine, int startColumn, const KString& message, int32_t kind)
{
    DiagnosticMessage diagnostic;
    diagnostic.kind = kind;
    diagnostic.location = SourceLocation(offset, length, startLine, startColumn);
    diagnostic.message = message;
    m_diagnostics.push_back(diagnostic);
}

KStringRef ParseContext::newStringRef(const KString& text)
{
    // Taken before the append: with 5 units stored, adding "abc" yields a view at 5, length 3.
    const int start = m_strings->length();
    m_strings->append(text);
    return KStringRef(m_strings, start, text.length());
}

KStringRef ParseContext::newStringRef(const char16_t* text, int length)
{
    return newStringRef(KString::fromUtf16(text, length));
}

} // namespace Silver
