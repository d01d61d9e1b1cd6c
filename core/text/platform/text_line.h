#pragma once

#include "core/string/kstring.h"
#include "core/text/platform/text_font.h"

#include <cstdint>
#include <memory>
#include <vector>

class TextTypesetterPrivate;
struct TextLineData;

// Read-only view of one of a run's glyph arrays (the run owns the storage).
template <class T>
struct TextGlyphArray {
    const T* data = nullptr;
    int count = 0;
    const T& operator[](int i) const { return data[i]; }
};

// Single precision: a line is at most a few thousand pixels wide, and a
// paragraph's lines keep these for every glyph.
struct TextGlyphPosition {
    float x = 0;
    float y = 0;
};

struct TextGlyphAdvance {
    float width = 0;
    float height = 0;
};

struct TextStringRange {
    int location = 0;
    int length = 0;
};

// A run of glyphs of one face and one direction, in visual order. Positions
// are relative to the line's origin, in pixels of the face's nominal size;
// string indices are UTF-16 indices into the typeset text (32 bits, as the
// text's own indices are).
struct TextGlyphRun {
    TextGlyphCache::Face* face = nullptr;
    TextStringRange range;
    bool rightToLeft = false;
    std::vector<uint16_t> glyphIds;
    std::vector<TextGlyphPosition> glyphPositions;
    std::vector<int32_t> indices;
    std::vector<float> advances;

    int glyphCount() const { return int(glyphIds.size()); }
    TextStringRange stringRange() const { return range; }
    TextGlyphAdvance glyphAdvance(int i) const { return {advances[size_t(i)], 0}; }
    TextGlyphPosition glyphPosition(int i) const { return glyphPositions[size_t(i)]; }
    TextGlyphArray<uint16_t> glyphs() const { return {glyphIds.data(), glyphCount()}; }
    TextGlyphArray<TextGlyphPosition> positions() const { return {glyphPositions.data(), glyphCount()}; }
    TextGlyphArray<int32_t> stringIndices() const { return {indices.data(), glyphCount()}; }
};

// One typeset line: shared, immutable, cheap to copy. Empty (not valid) when
// typesetting gave nothing.
class TextLine {
public:
    TextLine() = default;
    bool isValid() const { return bool(m_data); }
    TextGlyphCache::Face* font() const;
    int runCount() const;
    const TextGlyphRun& runAt(int index) const;
    const std::vector<TextGlyphRun>& glyphRuns() const;
    // The typographic width, 0 for an empty line.
    double width() const;
    // The text range the line was made for.
    TextStringRange stringRange() const;

private:
    friend class TextTypesetter;
    friend class TextTypesetterPrivate;
    explicit TextLine(std::shared_ptr<const TextLineData> data) : m_data(std::move(data)) { }
    std::shared_ptr<const TextLineData> m_data;
};

// Typesets one text in one font: HarfBuzz shaping over the font's face, with
// fallback faces from fontconfig for characters the face lacks, line-break
// opportunities, grapheme clusters and bidirectional runs from ICU. The face
// is used at its nominal size; callers scale.
class TextTypesetter {
public:
    TextTypesetter(const KString& text, TextFont& font);
    ~TextTypesetter();
    TextTypesetter(const TextTypesetter&) = delete;
    TextTypesetter& operator=(const TextTypesetter&) = delete;

    TextGlyphCache::Face* face() const;
    // The letter spacing added after each glyph, in face pixels.
    float kerning() const;

    // How many UTF-16 units from start fit in the width: up to the last line
    // break opportunity that fits (trailing blanks hang), else whole clusters;
    // at least one cluster while text remains. Stops after a hard break.
    int suggestLineBreak(int start, double width);
    TextLine createLine(int start, int length);
    // The line cut at the end to the width with the face's ellipsis: the line
    // itself when it fits, an empty line when not even the ellipsis fits.
    TextLine truncated(const TextLine& line, double width);
    // The line stretched to the width at its blanks (the trailing ones
    // excepted); the line itself when it is wider or has no blanks.
    TextLine justified(const TextLine& line, double width);
    static double width(const TextLine& line) { return line.width(); }

    // The face of a run, at the paint scale for bitmap faces.
    TextGlyphCache::Face* runFont(const TextGlyphRun& run, float paintScale = 1);

private:
    TextTypesetterPrivate* d;
};
