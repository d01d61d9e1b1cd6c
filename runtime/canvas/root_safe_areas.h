#pragma once

// What a child's safe area is, from its container's passed-on insets p
// (left, right, top, bottom), the container's size and the child's
// rectangle: the child's insets and margins (left, right, top, bottom).
// A child wholly inside an unsafe band gets inset 0 there (the ranges are
// disjoint).
void safeAreaForChild(
    const float p[4], float width, float height, float x, float y, float w, float h, float insets[4], float margins[4]);
