#pragma once

#include "core/geometry/rect.h"
#include "core/text/platform/text_line.h"
#include "core/text/text_format.h"

#include <memory>
#include <optional>
#include <vector>

class TextDocument;
class TextTypesetter;

// A stretch of a long line shaped on its own: its glyphs' string indices
// count from its start, their x from the segment's own origin.
struct TextLayoutSegment {
    int32_t start = 0;
    int32_t length = 0;
    float x = 0; // face units from the line's origin
    float width = 0;
    TextLine line;
};

// One visual line of a layout.
struct TextLayoutLine {
    int32_t start = 0;
    int32_t length = 0; // includes a hanging blank and the terminator
    bool endsParagraph = false;
    TextLine line; // the visible part; not valid for an empty line or a segmented one
    // The line's string indices count from start (an unwrapped line, typeset
    // on its own), not from the text's start.
    bool ownIndices = false;
    // A long unwrapped line: its visible part in segments cut after blanks,
    // so that an edit shapes again only the segments it touches.
    std::vector<TextLayoutSegment> segments;
    TextGlyphCache::Face* face = nullptr;
    float x = 0; // face units
    float baseline = 0;
    float width = 0; // face units
    float height = 0;
    float top = 0;
};

// The layout of a document: lines with their geometry, recomputed by the
// next query after a change: in full, or after an edit from the text line
// that holds the edit on (the lines before it are kept). It also keeps the
// document's format ranges, which survive invalidation.
class TextLayout {
public:
    explicit TextLayout(TextDocument* document);
    ~TextLayout();

    bool isInvalid() const { return m_invalid; }
    bool isTruncated() const { return m_truncated; }
    void invalidate();
    // An edit that replaced removed units at position with inserted ones:
    // the lines that end before the text line holding it stay for the next
    // pass, and a segmented line holding it keeps its untouched segments.
    void invalidateFrom(int position, int removed, int inserted);
    // Unwrapped lines longer than this are shaped in segments of about
    // SegmentLength units.
    static constexpr int SegmentedFrom = 2048;
    static constexpr int SegmentLength = 1024;
    // How many lines the last pass kept from the one before.
    size_t keptLines() const { return m_keptLast; }
    // The layout pass.
    void doLayout();

    KRect bounds() const { return m_bounds; }
    float scale() const { return m_scale; }
    float ascent() const { return m_ascent; }
    const std::vector<TextLayoutLine>& lines() const { return m_lines; }
    TextFormatList& formats() { return m_formats; }
    const TextFormatList& formats() const { return m_formats; }

private:
    TextDocument* m_document;
    bool m_invalid = true;
    bool m_truncated = false;
    KRect m_bounds;
    float m_scale = 0;
    float m_ascent = 0;
    std::vector<TextLayoutLine> m_lines;
    // While invalid: how many of m_lines the next pass may keep.
    size_t m_kept = 0;
    size_t m_keptLast = 0;
    // What the kept lines were laid out with.
    float m_lineHeightUsed = 0;
    float m_spacingUsed = 0;
    float m_wrapUsed = 0;
    TextFormatList m_formats;
    // The edits since the last pass of an unwrapped layout, whose lines all
    // stay in m_lines: the old range [editFrom, editTo) they replaced and by
    // how many units they changed the text's length.
    struct Edit {
        int editFrom = 0;
        int editTo = 0;
        int delta = 0;
    };
    std::optional<Edit> m_edit;
    // A segmented line an edit falls in, as laid out.
    struct EditedLine {
        TextLayoutLine record;
        Edit edit;
    };
    void layoutSegments(TextLayoutLine& record, int start, int visible, std::unique_ptr<EditedLine> edited);
    static KString unitsOf(const TextDocument& document, int from, int count);
};
