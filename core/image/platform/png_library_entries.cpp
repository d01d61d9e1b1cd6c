// The libpng functions, bound on the first call (see core/loader/lazy_entries.h): a program that reads or writes
// no PNG does not load it. A new call into these libraries needs its row here, or the program links the library
// and loads it at start-up again (the kivo_lazy_libraries test fails then); the number is the library's index in
// the list of sonames below.

#include "core/loader/lazy_entries.h"

// The same name is the first argument of KIVO_LAZY_TABLE at the end, so a rename has to change
// both places.
#define KIVO_LAZY_CURRENT kivoPngLibrary

// One row for each function, as library index and exact symbol name; the macro passed as X decides
// what a row turns into. The rows are in alphabetical order, and each but the last needs its
// trailing backslash, or the list ends there. image_codec.cpp calls five of them: png_sig_cmp and
// the four png_image functions. Macros need no row of their own, but the functions they call do:
// png_jmpbuf expands to a call of png_set_longjmp_fn, and PNG_IMAGE_PNG_SIZE_MAX is plain
// arithmetic and calls nothing.
#define KIVO_PNG_LIBRARY_ENTRIES(X)                                                                                    \
    X(0, png_create_info_struct)                                                                                       \
    X(0, png_create_read_struct)                                                                                       \
    X(0, png_destroy_read_struct)                                                                                      \
    X(0, png_error)                                                                                                    \
    X(0, png_get_color_type)                                                                                           \
    X(0, png_get_image_height)                                                                                         \
    X(0, png_get_image_width)                                                                                          \
    X(0, png_get_io_ptr)                                                                                               \
    X(0, png_get_rowbytes)                                                                                             \
    X(0, png_get_valid)                                                                                                \
    X(0, png_image_begin_read_from_memory)                                                                             \
    X(0, png_image_finish_read)                                                                                        \
    X(0, png_image_free)                                                                                               \
    X(0, png_image_write_to_memory)                                                                                    \
    X(0, png_longjmp)                                                                                                  \
    X(0, png_read_end)                                                                                                 \
    X(0, png_read_image)                                                                                               \
    X(0, png_read_info)                                                                                                \
    X(0, png_read_update_info)                                                                                         \
    X(0, png_set_expand_gray_1_2_4_to_8)                                                                               \
    X(0, png_set_filler)                                                                                               \
    X(0, png_set_gray_to_rgb)                                                                                          \
    X(0, png_set_interlace_handling)                                                                                   \
    X(0, png_set_longjmp_fn)                                                                                           \
    X(0, png_set_palette_to_rgb)                                                                                       \
    X(0, png_set_read_fn)                                                                                              \
    X(0, png_set_strip_16)                                                                                             \
    X(0, png_set_tRNS_to_alpha)                                                                                        \
    X(0, png_sig_cmp)

// Every row above carries index 0, which is this one soname; a second library would be added after
// it and its rows would carry 1. The soname names the libpng 1.6 binary interface and has to fit
// the png.h the callers are compiled with: they fill in png_image themselves, and libpng refuses
// one whose version field is not the PNG_IMAGE_VERSION it knows. The list macro must be defined
// before this line, since it is expanded here.
KIVO_LAZY_TABLE(kivoPngLibrary, KIVO_PNG_LIBRARY_ENTRIES, "libpng16.so.16")
