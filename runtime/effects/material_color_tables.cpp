/*
 * Builds two constant tables of colour-transform records from included row lists and answers
 * lookups with a pointer into them, found by position alone, or null for a material or style
 * without a record.
 */
#include "runtime/effects/material_color_tables.h"

namespace {

// The material number m is dropped in the expansion, so a row's place in the list decides which
// material it serves; rows must stay in ascending order of material.
#define KIVO_MATERIAL_TRANSFORM(                                                                                       \
    m, c0, c1, c2, c3, c4, c5, c6, c7, c8, l0, l1, l2, l3, l4, l5, l6, l7, l8, n0, n1, n2, x0, x1, x2)                 \
    {{c0, c1, c2, c3, c4, c5, c6, c7, c8}, {l0, l1, l2, l3, l4, l5, l6, l7, l8}, {n0, n1, n2}, {x0, x1, x2}},

constexpr MaterialTransform colorTransforms[] = {
#include "runtime/effects/material_color_transforms.inc"
};
#undef KIVO_MATERIAL_TRANSFORM

// Eight styles per material: 0, 2, 3, 4, 5, 6, 7, 8.
#define KIVO_VIBRANCY_RECORD(                                                                                          \
    m, style, c0, c1, c2, c3, c4, c5, c6, c7, c8, l0, l1, l2, l3, l4, l5, l6, l7, l8, n0, n1, n2, x0, x1, x2)          \
    {{c0, c1, c2, c3, c4, c5, c6, c7, c8}, {l0, l1, l2, l3, l4, l5, l6, l7, l8}, {n0, n1, n2}, {x0, x1, x2}},

constexpr MaterialTransform vibrancyRecords[] = {
#include "runtime/effects/vibrancy_material_table.inc"
};
#undef KIVO_VIBRANCY_RECORD

constexpr int MaterialCount = LastSystemMaterial - FirstSystemMaterial + 1;
// These checks cover the row counts, 10 and 80, but not the order of the rows.
static_assert(sizeof(colorTransforms) / sizeof(colorTransforms[0]) == MaterialCount, "one transform a material");
static_assert(sizeof(vibrancyRecords) / sizeof(vibrancyRecords[0]) == MaterialCount * 8, "eight styles a material");

} // namespace

const MaterialTransform* materialColorTransform(int m)
{
    if (m < FirstSystemMaterial || m > LastSystemMaterial)
        return nullptr;
    return &colorTransforms[m - FirstSystemMaterial];
}

const MaterialTransform* vibrancyMaterialTable(int m, unsigned style)
{
    if (m < FirstSystemMaterial || m > LastSystemMaterial || style == 1 || style > 8)
        return nullptr;
    // Style 1 has no record, so styles from 2 up move down by one: material 13 in style 4 is slot
    // 3, record 1 * 8 + 3 = 11.
    const unsigned slot = style == 0 ? 0 : style - 1;
    return &vibrancyRecords[(m - FirstSystemMaterial) * 8 + int(slot)];
}
