// The pixman functions, bound on the first call (see core/loader/lazy_entries.h): a program that scales no image
// through pixman does not load it. A new call into these libraries needs its row here, or the program links the
// library and loads it at start-up again (the kivo_lazy_libraries test fails then); the number is the library's
// index in the list of sonames below.

#include "core/loader/lazy_entries.h"

#define KIVO_LAZY_CURRENT kivoPixmanLibrary

#define KIVO_PIXMAN_LIBRARY_ENTRIES(X)                                                                                 \
    X(0, pixman_filter_create_separable_convolution)                                                                   \
    X(0, pixman_image_composite32)                                                                                     \
    X(0, pixman_image_create_bits)                                                                                     \
    X(0, pixman_image_set_filter)                                                                                      \
    X(0, pixman_image_set_repeat)                                                                                      \
    X(0, pixman_image_set_transform)                                                                                   \
    X(0, pixman_image_unref)                                                                                           \
    X(0, pixman_transform_init_scale)

KIVO_LAZY_TABLE(kivoPixmanLibrary, KIVO_PIXMAN_LIBRARY_ENTRIES, "libpixman-1.so.0")
