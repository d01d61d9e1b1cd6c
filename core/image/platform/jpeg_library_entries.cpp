// The libjpeg functions, bound on the first call (see core/loader/lazy_entries.h): a program that reads or
// writes no JPEG does not load it. A new call into these libraries needs its row here, or the program links the
// library and loads it at start-up again (the kivo_lazy_libraries test fails then); the number is the library's
// index in the list of sonames below.

#include "core/loader/lazy_entries.h"

#define KIVO_LAZY_CURRENT kivoJpegLibrary

#define KIVO_JPEG_LIBRARY_ENTRIES(X)                                                                                   \
    X(0, jpeg_CreateCompress)                                                                                          \
    X(0, jpeg_CreateDecompress)                                                                                        \
    X(0, jpeg_destroy_compress)                                                                                        \
    X(0, jpeg_destroy_decompress)                                                                                      \
    X(0, jpeg_finish_compress)                                                                                         \
    X(0, jpeg_finish_decompress)                                                                                       \
    X(0, jpeg_mem_dest)                                                                                                \
    X(0, jpeg_mem_src)                                                                                                 \
    X(0, jpeg_read_header)                                                                                             \
    X(0, jpeg_read_scanlines)                                                                                          \
    X(0, jpeg_set_defaults)                                                                                            \
    X(0, jpeg_set_quality)                                                                                             \
    X(0, jpeg_start_compress)                                                                                          \
    X(0, jpeg_start_decompress)                                                                                        \
    X(0, jpeg_std_error)                                                                                               \
    X(0, jpeg_write_scanlines)

KIVO_LAZY_TABLE(kivoJpegLibrary, KIVO_JPEG_LIBRARY_ENTRIES, "libjpeg.so.62")
