#pragma once

// Base class for items whose content brings its own dimensions, such as
// pictures and video frames. If a program pins just one of width and height,
// the other implicit dimension is scaled to match the content's proportions.

#include "runtime/items/item.h"

class AspectRatioItem : public Item {
public:
    struct NaturalSize {
        bool present = false; // the content exists
        float width = 0;
        float height = 0;
    };

    AspectRatioItem() = default;

    // Whether there is content, and how large it is in item units.
    virtual NaturalSize naturalSize() = 0;

    void sizeChanged(int axis) override;
    float implicitSize(int axis) override;
    // Recomputes the implicit size from the content (restoring the item's
    // default when there is none). Subclasses call this after new content.
    void updateImplicitSize();

private:
    _Vector2<float> constrainedSize();
};
