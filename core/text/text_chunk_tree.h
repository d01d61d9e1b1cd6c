#pragma once

#include "core/string/kstring.h"

#include <cstdint>

// The text of a document as a balanced tree of chunks. Leaves hold up to a
// thousand code units each (8-bit while they fit); inner nodes keep, next to each
// child, its length, its line terminators and its first and last units, so
// that positions and line numbers are found by one descent and an edit
// rewrites one leaf and the summaries above it. Nodes are reference counted
// and copied on write: a copy of the tree shares every node until one side
// edits, and then copies only the path it changes.
//
// A terminator is LF, CR, or CR LF (one terminator). A CR LF pair may be cut
// by a leaf boundary: summaries count a trailing CR as a terminator and the
// pair is taken off where two neighbours meet.
class TextChunkTree {
public:
    struct Node;
    struct Summary {
        int32_t length = 0;
        int32_t terminators = 0;
        uint16_t first = 0;
        uint16_t last = 0;
    };

    TextChunkTree() noexcept = default;
    explicit TextChunkTree(const KString& text);
    TextChunkTree(const TextChunkTree& other) noexcept;
    TextChunkTree(TextChunkTree&& other) noexcept;
    TextChunkTree& operator=(const TextChunkTree& other) noexcept;
    TextChunkTree& operator=(TextChunkTree&& other) noexcept;
    ~TextChunkTree();

    int length() const { return m_summary.length; }
    int terminatorCount() const { return m_summary.terminators; }
    // The index after the k-th terminator, k from 1 to terminatorCount().
    int terminatorEnd(int k) const;
    // The number of terminators that end at or before position.
    int terminatorsBefore(int position) const;
    KChar at(int position) const;

    KString mid(int position, int count) const;
    KString toString() const;
    // True when both trees are the same nodes (a copy not edited since).
    bool sharesNodesWith(const TextChunkTree& other) const { return m_root == other.m_root; }

    // Replaces [from, to) with text; 0 <= from <= to <= length().
    void replace(int from, int to, const KString& text);

private:
    Node* m_root = nullptr;
    Summary m_summary;
    // A joined text is UTF-16 when the text was or any inserted text was.
    bool m_utf16 = false;
};
