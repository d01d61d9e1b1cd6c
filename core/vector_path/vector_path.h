#pragma once

#include "core/geometry/rect.h"

#include <cstdint>

class KPathBuilder;
class KString;

// A flat outline: move, line and cubic-curve elements with one point each,
// the outline's bounds and a word of hint flags. A cubic curve is three
// elements: CurveToElement (control 1), CurveToDataElement (control 2),
// CurveToDataElement (end). Closing a subpath is a line back to its start.
class DFVectorPath {
public:
    enum ElementKind : int32_t {
        MoveToElement = 0,
        LineToElement = 1,
        CurveToElement = 2,
        CurveToDataElement = 3,
    };

    enum Hint : uint32_t {
        AreaShapeMask = 0x1,
        NonConvexShapeMask = 0x2,
        CurvedShapeMask = 0x4,
        OddEvenFill = 0x1000,
        WindingFill = 0x2000,
        ImplicitClose = 0x4000,
        PostscriptWinding = 0x8000,
        // The arrays belong to someone else and are never freed by the path.
        ExternalDataHint = 0x10000,
    };

    struct Point {
        float x;
        float y;
    };

    int32_t count = 0;
    int32_t* kinds = nullptr;
    Point* points = nullptr;
    KRect bounds;
    uint32_t hints = 0;

    DFVectorPath() = default;
    explicit DFVectorPath(const KPathBuilder& path);
    DFVectorPath(const DFVectorPath& other);
    DFVectorPath(DFVectorPath&& other) noexcept;
    DFVectorPath& operator=(const DFVectorPath& other);
    DFVectorPath& operator=(DFVectorPath&& other) noexcept;
    ~DFVectorPath();

    void swap(DFVectorPath& other) noexcept;
    // Frees owned arrays and leaves the empty path.
    void clear();

    void scale(float sx, float sy);
    void translate(float dx, float dy);
    // 1 when the enclosed area is positive, 0 when negative, 2 otherwise.
    int orientation() const;

    // Text forms. Element kind names ("MoveToElement", ...), the hints word
    // ("DFVectorPath::Hint(AreaShapeMask|OddEvenFill)") and a whole path: the
    // hints, the bounds as x y width height, then kind x y per element.
    static KString kindName(int32_t kind);
    static int32_t kindFromName(const KString& name, bool* ok = nullptr);
    static KString hintsText(uint32_t hints);
    static uint32_t hintsFromText(const KString& text, bool* ok = nullptr);
    KString toText() const;
    // Empties the path first; on failure it stays empty.
    bool fromText(const KString& text);
};
