// The texture decoder over fetched content: plain image files, pack entries
// (a section list with the normal and double-resolution pictures and the
// header section of flags and nine-grid counts), TIFF data converted to PNG
// first (as a pasted picture is), and load hints parsed from text. The pixel
// budget is a checked property: nothing decodes to more pixels than it
// allows, whatever the headers claim.
//
// Input: byte 0 the switches (bits 0-1 the form: plain, sections, TIFF;
// bit 2 high resolution; bit 3 remote; bits 4-5 the maximum texture size),
// byte 1 the length of the load hints text that follows, then the content.

#include "compiler/parser/script_tokenizer.h"
#include "core/image/platform/tiff_codec.h"
#include "runtime/textures/texture_decoder.h"
#include "runtime/textures/texture_load_hints.h"
#include "support/fuzz_support.h"

#include <string>

using KivoFuzz::check;

namespace {

// A budget small enough that claims above it are common, large enough for
// the corpus's pictures.
constexpr int64_t Budget = int64_t(1) << 20;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    // The load hints are read by the component language's lexer.
    Silver::registerScriptTokenizer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t control = data[0];
    const size_t hintsLength = std::min<size_t>(data[1], size - 2);
    const KString hints = KivoFuzz::utf8(data + 2, hintsLength);
    const uint8_t* body = data + 2 + hintsLength;
    const size_t bodyLength = size - 2 - hintsLength;

    const TextureLoadLimits limits = TextureLoadLimits::parse(hints);
    check(limits.maxTextureWidth >= 0 && limits.maxTextureHeight >= 0, "load limits are never negative");

    PackFile::Content content;
    switch (control & 3) {
    case 0:
        content = PackFile::Content(KivoFuzz::bytes(body, bodyLength));
        break;
    case 1:
        content = PackFile::Content::sections(KivoFuzz::bytes(body, bodyLength));
        break;
    default: {
        // The conversion itself decodes the whole TIFF (the clipboard's path,
        // which has no budget): pictures above the budget are left out.
        uint32_t width = 0, height = 0;
        std::string png;
        if (!TiffCodec::isTiff(body, bodyLength) || !TiffCodec::readSize(body, bodyLength, width, height) ||
            uint64_t(width) * height > uint64_t(Budget) || !TiffCodec::toPng(body, bodyLength, png))
            return 0;
        content = PackFile::Content(KString::fromLatin1(png));
        break;
    }
    }

    TextureDecoder::Options options;
    options.highResolution = control & 4;
    options.remote = control & 8;
    options.limits = &limits;
    static const int sizes[4] = {0, 64, 1024, 4096};
    options.maxTextureSize = sizes[(control >> 4) & 3];
    options.pixelBudget = Budget;
    const TextureDecoder::Decoded decoded = TextureDecoder::decode(content, options);
    if (decoded.data.width <= 0) {
        check(decoded.main.isNull() && decoded.second.isNull(), "nothing decoded holds no pixels");
        return 0;
    }
    check(decoded.data.height > 0, "a decoded texture has a height");
    // The budget: the picture's size before padding (halved for a double
    // resolution picture, whose own size is within the budget).
    check(uint64_t(decoded.data.width) * uint64_t(decoded.data.height) <= uint64_t(Budget),
        "a decoded texture stays within the pixel budget");
    check(!decoded.main.isNull(), "a decoded texture has its pixels");
    check(decoded.data.byteSize > 0, "a decoded texture counts its bytes");
    if (limits.maxTextureWidth > 0 && decoded.second.isNull() && !decoded.main.tiled && !options.highResolution &&
        !(decoded.data.flags & Texture::Data::Rgba4444) && !decoded.mipmaps)
        check(decoded.data.width <= limits.maxTextureWidth, "the load hints' width limit holds");
    return 0;
}
