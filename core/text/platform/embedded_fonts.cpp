/*
 * Hands out a built-in font file by id as a newly made string; nothing here caches it, so each
 * call does the work again. The stored size picks the path: equal to the full size is copied,
 * smaller is decoded with Brotli, larger is refused.
 */
#include "core/text/platform/embedded_fonts.h"

#include <brotli/decode.h>

std::shared_ptr<const std::string> EmbeddedFonts::file(int id)
{
    if (id < 0 || id >= count)
        return nullptr;
    return decode(records[id]);
}

std::shared_ptr<const std::string> EmbeddedFonts::decode(const Record& record)
{
    if (!record.data || record.fullSize == 0 || record.storedSize == 0)
        return nullptr;
    auto bytes = std::make_shared<std::string>();
    if (record.storedSize >= record.fullSize) {
        if (record.storedSize != record.fullSize)
            return nullptr;
        bytes->assign(reinterpret_cast<const char*>(record.data), record.fullSize);
        return bytes;
    }
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state)
        return nullptr;
    BrotliDecoderSetParameter(state, BROTLI_DECODER_PARAM_LARGE_WINDOW, 1);
    // One byte more than the full size, so that a stream that expands past it
    // is caught without decoding all of it.
    bytes->resize(size_t(record.fullSize) + 1);
    size_t availableIn = record.storedSize;
    const uint8_t* nextIn = record.data;
    size_t availableOut = bytes->size();
    uint8_t* nextOut = reinterpret_cast<uint8_t*>(bytes->data());
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    BrotliDecoderDestroyInstance(state);
    // With a full size of 1000 the buffer holds 1001 bytes, so a matching stream leaves 1 free and
    // 1000 written. A longer one uses the spare byte and fails the test, as does input left over
    // after the stream's end.
    const size_t written = bytes->size() - availableOut;
    if (result != BROTLI_DECODER_RESULT_SUCCESS || written != record.fullSize || availableIn != 0)
        return nullptr;
    bytes->resize(written);
    return bytes;
}
