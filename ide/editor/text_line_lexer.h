#pragma once

#include "core/eventloop/parent_child.h"
#include "core/string/kstring.h"
#include "core/text/text_document_notifier.h"

#include <cstdint>
#include <utility>
#include <vector>

class TextDocument;

// The tokens of any line of a document without parsing the whole file. The
// text is split into chunks (string literals, comments and runs of code); an
// edit splits again from the chunk before it only until the new chunk
// boundaries meet the old ones, so typing costs the chunks it touches. A
// line's tokens come from the language's lexer over the code parts of that
// line. Tells for every position whether it lies in code, in a string or in a
// comment. Chunks keep their positions; lines and columns are read from the
// document when a chunk is handed out.
class KivoTextLineLexer : public ParentChild, public TextDocumentNotifier {
public:
    enum Kind : int32_t {
        NoKind = 0,
        StringLiteral = 101,
        MultilineStringLiteral = 127,
        BlockStringLiteral = 128,
        LineComment = 130,
        BlockComment = 131,
        CodeRun = 138
    };
    // Line states: where a line begins and ends.
    enum State : int32_t {
        InCode = 0,
        InComment = 1,
        InString = 2
    };

    struct Chunk {
        int32_t kind = NoKind;
        bool terminated = true;
        int32_t startLine = 0;
        int32_t startColumn = 0;
        int32_t endLine = 0;
        int32_t endColumn = 0;
        int32_t position = 0;
        int32_t length = 0;

        bool isComment() const { return kind == LineComment || kind == BlockComment; }
        bool isString() const
        {
            return kind == StringLiteral || kind == MultilineStringLiteral || kind == BlockStringLiteral;
        }
        bool isCode() const { return !isComment() && !isString(); }
    };

    struct Token {
        int32_t start = 0;
        int32_t length = 0;
        int32_t kind = 0;
    };

    struct LineTokens {
        int32_t lineStart = 0;
        std::vector<Token> tokens;
        int32_t startState = InCode;
        int32_t endState = InCode;

        bool startsWithClose() const;
        bool endsWithOpen() const;
    };

    // Walks every token of the document in order, across lines.
    class TokenIterator {
    public:
        TokenIterator() = default;
        TokenIterator(const KivoTextLineLexer* lexer, int chunkIndex);
        bool atEnd() const;
        Token token() const;
        void next();
        void previous();
        bool hasNext() const;
        bool hasPrevious() const;

    private:
        void loadChunk();
        const KivoTextLineLexer* m_lexer = nullptr;
        int m_chunk = -1;
        int m_index = 0;
        std::vector<Token> m_tokens;
    };

    KivoTextLineLexer(TextDocument* document, ParentChild* owner = nullptr);
    ~KivoTextLineLexer() override;

    TextDocument* document() const { return m_document; }
    virtual void invalidate();
    // Keyword mode 1 reads every word as an identifier.
    LineTokens lineTokens(int line, int keywordMode = 0) const;
    Chunk chunkAt(int position) const;
    TokenIterator tokenAt(int position) const;
    int chunkCount() const;
    Chunk chunk(int index) const;
    std::vector<Chunk> chunks() const;
    void dump() const;
    KString dumpText() const;

    // Splits text into chunks in one-line-string mode.
    static std::vector<Chunk> split(const KString& text);

    void contentsChange(TextDocument* document, int position, int removed, int added) override;

    // The text whose chunks were split again since the last call, in
    // today's positions ([from, to), the edits inside it): outside it the
    // chunks are the old ones moved. The whole text after a full split;
    // from > to when nothing changed.
    std::pair<int, int> takeChangedRange();

private:
    struct Piece {
        int32_t position = 0;
        int32_t length = 0;
        int32_t kind = NoKind;
        bool terminated = true;
        int32_t end() const { return position + length; }
    };

    void ensureChunks() const;
    int chunkIndexAt(int position) const;
    Chunk chunkOf(const Piece& piece) const;
    // The lexer's tokens of a code run, starts relative to its text.
    static void lexCode(const KString& code, bool keywordsOff, int shift, std::vector<Token>& out);

    TextDocument* m_document;
    mutable bool m_dirty = true;
    mutable std::vector<Piece> m_pieces;
    int m_changedFrom = 0;
    int m_changedTo = 0;
    bool m_changedAll = true;
};
