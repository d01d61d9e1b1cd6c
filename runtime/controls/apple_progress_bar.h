#pragma once

#include "core/color/color.h"
#include "runtime/items/item.h"
#include "vm/handles/khandle.h"

#include <cstdint>

class CanvasPainter;
class ShapeMesh;

// "$AppleProgressBar": an iOS-style progress capsule split at the progress,
// the part before the split in the progress tint and the rest in the track
// tint, with anti-aliased edges: one mesh of coloured vertices, so one draw
// a bar.
class AppleProgressBar : public Item {
public:
    AppleProgressBar();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    float progress() { return m_progress.read(this); }
    Color progressTint() { return m_progressTint.read(this); }
    Color trackTint() { return m_trackTint.read(this); }
    bool setProgress(float p) { return m_progress.write(this, p); }
    bool setProgressTint(Color c) { return m_progressTint.write(this, c); }
    bool setTrackTint(Color c) { return m_trackTint.write(this, c); }

    void paint(const CanvasPainter& painter) override;

    // Segments per quarter circle of the caps for a bar h high at a pixel
    // scale: ceil(scale x h / 2 x pi / 6), at most 36, 3 below 4.
    static int capSegments(float pixelScale, float h);
    // One half of the capsule on (x0, y0)-(x1, y1) rounded at its left (left)
    // or right end with radius r and t segments per quarter: 2t + 4 outline
    // vertices, their transparent fringe copies and the triangles of both.
    static void addHalfCapsule(
        ShapeMesh& mesh, float x0, float y0, float x1, float y1, uint32_t color, float r, int t, bool left);

private:
    friend struct AppleProgressBarMembers;

    KHandle<float, HandleConfig<0>> m_progress;
    KHandle<Color, HandleConfig<0>> m_progressTint;
    KHandle<Color, HandleConfig<0>> m_trackTint;
};
