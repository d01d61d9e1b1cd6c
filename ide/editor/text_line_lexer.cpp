#include "ide/editor/text_line_lexer.h"

#include "compiler/parser/lexer.h"
#include "compiler/parser/token_kind.h"
#include "core/text/text_document.h"

#include <algorithm>
#include <cstdio>

namespace {

bool isBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// Walks line and column over the text as the splitter moves on.
struct LineWalker {
    const KString& text;
    int position = 0;
    int line = 0;
    int column = 0;

    void advanceTo(int end)
    {
        while (position < end) {
            const char16_t c = text.at(position).unicode();
            if (c == u'\r' && position + 1 < text.length() && text.at(position + 1).unicode() == u'\n') {
                // CR LF is one break; a chunk never ends between the two.
                position += 2;
                ++line;
                column = 0;
            } else if (isBreak(c)) {
                ++position;
                ++line;
                column = 0;
            } else {
                ++position;
                ++column;
            }
        }
    }
};

const char* kindName(int32_t kind)
{
    switch (kind) {
    case KivoTextLineLexer::StringLiteral:
        return "T_STRING_LITERAL";
    case KivoTextLineLexer::MultilineStringLiteral:
        return "T_MULTILINE_STRING_LITERAL";
    case KivoTextLineLexer::BlockStringLiteral:
        return "T_BLOCK_STRING_LITERAL";
    case KivoTextLineLexer::LineComment:
        return "T_LINE_COMMENT";
    case KivoTextLineLexer::BlockComment:
        return "T_BLOCK_COMMENT";
    case KivoTextLineLexer::CodeRun:
        return "T_CHARACTER_RUN";
    case KivoTextLineLexer::NoKind:
        return "EOF_SYMBOL";
    default:
        return nullptr;
    }
}

} // namespace

bool KivoTextLineLexer::LineTokens::startsWithClose() const
{
    return startState == InCode && !tokens.empty() &&
        (tokens.front().kind == Silver::T_RBRACE || tokens.front().kind == Silver::T_RBRACKET);
}

bool KivoTextLineLexer::LineTokens::endsWithOpen() const
{
    if (endState != InCode)
        return false;
    for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
        if (token->kind == LineComment || token->kind == BlockComment)
            continue;
        return token->kind == Silver::T_LBRACE || token->kind == Silver::T_LBRACKET;
    }
    return false;
}

KivoTextLineLexer::KivoTextLineLexer(TextDocument* document, ParentChild* owner)
    : ParentChild(owner), m_document(document)
{
    if (m_document)
        m_document->addNotifier(this);
}

KivoTextLineLexer::~KivoTextLineLexer()
{
    if (m_document)
        m_document->removeNotifier(this);
}

void KivoTextLineLexer::invalidate()
{
    m_chunks.clear();
    m_dirty = true;
}

void KivoTextLineLexer::contentsAboutToChange(TextDocument*)
{
    invalidate();
}

std::vector<KivoTextLineLexer::Chunk> KivoTextLineLexer::split(const KString& text)
{
    std::vector<Chunk> chunks;
    const int n = text.length();
    auto unit = [&](int i) -> char16_t { return i < n ? text.at(i).unicode() : u'\0'; };
    LineWalker walker{text};
    int position = 0;
    while (position < n) {
        const char16_t c = unit(position);
        Chunk chunk;
        chunk.position = position;
        int end = position;
        if (c == u'"') {
            chunk.kind = StringLiteral;
            end = position + 1;
            chunk.terminated = false;
            while (end < n) {
                const char16_t u = unit(end);
                if (isBreak(u))
                    break;
                if (u == u'\\') {
                    // The escaped unit belongs to the string, a line break excepted.
                    end += isBreak(unit(end + 1)) ? 1 : 2;
                    continue;
                }
                ++end;
                if (u == u'"') {
                    chunk.terminated = true;
                    break;
                }
            }
            end = std::min(end, n);
        } else if (c == u'`') {
            chunk.kind = BlockStringLiteral;
            int tagEnd = position + 1;
            while (tagEnd < n && unit(tagEnd) != u'`')
                ++tagEnd;
            chunk.terminated = false;
            end = n;
            if (tagEnd < n) {
                const KString delimiter = text.mid(position, tagEnd - position + 1);
                const int found = text.indexOf(delimiter, tagEnd + 1);
                if (found >= 0) {
                    end = found + delimiter.length();
                    chunk.terminated = true;
                }
            }
        } else if (c == u'/' && unit(position + 1) == u'*') {
            chunk.kind = BlockComment;
            const int found = text.indexOf(KString("*/"), position + 2);
            chunk.terminated = found >= 0;
            end = found >= 0 ? found + 2 : n;
        } else if (c == u'/' && unit(position + 1) == u'/') {
            chunk.kind = LineComment;
            end = position + 2;
            while (end < n && !isBreak(unit(end)))
                ++end;
            // A comment at the very end has no line break to close it.
            chunk.terminated = end < n;
        } else {
            chunk.kind = CodeRun;
            end = position;
            while (end < n) {
                const char16_t u = unit(end);
                if (u == u'"' || u == u'`' || (u == u'/' && (unit(end + 1) == u'*' || unit(end + 1) == u'/')))
                    break;
                ++end;
            }
        }
        chunk.startLine = walker.line;
        chunk.startColumn = walker.column;
        walker.advanceTo(end);
        // A CR LF pair is never cut: the walker may pass the end by one.
        end = walker.position;
        chunk.endLine = walker.line;
        chunk.endColumn = walker.column;
        chunk.length = end - position;
        chunks.push_back(chunk);
        position = end;
    }
    return chunks;
}

void KivoTextLineLexer::ensureChunks() const
{
    if (!m_dirty)
        return;
    m_chunks = m_document ? split(m_document->text()) : std::vector<Chunk>();
    m_dirty = false;
}

const std::vector<KivoTextLineLexer::Chunk>& KivoTextLineLexer::chunks() const
{
    ensureChunks();
    return m_chunks;
}

int KivoTextLineLexer::chunkIndexAt(int position) const
{
    ensureChunks();
    auto it = std::upper_bound(m_chunks.begin(), m_chunks.end(), position,
        [](int p, const Chunk& chunk) { return p < chunk.position + chunk.length; });
    if (it == m_chunks.end() || position < it->position)
        return -1;
    return int(it - m_chunks.begin());
}

KivoTextLineLexer::Chunk KivoTextLineLexer::chunkAt(int position) const
{
    const int index = chunkIndexAt(position);
    if (index >= 0)
        return m_chunks[size_t(index)];
    if (!m_chunks.empty() && position >= m_chunks.back().position + m_chunks.back().length &&
        !m_chunks.back().terminated)
        return m_chunks.back();
    return Chunk();
}

void KivoTextLineLexer::lexCode(const KString& code, bool keywordsOff, int shift, std::vector<Token>& out)
{
    if (code.isEmpty())
        return;
    Silver::Lexer lexer(nullptr);
    lexer.setKeywordsOff(keywordsOff);
    lexer.setCode(code, 1);
    for (int guard = 0; guard <= code.length() + 1; ++guard) {
        const int kind = lexer.lex();
        if (kind == Silver::T_EOF)
            break;
        out.push_back({int32_t(lexer.tokenOffset() + shift), int32_t(lexer.tokenLength()), int32_t(kind)});
    }
}

KivoTextLineLexer::LineTokens KivoTextLineLexer::lineTokens(int line, int keywordMode) const
{
    ensureChunks();
    LineTokens result;
    if (!m_document || line < 0 || line >= m_document->lineCount())
        return result;
    result.lineStart = m_document->lineStart(line);
    KString lineText = m_document->lineText(line);
    while (!lineText.isEmpty() && isBreak(lineText.at(lineText.length() - 1).unicode()))
        lineText = lineText.left(lineText.length() - 1);
    // The first chunk that reaches line.
    auto it = std::lower_bound(
        m_chunks.begin(), m_chunks.end(), line, [](const Chunk& chunk, int l) { return chunk.endLine < l; });
    for (; it != m_chunks.end() && it->startLine <= line; ++it) {
        const Chunk& chunk = *it;
        if (chunk.endLine == line && chunk.endColumn <= 0)
            continue;
        if (line < chunk.startLine || line > chunk.endLine)
            continue;
        const int from = chunk.startLine == line ? chunk.startColumn : 0;
        const int to = chunk.endLine == line ? chunk.endColumn : lineText.length();
        if (from >= to || chunk.kind < StringLiteral || chunk.kind > CodeRun)
            continue;
        const bool continues = chunk.endLine > line + 1 || (chunk.endLine == line + 1 && chunk.endColumn > 0);
        if (chunk.isString() || chunk.isComment()) {
            const int32_t state = chunk.isString() ? InString : InComment;
            if (chunk.startLine < line)
                result.startState = state;
            if (continues)
                result.endState = state;
            result.tokens.push_back({int32_t(from), int32_t(to - from), chunk.kind});
        } else if (chunk.kind == CodeRun) {
            lexCode(lineText.mid(from, to - from), keywordMode == 1, from, result.tokens);
        }
    }
    return result;
}

KivoTextLineLexer::TokenIterator KivoTextLineLexer::tokenAt(int position) const
{
    const int index = chunkIndexAt(position);
    if (index < 0)
        return TokenIterator(this, int(m_chunks.size()));
    TokenIterator iterator(this, index);
    while (!iterator.atEnd() && iterator.token().start < position && iterator.hasNext())
        iterator.next();
    if (!iterator.atEnd() && iterator.token().start < position)
        return TokenIterator(this, int(m_chunks.size()));
    return iterator;
}

KivoTextLineLexer::TokenIterator::TokenIterator(const KivoTextLineLexer* lexer, int chunkIndex)
    : m_lexer(lexer), m_chunk(chunkIndex)
{
    loadChunk();
    // A chunk without tokens: on to the next that has some.
    while (!atEnd() && m_tokens.empty()) {
        ++m_chunk;
        loadChunk();
    }
}

void KivoTextLineLexer::TokenIterator::loadChunk()
{
    m_tokens.clear();
    m_index = 0;
    if (atEnd())
        return;
    const Chunk& chunk = m_lexer->chunks()[size_t(m_chunk)];
    if (chunk.kind == CodeRun)
        lexCode(m_lexer->m_document->text().mid(chunk.position, chunk.length), false, chunk.position, m_tokens);
    else
        m_tokens.push_back({chunk.position, chunk.length, chunk.kind});
}

bool KivoTextLineLexer::TokenIterator::atEnd() const
{
    return !m_lexer || m_chunk < 0 || m_chunk >= int(m_lexer->chunks().size());
}

KivoTextLineLexer::Token KivoTextLineLexer::TokenIterator::token() const
{
    if (atEnd() || m_index >= int(m_tokens.size()))
        return Token();
    return m_tokens[size_t(m_index)];
}

void KivoTextLineLexer::TokenIterator::next()
{
    if (atEnd())
        return;
    if (m_index + 1 < int(m_tokens.size())) {
        ++m_index;
        return;
    }
    do {
        ++m_chunk;
        loadChunk();
    } while (!atEnd() && m_tokens.empty());
}

void KivoTextLineLexer::TokenIterator::previous()
{
    if (atEnd())
        return;
    if (m_index > 0) {
        --m_index;
        return;
    }
    const int start = m_chunk;
    do {
        --m_chunk;
        loadChunk();
    } while (!atEnd() && m_tokens.empty());
    if (atEnd()) {
        // Nothing earlier: stay on the first token.
        m_chunk = start;
        loadChunk();
        return;
    }
    m_index = int(m_tokens.size()) - 1;
}

bool KivoTextLineLexer::TokenIterator::hasNext() const
{
    if (atEnd())
        return false;
    return m_index + 1 < int(m_tokens.size()) || m_chunk + 1 < int(m_lexer->chunks().size());
}

bool KivoTextLineLexer::TokenIterator::hasPrevious() const
{
    return !atEnd() && (m_chunk != 0 || m_index != 0);
}

KString KivoTextLineLexer::dumpText() const
{
    ensureChunks();
    std::string out = "KivoTextLineLexer: " + std::to_string(m_chunks.size()) + " chunks\n";
    for (size_t i = 0; i < m_chunks.size(); ++i) {
        const Chunk& chunk = m_chunks[i];
        const char* name = kindName(chunk.kind);
        char line[160];
        std::snprintf(line, sizeof line, "    %zu %s %d: %d:%d-%d:%d\n", i,
            name ? name : std::to_string(chunk.kind).c_str(), chunk.terminated ? 1 : 0, chunk.startLine,
            chunk.startColumn, chunk.endLine, chunk.endColumn);
        out += line;
    }
    return KString::fromUtf8(out);
}

void KivoTextLineLexer::dump() const
{
    const std::string text = dumpText().toStdString();
    std::fwrite(text.data(), 1, text.size(), stdout);
}
