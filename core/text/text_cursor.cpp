/*
 * Implements a text cursor: a position and an anchor that are kept within a document and moved by
 * units, characters, words, lines or visual lines. Each cursor with a document is a node in a
 * linked list that starts in that document, entered by link and left by unlink. movePosition works
 * out a new position with the cluster and word helpers here and the line queries of the document,
 * clamps it and then updates the anchor and the remembered x. Edits are passed on to the document.
 */
#include "core/text/text_cursor.h"

#include "core/string/kstring.h"
#include "core/text/platform/text_libraries.h"
#include "core/text/text_document.h"

#include <algorithm>
#include <string>

namespace {

// A position within the document, or as given when there is none.
int clampedTo(const TextDocument* document, int position)
{
    return document ? std::clamp(position, 0, document->length()) : position;
}

} // namespace

TextCursor::TextCursor(TextDocument* document, int position)
    : m_position(clampedTo(document, position)), m_anchor(m_position)
{
    link(document);
}

void TextCursor::setValues(int position, int anchor, float preferredX)
{
    // Clamps against the current document, so a cursor without one keeps the values as given.
    m_position = clampedTo(m_document, position);
    m_anchor = clampedTo(m_document, anchor);
    m_preferredX = preferredX;
}

TextCursor::TextCursor(const TextCursor& other)
    : m_position(other.m_position), m_anchor(other.m_anchor), m_preferredX(other.m_preferredX)
{
    // The copy enters the list as a node of its own; the list pointers of the other cursor must
    // not be copied.
    link(other.m_document);
}

TextCursor& TextCursor::operator=(const TextCursor& other)
{
    if (this == &other)
        return *this;
    TextDocument* document = other.m_document;
    int position = other.m_position, anchor = other.m_anchor;
    float preferredX = other.m_preferredX;
    // The cursor leaves its old list before link overwrites m_next and m_back. Otherwise the
    // neighbours there would go on pointing at a node that now belongs to another list.
    unlink();
    m_position = position;
    m_anchor = anchor;
    m_preferredX = preferredX;
    link(document);
    return *this;
}

TextCursor::~TextCursor()
{
    unlink();
}

// Puts the cursor at the head of the document's list. It must not be in a list already.
void TextCursor::link(TextDocument* document)
{
    m_document = document;
    if (!document)
        return;
    m_next = document->m_cursors;
    // m_back holds the address of the pointer that leads to this cursor, either the list head or
    // the m_next of the cursor before it, so unlink needs no search and no special case for the
    // head.
    if (m_next)
        m_next->m_back = &m_next;
    m_back = &document->m_cursors;
    document->m_cursors = this;
}

void TextCursor::unlink()
{
    if (m_back) {
        *m_back = m_next;
        if (m_next)
            m_next->m_back = m_back;
    }
    // With m_back cleared, a second call leaves the list alone.
    m_next = nullptr;
    m_back = nullptr;
    m_document = nullptr;
}

namespace {

// The second range lies above 0xFFFF, so callers have to pass a whole code point; the two halves
// of a surrogate pair would not match.
bool isModifier(uint32_t c)
{
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF);
}
constexpr uint32_t kJoiner = 0x200D;

// The code point that ends at p, and its length in units.
uint32_t codePointBefore(const KString& text, int p, int* units)
{
    uint32_t c = text.at(p - 1).ucs;
    if (c >= 0xDC00 && c < 0xE000 && p >= 2) {
        uint32_t h = text.at(p - 2).ucs;
        if (h >= 0xD800 && h < 0xDC00) {
            *units = 2;
            // The units 0xD83D 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            return 0x10000 + ((h - 0xD800) << 10) + (c - 0xDC00);
        }
    }
    *units = 1;
    return c;
}

uint32_t codePointAt(const KString& text, int p, int* units)
{
    uint32_t c = text.at(p).ucs;
    if (c >= 0xD800 && c < 0xDC00 && p + 1 < text.length()) {
        uint32_t l = text.at(p + 1).ucs;
        if (l >= 0xDC00 && l < 0xE000) {
            *units = 2;
            return 0x10000 + ((c - 0xD800) << 10) + (l - 0xDC00);
        }
    }
    *units = 1;
    return c;
}

} // namespace

int TextCursor::clusterLengthBefore(const KString& text, int p)
{
    if (p <= 0)
        return 0;
    // In 8-bit text CR LF is the one cluster longer than a unit, as modifiers and joiners need 16
    // bits.
    if (!text.isUtf16())
        return (p >= 2 && text.at(p - 2).ucs == '\r' && text.at(p - 1).ucs == '\n') ? 2 : 1;
    int q = p;
    for (;;) {
        int units = 1;
        uint32_t c = codePointBefore(text, q, &units);
        q -= units;
        // The last test lets CR LF count as a pair only when the LF is the unit directly before p,
        // not when it is reached through a joiner.
        if (c == '\n' && q > 0 && text.at(q - 1).ucs == '\r' && q + units == p)
            return p - (q - 1);
        // Modifiers belong to the code point before them.
        while (isModifier(c) && q > 0)
            c = codePointBefore(text, q, &units), q -= units;
        // A joiner ties what follows it to what precedes it, so the walk goes on with the code
        // point before. If the text starts with the joiner, the cluster starts there too.
        if (q > 0 && text.at(q - 1).ucs == kJoiner) {
            q -= 1;
            if (q > 0)
                continue;
        }
        return p - q;
    }
}

int TextCursor::clusterLengthAfter(const KString& text, int p)
{
    const int n = text.length();
    if (p >= n)
        return 0;
    if (!text.isUtf16())
        return (text.at(p).ucs == '\r' && p + 1 < n && text.at(p + 1).ucs == '\n') ? 2 : 1;
    int q = p;
    for (;;) {
        int units = 1;
        uint32_t c = codePointAt(text, q, &units);
        q += units;
        // A CR ends the cluster at once, together with an LF behind it, so modifiers or joiners
        // after it start a cluster of their own.
        if (c == '\r') {
            if (q < n && text.at(q).ucs == '\n')
                ++q;
            return q - p;
        }
        while (q < n) {
            uint32_t m = codePointAt(text, q, &units);
            if (!isModifier(m))
                break;
            q += units;
        }
        // For a letter, a joiner and another letter the walk takes all three and returns 3. A
        // joiner at the end of the text still belongs to the cluster.
        if (q < n && text.at(q).ucs == kJoiner) {
            ++q;
            if (q < n)
                continue;
        }
        return q - p;
    }
}

// Returns how far back from p its cluster starts, or 0 when p is already a cluster boundary or an
// end of the text.
int TextCursor::clusterStartAdjustment(const KString& text, int p)
{
    const int n = text.length();
    if (p >= n || p <= 0)
        return 0;
    if (!text.isUtf16())
        return (text.at(p - 1).ucs == '\r' && text.at(p).ucs == '\n') ? 1 : 0;
    // Back to a unit that no rule attaches to what precedes it, then forward
    // cluster by cluster to the one that contains p.
    auto attached = [&](int q) {
        uint32_t c = text.at(q).ucs;
        uint32_t before = text.at(q - 1).ucs;
        if (c >= 0xDC00 && c < 0xE000 && before >= 0xD800 && before < 0xDC00)
            return true;
        if ((c == '\n' && before == '\r') || c == kJoiner || before == kJoiner)
            return true;
        int units = 1;
        return isModifier(codePointAt(text, q, &units));
    };
    int q = p;
    while (q > 0 && attached(q))
        --q;
    // The backward walk can go too far, as it looks at neighbouring units alone. For CR followed
    // by 0xFE0F and p = 1 it goes back to 0, but the cluster at 0 has length 1, so the forward
    // walk arrives at p and the result is 0.
    while (q < p) {
        int step = clusterLengthAfter(text, q);
        if (q + step > p)
            break;
        q += step;
    }
    return p - q;
}

// Returns how far forward from p its cluster ends, or 0 on a boundary. Between CR and LF the start
// is 0 and the length 2, so p = 1 gives 1.
int TextCursor::clusterEndAdjustment(const KString& text, int p)
{
    const int n = text.length();
    if (p >= n)
        return 0;
    int start = p - clusterStartAdjustment(text, p);
    if (start == p)
        return 0;
    return start + clusterLengthAfter(text, start) - p;
}

// Word spans and movement.

namespace {

// "\w+" over UTF-16, compiled once per thread.
class WordPattern {
public:
    WordPattern()
    {
        UErrorCode status = U_ZERO_ERROR;
        static const UChar pattern[] = {'\\', 'w', '+', 0};
        m_regex = icuLibrary().uregex_open(pattern, -1, 0, nullptr, &status);
        // If the pattern cannot be opened, find returns without adding spans, so the text outside
        // tagged units has no words.
        if (U_FAILURE(status))
            m_regex = nullptr;
    }
    ~WordPattern()
    {
        if (m_regex)
            icuLibrary().uregex_close(m_regex);
    }
    // Appends matches of [from, to) of text, starts relative to base.
    void find(const std::u16string& text, int from, int to, int base, std::vector<TextCursor::Span>& spans)
    {
        if (!m_regex || to <= from)
            return;
        UErrorCode status = U_ZERO_ERROR;
        // ICU works on the caller's buffer without copying it and sees just [from, to), so a word
        // that crosses an edge of the range is cut there.
        icuLibrary().uregex_setText(m_regex, reinterpret_cast<const UChar*>(text.data()) + from, to - from, &status);
        while (U_SUCCESS(status) && icuLibrary().uregex_findNext(m_regex, &status)) {
            int32_t s = icuLibrary().uregex_start(m_regex, 0, &status);
            int32_t e = icuLibrary().uregex_end(m_regex, 0, &status);
            if (U_FAILURE(status) || e <= s)
                break;
            // ICU reports offsets within the part it was given: from = 5 with a match from 2 to 6
            // becomes a span at 7 of length 4, less base.
            spans.push_back({from + s - base, e - s});
        }
        icuLibrary().uregex_setText(m_regex, nullptr, 0, &status);
    }

private:
    URegularExpression* m_regex = nullptr;
};

WordPattern& wordPattern()
{
    // An ICU regex holds its current text and match state, so threads cannot share one at the same
    // time.
    thread_local WordPattern pattern;
    return pattern;
}

} // namespace

// b is a length, not an end, and the returned starts are relative to a. Tagged units count as one
// word each, whatever they contain; the pattern is applied to the gaps between them.
std::vector<TextCursor::Span> TextCursor::wordSpans(const TextDocument& document, int a, int b)
{
    std::vector<Span> spans;
    const KString& text = document.text();
    a = std::clamp(a, 0, text.length());
    b = std::clamp(b, 0, text.length() - a);
    // Tagged units, joined when they touch with one tag.
    struct Unit {
        int start, end, tag; // end exclusive
    };
    std::vector<Unit> units;
    if (const TextFormatList* formats = document.formats())
        for (TextFormatRange* r = formats->findFrom(a); r && r->start() < a + b; r = r->next) {
            if (!r->format.tag)
                continue;
            int s = std::max(a, r->start());
            // The end of a range is inclusive, while Unit holds an exclusive one, hence the + 1.
            int e = std::min(r->end() + 1, a + b);
            // Two pieces [3, 5) and [5, 9) with the same tag become one unit [3, 9).
            if (!units.empty() && units.back().tag == r->format.tag && units.back().end == s)
                units.back().end = e;
            else
                units.push_back({s, e, r->format.tag});
        }
    std::u16string stretch;
    stretch.resize(size_t(b));
    for (int i = 0; i < b; ++i)
        stretch[size_t(i)] = char16_t(text.at(a + i).ucs);
    // c marks the end of what has been handled; text between it and the next unit, and after the
    // last unit, goes to the pattern.
    int c = a;
    for (const Unit& unit : units) {
        if (c < unit.start)
            wordPattern().find(stretch, c - a, unit.start - a, 0, spans);
        spans.push_back({unit.start - a, unit.end - unit.start});
        c = unit.end;
    }
    if (c < a + b)
        wordPattern().find(stretch, c - a, b, 0, spans);
    // Widen to whole clusters.
    for (Span& span : spans) {
        int start = a + span.start;
        int end = start + span.length;
        // A span may begin or end inside a cluster. Widening both ends keeps a word movement from
        // stopping in the middle of one.
        int newStart = start - clusterStartAdjustment(text, start);
        int newEnd = end + clusterEndAdjustment(text, end);
        span.start = newStart - a;
        span.length = newEnd - newStart;
    }
    return spans;
}

int TextCursor::line() const
{
    return m_document ? m_document->lineOf(m_position) : 0;
}
KString TextCursor::lineText() const
{
    return m_document ? m_document->lineText(line()) : KString();
}
int TextCursor::column() const
{
    return m_document ? m_position - m_document->lineStart(line()) : 0;
}

int TextCursor::visualLine() const
{
    if (!m_document || m_document->wrapMode() == TextDocument::SingleLine)
        return 0;
    return m_document->visualLineOf(m_position);
}

int TextCursor::visualColumn() const
{
    if (!m_document)
        return 0;
    if (m_document->wrapMode() == TextDocument::SingleLine)
        return m_position;
    return m_position - m_document->visualLineStart(visualLine());
}

bool TextCursor::atEnd() const
{
    return m_document && m_position == m_document->length();
}

namespace {

// Assumes that the units before p are a terminator and does not check it, apart from taking CR LF
// as two units.
int stepBackOverTerminator(const KString& text, int p)
{
    if (p <= 0)
        return p;
    if (p >= 2 && text.at(p - 2).ucs == '\r' && text.at(p - 1).ucs == '\n')
        return p - 2;
    return p - 1;
}

std::vector<TextCursor::Span> lineSpans(const TextDocument& doc, int line)
{
    const int s = doc.lineStart(line);
    std::vector<TextCursor::Span> spans = TextCursor::wordSpans(doc, s, doc.lineLength(line));
    // wordSpans counts from the start of the line; movePosition compares with document positions.
    for (TextCursor::Span& span : spans)
        span.start += s;
    return spans;
}

} // namespace

void TextCursor::movePosition(MoveOperation op, MoveMode mode, int n)
{
    // A count of 0 means no movement, but for SetPosition n is the target itself, and 0 is a valid
    // one.
    if (n == 0 && op != SetPosition)
        return;
    TextDocument* doc = m_document;
    if (!doc)
        return;
    const KString& text = doc->text();
    const int N = text.length();
    // Every step below reads the text at the position: it starts within it.
    m_position = std::clamp(m_position, 0, N);
    m_anchor = std::clamp(m_anchor, 0, N);
    const int L = doc->lineOf(m_position);
    int p = m_position;
    switch (op) {
    case Start:
        p = 0;
        break;
    case StartOfLine:
        p = doc->wrapMode() == TextDocument::SingleLine ? 0 : doc->visualLineStart(visualLine());
        break;
    case StartOfBlock:
        p = doc->lineStart(L);
        break;
    case StartOfWord: {
        if (p == doc->lineStart(L))
            break;
        std::vector<Span> spans = lineSpans(*doc, L);
        if (spans.empty() || p < spans.front().start)
            break;
        // The last word that starts at or before the position wins. With words [0, 3) and [6, 9),
        // position 8 goes to 6, and position 4, between the words, goes back to 0.
        for (const Span& span : spans)
            if (span.start <= m_position)
                p = span.start;
        break;
    }
    case End:
        p = N;
        break;
    case EndOfLine: {
        const int count = doc->visualLineCount();
        // n counts from the current visual line, so 1 means the end of this one; the index is kept
        // within the existing lines.
        int j = std::min(visualLine() + n - 1, count - 1);
        j = std::max(j, 0);
        if (doc->wrapMode() == TextDocument::SingleLine)
            p = N;
        else
            p = doc->visualLineStart(j) + doc->visualLineLength(j);
        // A visual line that ends in a terminator puts p at the start of the next line, so it is
        // moved back in front of the terminator.
        if (doc->lineOf(p) != L)
            p = stepBackOverTerminator(text, p);
        break;
    }
    case EndOfBlock: {
        int i = std::clamp(L + n - 1, 0, doc->lineCount() - 1);
        p = doc->lineStart(i) + doc->lineLength(i);
        if (p != N)
            p = stepBackOverTerminator(text, p);
        break;
    }
    case EndOfWord: {
        const int s = doc->lineStart(L), len = doc->lineLength(L);
        const bool hasTerminator = L < doc->lineCount() - 1;
        if (p == N || p == s + len - (hasTerminator ? 1 : 0))
            break;
        for (const Span& span : lineSpans(*doc, L)) {
            if (span.start > p)
                break;
            // The span is half open, so a position right behind a word, or between words, does not
            // move.
            if (span.start <= p && p < span.start + span.length) {
                p = span.start + span.length;
                break;
            }
        }
        break;
    }
    case PreviousBlock:
        p = doc->lineStart(std::max(0, L - n));
        break;
    case PreviousCodeUnit:
        p = std::max(0, p - n);
        break;
    case PreviousWord: {
        bool found = false;
        // Looks for the nearest word that ends at or before the position, going up line by line.
        // With words [0, 3) and [6, 9), position 8 goes to 0, as the second word has not ended
        // yet, while position 9 goes to 6.
        for (int i = L; i >= 0 && !found; --i) {
            std::vector<Span> spans = lineSpans(*doc, i);
            for (auto it = spans.rbegin(); it != spans.rend(); ++it)
                if (it->start + it->length <= m_position) {
                    p = it->start;
                    found = true;
                    break;
                }
        }
        break;
    }
    case NextBlock:
        p = doc->lineStart(std::min(L + n, doc->lineCount()));
        break;
    case NextCodeUnit:
        p = std::min(p + n, N);
        break;
    case NextWord: {
        bool found = false;
        for (int i = L; i < doc->lineCount() && !found; ++i)
            for (const Span& span : lineSpans(*doc, i))
                if (span.start > m_position) {
                    p = span.start;
                    found = true;
                    break;
                }
        break;
    }
    case Up:
    case Down: {
        const int count = doc->visualLineCount();
        for (int k = 0; k < n; ++k) {
            int v = doc->wrapMode() == TextDocument::SingleLine ? 0 : doc->visualLineOf(p);
            int target = op == Up ? v - 1 : v + 1;
            if (target < 0 || target >= count)
                break;
            // -1 means that no x is remembered. The first vertical step records the caret's x and
            // the following ones reuse it, so passing through a short line does not lose the
            // column.
            if (m_preferredX == -1) {
                // A cursor without a document keeps p unclamped and does not enter the document's
                // list.
                TextCursor at(nullptr, p);
                m_preferredX = doc->caretRect(at).x0;
            }
            p = doc->positionInVisualLine(target, m_preferredX, 0);
            p = doc->snapToUnit(p);
        }
        break;
    }
    case PreviousCharacter:
        for (int k = 0; k < n && p > 0; ++k) {
            // At least one unit is taken per step, so the loop always advances.
            p -= std::max(1, clusterLengthBefore(text, p));
            if (p > 0) {
                TextFormatList::Unit unit = doc->unitAt(p);
                // Landing inside a unit goes on to its start; landing exactly on its start needs
                // no correction.
                if (unit.isValid() && unit.start < p)
                    p = unit.start;
            }
        }
        break;
    case NextCharacter:
        for (int k = 0; k < n && p < N; ++k) {
            p += std::max(1, clusterLengthAfter(text, p));
            if (p < N) {
                TextFormatList::Unit unit = doc->unitAt(p);
                if (unit.isValid() && unit.start < p)
                    p = unit.end + 1;
            }
        }
        break;
    case SetPosition:
        p = std::min(N, std::max(0, n));
        break;
    }
    m_position = std::clamp(p, 0, N);
    // Every other movement forgets the remembered x, so the next Up or Down takes it from the new
    // position.
    if (op != Up && op != Down)
        m_preferredX = -1;
    // In any other mode the anchor stays where it was, which extends or shrinks the selection.
    if (mode == MoveAnchor)
        m_anchor = m_position;
}

// Replaces the selected range. The position and anchor are not changed here.
void TextCursor::insertText(const KString& text)
{
    if (m_document)
        m_document->replace(selectionStart(), selectionEnd(), text);
}

void TextCursor::insertText(KChar c)
{
    insertText(KString(c));
}

void TextCursor::insertNewline()
{
    insertText(KString("\n"));
}

void TextCursor::removeSelectedText()
{
    // With nothing selected the document is not called at all.
    if (m_document && m_position != m_anchor)
        m_document->remove(selectionStart(), selectionEnd());
}

bool TextCursor::isUnitSelected() const
{
    return m_document && m_document->isUnitSelected(*this);
}
