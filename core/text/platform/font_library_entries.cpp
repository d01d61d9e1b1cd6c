// The fontconfig and FreeType functions, bound on the first call (see core/loader/lazy_entries.h): a program
// that lays out no text and draws no glyph or path loads neither. A new call into these libraries needs its row
// here, or the program links the library and loads it at start-up again (the kivo_lazy_libraries test fails
// then); the number is the library's index in the list of sonames below.

#include "core/loader/lazy_entries.h"

// The same name is the first argument of KIVO_LAZY_TABLE at the end, so change both together. A
// macro body is expanded where it is used, not where it is defined; it is therefore enough that
// this definition stands before the table line, even though it comes after the include.
#define KIVO_LAZY_CURRENT kivoFontLibraries

// Each row hands X a library index and a function name, and produces no code until some macro is
// passed in as X; the same list can thus be expanded more than once with different meanings. Rows
// carry no signature. The fontconfig rows match the calls in font_catalog.cpp one for one, from
// FcPatternCreate to FcCharSetHasChar. Each row but the last must end in a backslash, and a //
// comment inside the list would swallow the rows after it, because lines are joined before
// comments are removed.
#define KIVO_FONT_LIBRARY_ENTRIES(X)                                                                                   \
    X(0, FcCharSetAddChar)                                                                                             \
    X(0, FcCharSetCreate)                                                                                              \
    X(0, FcCharSetDestroy)                                                                                             \
    X(0, FcCharSetHasChar)                                                                                             \
    X(0, FcConfigBuildFonts)                                                                                           \
    X(0, FcConfigCreate)                                                                                               \
    X(0, FcConfigDestroy)                                                                                              \
    X(0, FcConfigParseAndLoad)                                                                                         \
    X(0, FcConfigSubstitute)                                                                                           \
    X(0, FcDefaultSubstitute)                                                                                          \
    X(0, FcFontList)                                                                                                   \
    X(0, FcFontMatch)                                                                                                  \
    X(0, FcFontSetDestroy)                                                                                             \
    X(0, FcLangSetAdd)                                                                                                 \
    X(0, FcLangSetCreate)                                                                                              \
    X(0, FcLangSetDestroy)                                                                                             \
    X(0, FcNameParse)                                                                                                  \
    X(0, FcObjectSetBuild)                                                                                             \
    X(0, FcObjectSetDestroy)                                                                                           \
    X(0, FcPatternAddCharSet)                                                                                          \
    X(0, FcPatternAddInteger)                                                                                          \
    X(0, FcPatternAddLangSet)                                                                                          \
    X(0, FcPatternCreate)                                                                                              \
    X(0, FcPatternDestroy)                                                                                             \
    X(0, FcPatternGetCharSet)                                                                                          \
    X(0, FcPatternGetInteger)                                                                                          \
    X(0, FcPatternGetString)                                                                                           \
    X(1, FT_Done_Face)                                                                                                 \
    X(1, FT_Done_FreeType)                                                                                             \
    X(1, FT_Get_Char_Index)                                                                                            \
    X(1, FT_Get_Name_Index)                                                                                            \
    X(1, FT_Get_Postscript_Name)                                                                                       \
    X(1, FT_Get_Sfnt_Name)                                                                                             \
    X(1, FT_Get_Sfnt_Name_Count)                                                                                       \
    X(1, FT_Get_Sfnt_Table)                                                                                            \
    X(1, FT_Init_FreeType)                                                                                             \
    X(1, FT_Load_Glyph)                                                                                                \
    X(1, FT_New_Face)                                                                                                  \
    X(1, FT_New_Memory_Face)                                                                                           \
    X(1, FT_Outline_Decompose)                                                                                         \
    X(1, FT_Outline_Get_BBox)                                                                                          \
    X(1, FT_Outline_Get_Bitmap)                                                                                        \
    X(1, FT_Outline_Translate)                                                                                         \
    X(1, FT_Select_Size)                                                                                               \
    X(1, FT_Set_Char_Size)

// The order of the sonames gives the indices used in the rows: 0 is fontconfig, 1 is FreeType. So
// X(0, FcFontMatch) belongs to libfontconfig.so.1 and X(1, FT_New_Face) to libfreetype.so.6. A
// further library goes at the end as 2; put in front, it would shift the others and each row would
// need a new number. The list macro is passed by name, without parentheses, so it is expanded
// inside the table macro and not here. The names include the ABI number, since the plain .so name
// usually comes only with development packages.
KIVO_LAZY_TABLE(kivoFontLibraries, KIVO_FONT_LIBRARY_ENTRIES, "libfontconfig.so.1", "libfreetype.so.6")
