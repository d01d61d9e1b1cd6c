/*
 * Turns a string into lines of positioned glyphs. The typesetter copies the text to UTF-16 and
 * splits it into paragraphs; a paragraph is shaped when a position in it is first asked for,
 * giving segments of glyphs and a table of running widths. Line breaking and truncation measure
 * with that table, without shaping again, and buildLine then copies the glyphs of a range into a
 * line in visual order. Positions are UTF-16 indices into the whole text unless a step subtracts
 * the paragraph's start.
 */
#include "core/text/platform/text_line.h"
#include "core/text/platform/text_libraries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// The contents behind a TextLine, held by shared pointer. Code that wants a changed line copies
// this or builds a new one, as justified and truncated do.
struct TextLineData {
    TextGlyphCache::Face* face = nullptr;
    std::vector<TextGlyphRun> runs;
    double width = 0;
    TextStringRange range;
};

TextGlyphCache::Face* TextLine::font() const
{
    return m_data ? m_data->face : nullptr;
}
int TextLine::runCount() const
{
    return m_data ? int(m_data->runs.size()) : 0;
}
// Checks neither the index nor the line: the line must have data and the index must be below
// runCount().
const TextGlyphRun& TextLine::runAt(int index) const
{
    return m_data->runs[size_t(index)];
}
const std::vector<TextGlyphRun>& TextLine::glyphRuns() const
{
    // A line without data still has to return a reference, so it refers to this shared empty
    // vector.
    static const std::vector<TextGlyphRun> none;
    return m_data ? m_data->runs : none;
}
double TextLine::width() const
{
    return m_data ? m_data->width : 0;
}
TextStringRange TextLine::stringRange() const
{
    return m_data ? m_data->range : TextStringRange();
}

namespace {

// One shaped stretch of a paragraph: one face, one bidi level.
struct Segment {
    int start = 0; // absolute UTF-16 index
    int length = 0;
    TextGlyphCache::Face* face = nullptr;
    bool rtl = false;
    std::vector<uint16_t> glyphs;
    std::vector<int> clusters; // absolute; ascending, or descending when rtl
    bool monotonic = true; // the clusters run one way (else lines walk them all)
    std::vector<float> advances;
    std::vector<float> offsetX, offsetY;
};

// One shaped paragraph. The segments are in logical order and cover it without gaps, which the
// binary searches in buildLine rely on. The prefix table has one entry more than the paragraph has
// UTF-16 units, so that its end can be measured too.
struct Paragraph {
    int start = 0;
    int end = 0; // after the terminator
    UBiDi* bidi = nullptr;
    std::vector<Segment> segments;
    std::vector<double> prefix; // width of [start, start + i)

    ~Paragraph()
    {
        if (bidi)
            icuLibrary().ubidi_close(bidi);
    }
    // Both positions are absolute and must lie in [start, end]. With unit advances 10, 0 and 5 the
    // prefix is 0, 10, 10, 15, and the width from start + 1 to start + 3 is 15 - 10 = 5.
    double widthBetween(int from, int to) const { return prefix[size_t(to - start)] - prefix[size_t(from - start)]; }
};

bool isLineTerminator(char16_t c)
{
    return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029 || c == 0x85;
}
bool isBlank(char16_t c)
{
    return c == ' ' || c == '\t' || isLineTerminator(c) || c == 0x0B || c == 0x0C;
}
bool isPrivateUseA(uint32_t c)
{
    return c >= 0xF0000 && c <= 0xFFFFD;
}
bool isSymbolPlane(uint32_t c)
{
    return c >= 0x100000 && c <= 0x10FFFD;
}

} // namespace

// The state behind a TextTypesetter. The text must not change after construction: the break
// iterators and the bidi objects refer to its storage and do not own a copy. The iterators, the
// line bidi object and the shaping buffer are made on first need and reused for later lines.
class TextTypesetterPrivate {
public:
    std::u16string text;
    TextGlyphCache::Face* face = nullptr;
    float kern = 0;
    double unitScale = 1; // face pixels per font unit
    std::vector<int> paragraphStarts;
    std::vector<std::unique_ptr<Paragraph>> paragraphs;
    int shaped = -1; // the paragraph shaped last
    UBreakIterator* lineBreaks = nullptr;
    UBreakIterator* characters = nullptr;
    UBiDi* lineBidi = nullptr;
    hb_buffer_t* buffer = nullptr;

    ~TextTypesetterPrivate()
    {
        if (lineBreaks)
            icuLibrary().ubrk_close(lineBreaks);
        if (characters)
            icuLibrary().ubrk_close(characters);
        if (lineBidi)
            icuLibrary().ubidi_close(lineBidi);
        if (buffer)
            harfBuzzLibrary().hb_buffer_destroy(buffer);
    }

    int length() const { return int(text.size()); }

    uint32_t codePointAt(int i, int* units) const
    {
        char16_t c = text[size_t(i)];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length()) {
            char16_t n = text[size_t(i) + 1];
            if (n >= 0xDC00 && n < 0xE000) {
                *units = 2;
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                return 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(n) - 0xDC00);
            }
        }
        *units = 1;
        // A surrogate without its partner is returned as it is and counts as one unit, so a walk
        // over the text always advances.
        return c;
    }

    // Opens the iterator over the whole text, so its boundaries are absolute positions. After a
    // failure the slot stays null, callers fall back to simpler rules, and the next call tries
    // again.
    UBreakIterator* iterator(UBreakIteratorType type, UBreakIterator*& slot)
    {
        if (!slot) {
            UErrorCode status = U_ZERO_ERROR;
            slot = icuLibrary().ubrk_open(type, "", reinterpret_cast<const UChar*>(text.data()), length(), &status);
            if (U_FAILURE(status))
                slot = nullptr;
        }
        return slot;
    }

    int paragraphIndex(int position) const
    {
        // Finds the last start at or before the position. With starts 0 and 5, position 4 gives
        // index 0 and position 5 gives index 1.
        auto it = std::upper_bound(paragraphStarts.begin(), paragraphStarts.end(), position);
        return int(it - paragraphStarts.begin()) - 1;
    }

    // The pointer holds until a position in another paragraph is asked for, which frees this one.
    // The position just after the text is accepted and belongs to the last paragraph.
    Paragraph* paragraphAt(int position)
    {
        if (position < 0 || position > length() || paragraphStarts.empty())
            return nullptr;
        int index = std::max(0, paragraphIndex(position));
        if (index >= int(paragraphs.size()))
            return nullptr;
        if (!paragraphs[size_t(index)]) {
            // One shaped paragraph at a time: a layout asks for them in order,
            // and one asked for again is shaped again.
            if (shaped >= 0 && size_t(shaped) < paragraphs.size())
                paragraphs[size_t(shaped)].reset();
            paragraphs[size_t(index)] = shape(index);
            shaped = index;
        }
        return paragraphs[size_t(index)].get();
    }

    // Chooses the face for one code point; previous is the face of the segment being extended, or
    // null at a segment's first character. The private-use and symbol ranges are settled first,
    // from the fallback chain, before marks or installed fonts are considered.
    TextGlyphCache::Face* faceFor(uint32_t c, TextGlyphCache::Face* previous)
    {
        if (!face)
            return nullptr;
        if (isPrivateUseA(c) || isSymbolPlane(c)) {
            // Fallbacks chain (an italic borrows from its upright cut, which
            // borrows from the symbol face): the first that has the glyph.
            TextGlyphCache::Face* fallback = face->fallbackFace;
            for (int depth = 0; fallback && depth < 4; ++depth) {
                // The last face of the chain is taken even when it lacks the glyph. The depth
                // limit ends the walk should the chain loop back on itself.
                if (fallback->glyphForCharacter(c) || !fallback->fallbackFace)
                    return fallback;
                fallback = fallback->fallbackFace;
            }
            if (fallback)
                return fallback;
        }
        // Marks, joiners, selectors and controls stay with what they follow.
        int8_t category = int8_t(icuLibrary().u_charType(UChar32(c)));
        // A change of face would split the text handed to HarfBuzz and part a mark from its base.
        // The ranges are the variation selectors and the emoji skin tones. Without a previous
        // face, a leading mark goes through the ordinary lookup below.
        if (previous &&
            (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || c == 0x200D ||
                (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF)))
            return previous;
        // Controls and format characters keep the main face even when it has no glyph for them,
        // which avoids a search of the installed fonts for something that is not drawn.
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || c < 0x20 || face->glyphForCharacter(c))
            return face;
        TextGlyphCache::Face* other = TextGlyphCache::global().faceForCharacter(c);
        return other ? other : face;
    }

    // Shapes one paragraph: resolves bidi levels, cuts the text where the level or face changes,
    // shapes each piece, then sums the advances. unitAdvance collects widths per UTF-16 unit and
    // is filled by shapeSegment, so the prefix table can be built only after the last segment.
    std::unique_ptr<Paragraph> shape(int index)
    {
        auto paragraph = std::make_unique<Paragraph>();
        Paragraph& p = *paragraph;
        p.start = paragraphStarts[size_t(index)];
        p.end = size_t(index) + 1 < paragraphStarts.size() ? paragraphStarts[size_t(index) + 1] : length();
        const int n = p.end - p.start;
        std::vector<double> unitAdvance(size_t(n) + 1, 0.0);

        UErrorCode status = U_ZERO_ERROR;
        p.bidi = icuLibrary().ubidi_openSized(n, 0, &status);
        if (U_SUCCESS(status))
            icuLibrary().ubidi_setPara(
                p.bidi, reinterpret_cast<const UChar*>(text.data()) + p.start, n, UBIDI_DEFAULT_LTR, nullptr, &status);
        // Without bidi data the paragraph is still shaped: its levels are taken as 0, and so it
        // runs left to right.
        if (U_FAILURE(status)) {
            if (p.bidi)
                icuLibrary().ubidi_close(p.bidi);
            p.bidi = nullptr;
        }

        // Split by bidi level and face.
        int i = p.start;
        while (i < p.end) {
            int units = 1;
            uint32_t c = codePointAt(i, &units);
            TextGlyphCache::Face* f = faceFor(c, nullptr);
            UBiDiLevel level = p.bidi ? icuLibrary().ubidi_getLevelAt(p.bidi, i - p.start) : 0;
            int j = i + units;
            while (j < p.end) {
                int u = 1;
                uint32_t d = codePointAt(j, &u);
                // Passing f as the previous face lets marks and joiners extend the segment. The
                // level has to match as well, since a segment is shaped in a single direction.
                if (faceFor(d, f) != f || (p.bidi && icuLibrary().ubidi_getLevelAt(p.bidi, j - p.start) != level))
                    break;
                j += u;
            }
            Segment segment;
            segment.start = i;
            segment.length = j - i;
            segment.face = f;
            // Odd bidi levels run right to left, even ones left to right.
            segment.rtl = level & 1;
            shapeSegment(p, segment, unitAdvance);
            p.segments.push_back(std::move(segment));
            i = j;
        }
        p.prefix.resize(size_t(n) + 1);
        p.prefix[0] = 0;
        for (int k = 0; k < n; ++k)
            p.prefix[size_t(k) + 1] = p.prefix[size_t(k)] + unitAdvance[size_t(k)];
        return paragraph;
    }

    void shapeSegment(const Paragraph& p, Segment& segment, std::vector<double>& unitAdvance)
    {
        // A segment without a usable font keeps its place in the list but has no glyphs and adds
        // no width.
        if (!segment.face || !segment.face->hbFont())
            return;
        if (!buffer)
            buffer = harfBuzzLibrary().hb_buffer_create();
        harfBuzzLibrary().hb_buffer_clear_contents(buffer);
        // HarfBuzz gets the whole paragraph and the segment's place in it, so that letters at a
        // segment's edge are shaped with their neighbours in view, as joined scripts need.
        // Clusters are therefore counted from the paragraph's start, which is added back below.
        harfBuzzLibrary().hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()) + p.start,
            p.end - p.start, unsigned(segment.start - p.start), segment.length);
        // The direction is set before the guess, which fills in just the properties still unset;
        // here that leaves script and language.
        harfBuzzLibrary().hb_buffer_set_direction(buffer, segment.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        harfBuzzLibrary().hb_buffer_guess_segment_properties(buffer);
        harfBuzzLibrary().hb_shape(segment.face->hbFont(), buffer, nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* info = harfBuzzLibrary().hb_buffer_get_glyph_infos(buffer, &count);
        hb_glyph_position_t* pos = harfBuzzLibrary().hb_buffer_get_glyph_positions(buffer, &count);
        // Turns font units into face pixels. At size 108 with 1000 units per em the scale is
        // 0.108, so an advance of 500 units is 54 pixels.
        const double scale = double(segment.face->size) / segment.face->unitsPerEm();
        double spaceAdvance = -1;
        segment.glyphs.reserve(count);
        segment.clusters.reserve(count);
        segment.advances.reserve(count);
        segment.offsetX.reserve(count);
        segment.offsetY.reserve(count);
        for (unsigned g = 0; g < count; ++g) {
            int cluster = p.start + int(info[g].cluster);
            char16_t c = text[size_t(cluster)];
            uint32_t glyph = info[g].codepoint;
            double advance = pos[g].x_advance * scale;
            // Line ends and the two vertical controls keep a glyph record with id 0, so their
            // cluster stays in the line, but take no width.
            if (isLineTerminator(c) || c == 0x0B || c == 0x0C) {
                glyph = 0;
                advance = 0;
            } else if (c == '\t' && glyph == 0) {
                // No glyph for the tab: four spaces wide.
                if (spaceAdvance < 0) {
                    hb_codepoint_t space = 0;
                    spaceAdvance = harfBuzzLibrary().hb_font_get_nominal_glyph(segment.face->hbFont(), ' ', &space)
                        ? harfBuzzLibrary().hb_font_get_glyph_h_advance(segment.face->hbFont(), space) * scale
                        : 0;
                }
                advance = 4 * spaceAdvance;
            }
            // Glyph 0 without an advance gets no tracking, which keeps line ends at zero width.
            if (advance != 0 || glyph != 0)
                advance += kern;
            // Glyph ids are kept in 16 bits; a larger id becomes 0 and is not cut down to some
            // other glyph's id.
            segment.glyphs.push_back(glyph > 0xFFFF ? 0 : uint16_t(glyph));
            // Equal neighbours are fine, as when one cluster gives several glyphs. A step against
            // the direction rules out binary search over this segment.
            if (!segment.clusters.empty() &&
                (segment.rtl ? cluster > segment.clusters.back() : cluster < segment.clusters.back()))
                segment.monotonic = false;
            segment.clusters.push_back(cluster);
            segment.advances.push_back(float(advance));
            segment.offsetX.push_back(float(pos[g].x_offset * scale));
            segment.offsetY.push_back(float(pos[g].y_offset * scale));
            // The advance is booked on the cluster's first unit. A ligature of two letters 20 wide
            // gives 20 and 0, so a measurement that ends between them already includes the full
            // width.
            unitAdvance[size_t(cluster - p.start)] += advance;
        }
    }

    // The end of the user-perceived character after from. It may lie past the paragraph's end, so
    // callers clamp it or compare it with their own end.
    int graphemeEnd(int from)
    {
        UBreakIterator* it = iterator(UBRK_CHARACTER, characters);
        if (!it)
            return std::min(length(), from + 1);
        int next = icuLibrary().ubrk_following(it, from);
        return next == UBRK_DONE ? length() : next;
    }

    int graphemeStart(int at)
    {
        UBreakIterator* it = iterator(UBRK_CHARACTER, characters);
        if (!it || at <= 0)
            return std::max(0, at);
        if (icuLibrary().ubrk_isBoundary(it, at))
            return at;
        int previous = icuLibrary().ubrk_preceding(it, at);
        return previous == UBRK_DONE ? 0 : previous;
    }

    // Drops spaces, tabs and line ends from the end of a range, without going below from. For
    // "ab", two spaces and a newline, the range 0 to 5 becomes 0 to 2.
    int trimBlanks(int from, int to) const
    {
        while (to > from && isBlank(text[size_t(to) - 1]))
            --to;
        return to;
    }

    // Builds the line for a range that starts in one paragraph. Glyphs stop at that paragraph's
    // end, while the recorded range keeps the length asked for. x is the pen: the two lambdas
    // share it and append from left to right, so they must be called in visual order.
    std::shared_ptr<TextLineData> buildLine(int start, int length)
    {
        auto data = std::make_shared<TextLineData>();
        data->face = face;
        data->range = {start, length};
        if (length <= 0)
            return data;
        Paragraph* p = paragraphAt(start);
        if (!p)
            return data;
        const int end = std::min(start + length, p->end);
        double x = 0;
        auto appendRun = [&](const Segment& s, int from, int to) {
            TextGlyphRun run;
            run.face = s.face;
            run.rightToLeft = s.rtl;
            run.range = {std::max(from, s.start), std::min(to, s.start + s.length) - std::max(from, s.start)};
            // The glyphs of clusters in [from, to) are one stretch of the
            // segment's (its clusters run one way): found by binary search,
            // so that a line costs its own glyphs, not its segment's.
            size_t first = 0, last = s.glyphs.size();
            if (s.monotonic) {
                const auto begin = s.clusters.begin(), end = s.clusters.end();
                if (!s.rtl) {
                    first = size_t(std::lower_bound(begin, end, from) - begin);
                    last = size_t(std::lower_bound(begin + std::ptrdiff_t(first), end, to) - begin);
                } else {
                    // Clusters descend here. For 9, 8, 7, 6, 5 and the range 6 to 8, the first
                    // search skips 9 and 8, the second stops before 5, and the glyphs of 7 and 6
                    // remain.
                    first = size_t(std::partition_point(begin, end, [to](int c) { return c >= to; }) - begin);
                    last = size_t(std::partition_point(begin + std::ptrdiff_t(first), end, [from](int c) {
                        return c >= from;
                    }) - begin);
                }
            }
            // Exactly the glyphs the run holds: lines are kept for as long as
            // the layout, and growth by doubling would leave room unused.
            run.glyphIds.reserve(last - first);
            run.glyphPositions.reserve(last - first);
            run.indices.reserve(last - first);
            run.advances.reserve(last - first);
            for (size_t g = first; g < last; ++g) {
                int cluster = s.clusters[g];
                // Does the real filtering for segments that are not monotonic, where first and
                // last span all glyphs.
                if (cluster < from || cluster >= to)
                    continue;
                run.glyphIds.push_back(s.glyphs[g]);
                run.glyphPositions.push_back({float(x + s.offsetX[g]), float(s.offsetY[g])});
                run.indices.push_back(cluster);
                run.advances.push_back(s.advances[g]);
                x += s.advances[g];
            }
            if (!run.glyphIds.empty())
                data->runs.push_back(std::move(run));
        };
        auto appendRange = [&](int from, int to, bool rtl) {
            // Segments are in logical order: those that end after from and
            // start before to, found by binary search.
            const auto begin = p->segments.begin(), end = p->segments.end();
            const auto first =
                std::partition_point(begin, end, [from](const Segment& s) { return s.start + s.length <= from; });
            const auto last = std::partition_point(first, end, [to](const Segment& s) { return s.start < to; });
            if (!rtl) {
                for (auto it = first; it != last; ++it)
                    appendRun(*it, from, to);
            } else {
                // In a right-to-left run the segment that comes last in the text stands leftmost,
                // so it is appended first.
                for (auto it = last; it != first;) {
                    --it;
                    appendRun(*it, from, to);
                }
            }
        };
        UErrorCode status = U_ZERO_ERROR;
        bool visual = false;
        // Purely left-to-right paragraphs skip reordering: their logical order is the visual
        // order.
        if (p->bidi && icuLibrary().ubidi_getDirection(p->bidi) != UBIDI_LTR) {
            if (!lineBidi)
                lineBidi = icuLibrary().ubidi_open();
            icuLibrary().ubidi_setLine(p->bidi, start - p->start, end - p->start, lineBidi, &status);
            if (U_SUCCESS(status)) {
                int32_t runs = icuLibrary().ubidi_countRuns(lineBidi, &status);
                for (int32_t r = 0; U_SUCCESS(status) && r < runs; ++r) {
                    int32_t logicalStart = 0, runLength = 0;
                    UBiDiDirection direction = icuLibrary().ubidi_getVisualRun(lineBidi, r, &logicalStart, &runLength);
                    // ICU counts the run's start from the start of the line, so the line's own
                    // start is added.
                    appendRange(start + logicalStart, start + logicalStart + runLength, direction == UBIDI_RTL);
                }
                visual = U_SUCCESS(status);
            }
        }
        // Also reached when reordering fails halfway: the runs gathered so far are dropped and the
        // pen goes back to 0, otherwise glyphs would appear twice.
        if (!visual) {
            data->runs.clear();
            x = 0;
            appendRange(start, end, false);
        }
        data->width = x;
        return data;
    }
};

TextTypesetter::TextTypesetter(const KString& text, TextFont& font) : d(new TextTypesetterPrivate)
{
    const int n = text.length();
    d->text.resize(size_t(n));
    if (text.isUtf16()) {
        if (n)
            memcpy(d->text.data(), text.constUtf16Data(), size_t(n) * 2);
    } else {
        // Text that is not UTF-16 is widened byte by byte. The unsigned type matters: byte 0xE9
        // has to become U+00E9, where a signed char would give 0xFFE9.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.constData());
        for (int i = 0; i < n; ++i)
            d->text[size_t(i)] = bytes[i];
    }
    d->face = font.face();
    // Tracking becomes an amount in face pixels added per glyph. At size 108 a tracking of 10
    // gives 10 * 432 / 3000 = 1.44.
    if (d->face && font.tracking != 0)
        d->kern = font.tracking * (d->face->size * 4) / 3000;
    // Paragraphs end after each hard line break (CR LF counts once).
    d->paragraphStarts.push_back(0);
    for (int i = 0; i < n; ++i) {
        char16_t c = d->text[size_t(i)];
        if (!isLineTerminator(c))
            continue;
        if (c == '\r' && i + 1 < n && d->text[size_t(i) + 1] == '\n')
            ++i;
        // A line end that closes the text opens no further paragraph: "a\nb" has starts 0 and 2,
        // "a\n" just 0.
        if (i + 1 < n)
            d->paragraphStarts.push_back(i + 1);
    }
    d->paragraphs.resize(d->paragraphStarts.size());
}

TextTypesetter::~TextTypesetter()
{
    delete d;
}

TextGlyphCache::Face* TextTypesetter::face() const
{
    return d->face;
}
float TextTypesetter::kerning() const
{
    return d->kern;
}

// Returns how many UTF-16 units from start fit the width, preferably up to a line break
// opportunity; 0 means there is no text left. The count includes trailing blanks, which are not
// measured. If characters are 10 wide, "one two" in a width of 30 gives 4: "one" fits and the
// space hangs over.
int TextTypesetter::suggestLineBreak(int start, double width)
{
    Paragraph* p = d->paragraphAt(start);
    if (!p || start >= d->length())
        return 0;
    const int end = p->end;
    int best = -1;
    UBreakIterator* lines = d->iterator(UBRK_LINE, d->lineBreaks);
    // The small allowance keeps text that fits exactly from being rejected over rounding in the
    // summed widths.
    const double limit = width + 1e-6;
    if (lines) {
        for (int b = icuLibrary().ubrk_following(lines, start); b != UBRK_DONE && b <= end;
             b = icuLibrary().ubrk_next(lines)) {
            int visibleEnd = d->trimBlanks(start, b);
            if (p->widthBetween(start, visibleEnd) > limit)
                break;
            best = b;
            if (b == end)
                break;
        }
    }
    if (best > start)
        return best - start;
    // Nothing fits up to a break opportunity: whole clusters, at least one.
    int position = d->graphemeEnd(start);
    position = std::min(position, end);
    while (position < end) {
        int next = std::min(d->graphemeEnd(position), end);
        if (p->widthBetween(start, d->trimBlanks(start, next)) > limit)
            break;
        position = next;
    }
    // At least one unit is returned even when nothing fits, so a caller that steps through the
    // text by this count makes progress.
    return std::max(1, position - start);
}

// A range outside the text gives a TextLine without data. A length of 0 is valid and gives a line
// with no runs and zero width.
TextLine TextTypesetter::createLine(int start, int length)
{
    if (start < 0 || length < 0 || start + length > d->length())
        return TextLine();
    return TextLine(d->buildLine(start, length));
}

// Shortens a line to the width by ending it with the face's ellipsis. A line that already fits
// comes back unchanged; if the ellipsis alone is too wide, the result has no data. The line must
// come from this typesetter, because its range is looked up in this text.
TextLine TextTypesetter::truncated(const TextLine& line, double width)
{
    if (!line.isValid())
        return TextLine();
    if (line.width() <= width + 1e-6)
        return line;
    if (!d->face)
        return TextLine();
    const TextLine& token = d->face->truncationToken();
    const double tokenWidth = token.width();
    if (tokenWidth > width + 1e-6)
        return TextLine();
    TextStringRange range = line.stringRange();
    Paragraph* p = d->paragraphAt(range.location);
    if (!p)
        return TextLine();
    const int lineEnd = std::min(range.location + range.length, p->end);
    // The longest run of whole clusters that fits beside the ellipsis.
    int keep = range.location;
    for (int next = d->graphemeEnd(keep); next <= lineEnd && keep < lineEnd; next = d->graphemeEnd(next)) {
        int visible = d->trimBlanks(range.location, next);
        // For a width of 100 and an ellipsis of 12, clusters are kept while their visible width is
        // at most 88.
        if (p->widthBetween(range.location, visible) + tokenWidth > width + 1e-6)
            break;
        keep = next;
        if (next >= lineEnd)
            break;
    }
    // Blanks before the cut are dropped so that the ellipsis follows the last visible character
    // directly.
    keep = d->trimBlanks(range.location, keep);
    auto data = d->buildLine(range.location, keep - range.location);
    // The shortened line still reports the full range of the line it replaces, although its glyphs
    // cover less.
    data->range = range;
    const double x = data->width;
    for (const TextGlyphRun& tokenRun : token.glyphRuns()) {
        TextGlyphRun run = tokenRun;
        // The ellipsis stands for no text: its run has an empty range at the cut, and its glyph
        // indices point there too.
        run.range = {keep, 0};
        for (size_t g = 0; g < run.glyphIds.size(); ++g) {
            run.glyphPositions[g].x += float(x);
            run.indices[g] = keep;
        }
        data->runs.push_back(std::move(run));
    }
    data->width = x + tokenWidth;
    return TextLine(std::move(data));
}

// Widens a line by sharing the missing width among its spaces and no-break spaces. Lines that are
// wide enough or have no such blank are returned as they are. The indices are read against this
// typesetter's text, so the line must have been made by it.
TextLine TextTypesetter::justified(const TextLine& line, double width)
{
    if (!line.isValid() || line.width() >= width)
        return line;
    TextStringRange range = line.stringRange();
    // Blanks at the line's end get no share; widening them would leave the visible text short of
    // the edge.
    const int visibleEnd = d->trimBlanks(range.location, range.location + range.length);
    int blanks = 0;
    for (const TextGlyphRun& run : line.glyphRuns())
        for (size_t g = 0; g < run.indices.size(); ++g) {
            int index = int(run.indices[g]);
            if (index < visibleEnd && (d->text[size_t(index)] == ' ' || d->text[size_t(index)] == 0xA0))
                ++blanks;
        }
    if (!blanks)
        return line;
    const double extra = (width - line.width()) / blanks;
    // Works on a copy, since the given line may share its data with other TextLine objects.
    auto data = std::make_shared<TextLineData>(*line.m_data);
    double shift = 0;
    for (TextGlyphRun& run : data->runs)
        for (size_t g = 0; g < run.indices.size(); ++g) {
            // The glyph moves by what earlier blanks gained; a blank's own share is added
            // afterwards and so moves the glyphs behind it.
            run.glyphPositions[g].x += float(shift);
            int index = int(run.indices[g]);
            if (index < visibleEnd && (d->text[size_t(index)] == ' ' || d->text[size_t(index)] == 0xA0)) {
                run.advances[g] += float(extra);
                shift += extra;
            }
        }
    data->width = width;
    return TextLine(std::move(data));
}

// The face to draw a run with at a paint scale. Vector faces serve all sizes; a bitmap face is
// exchanged for one at the painted size, so size 24 at scale 2 asks for 48.
TextGlyphCache::Face* TextTypesetter::runFont(const TextGlyphRun& run, float paintScale)
{
    if (!run.face)
        return nullptr;
    if (run.face->vector)
        return run.face;
    return TextGlyphCache::global().faceForSize(run.face, 0, run.face->size * paintScale);
}
