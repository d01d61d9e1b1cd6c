/*
 * Declares tables of function pointers for HarfBuzz and ICU, so that the text code can call them
 * without being linked to them. The X-macro lists are the single source of names: they are
 * expanded here to declare the table members and again where the entries are looked up, which
 * keeps the two in step. Callers fetch a table through its accessor and call through the member,
 * as in harfBuzzLibrary().hb_shape(...). A function has to be in a list before it can be called
 * this way.
 */
#pragma once

#include <harfbuzz/hb-ft.h>
#include <harfbuzz/hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uregex.h>

// HarfBuzz and ICU, opened on the first text that is shaped, broken or
// searched rather than at process start: with the libraries they need they
// cost a program that shows no text more than the rest of its start-up. The
// entries are the ones the text code calls, under their own names (ICU's
// carry its version suffix, as its headers rename them).
#define KIVO_HARFBUZZ_ENTRIES(X)                                                                                       \
    X(hb_buffer_add_utf16)                                                                                             \
    X(hb_buffer_clear_contents)                                                                                        \
    X(hb_buffer_create)                                                                                                \
    X(hb_buffer_destroy)                                                                                               \
    X(hb_buffer_get_glyph_infos)                                                                                       \
    X(hb_buffer_get_glyph_positions)                                                                                   \
    X(hb_buffer_guess_segment_properties)                                                                              \
    X(hb_buffer_set_direction)                                                                                         \
    X(hb_face_destroy)                                                                                                 \
    X(hb_font_create)                                                                                                  \
    X(hb_font_create_sub_font)                                                                                         \
    X(hb_font_destroy)                                                                                                 \
    X(hb_font_funcs_create)                                                                                            \
    X(hb_font_funcs_make_immutable)                                                                                    \
    X(hb_font_funcs_set_nominal_glyph_func)                                                                            \
    X(hb_font_get_glyph_h_advance)                                                                                     \
    X(hb_font_get_nominal_glyph)                                                                                       \
    X(hb_font_get_parent)                                                                                              \
    X(hb_font_set_funcs)                                                                                               \
    X(hb_font_set_scale)                                                                                               \
    X(hb_ft_face_create_referenced)                                                                                    \
    X(hb_shape)

// Entries looked up in libicuuc, while the next list is looked up in libicui18n. The split matters
// at run time: a name the opened library does not provide ends the process when the table is first
// requested, even if that function would not have been called.
#define KIVO_ICU_COMMON_ENTRIES(X)                                                                                     \
    X(u_charType)                                                                                                      \
    X(ubidi_close)                                                                                                     \
    X(ubidi_countRuns)                                                                                                 \
    X(ubidi_getDirection)                                                                                              \
    X(ubidi_getLevelAt)                                                                                                \
    X(ubidi_getVisualRun)                                                                                              \
    X(ubidi_open)                                                                                                      \
    X(ubidi_openSized)                                                                                                 \
    X(ubidi_setLine)                                                                                                   \
    X(ubidi_setPara)                                                                                                   \
    X(ubrk_close)                                                                                                      \
    X(ubrk_following)                                                                                                  \
    X(ubrk_isBoundary)                                                                                                 \
    X(ubrk_next)                                                                                                       \
    X(ubrk_open)                                                                                                       \
    X(ubrk_preceding)

// Regular expressions live in ICU's i18n library, so these names need a second handle. Both
// handles are opened together, and a program that merely breaks lines needs this library present
// too.
#define KIVO_ICU_I18N_ENTRIES(X)                                                                                       \
    X(uregex_close)                                                                                                    \
    X(uregex_end)                                                                                                      \
    X(uregex_findNext)                                                                                                 \
    X(uregex_open)                                                                                                     \
    X(uregex_setText)                                                                                                  \
    X(uregex_start)

// The type comes from the library's own header, so a call with wrong arguments fails to compile.
// For hb_shape the line becomes "decltype(&::hb_shape) hb_shape = nullptr;". The leading :: picks
// the global function over the member being declared. decltype does not evaluate its operand, so
// naming the function here creates no reference for the linker to resolve.
#define KIVO_TEXT_LIBRARY_ENTRY(name) decltype(&::name) name = nullptr;

// Has one pointer per listed entry, null until the accessor has filled it. Get it from
// harfBuzzLibrary(): an instance made directly holds nulls, and calling through them is undefined.
struct HarfBuzzLibrary {
    KIVO_HARFBUZZ_ENTRIES(KIVO_TEXT_LIBRARY_ENTRY)
};

// Joins both ICU lists, so callers need not know which library holds a function. ICU's headers
// define the plain names as macros, which rename the member here and the name at the call alike;
// code that uses a member must therefore have seen the same ICU headers.
struct IcuLibrary {
    KIVO_ICU_COMMON_ENTRIES(KIVO_TEXT_LIBRARY_ENTRY)
    KIVO_ICU_I18N_ENTRIES(KIVO_TEXT_LIBRARY_ENTRY)
};

#undef KIVO_TEXT_LIBRARY_ENTRY

// The libraries, opened once (thread-safe). They are dependencies of the
// program as much as linked ones are: when one cannot be opened or lacks an
// entry, the process ends with status 127 after saying which, as the dynamic
// loader ends a program whose library is missing.
const HarfBuzzLibrary& harfBuzzLibrary();
const IcuLibrary& icuLibrary();
