// The reader of 16-bit RGBA 4444 images stored two pixels per PNG pixel.
// libpng reports errors by longjmp: the reading function below holds no C++
// object across it (plain pointers and a malloc'd buffer only).

#include "runtime/textures/texture_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

// A cursor over bytes it does not own: data and remaining move together, so remaining bounds what
// may still be read from data.
struct PngSource {
    const uint8_t* data;
    size_t remaining;
};

// Filled by readPng. After a failure rows is null; after a success the caller must free it.
struct PngRead {
    uint8_t* rows = nullptr; // malloc'd, 4 bytes per PNG pixel
    uint32_t width = 0;
    uint32_t height = 0;
    int failure = 0; // 1 libpng error, 2 over the budget, 3 allocation
};

// libpng asks for an exact count, so too short a rest is an error and not a partial read.
// png_error does not come back: it ends in the jump to readPng's setjmp.
void readFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (!source || count > source->remaining) {
        png_error(png, "read past the end of the data");
        return;
    }
    std::memcpy(out, source->data, count);
    source->data += count;
    source->remaining -= count;
}

void silentWarning(png_structp, png_const_charp)
{
}

// Errors are results: no line on standard error, straight to the jump.
[[noreturn]] void jumpOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Decodes the whole image to 4 bytes per pixel. Errors after the setjmp, whether libpng's or
// raised here, land in its one clean-up block.
void readPng(PngSource* source, int64_t pixelBudget, PngRead* result)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, silentWarning);
    if (!png) {
        result->failure = 3;
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        result->failure = 3;
        return;
    }
    // Volatile because it is set between setjmp and a possible longjmp: a plain local would have
    // an indeterminate value in the clean-up. It is null until then, which free accepts.
    png_bytep* volatile rowPointers = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        std::free(rowPointers);
        std::free(result->rows);
        result->rows = nullptr;
        // A reason stored before png_error (2 or 3) is kept; 0 means that libpng, or a check that
        // stored none, raised the error.
        if (!result->failure)
            result->failure = 1;
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_set_read_fn(png, source, readFromMemory);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (w == 0 || h == 0) {
        png_error(png, "empty image");
    }
    // Two 16-bit pixels per PNG pixel: the budget counts those.
    if (pixelBudget > 0 && !TextureDecoder::withinPixelBudget(w, h, 2, pixelBudget)) {
        result->failure = 2;
        png_error(png, "over the pixel budget");
    }
    const int colorType = png_get_color_type(png, info);
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    // A grey or colour image without alpha gets 0xFF in the top byte.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // rows gets 4 bytes per pixel, so a layout that the transformations above leave at another
    // size must stop here, before png_read_image writes by its own row size.
    if (png_get_rowbytes(png, info) != size_t(w) * 4) {
        png_error(png, "unexpected row size");
    }
    result->rows = static_cast<uint8_t*>(std::calloc(size_t(w) * size_t(h), 4));
    rowPointers = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(h)));
    if (!result->rows || !rowPointers) {
        result->failure = 3;
        png_error(png, "out of memory");
    }
    for (png_uint_32 y = 0; y < h; ++y)
        rowPointers[y] = result->rows + size_t(y) * size_t(w) * 4;
    png_read_image(png, rowPointers);
    // Reads on to the end chunk: data cut off after the pixels still jumps to the clean-up, and
    // the image is dropped.
    png_read_end(png, nullptr);
    std::free(rowPointers);
    result->width = w;
    result->height = h;
    png_destroy_read_struct(&png, &info, nullptr);
}

} // namespace

std::vector<uint16_t> TextureDecoder::readPng4444(
    const void* bytes, size_t length, int64_t pixelBudget, int32_t* width, int32_t* height, KString* error)
{
    std::vector<uint16_t> words;
    *width = 0;
    *height = 0;
    // The length is tested first because png_sig_cmp reads 8 bytes.
    if (!bytes || length < 8 || png_sig_cmp(static_cast<png_const_bytep>(bytes), 0, 8) != 0) {
        if (error)
            *error = KString("not a PNG image");
        return words;
    }
    PngSource source{static_cast<const uint8_t*>(bytes), length};
    PngRead read;
    readPng(&source, pixelBudget, &read);
    if (read.failure || !read.rows) {
        if (error) {
            *error = read.failure == 2 ? KString("the image is larger than the pixel budget")
                : read.failure == 3    ? KString("out of memory")
                                       : KString("corrupt or truncated PNG data");
        }
        std::free(read.rows);
        return words;
    }
    const size_t rowWords = size_t(read.width) * 2;
    uint16_t last = 0;
    std::memcpy(&last, read.rows + (rowWords - 1) * 2, 2);
    // The last word of the first row decides for the whole image: 4095 there marks the last column
    // as padding. A PNG 3 pixels wide holds 6 words a row, which gives a width of 5 with the mark
    // and 6 without it.
    const int32_t w = int32_t(rowWords) - (last == 4095 ? 1 : 0);
    words.resize(size_t(w) * read.height);
    // Packs the rows without the dropped column: with 5 of 6 words kept, row 1 starts at word 5 of
    // the result but at byte 12 of the source.
    for (uint32_t y = 0; y < read.height; ++y)
        std::memcpy(words.data() + size_t(y) * size_t(w), read.rows + size_t(y) * rowWords * 2, size_t(w) * 2);
    std::free(read.rows);
    *width = w;
    *height = int32_t(read.height);
    return words;
}
