#pragma once

// The colour-transform records of the system materials (12 to 21) and of
// the vibrancy effect on them: constant data, looked up by index.

#include "runtime/paint/draw_ops/material_transform.h"

#include <cstdint>

constexpr int FirstSystemMaterial = 12;
constexpr int LastSystemMaterial = 21;

// The record of system material m; null outside 12..21.
const MaterialTransform* materialColorTransform(int m);
// The vibrancy record of system material m in style 0 or 2..8; null for
// other materials, for style 1 (drawn by the tint path) and above 8.
const MaterialTransform* vibrancyMaterialTable(int m, unsigned style);
