#include "core/text/text_layout.h"

#include "core/text/text_document.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

namespace {

bool isBreakBlank(KChar c)
{
    uint16_t u = c.ucs;
    return u == '\t' || u == '\n' || u == 0x0B || u == 0x0C || u == '\r' || u == ' ';
}

int terminatorLength(const TextDocument& doc, int lineStart, int lineLength)
{
    if (lineLength <= 0)
        return 0;
    int end = lineStart + lineLength;
    KChar last = doc.at(end - 1);
    if (last.ucs == '\n')
        return (lineLength >= 2 && doc.at(end - 2).ucs == '\r') ? 2 : 1;
    return last.ucs == '\r' ? 1 : 0;
}

bool isSegmentBlank(uint16_t u)
{
    return u == ' ' || u == '\t';
}

// A cut between two units that shaping may make: not inside a surrogate
// pair, not before a combining mark, joiner or selector, not after a joiner.
bool isSafeCut(const KString& text, int i)
{
    const uint16_t u = text.at(i).ucs, before = text.at(i - 1).ucs;
    if ((u >= 0xDC00 && u < 0xE000) || before == 0x200D)
        return false;
    return !((u >= 0x0300 && u <= 0x036F) || (u >= 0x1AB0 && u <= 0x1AFF) || (u >= 0x1DC0 && u <= 0x1DFF) ||
        (u >= 0x20D0 && u <= 0x20FF) || (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xFE20 && u <= 0xFE2F) || u == 0x200C ||
        u == 0x200D);
}

// Cuts [from, to) into pieces of about SegmentLength units (at least half
// of it, at most twice), each ending after a blank where one lies there
// (shaping does not join glyphs across a blank), else at the first safe
// cut. text holds the units from base on, at least up to to.
void cutSegments(const KString& text, int base, int from, int to, std::vector<std::pair<int, int>>& out)
{
    const int L = TextLayout::SegmentLength;
    int p = from;
    while (p < to) {
        if (to - p <= 2 * L) {
            out.push_back({p, to - p});
            break;
        }
        // The rest after a cut keeps at least half a segment.
        const int last = std::min(p + 2 * L, to - L / 2);
        int cut = -1;
        for (int c = p + L; c < last; ++c)
            if (isSegmentBlank(text.at(c - 1 - base).ucs)) {
                cut = c;
                break;
            }
        for (int c = p + L; cut < 0 && c < to - L / 2; ++c)
            if (isSafeCut(text, c - base))
                cut = c;
        if (cut < 0)
            cut = to;
        out.push_back({p, cut - p});
        p = cut;
    }
}

} // namespace

TextLayout::TextLayout(TextDocument* document) : m_document(document)
{
}

TextLayout::~TextLayout() = default;

void TextLayout::invalidate()
{
    m_edit.reset();
    m_invalid = true;
    m_truncated = false;
    m_bounds = KRect();
    m_lines.clear();
    m_kept = 0;
}

void TextLayout::invalidateFrom(int position, int removed, int inserted)
{
    // A truncated layout ends in a line that holds the rest of the text, and
    // single-line records sit side by side: both are laid out anew.
    if (m_truncated || m_document->wrapMode() == TextDocument::SingleLine) {
        invalidate();
        return;
    }
    // Unwrapped lines are typeset each on its own: every line stays, and the
    // next pass lays out again only those the edits reached.
    if (m_document->wrapMode() == TextDocument::NoWrap) {
        if (m_edit) {
            Edit& e = *m_edit;
            const int end = std::max(e.editTo + e.delta, position + removed);
            e.editFrom = std::min(e.editFrom, position);
            e.editTo = end - e.delta;
            e.delta = end + inserted - removed - e.editTo;
        } else if (!m_invalid && !m_lines.empty()) {
            m_edit = Edit{position, position + removed, inserted - removed};
        } else {
            m_lines.clear();
        }
        m_kept = 0;
        m_invalid = true;
        m_bounds = KRect();
        return;
    }
    // The text before position is unchanged, so is the start of its line.
    const int lineStart = m_document->lineStart(m_document->lineOf(position));
    size_t keep = 0;
    while (keep < m_lines.size() && m_lines[keep].start + m_lines[keep].length <= lineStart)
        ++keep;
    m_lines.resize(keep);
    m_kept = keep;
    m_invalid = true;
    m_bounds = KRect();
}

KString TextLayout::unitsOf(const TextDocument& doc, int from, int count)
{
    return doc.m_textValid ? doc.m_text.mid(from, count) : doc.m_chunks.mid(from, count);
}

void TextLayout::doLayout()
{
    std::vector<TextLayoutLine> kept;
    if (m_kept)
        kept.swap(m_lines);
    const std::optional<Edit> edit = m_edit;
    std::vector<TextLayoutLine> old;
    if (edit)
        old.swap(m_lines);
    invalidate();
    m_keptLast = 0;
    TextDocument& doc = *m_document;
    TextGlyphCache::Face* face = doc.m_font.face();
    const float pointSize = doc.m_font.size;
    if (!face || !(face->size > 0)) {
        m_scale = 0;
        m_invalid = false;
        return;
    }
    const float faceSize = face->size;
    m_scale = pointSize / faceSize;
    const float scale = m_scale;
    // The whole text is typeset only when a line needs it (a segmented
    // line shapes its own pieces).
    std::optional<TextTypesetter> typesetterStore;
    auto typesetter = [&]() -> TextTypesetter& {
        if (!typesetterStore)
            typesetterStore.emplace(doc.text(), doc.m_font);
        return *typesetterStore;
    };

    const float A = face->ascent(), D = face->descent(), G = face->leading();
    const bool fixed = doc.hasFixedLineHeight();
    // One routine with the font record: ascent and line height rounded at
    // whole sizes, interpolated between them.
    const float a = TextFont::scaledMetric(A, pointSize, faceSize);
    const float h = fixed ? doc.m_lineHeight : TextFont::scaledLineHeight(A, D, G, pointSize, faceSize);
    m_ascent = a;
    doc.m_lineHeight = h;

    float k = std::isfinite(doc.m_lineSpacing) ? doc.m_lineSpacing : 0;
    k = std::max(0.f, k);
    const float W = doc.m_wrapWidth / scale;
    const float H = doc.m_maximumHeight != 0 ? doc.m_maximumHeight
                                             : (doc.m_maximumLineCount == TextDocument::NoLineLimit ? 0 : FLT_MAX);
    const int M = doc.m_maximumLineCount;
    const TextDocument::WrapMode wrapMode = doc.wrapMode();
    const bool singleLine = wrapMode == TextDocument::SingleLine;
    const bool wordWrap = wrapMode == TextDocument::WordWrap && W != 0;
    const bool truncation = doc.truncateMode() == TextDocument::ElideEnd;
    const bool justify = doc.alignment() == TextDocument::AlignJustify;

    const int lineCount = doc.lineCount();
    float widest = 0;
    int firstLine = 0;
    // Unwrapped lines that are not cut at the end are typeset each on its own.
    const bool ownLines = wrapMode == TextDocument::NoWrap && !(truncation && W != 0);
    // After edits of such a layout: the lines before the edited text and
    // those after it stay (the latter moved by the edit's length), and the
    // pass lays out the lines between.
    int stopLine = lineCount;
    size_t head = 0, tail = old.size();
    std::unique_ptr<EditedLine> edited;
    auto lineEnd = [](const TextLayoutLine& r) { return r.start + r.length; };
    if (edit && !old.empty() && ownLines && M == TextDocument::NoLineLimit && H == 0 && h == m_lineHeightUsed &&
        k == m_spacingUsed) {
        const Edit e = *edit;
        // A line that ends where the edit starts stays unless it ends in CR
        // (an LF typed after it joins its terminator).
        size_t before = size_t(std::partition_point(old.begin(), old.end(), [&](const TextLayoutLine& r) {
            return lineEnd(r) < e.editFrom;
        }) - old.begin());
        if (before < old.size() && old[before].length > 0 && lineEnd(old[before]) == e.editFrom &&
            doc.at(e.editFrom - 1).ucs == '\n')
            ++before;
        // The lines after: from the first that starts after the edit and
        // still starts a line.
        size_t after = size_t(std::partition_point(old.begin(), old.end(), [&](const TextLayoutLine& r) {
            return r.start < e.editTo;
        }) - old.begin());
        auto startsLine = [&](int x) { return x >= 0 && x <= doc.length() && doc.lineStart(doc.lineOf(x)) == x; };
        while (after < old.size() && !startsLine(old[after].start + e.delta))
            ++after;
        if (before < after && old[before].start <= e.editFrom && !old[before].segments.empty())
            edited.reset(new EditedLine{std::move(old[before]), e});
        // The new lines are laid out into m_lines and take the place of the
        // old ones between in old, which becomes the layout.
        firstLine = before ? doc.lineOf(lineEnd(old[before - 1])) : 0;
        head = before;
        tail = after;
        stopLine = after < old.size() ? doc.lineOf(old[after].start + e.delta) : lineCount;
        m_keptLast = before + (old.size() - after);
    } else if (!kept.empty() && !singleLine && h == m_lineHeightUsed && k == m_spacingUsed && W == m_wrapUsed) {
        m_lines = std::move(kept);
        m_keptLast = m_lines.size();
        for (const TextLayoutLine& line : m_lines)
            widest = std::max(widest, line.width);
        firstLine = doc.lineOf(m_lines.back().start + m_lines.back().length);
    }
    m_lineHeightUsed = h;
    m_spacingUsed = k;
    m_wrapUsed = W;
    const bool spliced = stopLine != lineCount || tail != old.size() || head != 0;
    if (!spliced)
        m_lines.reserve(size_t(lineCount));

    auto ellipsisOnly = [&]() { return face->truncationToken(); };

    for (int i = firstLine; i < stopLine && !m_truncated; ++i) {
        const int s = doc.lineStart(i);
        const int n = doc.lineLength(i);
        const bool lastLine = i == lineCount - 1;
        const int v = (singleLine || lastLine) ? n : n - terminatorLength(doc, s, n);
        int p = s;
        bool done = false;
        while (!done) {
            if (int(m_lines.size()) >= M)
                break;
            TextLayoutLine record;
            record.start = p;
            record.face = face;
            if (v == 0) {
                record.length = n;
                done = true;
            } else if (wordWrap) {
                const int records = int(m_lines.size());
                bool last = false;
                int length = 0;
                int leftOut = 0;
                if (truncation && ((records + 1) * h * k + h > H || records + 1 == M)) {
                    last = true;
                    m_truncated = true;
                    length = s + n - p;
                    done = true;
                } else {
                    int b = typesetter().suggestLineBreak(p, W);
                    if (b <= 0 || p + b >= s + n || b == v) {
                        length = s + n - p;
                        done = true;
                    } else {
                        length = b;
                        if (isBreakBlank(doc.at(p + b - 1)))
                            leftOut = 1;
                    }
                }
                // The visible part: never the terminator of the document line.
                const int count = std::max(0, std::min(s + v - p, length - leftOut));
                TextLine line = typesetter().createLine(p, count);
                if (last && line.width() > W) {
                    TextLine cut = typesetter().truncated(line, W);
                    if (!cut.isValid())
                        line = ellipsisOnly();
                    else
                        line = justify ? typesetter().justified(cut, W) : cut;
                } else if (justify && !done) {
                    line = typesetter().justified(line, W);
                }
                record.line = line;
                record.length = length;
                p += length;
            } else if (ownLines) {
                record.length = n;
                done = true;
                if (v > SegmentedFrom) {
                    layoutSegments(record, s, v, edited && edited->record.start == s ? std::move(edited) : nullptr);
                } else {
                    TextTypesetter own(unitsOf(doc, s, v), doc.m_font);
                    record.line = own.createLine(0, v);
                    record.ownIndices = true;
                }
            } else {
                TextLine line = typesetter().createLine(s, v);
                record.length = n;
                done = true;
                if (singleLine && !m_lines.empty())
                    record.x = m_lines.back().x + m_lines.back().width;
                if (truncation && W != 0 && record.x + line.width() > W) {
                    m_truncated = true;
                    TextLine cut = typesetter().truncated(line, W - record.x);
                    line = cut.isValid() ? cut : ellipsisOnly();
                }
                record.line = line;
            }
            record.endsParagraph = done && !lastLine;
            record.top = singleLine ? 0 : float(head + m_lines.size()) * h * k;
            record.height = h;
            record.baseline = record.top + a;
            if (record.segments.empty())
                record.width = float(record.line.width());
            widest = singleLine ? widest + record.width : std::max(widest, record.width);
            m_lines.push_back(std::move(record));
            if (m_truncated)
                break;
        }
    }

    if (spliced) {
        // The new lines replace the old ones between head and tail (in place
        // when as many), the lines after move by the edit's length.
        const size_t between = tail - head, made = m_lines.size();
        for (size_t j = 0; j < std::min(between, made); ++j)
            old[head + j] = std::move(m_lines[j]);
        if (made > between)
            old.insert(old.begin() + std::ptrdiff_t(tail),
                std::make_move_iterator(m_lines.begin() + std::ptrdiff_t(between)),
                std::make_move_iterator(m_lines.end()));
        else if (made < between)
            old.erase(old.begin() + std::ptrdiff_t(head + made), old.begin() + std::ptrdiff_t(tail));
        m_lines = std::move(old);
        for (size_t j = head + made; j < m_lines.size(); ++j) {
            TextLayoutLine& record = m_lines[j];
            record.start += edit->delta;
            for (TextLayoutSegment& segment : record.segments)
                segment.start += edit->delta;
            record.top = float(j) * h * k;
            record.baseline = record.top + a;
        }
        for (const TextLayoutLine& line : m_lines)
            widest = std::max(widest, line.width);
    }

    const TextDocument::Alignment alignment = doc.alignment();
    const float R = W != 0 ? W : widest;
    if (singleLine && W != 0) {
        float shift = alignment == TextDocument::AlignCenter ? (W - widest) * 0.5f
            : alignment == TextDocument::AlignRight          ? W - widest
                                                             : 0;
        for (TextLayoutLine& line : m_lines)
            line.x += shift;
    } else if (!singleLine) {
        for (TextLayoutLine& line : m_lines) {
            if (alignment == TextDocument::AlignCenter)
                line.x = (R - line.width) * 0.5f;
            else if (alignment == TextDocument::AlignRight)
                line.x = R - line.width;
        }
    }
    const float height = singleLine ? h : h + k * float(int(m_lines.size()) - 1) * h;
    float offset = 0;
    if (alignment == TextDocument::AlignCenter)
        offset = (R - widest) * scale * 0.5f;
    else if (alignment == TextDocument::AlignRight)
        offset = (R - widest) * scale;
    m_bounds = KRect(offset, 0, widest * scale + offset, height);
    m_invalid = false;
}

// A segmented line: with the edited line's record, its segments before the
// edit and after it are kept (those after it moved by the edit's length)
// and only the stretch between them is cut and shaped again.
void TextLayout::layoutSegments(TextLayoutLine& record, int start, int visible, std::unique_ptr<EditedLine> edited)
{
    TextDocument& doc = *m_document;
    const int end = start + visible;
    auto units = [&](int from, int count) { return unitsOf(doc, from, count); };
    auto shape = [&](std::vector<TextLayoutSegment>& out, const KString& text, int base, int from, int to) {
        std::vector<std::pair<int, int>> pieces;
        cutSegments(text, base, from, to, pieces);
        for (const auto& [at, count] : pieces) {
            TextLayoutSegment segment;
            segment.start = at;
            segment.length = count;
            TextTypesetter typesetter(text.mid(at - base, count), doc.m_font);
            segment.line = typesetter.createLine(0, count);
            segment.width = float(segment.line.width());
            out.push_back(std::move(segment));
        }
    };
    std::vector<TextLayoutSegment> segments;
    const std::vector<TextLayoutSegment>* old = edited ? &edited->record.segments : nullptr;
    const int oldEnd = old && !old->empty() ? old->back().start + old->back().length : 0;
    if (!old || old->empty() || edited->edit.editTo > oldEnd || oldEnd + edited->edit.delta != end ||
        edited->record.length + edited->edit.delta != record.length) {
        const KString text = units(start, visible);
        shape(segments, text, start, start, end);
    } else {
        const Edit& e = edited->edit;
        // Kept before: segments that end at or before the edit; kept after:
        // those that start at or after its old end.
        size_t before = 0;
        while (before < old->size() && (*old)[before].start + (*old)[before].length <= e.editFrom)
            ++before;
        size_t after = before;
        while (after < old->size() && (*old)[after].start < e.editTo)
            ++after;
        auto from = [&]() { return before ? (*old)[before - 1].start + (*old)[before - 1].length : start; };
        auto to = [&]() { return after < old->size() ? (*old)[after].start + e.delta : end; };
        // The stretch takes in a neighbour when it is short (so that pieces
        // do not shrink edit by edit) or when a kept segment would follow
        // something other than a blank.
        for (;;) {
            if (after < old->size() && (to() - from() < SegmentLength / 2 || !isSegmentBlank(doc.at(to() - 1).ucs)))
                ++after;
            else if (before && to() - from() < SegmentLength / 2)
                --before;
            else
                break;
        }
        const int a = from(), b = to();
        segments.reserve(old->size() + 2);
        segments.insert(segments.end(), old->begin(), old->begin() + std::ptrdiff_t(before));
        const KString text = units(a, b - a);
        shape(segments, text, a, a, b);
        for (size_t i = after; i < old->size(); ++i) {
            segments.push_back((*old)[i]);
            segments.back().start += e.delta;
        }
    }
    float x = 0;
    for (TextLayoutSegment& segment : segments) {
        segment.x = x;
        x += segment.width;
    }
    record.segments = std::move(segments);
    record.width = x;
}

// Queries on the document.

namespace {

TextLayout& laidOut(TextDocument& doc)
{
    TextLayout* layout = doc.layout();
    if (layout->isInvalid())
        layout->doLayout();
    return *layout;
}

// The last record whose start is at or before the position.
int recordOf(const std::vector<TextLayoutLine>& lines, int position)
{
    int found = 0;
    for (size_t j = 0; j < lines.size(); ++j) {
        if (lines[j].start > position)
            break;
        found = int(j);
    }
    return found;
}

// The caret's x in a typeset line whose string indices count from base and
// whose origin is at originX; fallback when no run holds the position.
float caretInLine(const TextLine& typeset, float originX, int base, int position, float fallback)
{
    TextLayoutLine record;
    record.x = originX;
    position -= base;
    if (typeset.isValid()) {
        for (const TextGlyphRun& run : typeset.glyphRuns()) {
            const TextStringRange range = run.stringRange();
            if (position < range.location || position >= range.location + range.length || !run.glyphCount())
                continue;
            const int count = run.glyphCount();
            if (run.rightToLeft) {
                // The cluster holding the position, read from its right edge.
                int best = -1;
                for (int g = 0; g < count; ++g)
                    if (run.indices[size_t(g)] <= position &&
                        (best < 0 || run.indices[size_t(g)] > run.indices[size_t(best)]))
                        best = g;
                if (best < 0)
                    break;
                int64_t index = run.indices[size_t(best)];
                int64_t next = range.location + range.length;
                for (int g = 0; g < count; ++g)
                    if (run.indices[size_t(g)] > index && run.indices[size_t(g)] < next)
                        next = run.indices[size_t(g)];
                double advance = run.advances[size_t(best)];
                double x = run.glyphPositions[size_t(best)].x + advance -
                    advance * double(position - index) / double(std::max<int64_t>(1, next - index));
                return record.x + float(x);
            }
            int found = -1;
            for (int g = 0; g < count; ++g)
                if (run.indices[size_t(g)] >= position) {
                    found = g;
                    break;
                }
            if (found == 0 || (found > 0 && run.indices[size_t(found)] == position))
                return float(double(record.x) + double(run.glyphPositions[size_t(found)].x));
            const int previous = found < 0 ? count - 1 : found - 1;
            const int64_t previousIndex = run.indices[size_t(previous)];
            const int64_t boundary = found < 0 ? range.location + range.length : run.indices[size_t(found)];
            // Inside the cluster of the glyph before: its start plus the
            // share of its advance (the share in float, the sum in double).
            const float share = run.advances[size_t(previous)] * float(position - previousIndex) /
                float(std::max<int64_t>(1, boundary - previousIndex));
            return float(double(record.x) + double(run.glyphPositions[size_t(previous)].x) + double(share));
        }
    }
    return fallback;
}

// The segment holding a position: the last that starts at or before it.
size_t segmentOf(const std::vector<TextLayoutSegment>& segments, int position)
{
    auto it = std::partition_point(
        segments.begin(), segments.end(), [position](const TextLayoutSegment& s) { return s.start <= position; });
    return it == segments.begin() ? 0 : size_t(it - segments.begin()) - 1;
}

float caretX(const TextLayoutLine& record, int position)
{
    if (record.segments.empty())
        return caretInLine(
            record.line, record.x, record.ownIndices ? record.start : 0, position, record.x + record.width);
    const TextLayoutSegment& segment = record.segments[segmentOf(record.segments, position)];
    if (position < segment.start || position >= segment.start + segment.length)
        return position < segment.start ? record.x : record.x + record.width;
    return caretInLine(
        segment.line, record.x + segment.x, segment.start, position, record.x + segment.x + segment.width);
}

// pastEndAtLineEnd: in mode 1 an x beyond the line's end gives the line end
// (the hit test of a point) instead of the last glyph's start (the line query).
int placeInRecord(const TextDocument& doc, const TextLayoutLine& record, float targetPixels, float scale, int rule,
    bool pastEndAtLineEnd = false)
{
    const float target = scale > 0 ? targetPixels / scale : targetPixels;
    bool any = false;
    int64_t previousIndex = 0, lastIndex = 0;
    float previousX = -1, lastX = 0;
    // Walks the glyphs of a typeset line in visual order; true with the
    // answer in found once a glyph starts at or after the target.
    int found = 0;
    auto walk = [&](const TextLine& typeset, double originX, int64_t base) {
        if (!typeset.isValid())
            return false;
        for (const TextGlyphRun& run : typeset.glyphRuns())
            for (int g = 0; g < run.glyphCount(); ++g) {
                const int64_t index = base + run.indices[size_t(g)];
                // The glyph's start: the sum in double, rounded to float.
                const float x = float(originX + double(run.glyphPositions[size_t(g)].x));
                if ((rule == 0 || rule == 1) && x >= target) {
                    if (rule == 1)
                        found = int(any ? previousIndex : index);
                    else if (!any || std::fabs(x - target) < std::fabs(previousX - target))
                        found = int(index);
                    else
                        found = int(previousIndex);
                    return true;
                }
                previousIndex = index;
                previousX = x;
                lastIndex = index;
                lastX = x;
                any = true;
            }
        return false;
    };
    if (record.segments.empty()) {
        if (walk(record.line, double(record.x), record.ownIndices ? record.start : 0))
            return found;
    } else {
        // Glyphs of segments before the one the target falls in, but the
        // last, all start left of it: the walk starts one segment earlier.
        const auto& segments = record.segments;
        auto it = std::partition_point(
            segments.begin(), segments.end(), [&](const TextLayoutSegment& s) { return record.x + s.x <= target; });
        size_t k = it == segments.begin() ? 0 : size_t(it - segments.begin()) - 1;
        for (size_t j = k ? k - 1 : 0; j < segments.size(); ++j)
            if (walk(segments[j].line, double(record.x) + double(segments[j].x), segments[j].start))
                return found;
    }
    // Every glyph starts left of x: the last glyph's start (mode 1), or the
    // nearer of it and the line end (mode 0, a tie keeping the glyph).
    if (rule == 1 && any && !(pastEndAtLineEnd && target >= record.x + record.width))
        return int(lastIndex);
    if (rule == 0 && any && std::fabs(target - (record.x + record.width)) >= std::fabs(target - lastX))
        return int(lastIndex);
    int position = record.start + record.length;
    if (record.endsParagraph && position > 0)
        position -= (position >= 2 && doc.at(position - 1).ucs == '\n' && doc.at(position - 2).ucs == '\r') ? 2 : 1;
    return position;
}

} // namespace

int TextDocument::visualLineCount()
{
    TextLayout& layout = laidOut(*this);
    return wrapMode() == SingleLine ? 1 : int(layout.lines().size());
}

int TextDocument::visualLineStart(int line)
{
    TextLayout& layout = laidOut(*this);
    if (wrapMode() == SingleLine)
        return 0;
    if (line < 0 || line >= int(layout.lines().size()))
        return line < 0 ? 0 : length();
    return layout.lines()[size_t(line)].start;
}

int TextDocument::visualLineLength(int line)
{
    TextLayout& layout = laidOut(*this);
    if (wrapMode() == SingleLine)
        return length();
    if (line < 0 || line >= int(layout.lines().size()))
        return 0;
    return layout.lines()[size_t(line)].length;
}

int TextDocument::visualLineOf(int position)
{
    TextLayout& layout = laidOut(*this);
    if (wrapMode() == SingleLine)
        return 0;
    return recordOf(layout.lines(), position);
}

float TextDocument::baseline()
{
    return laidOut(*this).ascent();
}

TextDocument::LastBaseline TextDocument::lastBaseline()
{
    TextLayout& layout = laidOut(*this);
    LastBaseline result;
    result.lineCount = int(layout.lines().size());
    float top = result.lineCount >= 2 ? layout.lines().back().top : 0;
    result.y = top + layout.ascent();
    return result;
}

KRect TextDocument::layoutRect()
{
    return laidOut(*this).bounds();
}

KRect TextDocument::caretRect(const TextCursor& cursor, int width)
{
    TextLayout& layout = laidOut(*this);
    const auto& lines = layout.lines();
    if (lines.empty())
        return KRect(0, 0, float(width), 0);
    // On a single line the records sit side by side: take the one that holds
    // the position.
    const TextLayoutLine& record = lines[size_t(recordOf(lines, cursor.position()))];
    float x = std::round(caretX(record, cursor.position()) * layout.scale());
    return KRect(x, record.top, x + float(width), record.top + record.height);
}

KRect TextDocument::selectionRect(const TextCursor& cursor)
{
    const int low = cursor.selectionStart(), high = cursor.selectionEnd();
    TextCursor first(nullptr, low);
    KRect a = caretRect(first, 1);
    if (low == high)
        return a;
    TextCursor second(nullptr, high);
    KRect b = caretRect(second, 1);
    const auto& lines = layout()->lines();
    if (recordOf(lines, low) == recordOf(lines, high))
        return KRect(a.x0, a.y0, b.x1, b.y1);
    KRect bounds = layout()->bounds();
    return KRect(bounds.x0, a.y0, bounds.x1, b.y1);
}

TextCursor TextDocument::cursorAt(float x, float y, int placement, int clamp)
{
    TextLayout& layout = laidOut(*this);
    const bool singleLine = wrapMode() == SingleLine;
    if (clamp == 4)
        clamp = 2;
    if (clamp == 3)
        clamp = singleLine ? 1 : 0;
    if (clamp == 0 && y < 0)
        return TextCursor(this, 0);
    const auto& lines = layout.lines();
    const float scale = layout.scale();
    int chosen = -1;
    if (singleLine) {
        for (size_t j = 0; j < lines.size(); ++j)
            if ((lines[j].x + lines[j].width) * scale > x) {
                chosen = int(j);
                break;
            }
        if (chosen >= 0 && clamp == 0 && y > lines[size_t(chosen)].top + lines[size_t(chosen)].height)
            chosen = -1;
    } else {
        for (size_t j = 0; j < lines.size(); ++j)
            if (lines[j].top + lines[j].height > y) {
                chosen = int(j);
                break;
            }
        if (chosen >= 0 && clamp == 2) {
            auto horizontal = [&](const TextLayoutLine& r) {
                float left = r.x * scale, right = (r.x + r.width) * scale;
                float d = x < left ? left - x : (x > right ? x - right : 0);
                return d * d;
            };
            const TextLayoutLine& n = lines[size_t(chosen)];
            float left = n.x * scale, right = (n.x + n.width) * scale;
            if (x < left || x > right) {
                float best = horizontal(n);
                int pick = chosen;
                if (chosen > 0) {
                    const TextLayoutLine& p = lines[size_t(chosen) - 1];
                    float dy = y - (p.top + p.height);
                    float d = horizontal(p) + dy * dy;
                    if (d < best) {
                        best = d;
                        pick = chosen - 1;
                    }
                }
                if (size_t(chosen) + 1 < lines.size()) {
                    const TextLayoutLine& q = lines[size_t(chosen) + 1];
                    float dy = q.top - y;
                    float d = horizontal(q) + dy * dy;
                    if (d < best)
                        pick = chosen + 1;
                }
                chosen = pick;
            }
        }
    }
    int position = length();
    if (chosen >= 0)
        position = placeInRecord(*this, lines[size_t(chosen)], x, scale, placement, true);
    else if ((clamp == 1 || clamp == 2) && !lines.empty())
        position = placeInRecord(*this, lines.back(), x, scale, placement, true);
    position = std::clamp(position, 0, length());
    position -= TextCursor::clusterStartAdjustment(text(), position);
    return TextCursor(this, position);
}

int TextDocument::positionInVisualLine(int line, float x, int placement)
{
    TextLayout& layout = laidOut(*this);
    const auto& lines = layout.lines();
    if (lines.empty())
        return 0;
    line = std::clamp(line, 0, int(lines.size()) - 1);
    return std::clamp(placeInRecord(*this, lines[size_t(line)], x, layout.scale(), placement), 0, length());
}
