#pragma once

#include "core/color/color.h"

#include <cstdint>
#include <optional>

class Item;

// What a capture source (a "Shader.Source") asks the canvas to render.
struct CaptureSource {
    static constexpr int32_t CaptureDepthBuffer = 1;
    static constexpr int32_t DepthFuncLess = 2;
    static constexpr int32_t CaptureUnderSourceItem = 4;

    Item* sourceItem = nullptr;
    float sourceX = 0, sourceY = 0;
    std::optional<float> sourceWidth, sourceHeight; // unset: the item's size
    float leftPadding = 0, rightPadding = 0, topPadding = 0, bottomPadding = 0;
    std::optional<float> width, height; // unset: the source size plus paddings
    int32_t options = 0;
    Color backgroundColor = Color(0xFF000000u); // transparent
};
