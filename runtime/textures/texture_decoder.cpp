/*
 * Turns the entries of a fetched image file, or an image made in memory, into pixels plus a filled
 * Texture::Data, then uploads them. decode takes its flags from entry 2, chooses between entries 0
 * and 1, and follows one of two paths, 4444 words or 8-bit images. Tiling, padding, point size,
 * nine-patch and byte size are then settled in that order, because later steps read what earlier
 * ones set. A failed decode leaves data.width at 0, which upload takes as nothing to do. upload
 * comes last and writes texture names or tiles into the same Decoded.
 */
#include "runtime/textures/texture_decoder.h"

#include "core/image/platform/image_codec.h"
#include "core/string/kstring_ref.h"
#include "runtime/textures/texture_load_hints.h"
#include "runtime/textures/texture_upload.h"

#include <algorithm>
#include <cstring>

namespace {

// A borrowed view of one content entry: it owns nothing, so the content must outlive it.
struct Bytes {
    const void* data = nullptr;
    size_t length = 0;
    bool isEmpty() const { return !data || length == 0; }
};

// Answers an empty view for a missing entry and also for one held as UTF-16, since raw file bytes
// can be read only from the 8-bit form.
Bytes bytesOf(const PackFile::Content& content, int type)
{
    if (!content.has(type))
        return {};
    const KStringRef ref = content.entry(type);
    if (ref.isUtf16() || ref.length() <= 0)
        return {};
    return {ref.latin1Data(), size_t(ref.length())};
}

uint32_t readU32(const uint8_t* p)
{
    // Copied rather than cast, as p may not be aligned for a 32-bit read. The value is taken in
    // the host's byte order.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int32_t nextPow2(int32_t v)
{
    // 300 gives 512 and 256 stays 256; 0 and below give 1. The cap at 1 << 30 keeps the shift from
    // overflowing int32_t.
    int32_t p = 1;
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

bool isPow2(int32_t v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// An 8-bit image, its header checked against the budget first.
KImage decodeImage(Bytes bytes, int64_t pixelBudget, KString* error)
{
    // Absent bytes leave error untouched, which lets decode tell a missing picture from one that
    // failed to decode.
    if (bytes.isEmpty())
        return KImage();
    // The size comes from the codec's own header read, which skips what the
    // decoder skips too: an image whose size cannot be read is not decoded.
    if (pixelBudget > 0) {
        uint32_t width = 0, height = 0;
        if (!ImageCodec::claimedSize(bytes.data, bytes.length, width, height)) {
            *error = KString("the image's size cannot be read");
            return KImage();
        }
        if (!TextureDecoder::withinPixelBudget(width, height, 1, pixelBudget)) {
            *error = KString("the image is larger than the pixel budget");
            return KImage();
        }
    }
    KResult<KImage> decoded = KImage::tryFromData(bytes.data, bytes.length);
    if (!decoded.ok()) {
        *error = KString("the data is no image that decodes");
        return KImage();
    }
    KImage image = std::move(decoded).value();
    if (image.format() == KImage::Format_ARGB32)
        image = image.convertToFormat(KImage::Format_ARGB32_Premultiplied);
    return image;
}

void setImage(TexturePixels& pixels, KImage image)
{
    // The sizes are read before the move, after which image can no longer be relied on.
    pixels.width = image.width();
    pixels.height = image.height();
    pixels.image = std::move(image);
}

// Pads tight 4444 rows into a zero-filled power-of-two buffer.
void pad4444(TexturePixels& pixels)
{
    const int32_t pw = nextPow2(pixels.width), ph = nextPow2(pixels.height);
    if (pw == pixels.width && ph == pixels.height)
        return;
    std::vector<uint16_t> padded(size_t(pw) * size_t(ph), 0);
    // The row length changes, so rows are copied one at a time. For 3 x 2 padded to 4 x 2, row 1
    // moves from word 3 to word 4 and word 3 stays zero.
    for (int32_t y = 0; y < pixels.height; ++y) {
        std::memcpy(padded.data() + size_t(y) * size_t(pw), pixels.words.data() + size_t(y) * size_t(pixels.width),
            size_t(pixels.width) * 2);
    }
    pixels.words = std::move(padded);
    pixels.width = pw;
    pixels.height = ph;
}

// Layout: flags, horizontal count, vertical count (4 bytes each), then the horizontal entries
// followed by the vertical ones. Null when the header is too short for its own counts.
std::unique_ptr<Texture::NineGrid> readNineGrid(Bytes header)
{
    if (header.length < 12)
        return nullptr;
    const auto* p = static_cast<const uint8_t*>(header.data);
    // Held in 64 bits so that the sum and the product below cannot wrap. Counts of 3 and 3 need 24
    // bytes after the first 12, so a header of at least 36.
    const uint64_t h = readU32(p + 4), v = readU32(p + 8);
    if ((h + v) * 4 > header.length - 12)
        return nullptr;
    auto grid = std::make_unique<Texture::NineGrid>();
    for (uint64_t i = 0; i < h + v; ++i) {
        const uint32_t entry = readU32(p + 12 + 4 * i);
        (i < h ? grid->horizontal : grid->vertical).push_back(entry);
        // An entry of 641 has bit 0 set and 320 above it: a fixed segment of 320 / 32 = 10 points.
        if (entry & 1)
            (i < h ? grid->fixedWidth : grid->fixedHeight) += float(entry >> 1) / 32.0f;
    }
    return grid;
}

} // namespace

void* TexturePixels::bits()
{
    // The 4444 path fills words and leaves image null, so words decide which buffer is meant.
    if (!words.empty())
        return words.data();
    return image.isNull() ? nullptr : image.bits();
}

TextureDecoder::Decoded TextureDecoder::decode(const PackFile::Content& content, const Options& options)
{
    Decoded out;
    Texture::Data& data = out.data;
    const Bytes header = bytesOf(content, 2);
    const uint32_t flags = header.length >= 4 ? readU32(static_cast<const uint8_t*>(header.data)) : 0;

    Bytes mainBytes, secondBytes;
    bool halve = false;
    const Bytes normal = bytesOf(content, 0), doubled = bytesOf(content, 1);
    // At high resolution the doubled picture is used alone and its size is halved into points
    // further down. Otherwise both are kept, the doubled one as second. With no doubled entry,
    // halve stays false and the normal picture serves.
    if (options.highResolution && !doubled.isEmpty()) {
        mainBytes = doubled;
        halve = true;
    } else {
        mainBytes = normal;
        secondBytes = doubled;
    }
    if (mainBytes.isEmpty() && secondBytes.isEmpty())
        return out;

    // Without a given maximum the limit is so large that size alone hardly ever causes tiling.
    // HeaderSmallTiles forces tiles of 32, so a 100 x 20 image is tiled.
    const int32_t maxSize = options.maxTextureSize > 0 ? options.maxTextureSize : (1 << 30);
    out.tileSize = (flags & HeaderSmallTiles) ? 32 : maxSize;
    out.mipmaps = options.remote || (flags & HeaderMipmaps);
    bool nineGrid = flags & HeaderNineGrid;
    const bool is4444 = flags & Header4444;
    if (is4444)
        data.flags |= Texture::Data::Rgba4444;

    // Needs the decoded sizes, and must run before padding and before the nine-patch is read: one
    // tiled picture switches off mipmaps and the nine-patch for both.
    auto decideTiles = [&]() {
        out.main.tiled = out.tileSize < out.main.width || out.tileSize < out.main.height;
        out.second.tiled =
            !out.second.isNull() && (out.tileSize < out.second.width || out.tileSize < out.second.height);
        if (out.main.tiled || out.second.tiled) {
            out.mipmaps = false;
            nineGrid = false;
        }
    };

    if (is4444) {
        KString error;
        if (!mainBytes.isEmpty()) {
            out.main.words = readPng4444(
                mainBytes.data, mainBytes.length, options.pixelBudget, &out.main.width, &out.main.height, &error);
        }
        if (!secondBytes.isEmpty() && !out.main.isNull()) {
            out.second.words = readPng4444(secondBytes.data, secondBytes.length, options.pixelBudget, &out.second.width,
                &out.second.height, &error);
        }
        // Unlike the 8-bit path, this one does not derive a missing main picture from the second.
        if (out.main.isNull()) {
            out.error = error.isEmpty() ? KString("no image") : error;
            return out;
        }
        // Taken before pad4444 changes out.main.width: data keeps the image's own size, out.main
        // the upload size.
        data.width = out.main.width;
        data.height = out.main.height;
        decideTiles();
        if (out.mipmaps) {
            // The padding is transparent; the extents say how much of the
            // texture the image covers, as on the 8-bit path.
            data.uExtent = float(out.main.width) / float(nextPow2(out.main.width));
            data.vExtent = float(out.main.height) / float(nextPow2(out.main.height));
            pad4444(out.main);
            if (!out.second.isNull())
                pad4444(out.second);
        }
    } else {
        KString error;
        setImage(out.main, decodeImage(mainBytes, options.pixelBudget, &error));
        setImage(out.second, decodeImage(secondBytes, options.pixelBudget, &error));
        // With just the doubled picture at hand, a 200 x 100 one is scaled to a 100 x 50 main. The
        // result may still be null, hence the check that follows.
        if (out.main.isNull() && !out.second.isNull())
            setImage(out.main, out.second.image.scaled(out.second.width / 2, out.second.height / 2));
        if (out.main.isNull()) {
            out.second = TexturePixels();
            out.error = error.isEmpty() ? KString("no image") : error;
            return out;
        }
        data.width = out.main.width;
        data.height = out.main.height;
        if ((flags & HeaderOpaque) || !out.main.image.hasAlphaChannel())
            data.flags |= Texture::Data::Opaque;
        decideTiles();
        const TextureLoadLimits* limits = options.limits;
        // Limits apply to a lone, untiled picture. They compare decoded pixels, before any halving
        // into points.
        if (limits && out.second.isNull() && !out.main.tiled) {
            int64_t w = out.main.width, h = out.main.height;
            int64_t tw = w, th = h;
            // Width is limited first, then height, both from the original ratio. 2000 x 1000 with
            // limits 500 and 200 becomes 500 x 250, then 400 x 200.
            if (limits->maxTextureWidth > 0 && tw > limits->maxTextureWidth) {
                tw = limits->maxTextureWidth;
                th = h * limits->maxTextureWidth / w;
            }
            if (limits->maxTextureHeight > 0 && th > limits->maxTextureHeight) {
                tw = w * limits->maxTextureHeight / h;
                th = limits->maxTextureHeight;
            }
            // The integer division can reach 0: 4000 x 1 limited to a width of 100 gives a height
            // of 0, raised to 1 here.
            tw = std::max<int64_t>(tw, 1);
            th = std::max<int64_t>(th, 1);
            if (tw != w || th != h) {
                setImage(out.main, out.main.image.scaled(int(tw), int(th)));
                data.width = out.main.width;
                data.height = out.main.height;
            }
        }
        if (out.mipmaps) {
            // Must precede toPowerOfTwo, which replaces the width and height read here. An image
            // 300 wide in a 512 texture gets a uExtent of about 0.586.
            data.uExtent = float(out.main.width) / float(nextPow2(out.main.width));
            data.vExtent = float(out.main.height) / float(nextPow2(out.main.height));
            if (!isPow2(out.main.width) || !isPow2(out.main.height))
                setImage(out.main, out.main.image.toPowerOfTwo());
            if (!out.second.isNull() && (!isPow2(out.second.width) || !isPow2(out.second.height)))
                setImage(out.second, out.second.image.toPowerOfTwo());
            // The image was valid until padding, so a null one here means the padded copy could
            // not be made. Resetting data puts its width back to 0, and upload then skips the
            // second picture too.
            if (out.main.isNull()) {
                out.error = KString("out of memory");
                data = Texture::Data();
                return out;
            }
        }
    }
    // Set this late because decideTiles may have turned mipmaps off.
    if (out.mipmaps)
        data.flags |= Texture::Data::Mipmapped;
    if (halve) {
        // A double-resolution picture one pixel wide or high still shows one
        // point: a size of 0 would keep its pixels but never draw them.
        data.width = std::max(1, data.width / 2);
        data.height = std::max(1, data.height / 2);
    }
    // Follows the halving because the fixed lengths are in points, like data.width by now. A grid
    // whose fixed parts exceed the image is dropped and the image is kept.
    if (nineGrid) {
        data.nineGrid = readNineGrid(header);
        if (data.nineGrid &&
            (data.nineGrid->fixedWidth > float(data.width) || data.nineGrid->fixedHeight > float(data.height)))
            data.nineGrid.reset();
    }
    // Counts the padded upload sizes: a 300 x 200 image padded to 512 x 256 takes 524288 bytes at
    // 8 bits a channel, 262144 as 4444.
    const int64_t bpp = is4444 ? 2 : 4;
    data.byteSize =
        int64_t(out.main.width) * out.main.height * bpp + int64_t(out.second.width) * out.second.height * bpp;
    return out;
}

bool TextureDecoder::withinPixelBudget(uint64_t width, uint64_t height, uint64_t perPixel, int64_t pixelBudget)
{
    // A budget of 0 answers false here although Options uses 0 for no budget, so decodeImage asks
    // only when the budget is positive.
    uint64_t pixels = 0;
    if (pixelBudget <= 0 || __builtin_mul_overflow(width, height, &pixels) ||
        __builtin_mul_overflow(pixels, perPixel, &pixels))
        return false;
    return pixels <= uint64_t(pixelBudget);
}

TextureDecoder::Decoded TextureDecoder::fromImage(const KImage& image, int maxTextureSize)
{
    Decoded out;
    if (image.isNull()) {
        out.error = KString("no image");
        return out;
    }
    KImage pixels =
        image.format() == KImage::Format_ARGB32 ? image.convertToFormat(KImage::Format_ARGB32_Premultiplied) : image;
    if (pixels.isNull()) {
        out.error = KString("out of memory");
        return out;
    }
    if (pixels.format() == KImage::Format_RGB32)
        out.data.flags |= Texture::Data::Opaque;
    out.tileSize = maxTextureSize > 0 ? maxTextureSize : (1 << 30);
    // second stays null and mipmaps false, so upload makes one texture or one set of tiles, and
    // the size in points equals the size in pixels.
    setImage(out.main, std::move(pixels));
    out.main.tiled = out.tileSize < out.main.width || out.tileSize < out.main.height;
    out.data.width = out.main.width;
    out.data.height = out.main.height;
    out.data.byteSize = int64_t(out.main.width) * out.main.height * 4;
    return out;
}

// Needs the pixels still in decoded, and runs once for it: a second run would overwrite the names
// stored by the first.
void TextureDecoder::upload(Decoded& decoded)
{
    Texture::Data& data = decoded.data;
    if (data.width <= 0)
        return;
    const bool is4444 = data.flags & Texture::Data::Rgba4444;
    // Fills either the name or the tiles, never both; a null picture leaves both as they were.
    auto put = [&](TexturePixels& pixels, uint32_t& name, std::unique_ptr<std::vector<Texture::Tile>>& tiles) {
        if (pixels.isNull())
            return;
        if (pixels.tiled) {
            tiles = std::make_unique<std::vector<Texture::Tile>>(
                TextureUpload::tiles(pixels.bits(), pixels.width, pixels.height, is4444, true, decoded.tileSize));
        } else {
            name = TextureUpload::texture(pixels.bits(), pixels.width, pixels.height, decoded.mipmaps, is4444, true);
        }
    };
    put(decoded.main, data.texture, data.tiles);
    put(decoded.second, data.texture2x, data.tiles2x);
}
