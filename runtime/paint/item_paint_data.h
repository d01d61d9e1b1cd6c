#pragma once

#include "core/geometry/matrix4.h"
#include "core/geometry/rect.h"

#include <cstdint>

// A paint target (a root's main target or a layer): where operations draw
// and how item units map onto it.
struct ItemWorldData {
    // Low four bits of flags.
    static constexpr uint8_t RootTarget = 0;
    static constexpr uint8_t LayerTarget = 1;
    // A copy of a target that records a translucent group (its bounds are
    // tracked too); nothing reads the mark itself.
    static constexpr uint8_t GroupCopy = 0x10;
    // The target grows trackedBounds by every rectangle reported to it.
    static constexpr uint8_t TracksBounds = 0x20;

    Matrix4 projection; // target units to normalised device coordinates
    Matrix4 inverseProjection;
    float scale = 1; // pixels per unit
    float pixelDensity = 1;
    float pixelSize[2] = {0, 0};
    float clip[4] = {-1, -1, 1, 1}; // left, top, right, bottom in device coordinates
    KRect trackedBounds;
    uint8_t flags = 0;

    uint8_t kind() const { return flags & 0xF; }
    KRect clipRect() const { return {clip[0], clip[1], clip[2], clip[3]}; }

    // The record of a target of kind k for the pixel rectangle p and the view
    // rectangle v, with the extra transform t applied to points first and s
    // pixels per unit. Depth ordinal n lands at n * 65537 / 2^31 - 32767/32768.
    static ItemWorldData build(uint8_t kind, const KRect& p, const KRect& v, const Matrix4& t, float s);
    // The common form: one rectangle, no extra transform.
    static ItemWorldData build(uint8_t kind, const KRect& rect, float s)
    {
        return build(kind, rect, rect, Matrix4(), s);
    }
};

// The paint state: what every recorded operation copies.
struct ItemPaintData {
    uint32_t appearance = 0; // bit 0: dark
    Matrix4 transform; // item units to the target's normalised device coordinates
    ItemWorldData* target = nullptr;
    float opacity = 1;

    bool isDark() const { return appearance & 1; }
    // Target units per item unit: the square root of |det(inverse projection
    // x transform)|; the second form measures another transform.
    float pixelScale() const;
    float pixelScale(const Matrix4& transform) const;

    // The process's shared default state; its appearance is the process-wide
    // appearance (1 dark).
    static ItemPaintData& shared();
};
