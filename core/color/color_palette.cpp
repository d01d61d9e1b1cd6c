/*
 * Holds a fixed, read-only table of named colours and hands out its rows by position. Each row
 * pairs a name and its length with a kind, a light value, an optional dark value and fourteen
 * optional shades, so a caller gets the facts about one colour through a single reference. Nothing
 * is computed or changed at run time and no set-up call is needed. A caller finds a colour by
 * walking positions from 0 up to ColorPalette::count and comparing names itself, as no search is
 * offered here.
 */
#include "core/color/color_palette.h"

namespace {

// Expands to two initialisers, the text and its length, which fill the first two fields of a row.
// sizeof on a string literal counts the closing zero byte, hence the minus one: "red" occupies 4
// bytes and gives 3. The argument must be a literal. With a const char* variable, sizeof would
// give the size of the pointer instead, so the stored length would have nothing to do with the
// text. Keeping both in one macro means that a renamed colour cannot end up with an outdated
// length.
#define ENTRY(name) name, sizeof(name) - 1

// Fields are filled by position: name, length, kind, light, dark, shades. A zero dark value or
// shade means absent, but a zero light value is a real, fully transparent colour, as in "none" and
// "transparent". Where shades are given, the light value repeats Shade500: "red" has 0xFFF44336 in
// both places, so change them together. Brown, gray and bluegray stop at Shade900 and leave the
// four A shades zero. The "Apple." rows carry a dark value even when it equals the light one, as
// for "Apple.DarkText". Extra rows fail to compile until count is raised; missing rows would leave
// null names.
const ColorPaletteEntry palette[ColorPalette::count] = {
    {ENTRY("none"), 1, 0x00000000, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("red"), 0, 0xFFF44336, 0, {0xFFFFEBEE, 0xFFFFCDD2, 0xFFEF9A9A, 0xFFE57373, 0xFFEF5350, 0xFFF44336, 0xFFE53935, 0xFFD32F2F, 0xFFC62828, 0xFFB71C1C, 0xFFFF8A80, 0xFFFF5252, 0xFFFF1744, 0xFFD50000}},
    {ENTRY("pink"), 0, 0xFFE91E63, 0, {0xFFFCE4EC, 0xFFF8BBD0, 0xFFF48FB1, 0xFFF06292, 0xFFEC407A, 0xFFE91E63, 0xFFD81B60, 0xFFC2185B, 0xFFAD1457, 0xFF880E4F, 0xFFFF80AB, 0xFFFF4081, 0xFFF50057, 0xFFC51162}},
    {ENTRY("purple"), 0, 0xFF9C27B0, 0, {0xFFF3E5F5, 0xFFE1BEE7, 0xFFCE93D8, 0xFFBA68C8, 0xFFAB47BC, 0xFF9C27B0, 0xFF8E24AA, 0xFF7B1FA2, 0xFF6A1B9A, 0xFF4A148C, 0xFFEA80FC, 0xFFE040FB, 0xFFD500F9, 0xFFAA00FF}},
    {ENTRY("deeppurple"), 0, 0xFF673AB7, 0, {0xFFEDE7F6, 0xFFD1C4E9, 0xFFB39DDB, 0xFF9575CD, 0xFF7E57C2, 0xFF673AB7, 0xFF5E35B1, 0xFF512DA8, 0xFF4527A0, 0xFF311B92, 0xFFB388FF, 0xFF7C4DFF, 0xFF651FFF, 0xFF6200EA}},
    {ENTRY("indigo"), 0, 0xFF3F51B5, 0, {0xFFE8EAF6, 0xFFC5CAE9, 0xFF9FA8DA, 0xFF7986CB, 0xFF5C6BC0, 0xFF3F51B5, 0xFF3949AB, 0xFF303F9F, 0xFF283593, 0xFF1A237E, 0xFF8C9EFF, 0xFF536DFE, 0xFF3D5AFE, 0xFF304FFE}},
    {ENTRY("blue"), 0, 0xFF2196F3, 0, {0xFFE3F2FD, 0xFFBBDEFB, 0xFF90CAF9, 0xFF64B5F6, 0xFF42A5F5, 0xFF2196F3, 0xFF1E88E5, 0xFF1976D2, 0xFF1565C0, 0xFF0D47A1, 0xFF82B1FF, 0xFF448AFF, 0xFF2979FF, 0xFF2962FF}},
    {ENTRY("lightblue"), 0, 0xFF03A9F4, 0, {0xFFE1F5FE, 0xFFB3E5FC, 0xFF81D4FA, 0xFF4FC3F7, 0xFF29B6F6, 0xFF03A9F4, 0xFF039BE5, 0xFF0288D1, 0xFF0277BD, 0xFF01579B, 0xFF80D8FF, 0xFF40C4FF, 0xFF00B0FF, 0xFF0091EA}},
    {ENTRY("cyan"), 0, 0xFF00BCD4, 0, {0xFFE0F7FA, 0xFFB2EBF2, 0xFF80DEEA, 0xFF4DD0E1, 0xFF26C6DA, 0xFF00BCD4, 0xFF00ACC1, 0xFF0097A7, 0xFF00838F, 0xFF006064, 0xFF84FFFF, 0xFF18FFFF, 0xFF00E5FF, 0xFF00B8D4}},
    {ENTRY("teal"), 0, 0xFF009688, 0, {0xFFE0F2F1, 0xFFB2DFDB, 0xFF80CBC4, 0xFF4DB6AC, 0xFF26A69A, 0xFF009688, 0xFF00897B, 0xFF00796B, 0xFF00695C, 0xFF004D40, 0xFFA7FFEB, 0xFF64FFDA, 0xFF1DE9B6, 0xFF00BFA5}},
    {ENTRY("green"), 0, 0xFF4CAF50, 0, {0xFFE8F5E9, 0xFFC8E6C9, 0xFFA5D6A7, 0xFF81C784, 0xFF66BB6A, 0xFF4CAF50, 0xFF43A047, 0xFF388E3C, 0xFF2E7D32, 0xFF1B5E20, 0xFFB9F6CA, 0xFF69F0AE, 0xFF00E676, 0xFF00C853}},
    {ENTRY("lightgreen"), 0, 0xFF8BC34A, 0, {0xFFF1F8E9, 0xFFDCEDC8, 0xFFC5E1A5, 0xFFAED581, 0xFF9CCC65, 0xFF8BC34A, 0xFF7CB342, 0xFF689F38, 0xFF558B2F, 0xFF33691E, 0xFFCCFF90, 0xFFB2FF59, 0xFF76FF03, 0xFF64DD17}},
    {ENTRY("lime"), 0, 0xFFCDDC39, 0, {0xFFF9FBE7, 0xFFF0F4C3, 0xFFE6EE9C, 0xFFDCE775, 0xFFD4E157, 0xFFCDDC39, 0xFFC0CA33, 0xFFAFB42B, 0xFF9E9D24, 0xFF827717, 0xFFF4FF81, 0xFFEEFF41, 0xFFC6FF00, 0xFFAEEA00}},
    {ENTRY("yellow"), 0, 0xFFFFEB3B, 0, {0xFFFFFDE7, 0xFFFFF9C4, 0xFFFFF59D, 0xFFFFF176, 0xFFFFEE58, 0xFFFFEB3B, 0xFFFDD835, 0xFFFBC02D, 0xFFF9A825, 0xFFF57F17, 0xFFFFFF8D, 0xFFFFFF00, 0xFFFFEA00, 0xFFFFD600}},
    {ENTRY("amber"), 0, 0xFFFFC107, 0, {0xFFFFF8E1, 0xFFFFECB3, 0xFFFFE082, 0xFFFFD54F, 0xFFFFCA28, 0xFFFFC107, 0xFFFFB300, 0xFFFFA000, 0xFFFF8F00, 0xFFFF6F00, 0xFFFFE57F, 0xFFFFD740, 0xFFFFC400, 0xFFFFAB00}},
    {ENTRY("orange"), 0, 0xFFFF9800, 0, {0xFFFFF3E0, 0xFFFFE0B2, 0xFFFFCC80, 0xFFFFB74D, 0xFFFFA726, 0xFFFF9800, 0xFFFB8C00, 0xFFF57C00, 0xFFEF6C00, 0xFFE65100, 0xFFFFD180, 0xFFFFAB40, 0xFFFF9100, 0xFFFF6D00}},
    {ENTRY("deeporange"), 0, 0xFFFF5722, 0, {0xFFFBE9E7, 0xFFFFCCBC, 0xFFFFAB91, 0xFFFF8A65, 0xFFFF7043, 0xFFFF5722, 0xFFF4511E, 0xFFE64A19, 0xFFD84315, 0xFFBF360C, 0xFFFF9E80, 0xFFFF6E40, 0xFFFF3D00, 0xFFDD2C00}},
    {ENTRY("brown"), 0, 0xFF795548, 0, {0xFFEFEBE9, 0xFFD7CCC8, 0xFFBCAAA4, 0xFFA1887F, 0xFF8D6E63, 0xFF795548, 0xFF6D4C41, 0xFF5D4037, 0xFF4E342E, 0xFF3E2723, 0, 0, 0, 0}},
    {ENTRY("white"), 0, 0xFFFFFFFF, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("gray"), 0, 0xFF9E9E9E, 0, {0xFFFAFAFA, 0xFFF5F5F5, 0xFFEEEEEE, 0xFFE0E0E0, 0xFFBDBDBD, 0xFF9E9E9E, 0xFF757575, 0xFF616161, 0xFF424242, 0xFF212121, 0, 0, 0, 0}},
    {ENTRY("bluegray"), 0, 0xFF607D8B, 0, {0xFFECEFF1, 0xFFCFD8DC, 0xFFB0BEC5, 0xFF90A4AE, 0xFF78909C, 0xFF607D8B, 0xFF546E7A, 0xFF455A64, 0xFF37474F, 0xFF263238, 0, 0, 0, 0}},
    {ENTRY("black"), 0, 0xFF000000, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("transparent"), 0, 0x00000000, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Red"), 0, 0xFFFF3B30, 0xFFFF453A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Pink"), 0, 0xFFFF2D55, 0xFFFF375F, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Purple"), 0, 0xFFAF52DE, 0xFFBF5AF2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Indigo"), 0, 0xFF5856D6, 0xFF5E5CE6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Blue"), 0, 0xFF007AFF, 0xFF0A84FF, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Teal"), 0, 0xFF5AC8FA, 0xFF64D2FF, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Green"), 0, 0xFF34C759, 0xFF30D158, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Yellow"), 0, 0xFFFFCC00, 0xFFFFD60A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Orange"), 0, 0xFFFF9500, 0xFFFF9F0A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Gray"), 0, 0xFF8E8E93, 0xFF8E8E93, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Gray2"), 0, 0xFFAEAEB2, 0xFF636366, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Gray3"), 0, 0xFFC7C7CC, 0xFF48484A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Gray4"), 0, 0xFFD1D1D6, 0xFF3A3A3C, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Gray5"), 0, 0xFFE5E5EA, 0xFF2C2C2E, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Gray6"), 0, 0xFFF2F2F7, 0xFF1C1C1E, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.$Black"), 1, 0xFF000000, 0xFFFFFFFF, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.$White"), 1, 0xFFFFFFFF, 0xFF000000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.$ViewDimming"), 1, 0x33000000, 0x7A000000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.$AlertDimming"), 1, 0x33000000, 0x7A000000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.$AlertCancelPressed"), 1, 0x28787880, 0x5C787880, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.$ModalSheetDimming"), 1, 0x1F000000, 0x5E353538, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.$ControlShadowColor"), 1, 0x1E000000, 0x1E000000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.$ControlAccent"), 2, 0xFF007AFF, 0xFF0A84FF, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Label"), 0, 0xFF000000, 0xFFFFFFFF, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.SecondaryLabel"), 0, 0x993C3C43, 0x99EBEBF5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.TertiaryLabel"), 0, 0x4C3C3C43, 0x4CEBEBF5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.QuaternaryLabel"), 0, 0x2E3C3C43, 0x2EEBEBF5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Fill"), 0, 0x33787880, 0x5C787880, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.SecondaryFill"), 0, 0x28787880, 0x51787880, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.TertiaryFill"), 0, 0x1E767680, 0x3D767680, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.QuaternaryFill"), 0, 0x14747480, 0x2E767680, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.PlaceholderText"), 0, 0x4C3C3C43, 0x4CEBEBF5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Background"), 0, 0xFFFFFFFF, 0xFF000000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.SecondaryBackground"), 0, 0xFFF2F2F7, 0xFF1C1C1E, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.TertiaryBackground"), 0, 0xFFFFFFFF, 0xFF2C2C2E, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.GroupedBackground"), 0, 0xFFF2F2F7, 0xFF000000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.SecondaryGroupedBackground"), 0, 0xFFFFFFFF, 0xFF1C1C1E, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.TertiaryGroupedBackground"), 0, 0xFFF2F2F7, 0xFF2C2C2E, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Separator"), 0, 0x4A3C3C43, 0x99545458, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.OpaqueSeparator"), 0, 0xFFC6C6C8, 0xFF38383A, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.Link"), 0, 0xFF007AFF, 0xFF0984FF, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.DarkText"), 0, 0xFF000000, 0xFF000000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.LightText"), 0, 0x99FFFFFF, 0x99FFFFFF, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.SegmentedTint"), 1, 0xFFFFFFFF, 0x4CEBEBF5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.ListCellGroupPlainHeader"), 1, 0xFFE5E5E5, 0xFF323234, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.ListCellGroupPlainText"), 1, 0xFF232323, 0xFFDCDCDC, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {ENTRY("Apple.ListCellGroupGroupedText"), 1, 0xFF6D6D72, 0xFF8E8E93, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

#undef ENTRY

} // namespace

// Positions follow the order of the rows above: 0 is "none", 1 is "red" and 69 is
// "Apple.ListCellGroupGroupedText". The caller must keep index within 0 to count - 1, since the
// value is used as it comes. Inserting or moving a row shifts the ones after it, so an index kept
// from an earlier build may then mean another colour; the name is the steadier key. The reference
// stays valid for the whole run, and so does the name pointer inside it, because both refer to
// static data.
const ColorPaletteEntry& ColorPalette::entry(int index)
{
    // The table consists of constants alone, so it is ready before any constructor of a global
    // object runs, and threads can read it without a lock. As an example, index 6 gives the "blue"
    // row, whose light value is 0xFF2196F3, whose dark value is 0 and whose shades[Shade700] is
    // 0xFF1976D2. Index 17 gives "brown", where shades[ShadeA100] is 0, so a caller has to test a
    // shade for zero before using it as a colour.
    return palette[index];
}
