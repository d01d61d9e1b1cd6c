#pragma once

// The base of items that show content with a size of its own (images,
// camera and video views): the item's implicit size keeps the content's
// aspect ratio when a program fixes only its width or only its height.

#include "runtime/items/item.h"

class AspectRatioItem : public Item {
public:
    struct NaturalSize {
        bool present = false; // the content exists
        float width = 0;
        float height = 0;
    };

    AspectRatioItem() = default;

    // The content's own size in item units.
    virtual NaturalSize naturalSize() = 0;

    void sizeChanged(int axis) override;
    float implicitSize(int axis) override;
    // Writes the constrained size as the implicit size, or withdraws it when
    // the content has none; derived items call it when their content changes.
    void updateImplicitSize();

private:
    _Vector2<float> constrainedSize();
};
