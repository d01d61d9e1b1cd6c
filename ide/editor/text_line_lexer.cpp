/*
 * Cuts a document's text into consecutive pieces (strings, block strings, comments, runs of code)
 * and answers token queries from them. Readers first call ensureChunks, which splits the whole
 * text only when the cached list is dirty; after that contentsChange repairs the list in place, so
 * it has to hear of each edit in order. Code is run through Silver::Lexer on demand, while strings
 * and comments become tokens of their own. The list is sorted and without gaps, and the binary
 * searches by piece end depend on that.
 */
#include "ide/editor/text_line_lexer.h"

#include "compiler/parser/lexer.h"
#include "compiler/parser/token_kind.h"
#include "core/text/text_document.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

bool isBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// The chunk that starts at position: a string, a block string, a comment or
// a run of code. unit(i) reads the text (0 past its end n).
template <class Unit>
void nextPiece(const Unit& unit, int n, int position, int32_t& kind, bool& terminated, int& end)
{
    // Position must be below n and must not lie inside a string or comment. Each branch puts end
    // at least one unit past position, which is what lets the splitting loops finish.
    const char16_t c = unit(position);
    terminated = true;
    if (c == u'"') {
        kind = KivoTextLineLexer::StringLiteral;
        end = position + 1;
        terminated = false;
        while (end < n) {
            const char16_t u = unit(end);
            if (isBreak(u))
                break;
            // A backslash before a line break advances one unit only, so the next turn meets the
            // break and leaves the string unterminated; it cannot run on into the next line.
            if (u == u'\\') {
                // The escaped unit belongs to the string, a line break excepted.
                end += isBreak(unit(end + 1)) ? 1 : 2;
                continue;
            }
            ++end;
            if (u == u'"') {
                terminated = true;
                break;
            }
        }
        // An escape at the very end of the text steps too far: with a quote, an a and a backslash
        // (n = 3), end goes from 2 to 4 and is cut back to 3.
        end = std::min(end, n);
    } else if (c == u'`') {
        kind = KivoTextLineLexer::BlockStringLiteral;
        int tagEnd = position + 1;
        while (tagEnd < n && unit(tagEnd) != u'`')
            ++tagEnd;
        // Without a closing delimiter, or with a tag that never ends, the piece takes the rest of
        // the text.
        terminated = false;
        end = n;
        if (tagEnd < n) {
            // The closing delimiter repeats the opening one: backtick, tag, backtick.
            const int delimiter = tagEnd - position + 1;
            // For `ab`x`ab` the tag ends at 3, so the delimiter is 4 units long; the search starts
            // at 4, matches at 5 and sets end to 9. An empty tag gives a delimiter of two
            // backticks.
            for (int i = tagEnd + 1; i + delimiter <= n; ++i) {
                int k = 0;
                while (k < delimiter && unit(i + k) == unit(position + k))
                    ++k;
                if (k == delimiter) {
                    end = i + delimiter;
                    terminated = true;
                    break;
                }
            }
        }
    } else if (c == u'/' && unit(position + 1) == u'*') {
        kind = KivoTextLineLexer::BlockComment;
        end = n;
        terminated = false;
        for (int i = position + 2; i + 1 < n; ++i) {
            if (unit(i) == u'*' && unit(i + 1) == u'/') {
                end = i + 2;
                terminated = true;
                break;
            }
        }
    } else if (c == u'/' && unit(position + 1) == u'/') {
        kind = KivoTextLineLexer::LineComment;
        // The line break is left out of the comment and opens the next piece, a code run.
        end = position + 2;
        while (end < n && !isBreak(unit(end)))
            ++end;
        // A comment at the very end has no line break to close it.
        terminated = end < n;
    } else {
        kind = KivoTextLineLexer::CodeRun;
        end = position;
        while (end < n) {
            const char16_t u = unit(end);
            // A slash alone stays in the code run; only the unit after it shows whether a comment
            // begins. This is the two-unit lookahead that contentsChange allows for.
            if (u == u'"' || u == u'`' || (u == u'/' && (unit(end + 1) == u'*' || unit(end + 1) == u'/')))
                break;
            ++end;
        }
    }
    // A CR LF pair is never cut.
    if (end > position && end < n && unit(end - 1) == u'\r' && unit(end) == u'\n')
        ++end;
}

// Returns null for a kind outside the list; dumpText then prints the number instead.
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

// A line that begins inside a string or comment is ruled out by its start state, whatever its
// first token is.
bool KivoTextLineLexer::LineTokens::startsWithClose() const
{
    return startState == InCode && !tokens.empty() &&
        (tokens.front().kind == Silver::T_RBRACE || tokens.front().kind == Silver::T_RBRACKET);
}

bool KivoTextLineLexer::LineTokens::endsWithOpen() const
{
    if (endState != InCode)
        return false;
    // Comments at the end of the line are passed over, so "{ // note" still counts as open. A line
    // with nothing but comments falls through to false.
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
    // The document is held by plain pointer and called again in the destructor, so it must still
    // be alive when this object goes. A null document is accepted here and gives an empty chunk
    // list.
    if (m_document)
        m_document->addNotifier(this);
}

KivoTextLineLexer::~KivoTextLineLexer()
{
    if (m_document)
        m_document->removeNotifier(this);
}

// Drops the pieces without splitting; the next reader does that work, and takeChangedRange will
// report the whole text.
void KivoTextLineLexer::invalidate()
{
    m_pieces.clear();
    m_dirty = true;
    m_changedAll = true;
}

std::vector<KivoTextLineLexer::Chunk> KivoTextLineLexer::split(const KString& text)
{
    TextDocument document;
    document.setText(text);
    // Declared after the document, so it is destroyed first and can still remove itself from the
    // notifier list.
    KivoTextLineLexer lexer(&document);
    return lexer.chunks();
}

void KivoTextLineLexer::ensureChunks() const
{
    if (!m_dirty)
        return;
    m_pieces.clear();
    // Cleared before the document check, so a lexer without a document settles on an empty list.
    m_dirty = false;
    if (!m_document)
        return;
    const KString& text = m_document->text();
    const int n = text.length();
    // Reading past the end yields 0, which matches no delimiter, so nextPiece can look ahead
    // without its own bounds checks.
    auto unit = [&](int i) -> char16_t { return i < n ? text.at(i).unicode() : u'\0'; };
    for (int position = 0; position < n;) {
        Piece piece;
        piece.position = position;
        int end = position;
        nextPiece(unit, n, position, piece.kind, piece.terminated, end);
        piece.length = end - position;
        m_pieces.push_back(piece);
        position = end;
    }
}

void KivoTextLineLexer::contentsChange(TextDocument*, int p, int removed, int added)
{
    // No valid pieces exist to repair. The edit is only noted, and a run of edits before the next
    // reader costs a single full split.
    if (m_dirty) {
        m_changedAll = true;
        return;
    }
    const int n = m_document->length();
    const int delta = added - removed;
    // The repair needs at least one old piece to start from, so after an empty text everything is
    // split anew.
    if (m_pieces.empty()) {
        m_dirty = true;
        m_changedAll = true;
        return;
    }
    // Splitting starts at a chunk before the edit: chunk starts are points
    // where the splitter is in code. A chunk's end was decided by up to two
    // units after it, so the chunk that ends one unit before the edit may
    // change too.
    const int before = std::max(0, p - 2);
    // Finds the first piece whose end is above p - 2. For an edit at 10, a piece ending at 9 is
    // split again, while one ending at 8 is kept.
    auto first = std::upper_bound(
        m_pieces.begin(), m_pieces.end(), before, [](int q, const Piece& piece) { return q < piece.end(); });
    if (first == m_pieces.end())
        --first;
    const size_t from = size_t(first - m_pieces.begin());
    // The old chunks that start after the edit, at their new positions, are
    // where the new boundaries may meet them.
    size_t old = from;
    while (old < m_pieces.size() && m_pieces[old].position < p + removed)
        ++old;
    auto unit = [&](int i) -> char16_t { return i < n ? m_document->at(i).unicode() : u'\0'; };
    std::vector<Piece> fresh;
    int position = m_pieces[from].position;
    size_t meet = m_pieces.size();
    while (position < n) {
        Piece piece;
        piece.position = position;
        int end = position;
        nextPiece(unit, n, position, piece.kind, piece.terminated, end);
        piece.length = end - position;
        fresh.push_back(piece);
        position = end;
        // Boundaries inside the inserted text have no old counterpart, so matching begins only
        // once the split has passed it.
        if (position < p + added)
            continue;
        while (old < m_pieces.size() && m_pieces[old].position + delta < position)
            ++old;
        // From a shared boundary on, the text is the same and the splitter is in code on both
        // sides, so the remaining old pieces hold and need only a shift. If no boundary meets,
        // meet stays at the list's size and all pieces from the first one on are replaced.
        if (old < m_pieces.size() && m_pieces[old].position + delta == position) {
            meet = old;
            break;
        }
    }
    // The changed range so far moves with this edit and takes in its split.
    const int splitFrom = m_pieces[from].position;
    // From above to marks an empty record. Otherwise both ends move with the edit: with a range of
    // 10 to 40 and 5 units removed at 20, the end becomes 35. An end that would fall before the
    // edit stops at p.
    if (m_changedFrom <= m_changedTo) {
        if (m_changedTo > p)
            m_changedTo = std::max(p, m_changedTo + delta);
        if (m_changedFrom > p)
            m_changedFrom = std::max(p, m_changedFrom + delta);
        m_changedFrom = std::min(m_changedFrom, splitFrom);
        m_changedTo = std::max(m_changedTo, position);
    } else {
        m_changedFrom = splitFrom;
        m_changedTo = position;
    }
    // Must come after splitFrom is read: for an insertion at 0, meet can equal from, and the first
    // piece is itself shifted here.
    for (size_t i = meet; i < m_pieces.size(); ++i)
        m_pieces[i].position += delta;
    // Replaced in place: only a change in the number of chunks moves the
    // later ones in the vector.
    const size_t kept = std::min(fresh.size(), meet - from);
    std::copy_n(fresh.begin(), kept, m_pieces.begin() + long(from));
    if (fresh.size() < meet - from)
        m_pieces.erase(m_pieces.begin() + long(from + kept), m_pieces.begin() + long(meet));
    else
        m_pieces.insert(m_pieces.begin() + long(from + kept), fresh.begin() + long(kept), fresh.end());
}

// Reading also resets the record to 1 and 0, the empty range, so a second call without an edit
// between reports no change.
std::pair<int, int> KivoTextLineLexer::takeChangedRange()
{
    std::pair<int, int> range{m_changedFrom, m_changedTo};
    if (m_changedAll)
        range = {0, m_document->length()};
    m_changedAll = false;
    m_changedFrom = 1;
    m_changedTo = 0;
    return range;
}

KivoTextLineLexer::Chunk KivoTextLineLexer::chunkOf(const Piece& piece) const
{
    Chunk chunk;
    chunk.kind = piece.kind;
    chunk.terminated = piece.terminated;
    chunk.position = piece.position;
    chunk.length = piece.length;
    chunk.startLine = m_document->lineOf(piece.position);
    chunk.startColumn = piece.position - m_document->lineStart(chunk.startLine);
    // The end is exclusive: a chunk that stops right at a line's start reports that line with
    // column 0.
    chunk.endLine = m_document->lineOf(piece.end());
    chunk.endColumn = piece.end() - m_document->lineStart(chunk.endLine);
    return chunk;
}

int KivoTextLineLexer::chunkCount() const
{
    ensureChunks();
    return int(m_pieces.size());
}

KivoTextLineLexer::Chunk KivoTextLineLexer::chunk(int index) const
{
    ensureChunks();
    // The index is not checked; it must lie between 0 and chunkCount() - 1.
    return chunkOf(m_pieces[size_t(index)]);
}

std::vector<KivoTextLineLexer::Chunk> KivoTextLineLexer::chunks() const
{
    ensureChunks();
    std::vector<Chunk> out;
    out.reserve(m_pieces.size());
    for (const Piece& piece : m_pieces)
        out.push_back(chunkOf(piece));
    return out;
}

int KivoTextLineLexer::chunkIndexAt(int position) const
{
    ensureChunks();
    auto it = std::upper_bound(
        m_pieces.begin(), m_pieces.end(), position, [](int p, const Piece& piece) { return p < piece.end(); });
    // Gives -1 for a negative position and for one at or past the end of the text.
    if (it == m_pieces.end() || position < it->position)
        return -1;
    return int(it - m_pieces.begin());
}

KivoTextLineLexer::Chunk KivoTextLineLexer::chunkAt(int position) const
{
    const int index = chunkIndexAt(position);
    if (index >= 0)
        return chunkOf(m_pieces[size_t(index)]);
    // At or past the end of the text, a last chunk that was never closed still counts as the one
    // around the position, as with a caret behind an open comment. Otherwise the result is an
    // empty chunk of NoKind.
    if (!m_pieces.empty() && position >= m_pieces.back().end() && !m_pieces.back().terminated)
        return chunkOf(m_pieces.back());
    return Chunk();
}

void KivoTextLineLexer::lexCode(const KString& code, bool keywordsOff, int shift, std::vector<Token>& out)
{
    if (code.isEmpty())
        return;
    Silver::Lexer lexer(nullptr);
    lexer.setKeywordsOff(keywordsOff);
    lexer.setCode(code, 1);
    // The count bounds the loop at length + 2 calls, so it ends even if the lexer never returns
    // T_EOF.
    for (int guard = 0; guard <= code.length() + 1; ++guard) {
        const int kind = lexer.lex();
        if (kind == Silver::T_EOF)
            break;
        // The shift turns offsets within the passed code into the caller's own base: line offsets
        // for lineTokens, document positions for TokenIterator.
        out.push_back({int32_t(lexer.tokenOffset() + shift), int32_t(lexer.tokenLength()), int32_t(kind)});
    }
}

KivoTextLineLexer::LineTokens KivoTextLineLexer::lineTokens(int line, int keywordMode) const
{
    ensureChunks();
    LineTokens result;
    if (!m_document || line < 0 || line >= m_document->lineCount())
        return result;
    const int lineStart = m_document->lineStart(line);
    result.lineStart = lineStart;
    KString lineText = m_document->lineText(line);
    while (!lineText.isEmpty() && isBreak(lineText.at(lineText.length() - 1).unicode()))
        lineText = lineText.left(lineText.length() - 1);
    const int bodyEnd = lineStart + lineText.length();
    // The last line has no successor; with INT32_MAX as the limit its end state stays InCode.
    const int nextLineStart = line + 1 < m_document->lineCount() ? m_document->lineStart(line + 1) : INT32_MAX;
    // The first chunk that reaches past the line's start.
    auto it = std::upper_bound(
        m_pieces.begin(), m_pieces.end(), lineStart, [](int p, const Piece& piece) { return p < piece.end(); });
    for (; it != m_pieces.end() && it->position < bodyEnd; ++it) {
        const Piece& piece = *it;
        // Pieces may span several lines, so each is clipped to this line's body and made relative
        // to its start. A comment from 5 to 30 on a line from 10 to 20 gives 0 to 10.
        const int from = std::max(piece.position, lineStart) - lineStart;
        const int to = std::min(piece.end(), bodyEnd) - lineStart;
        if (from >= to || piece.kind < StringLiteral || piece.kind > CodeRun)
            continue;
        const Chunk chunk{piece.kind, piece.terminated};
        if (chunk.isString() || chunk.isComment()) {
            const int32_t state = chunk.isString() ? InString : InComment;
            if (piece.position < lineStart)
                result.startState = state;
            if (piece.end() > nextLineStart)
                result.endState = state;
            result.tokens.push_back({int32_t(from), int32_t(to - from), piece.kind});
        } else if (piece.kind == CodeRun) {
            // Only this line's share of the run is lexed, not the whole run.
            lexCode(lineText.mid(from, to - from), keywordMode == 1, from, result.tokens);
        }
    }
    return result;
}

KivoTextLineLexer::TokenIterator KivoTextLineLexer::tokenAt(int position) const
{
    const int index = chunkIndexAt(position);
    if (index < 0)
        return TokenIterator(this, int(m_pieces.size()));
    TokenIterator iterator(this, index);
    // Stops at the first token that starts at or after position. For a token from 10 to 15,
    // position 10 returns it and position 12 returns the one after.
    while (!iterator.atEnd() && iterator.token().start < position && iterator.hasNext())
        iterator.next();
    // No token starts that late, so the iterator returned is one at its end.
    if (!iterator.atEnd() && iterator.token().start < position)
        return TokenIterator(this, int(m_pieces.size()));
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
    // The atEnd call above goes through chunkCount and so refreshes the pieces before this direct
    // access. The tokens are copied, so an iterator kept across an edit still shows the old ones.
    const Piece& piece = m_lexer->m_pieces[size_t(m_chunk)];
    if (piece.kind == CodeRun) {
        const TextDocument::Snapshot snapshot = m_lexer->m_document->snapshot();
        lexCode(snapshot.data()->text.mid(piece.position, piece.length), false, piece.position, m_tokens);
    } else {
        m_tokens.push_back({piece.position, piece.length, piece.kind});
    }
}

bool KivoTextLineLexer::TokenIterator::atEnd() const
{
    return !m_lexer || m_chunk < 0 || m_chunk >= m_lexer->chunkCount();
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
    // Code runs can hold no tokens, such as blank space, and are skipped. Running out of chunks
    // leaves the iterator at its end, and previous does not lead back from there.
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
    // The walk back ran to chunk -1, which atEnd also reports; reloading the starting chunk sets
    // the index to 0 again.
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
    // A later chunk may have no tokens, so true does not promise another one; check atEnd after
    // next, as tokenAt does.
    return m_index + 1 < int(m_tokens.size()) || m_chunk + 1 < m_lexer->chunkCount();
}

bool KivoTextLineLexer::TokenIterator::hasPrevious() const
{
    return !atEnd() && (m_chunk != 0 || m_index != 0);
}

KString KivoTextLineLexer::dumpText() const
{
    const std::vector<Chunk> all = chunks();
    std::string out = "KivoTextLineLexer: " + std::to_string(all.size()) + " chunks\n";
    for (size_t i = 0; i < all.size(); ++i) {
        const Chunk& chunk = all[i];
        const char* name = kindName(chunk.kind);
        char line[160];
        // A closed string of five units alone in the text prints as "0 T_STRING_LITERAL 1:
        // 0:0-0:5". The size limit cuts a longer line short instead of overrunning the buffer.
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
