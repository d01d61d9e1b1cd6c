#pragma once

#include "core/string/kchar.h"

#include <cstdint>
#include <vector>

class KString;
class TextDocument;

// A position and an anchor in a TextDocument; the text between them is the
// selection. A cursor is bound to its document, which adjusts it on every
// edit and detaches it when the document goes.
class TextCursor {
public:
    enum class MoveMode {
        MoveAnchor,
        KeepAnchor
    };
    using enum MoveMode;
    enum MoveOperation {
        Start = 0,
        StartOfLine = 1,
        StartOfBlock = 2,
        StartOfWord = 3,
        End = 4,
        EndOfLine = 5,
        EndOfBlock = 6,
        EndOfWord = 7,
        PreviousBlock = 8,
        PreviousCodeUnit = 9,
        PreviousWord = 10,
        NextBlock = 11,
        NextCodeUnit = 12,
        NextWord = 13,
        Up = 14,
        Down = 15,
        PreviousCharacter = 16,
        NextCharacter = 17,
        SetPosition = 18,
    };

    TextCursor() = default;
    // The position is kept within the document: 0 to its length.
    TextCursor(TextDocument* document, int position);
    TextCursor(const TextCursor& other);
    TextCursor& operator=(const TextCursor& other);
    ~TextCursor();

    TextDocument* document() const { return m_document; }
    int position() const { return m_position; }
    int anchor() const { return m_anchor; }
    float preferredX() const { return m_preferredX; }
    bool hasSelection() const { return m_position != m_anchor; }
    int selectionStart() const { return m_position < m_anchor ? m_position : m_anchor; }
    int selectionEnd() const { return m_position < m_anchor ? m_anchor : m_position; }

    // The document line of the position, its text, and the column in it.
    int line() const;
    KString lineText() const;
    int column() const;
    // The layout line of the position (lays out when needed) and the column in it.
    int visualLine() const;
    int visualColumn() const;
    bool atEnd() const;

    void movePosition(MoveOperation op, MoveMode mode = MoveAnchor, int n = 1);
    void move(MoveOperation op, int n = 1) { movePosition(op, MoveAnchor, n); }

    // Edits the document through the selection; the cursor follows as a
    // bound cursor does.
    void insertText(const KString& text);
    void insertText(KChar c);
    void insertNewline();
    void removeSelectedText();
    bool isUnitSelected() const;

    // Word spans of [start, start + length) of a document: tagged units and
    // the matches of \w+ between them, widened to whole clusters; starts
    // relative to start.
    struct Span {
        int start = 0;
        int length = 0;
    };
    static std::vector<Span> wordSpans(const TextDocument& document, int start, int length);

    // Sets the values without moving through the rules (the document's own
    // factories and adjustments use it); positions are kept within the
    // document.
    void setValues(int position, int anchor, float preferredX);

    // Character clusters (CR LF, surrogate pairs, variation selectors, skin
    // tones and zero-width-joiner sequences): the length of the cluster that
    // ends at p, of the one that starts at p, and how far back the cluster
    // containing the code unit at p begins.
    static int clusterLengthBefore(const KString& text, int p);
    static int clusterLengthAfter(const KString& text, int p);
    static int clusterStartAdjustment(const KString& text, int p);
    static int clusterEndAdjustment(const KString& text, int p);

    friend bool operator==(const TextCursor& a, const TextCursor& b)
    {
        return a.m_document == b.m_document && a.m_position == b.m_position && a.m_anchor == b.m_anchor;
    }
    friend bool operator!=(const TextCursor& a, const TextCursor& b) { return !(a == b); }

private:
    friend class TextDocument;
    void link(TextDocument* document);
    void unlink();

    TextDocument* m_document = nullptr;
    int32_t m_position = 0;
    int32_t m_anchor = 0;
    float m_preferredX = -1;
    TextCursor* m_next = nullptr;
    TextCursor** m_back = nullptr;
};
