/*
 * Flattens a platform path into parallel arrays of kinds and float points, edits and measures
 * them, and converts the whole path to and from text. Both arrays hold count entries, and a curve
 * takes three entries in a row. The ExternalDataHint flag decides whether clear, and through it
 * the destructor, frees the arrays, so copies and parsed paths drop that flag. Assignment and
 * parsing build the new state first where they can fail and then swap it in.
 */
#include "core/vector_path/vector_path.h"

#include "core/string/kstring.h"
#include "core/vector_path/platform/path_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

DFVectorPath::DFVectorPath(const KPathBuilder& path)
{
    using Type = KPathBuilder::ElementType;
    // Sizes the arrays before filling them; put does no bounds check, so this count must match the
    // switch below. A move, a quadratic and a close need 1 + 3 + 1 = 5 entries.
    int32_t n = 0;
    for (const auto& e : path.elements())
        n += (e.type == Type::QuadTo || e.type == Type::CurveTo) ? 3 : 1;
    if (n == 0)
        return;
    count = n;
    kinds = new int32_t[size_t(n)];
    points = new Point[size_t(n)];
    int32_t i = 0;
    auto put = [&](int32_t kind, double x, double y) {
        kinds[i] = kind;
        points[i] = {float(x), float(y)};
        ++i;
    };
    bool haveStart = false;
    Point start{};
    for (const auto& e : path.elements()) {
        const auto* p = e.points;
        switch (e.type) {
        case Type::MoveTo:
            put(MoveToElement, p[0].x, p[0].y);
            // Taken after the narrowing to float, so a closing line ends on exactly the stored
            // start.
            start = points[i - 1];
            haveStart = true;
            break;
        case Type::LineTo:
            put(LineToElement, p[0].x, p[0].y);
            break;
        case Type::CurveTo:
            put(CurveToElement, p[0].x, p[0].y);
            put(CurveToDataElement, p[1].x, p[1].y);
            put(CurveToDataElement, p[2].x, p[2].y);
            break;
        case Type::QuadTo: {
            // Raised to a cubic from the previous point as stored.
            const double x0 = i ? points[i - 1].x : 0, y0 = i ? points[i - 1].y : 0;
            put(CurveToElement, (2 * p[0].x + x0) / 3, (2 * p[0].y + y0) / 3);
            put(CurveToDataElement, (2 * p[0].x + p[1].x) / 3, (2 * p[0].y + p[1].y) / 3);
            put(CurveToDataElement, p[1].x, p[1].y);
            break;
        }
        case Type::Close: {
            // Back to the latest move, or to the first point without one.
            const Point to = haveStart ? start : (i ? points[0] : Point{0, 0});
            put(LineToElement, to.x, to.y);
            break;
        }
        }
    }
    double x, y, w, h;
    // Measured on the source path, because the stored control points may lie outside the curve and
    // would widen the box.
    path.boundingBox(x, y, w, h);
    const float fx = float(x), fy = float(y);
    bounds = {fx, fy, fx + float(w), fy + float(h)};
}

DFVectorPath::DFVectorPath(const DFVectorPath& other)
{
    // Bounds and hints of a source without elements are not carried over.
    if (other.count <= 0 || !other.kinds || !other.points)
        return;
    count = other.count;
    kinds = new int32_t[size_t(count)];
    points = new Point[size_t(count)];
    std::memcpy(kinds, other.kinds, sizeof(int32_t) * size_t(count));
    std::memcpy(points, other.points, sizeof(Point) * size_t(count));
    bounds = other.bounds;
    // The copy owns its new arrays; with the flag kept, clear would never free them.
    hints = other.hints & ~uint32_t(ExternalDataHint);
}

DFVectorPath::DFVectorPath(DFVectorPath&& other) noexcept
{
    // The members still have their defaults here, so the source is left as the empty path.
    swap(other);
}

DFVectorPath& DFVectorPath::operator=(const DFVectorPath& other)
{
    if (this != &other) {
        // If an allocation throws, this path is still unchanged. After the swap, the old arrays go
        // away with copy.
        DFVectorPath copy(other);
        swap(copy);
    }
    return *this;
}

DFVectorPath& DFVectorPath::operator=(DFVectorPath&& other) noexcept
{
    if (this != &other) {
        // Clearing first means the source receives an empty path, not the old contents.
        clear();
        swap(other);
    }
    return *this;
}

DFVectorPath::~DFVectorPath()
{
    clear();
}

void DFVectorPath::swap(DFVectorPath& other) noexcept
{
    std::swap(count, other.count);
    std::swap(kinds, other.kinds);
    std::swap(points, other.points);
    std::swap(bounds, other.bounds);
    std::swap(hints, other.hints);
}

void DFVectorPath::clear()
{
    if (!(hints & ExternalDataHint)) {
        delete[] kinds;
        delete[] points;
    }
    // The full reset makes a second clear harmless, as it then deletes null pointers.
    count = 0;
    kinds = nullptr;
    points = nullptr;
    bounds = {};
    hints = 0;
}

void DFVectorPath::scale(float sx, float sy)
{
    for (int32_t i = 0; i < count; ++i) {
        points[i].x *= sx;
        points[i].y *= sy;
    }
    // A negative factor swaps the sides: x from 1 to 3 scaled by -1 gives -1 to -3, which has to
    // be put back in order.
    bounds = KRect(bounds.x0 * sx, bounds.y0 * sy, bounds.x1 * sx, bounds.y1 * sy).normalized();
}

void DFVectorPath::translate(float dx, float dy)
{
    for (int32_t i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    bounds.translate(dx, dy);
}

int DFVectorPath::orientation() const
{
    if (count <= 0 || (bounds.x0 == bounds.x1 && bounds.y0 == bounds.y1))
        return 2;
    // Adds up twice the signed area. The square (0,0), (1,0), (1,1), (0,1) gives 0 + 0 + 2 + 0 =
    // 2, so the result is 1. Curve controls count as plain corners, so the area is that of the
    // control polygon.
    float sum = 0;
    int32_t begin = 0;
    while (begin < count) {
        // Starting one past begin guarantees progress and lets the first subpath open with an
        // element of another kind.
        int32_t end = begin + 1;
        while (end < count && kinds[end] != MoveToElement)
            ++end;
        // Subpath [begin, end): the previous point starts at its last point.
        Point prev = points[end - 1];
        for (int32_t k = begin; k < end; ++k) {
            sum += (prev.x + points[k].x) * (points[k].y - prev.y);
            prev = points[k];
        }
        begin = end;
    }
    if (sum > 0)
        return 1;
    if (sum < 0)
        return 0;
    return 2;
}

namespace {

// Indexed by ElementKind, so the order must follow the enum values.
const char* const kindNames[4] = {"MoveToElement", "LineToElement", "CurveToElement", "CurveToDataElement"};

struct HintName {
    uint32_t bit;
    const char* name;
};

// The table order is the order of names in the text; reading accepts them in any order.
const HintName hintNames[] = {
    {DFVectorPath::AreaShapeMask, "AreaShapeMask"},
    {DFVectorPath::NonConvexShapeMask, "NonConvexShapeMask"},
    {DFVectorPath::CurvedShapeMask, "CurvedShapeMask"},
    {DFVectorPath::OddEvenFill, "OddEvenFill"},
    {DFVectorPath::WindingFill, "WindingFill"},
    {DFVectorPath::ImplicitClose, "ImplicitClose"},
    {DFVectorPath::PostscriptWinding, "PostscriptWinding"},
    {DFVectorPath::ExternalDataHint, "ExternalDataHint"},
};

KString number(float v)
{
    // Six significant digits, so 0.1234567 is written as 0.123457 and a trip through text can
    // round coordinates.
    return KString::number(double(v), 'g', 6);
}

bool readFloat(const KString& word, float& out)
{
    bool ok = false;
    const double d = word.toDouble(&ok);
    // The check must see the narrowed value: 1e39 is a valid double but becomes infinite as a
    // float.
    out = float(d);
    // Infinite and NaN coordinates have no text the reader takes back, so
    // they are refused here rather than written out unreadable later.
    return ok && std::isfinite(out);
}

} // namespace

KString DFVectorPath::kindName(int32_t kind)
{
    // An unknown kind is written as MoveToElement, which keeps the index inside the table.
    return KString::fromLiteral(kindNames[(kind >= 0 && kind < 4) ? kind : 0]);
}

int32_t DFVectorPath::kindFromName(const KString& name, bool* ok)
{
    for (int32_t i = 0; i < 4; ++i) {
        if (name == kindNames[i]) {
            if (ok)
                *ok = true;
            return i;
        }
    }
    if (ok)
        *ok = false;
    return 0;
}

KString DFVectorPath::hintsText(uint32_t hints)
{
    KString s = KString::fromLiteral("DFVectorPath::Hint(");
    bool first = true;
    for (const HintName& h : hintNames) {
        // Bits without a name in the table are never written.
        if (!(hints & h.bit))
            continue;
        if (!first)
            s += '|';
        s += KString::fromLiteral(h.name);
        first = false;
    }
    s += ')';
    return s;
}

uint32_t DFVectorPath::hintsFromText(const KString& text, bool* ok)
{
    auto fail = [ok]() {
        if (ok)
            *ok = false;
        return 0u;
    };
    const KString prefix = KString::fromLiteral("DFVectorPath::Hint(");
    if (!text.startsWith(prefix) || !text.endsWith(KChar(')')) || text.length() < prefix.length() + 1)
        return fail();
    // Cuts off the prefix and the final parenthesis, leaving the names between the bars.
    const KString inner = text.mid(prefix.length(), text.length() - prefix.length() - 1);
    uint32_t bits = 0;
    for (const KString& part : inner.split(KChar('|'), true)) {
        bool found = false;
        for (const HintName& h : hintNames) {
            if (part == h.name) {
                bits |= h.bit;
                found = true;
                break;
            }
        }
        // One unknown name rejects the whole word. Since 0 is also the value for no hints, ok is
        // what tells the two apart.
        if (!found)
            return fail();
    }
    if (ok)
        *ok = true;
    return bits;
}

KString DFVectorPath::toText() const
{
    // Who owns the arrays is a fact about memory, not about the outline, so it stays out of the
    // text.
    KString s = hintsText(hints & ~uint32_t(ExternalDataHint));
    const float values[4] = {bounds.x0, bounds.y0, bounds.x1 - bounds.x0, bounds.y1 - bounds.y0};
    for (float v : values) {
        s += ' ';
        s += number(v);
    }
    for (int32_t i = 0; i < count; ++i) {
        s += ' ';
        s += kindName(kinds[i]);
        s += ' ';
        s += number(points[i].x);
        s += ' ';
        s += number(points[i].y);
    }
    return s;
}

bool DFVectorPath::fromText(const KString& text)
{
    clear();
    const std::vector<KString> words = text.split(KChar(' '));
    // One word of hints, four of bounds and three per element: a path of four elements has 5 + 12
    // = 17 words.
    if (words.size() < 5 || (words.size() - 5) % 3 != 0)
        return false;
    bool ok = false;
    const uint32_t h = hintsFromText(words[0], &ok);
    if (!ok)
        return false;
    float b[4];
    for (int i = 0; i < 4; ++i)
        if (!readFloat(words[size_t(i) + 1], b[i]))
            return false;
    const size_t n = (words.size() - 5) / 3;
    // Filled aside, so that an early return frees its arrays through the destructor and this path
    // stays empty.
    DFVectorPath result;
    if (n) {
        result.kinds = new int32_t[n];
        result.points = new Point[n];
        result.count = int32_t(n);
        for (size_t i = 0; i < n; ++i) {
            const size_t w = 5 + 3 * i;
            result.kinds[i] = kindFromName(words[w], &ok);
            if (!ok || !readFloat(words[w + 1], result.points[i].x) || !readFloat(words[w + 2], result.points[i].y))
                return false;
        }
    }
    result.bounds = {b[0], b[1], b[0] + b[2], b[1] + b[3]};
    // Two finite numbers can still add up to infinity, as 3e38 + 3e38 does in floats. The
    // differences are tested too, because toText writes them as width and height.
    if (!std::isfinite(result.bounds.x1) || !std::isfinite(result.bounds.y1) ||
        !std::isfinite(result.bounds.x1 - result.bounds.x0) || !std::isfinite(result.bounds.y1 - result.bounds.y0))
        return false;
    result.hints = h & ~uint32_t(ExternalDataHint);
    swap(result);
    return true;
}
