#pragma once

#include "core/geometry/rect.h"
#include "core/text/platform/text_line.h"
#include "core/text/text_format.h"

#include <memory>
#include <vector>

class TextDocument;
class TextTypesetter;

// One visual line of a layout.
struct TextLayoutLine {
    int32_t start = 0;
    int32_t length = 0; // includes a hanging blank and the terminator
    bool endsParagraph = false;
    TextLine line; // the visible part; not valid for an empty line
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
    // An edit at position: the lines that end before the text line holding
    // it stay for the next pass.
    void invalidateFrom(int position);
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
};
