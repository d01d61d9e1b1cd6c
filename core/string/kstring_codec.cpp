/*
 * Converts bytes and text to and from base64, percent-encoding, hex, HTML references, zlib and
 * brotli, and makes MD5 digests and UUIDs. The KStringCodec functions do the work on views and
 * hand back std::string or fill a buffer given to them. The KString members choose which bytes of
 * a string to feed them and wrap the result as Latin-1 units. The compression templates write to
 * an Output type instead, so one loop fills either a std::string or a KString. Failure shows as
 * false or an empty result, and some zlib failures also write a log line.
 */
#include "core/string/kstring_codec.h"

#include "core/log/klog.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include "core/string/html_entities.h"
#include "core/string/md5.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// A character's index here is its 6-bit value. base64Value is the inverse, so the two must change
// together.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Gives 0 to 63, or -1 for any other character, '=' and line breaks included; fromBase64 stops at
// the first -1.
int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The high half of each byte goes first, so 0xAF with kLowerHex gives "af". digits must have 16
// entries.
void appendHex(std::string& out, const uint8_t* bytes, size_t size, const char* digits)
{
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
}

void reportCorrupt()
{
    KLog() << "Corrupted input data";
}

// The code point a reference name stands for, or -1.
template <typename Unit>
int resolveReference(const Unit* name, size_t size)
{
    // An empty name is what "&;" yields, and it stays as text.
    if (size == 0)
        return -1;
    if (name[0] == '#') {
        // The marker is a lower-case x only: "#X41" goes on to the decimal branch, which refuses
        // the X.
        if (size >= 2 && name[1] == 'x') {
            size_t digits = size - 2;
            // Seven hex digits are 28 bits, so value cannot overflow. Leading zeros count towards
            // the seven.
            if (digits < 1 || digits > 7)
                return -1;
            uint32_t value = 0;
            for (size_t i = 2; i < size; ++i) {
                int d = KChar::hexDigitValue(unsigned(name[i]));
                if (d < 0)
                    return -1;
                value = value * 16 + uint32_t(d);
            }
            // The result becomes a single UTF-16 unit, so a larger number is not decoded and the
            // reference stays as written.
            return value <= 0xFFFF ? int(value) : -1;
        }
        // A decimal number as the unsigned parser reads it: digits only,
        // at most 4294967295.
        if (size == 1)
            return -1;
        uint32_t value = 0;
        for (size_t i = 1; i < size; ++i) {
            unsigned c = unsigned(name[i]);
            if (c < '0' || c > '9')
                return -1;
            unsigned digit = c - '0';
            // Tests before multiplying, as the product could wrap: 429496729 followed by 5 gives
            // 4294967295, the largest uint32_t, and a 6 would not fit.
            if (value > 429496729u || (value == 429496729u && digit > 5))
                return -1;
            value = value * 10 + digit;
        }
        // The same single-unit limit as for hex: "&#128512;" is left as it stands.
        return value <= 0xFFFF ? int(value) : -1;
    }
    char ascii[16];
    // Names of up to 15 units are looked up and longer ones are refused here, which also keeps the
    // copy below inside ascii.
    if (size >= sizeof ascii)
        return -1;
    for (size_t i = 0; i < size; ++i) {
        if (unsigned(name[i]) >= 128)
            return -1;
        ascii[i] = char(name[i]);
    }
    return HtmlEntities::codePoint(std::string_view(ascii, size));
}

template <typename Unit>
bool decodeReferences(const Unit* text, size_t size, std::u16string& out, char16_t* maxUnit)
{
    // copied marks the end of the input already passed to out, while i scans ahead. For "a&#65;b"
    // the reference spans 1 to 5, so out gets "aA", copied becomes 6 and the tail adds "b".
    size_t copied = 0;
    size_t i = 0;
    bool changed = false;
    while (i < size) {
        if (text[i] != '&') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < size && text[end] != ';' && text[end] != '&')
            ++end;
        // No ';' or '&' follows, so the rest holds no complete reference and is plain text.
        if (end == size)
            break;
        // A new '&' abandons the one before it: "&a&#65;" keeps "&a" and decodes the second.
        if (text[end] == '&') {
            i = end;
            continue;
        }
        int codePoint = resolveReference(text + i + 1, end - i - 1);
        if (codePoint >= 0) {
            // out is cleared at the first replacement, so when nothing is decoded it keeps what
            // the caller had in it.
            if (!changed)
                out.clear();
            changed = true;
            for (size_t k = copied; k < i; ++k)
                out.push_back(char16_t(text[k]));
            out.push_back(char16_t(codePoint));
            copied = end + 1;
        }
        // An unknown reference is stepped over without moving copied, so a later bulk copy carries
        // it through unchanged.
        i = end + 1;
    }
    if (!changed)
        return false;
    for (size_t k = copied; k < size; ++k)
        out.push_back(char16_t(text[k]));
    // The largest unit of the whole output tells an 8-bit caller whether the result still fits in
    // 8 bits.
    if (maxUnit)
        *maxUnit = out.empty() ? 0 : *std::max_element(out.begin(), out.end());
    return true;
}

uint64_t deflateOutputLimit(size_t compressedSize)
{
    // Worked in 64 bits so the product does not wrap where size_t is 32 bits. For 100 bytes the
    // limit is 103264.
    return uint64_t(compressedSize) * 1032 + 64;
}

// Output buffers the compressors write into: std::string here, KString for
// the members, so large results are written once and never copied.
class StdStringOutput {
public:
    size_t size() const { return m_bytes.size(); }
    void resize(size_t size) { m_bytes.resize(size); }
    void reserve(size_t size) { m_bytes.reserve(size); }
    char* data() { return m_bytes.data(); }
    void append(const char* bytes, size_t size) { m_bytes.append(bytes, size); }
    // Sets the final size, giving back room that is mostly unused.
    void finish(size_t size)
    {
        m_bytes.resize(size);
        // Shrinks when more than 4096 bytes, and over about a quarter of the capacity, are idle.
        // For 30000 bytes a capacity of 40000 is kept and one of 44000 is given back. Dividing
        // both sides avoids an overflowing product.
        if (m_bytes.capacity() - size > 4096 && m_bytes.capacity() / 4 > size / 3)
            m_bytes.shrink_to_fit();
    }
    std::string take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

template <typename Output>
bool compressInto(Output& out, const char* data, size_t size, int level, bool headerless)
{
    if (!data || size == 0 || size > KStringCodec::kMaxResultSize)
        return false;
    // A level outside zlib's range falls back to the default rather than failing.
    if (level < -1 || level > 9)
        level = Z_DEFAULT_COMPRESSION;
    const size_t prefix = headerless ? 0 : 4;
    uLongf produced = compressBound(uLong(size));
    // compressBound is the worst case, so one compress2 call is enough unless this cap bites. Then
    // the output may not fit, and the call fails without a log line.
    if (prefix + produced > KStringCodec::kMaxResultSize)
        produced = uLongf(KStringCodec::kMaxResultSize - prefix);
    out.resize(prefix + produced);
    int result = compress2(reinterpret_cast<Bytef*>(out.data() + prefix), &produced,
        reinterpret_cast<const Bytef*>(data), uLong(size), level);
    if (result != Z_OK) {
        if (result == Z_MEM_ERROR)
            KLog() << "Z_MEM_ERROR: Out of memory";
        return false;
    }
    // produced now holds the real size. finish may move the buffer, so data() is fetched
    // afterwards for the prefix.
    out.finish(prefix + produced);
    if (!headerless) {
        // The original size is stored high byte first, as uncompressInto reads it: 1000 becomes 0,
        // 0, 3, 0xE8.
        uint32_t length = uint32_t(size);
        char* bytes = out.data();
        bytes[0] = char(length >> 24);
        bytes[1] = char(length >> 16);
        bytes[2] = char(length >> 8);
        bytes[3] = char(length);
    }
    return true;
}

template <typename Output>
bool uncompressInto(Output& out, std::string_view block)
{
    if (block.empty())
        return false;
    if (block.size() <= 4) {
        // Four zero bytes, a prefix of 0 with no stream, fail quietly; any other block this short
        // is reported.
        if (block.size() == 4 && block == std::string_view("\0\0\0\0", 4))
            return false;
        reportCorrupt();
        return false;
    }
    const auto* in = reinterpret_cast<const uint8_t*>(block.data());
    uint64_t claimed = uint64_t(in[0]) << 24 | uint64_t(in[1]) << 16 | uint64_t(in[2]) << 8 | in[3];
    // A claim of 0 would make the first buffer empty, and doubling nothing never gives inflate any
    // room.
    if (claimed == 0)
        claimed = 1;
    const size_t compressedSize = block.size() - 4;
    // No deflate stream of this size can produce more, so a larger claim is
    // refused before anything is allocated for it.
    const uint64_t limit = std::min<uint64_t>(deflateOutputLimit(compressedSize), KStringCodec::kMaxResultSize);
    // A 10-byte stream can give at most 10384 bytes, so a prefix claiming 20000 is refused here.
    if (claimed > limit) {
        reportCorrupt();
        return false;
    }

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        KLog() << "Z_MEM_ERROR: Out of memory";
        return false;
    }
    // Start with what the prefix claims, but not much more than the input
    // could plausibly give at once; grow by doubling as output arrives.
    size_t capacity = size_t(std::min<uint64_t>(claimed, std::max<uint64_t>(uint64_t(compressedSize) * 8, 65536)));
    // A 1000-byte stream claiming 1000000 bytes starts at 65536, since eight times its size is
    // less than that.
    out.resize(capacity);
    size_t produced = 0;
    const uint8_t* nextIn = in + 4;
    size_t availIn = compressedSize;
    int result = Z_OK;
    for (;;) {
        // The claim sets just the starting size. The stream may give fewer bytes, or more up to
        // limit, and the result is not compared with the claim.
        if (produced == out.size()) {
            if (out.size() >= limit) {
                result = Z_DATA_ERROR;
                break;
            }
            out.resize(size_t(std::min<uint64_t>(limit, uint64_t(out.size()) * 2)));
        }
        // The pointers are set anew on each pass because resize may have moved the buffer. zlib
        // counts in uInt, so larger amounts are fed in pieces while availIn and produced keep the
        // full figures.
        stream.next_in = const_cast<Bytef*>(nextIn);
        stream.avail_in = uInt(std::min<size_t>(availIn, UINT_MAX));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = uInt(std::min<size_t>(out.size() - produced, UINT_MAX));
        const uInt inBefore = stream.avail_in;
        const uInt outBefore = stream.avail_out;
        result = inflate(&stream, Z_NO_FLUSH);
        nextIn += inBefore - stream.avail_in;
        availIn -= inBefore - stream.avail_in;
        produced += outBefore - stream.avail_out;
        if (result == Z_STREAM_END)
            break;
        // This also continues when the input has run out; the next inflate then makes no progress
        // and reports Z_BUF_ERROR.
        if (result == Z_OK)
            continue;
        // With the output full, Z_BUF_ERROR just asks for more room. With room left, it means the
        // input is exhausted, and the loop ends.
        if (result == Z_BUF_ERROR && stream.avail_out == 0)
            continue;
        break;
    }
    // All ways out of the loop pass here, so zlib's state is freed before the result is judged.
    inflateEnd(&stream);

    switch (result) {
    case Z_STREAM_END:
        out.finish(produced);
        // A valid stream that holds nothing counts as failure too. Input after the stream's end is
        // ignored.
        return produced > 0;
    case Z_MEM_ERROR:
        KLog() << "Z_MEM_ERROR: Out of memory";
        return false;
    case Z_DATA_ERROR:
    case Z_NEED_DICT:
        KLog() << "Z_DATA_ERROR: Corrupted input data";
        return false;
    default:
        // The input ended before the stream did.
        reportCorrupt();
        return false;
    }
}

// Runs the decoder over the whole stream, handing each chunk of output to
// sink (bytes, count), which answers false to stop. True when the stream
// ended well and the sink took every chunk.
template <typename Sink>
bool decodeBrotli(std::string_view stream, Sink&& sink)
{
    if (stream.empty())
        return false;
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder)
        return false;
    // Must be set before decoding starts; it admits streams with windows beyond the standard
    // brotli size.
    BrotliDecoderSetParameter(decoder, BROTLI_DECODER_PARAM_LARGE_WINDOW, 1);
    const uint8_t* nextIn = reinterpret_cast<const uint8_t*>(stream.data());
    size_t availIn = stream.size();
    // The chunk is reused on each pass, so a sink must use or copy the bytes before it returns.
    uint8_t chunk[4096];
    bool ok = false;
    for (;;) {
        uint8_t* nextOut = chunk;
        size_t availOut = sizeof chunk;
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder, &availIn, &nextIn, &availOut, &nextOut, nullptr);
        size_t got = sizeof chunk - availOut;
        // Output is handed over before the result is looked at, as the last chunk arrives together
        // with success. A damaged stream may therefore deliver chunks and still end in false.
        if (got && !sink(reinterpret_cast<const char*>(chunk), got))
            break;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            ok = true;
            break;
        }
        // The whole stream was given at the start, so a request for more input means it was cut
        // short, and it fails like an error.
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            break;
    }
    BrotliDecoderDestroyInstance(decoder);
    return ok;
}

template <typename Output>
bool decompressBrotliInto(Output& out, std::string_view stream, size_t sizeHint, size_t maxOutput)
{
    // The hint only reserves room; it comes with the data, so it is capped.
    if (sizeHint > 0 && !stream.empty())
        out.reserve(std::min<size_t>({sizeHint, maxOutput, size_t(64) << 20}));
    const bool ok = decodeBrotli(stream, [&](const char* bytes, size_t count) {
        // out never exceeds maxOutput, so the subtraction cannot wrap. Refusing the chunk stops
        // the decoder and fails the call.
        if (count > maxOutput - out.size())
            return false;
        out.append(bytes, count);
        return true;
    });
    // out may hold part of the data here; callers drop it.
    if (!ok)
        return false;
    out.finish(out.size());
    return out.size() > 0;
}

} // namespace

std::string KStringCodec::toBase64(std::string_view bytes)
{
    std::string out;
    // Three bytes or part of three make four characters: 4 bytes need 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, read back as four 6-bit indexes: "Man" is 0x4D616E, giving 19,
        // 22, 5, 46 and so "TWFu".
        uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out.push_back(kBase64Alphabet[group >> 18]);
        out.push_back(kBase64Alphabet[(group >> 12) & 63]);
        out.push_back(kBase64Alphabet[(group >> 6) & 63]);
        out.push_back(kBase64Alphabet[group & 63]);
    }
    size_t rest = bytes.size() - i;
    if (rest) {
        // Missing bytes count as zero bits and '=' stands for the digits they would have filled:
        // "M" becomes "TQ==".
        uint32_t group = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        out.push_back(kBase64Alphabet[group >> 18]);
        out.push_back(kBase64Alphabet[(group >> 12) & 63]);
        out.push_back(rest == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string KStringCodec::fromBase64(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    for (unsigned char c : text) {
        int value = base64Value(c);
        // Decoding ends at the first character outside the alphabet, be it padding, a space or a
        // line break, and what came before is kept.
        if (value < 0)
            break;
        group = group << 6 | uint32_t(value);
        if (++count == 4) {
            out.push_back(char(group >> 16));
            out.push_back(char(group >> 8));
            out.push_back(char(group));
            group = 0;
            count = 0;
        }
    }
    // A single leftover digit holds 6 bits, less than a byte, and is dropped. Two digits give one
    // byte and three give two.
    if (count >= 2) {
        // Moves the digits to where a full group would have them: "TQ" is 1232, shifted by 12 it
        // is 0x4D0000, and the top byte is "M".
        group <<= 6 * (4 - count);
        out.push_back(char(group >> 16));
        if (count == 3)
            out.push_back(char(group >> 8));
    }
    return out;
}

std::string KStringCodec::toPercentEncoding(std::string_view bytes, bool keepSlash)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        // Explicit ranges keep the test independent of the locale. Bytes from 0x80 up are escaped
        // one by one, so 0xE9 becomes "%E9".
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
        if (keep) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kUpperHex[c >> 4]);
            out.push_back(kUpperHex[c & 15]);
        }
    }
    return out;
}

std::string KStringCodec::fromPercentEncoding(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // An escape cut off by the end is dropped with what follows it: "ab%4" gives "ab".
        if (bytes.size() - i < 3)
            break;
        // Any other character counts as 0.
        int high = std::max(KChar::hexDigitValue(static_cast<unsigned char>(bytes[i + 1])), 0);
        int low = std::max(KChar::hexDigitValue(static_cast<unsigned char>(bytes[i + 2])), 0);
        // With a bad digit read as 0, "%4G" gives the byte 0x40.
        out.push_back(char(high << 4 | low));
        // Skips the two digits; the loop's own step passes the '%'.
        i += 2;
    }
    return out;
}

std::string KStringCodec::toHex(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    appendHex(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kLowerHex);
    return out;
}

std::string KStringCodec::md5(std::string_view bytes)
{
    uint8_t digest[16];
    md5Digest(bytes.data(), bytes.size(), digest);
    // The digest is raw bytes and may contain zeros, so its length is passed explicitly.
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string KStringCodec::md5Hex(std::string_view bytes)
{
    uint8_t digest[16];
    md5Digest(bytes.data(), bytes.size(), digest);
    std::string out;
    out.reserve(32);
    appendHex(out, digest, sizeof digest, kLowerHex);
    return out;
}

bool KStringCodec::randomUuidBytes(uint8_t bytes[16])
{
    size_t filled = 0;
    // getrandom may be interrupted or give fewer bytes than asked, so the loop continues from what
    // is filled. On failure the array may be partly written.
    while (filled < 16) {
        ssize_t got = getrandom(bytes + filled, 16 - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += size_t(got);
    }
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40); // version 4: random
    // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF.
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80); // the RFC 4122 variant
    return true;
}

std::string KStringCodec::createUuid(UuidForm form)
{
    uint8_t bytes[16];
    // Without random bytes the result is empty in each form.
    if (!randomUuidBytes(bytes))
        return {};
    std::string out;
    if (form == UuidForm::Raw) {
        out.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
    } else if (form == UuidForm::Hex) {
        appendHex(out, bytes, sizeof bytes, kLowerHex);
    } else {
        // 32 digits, 4 hyphens and 2 braces.
        out.reserve(38);
        out.push_back('{');
        for (int i = 0; i < 16; ++i) {
            // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
            if (i == 4 || i == 6 || i == 8 || i == 10)
                out.push_back('-');
            appendHex(out, bytes + i, 1, kUpperHex);
        }
        out.push_back('}');
    }
    return out;
}

std::string KStringCodec::compress(const char* data, size_t size, int level, bool headerless)
{
    StdStringOutput out;
    return compressInto(out, data, size, level, headerless) ? out.take() : std::string();
}

uint64_t KStringCodec::inflateLimit(size_t compressedSize)
{
    return deflateOutputLimit(compressedSize);
}

std::string KStringCodec::uncompress(std::string_view block)
{
    StdStringOutput out;
    return uncompressInto(out, block) ? out.take() : std::string();
}

std::string KStringCodec::decompressBrotli(std::string_view stream, size_t sizeHint)
{
    StdStringOutput out;
    return decompressBrotliInto(out, stream, sizeHint, kMaxResultSize) ? out.take() : std::string();
}

bool KStringCodec::decompressBrotli(std::string_view stream, BrotliSink sink, void* state)
{
    // Passes state through to the plain function pointer. There is no limit on the total here: the
    // sink stops the decoding by answering false.
    return decodeBrotli(stream, [&](const char* bytes, size_t count) { return sink(state, bytes, count); });
}

bool KStringCodec::decodeHtmlEntities(std::string_view latin1, std::u16string& out, char16_t* maxUnit)
{
    // Read as unsigned so that 0xE9 widens to 0x00E9; a signed char would become 0xFFE9 in the
    // UTF-16 output.
    return decodeReferences(reinterpret_cast<const unsigned char*>(latin1.data()), latin1.size(), out, maxUnit);
}

bool KStringCodec::decodeHtmlEntities(std::u16string_view text, std::u16string& out, char16_t* maxUnit)
{
    return decodeReferences(text.data(), text.size(), out, maxUnit);
}

// KString members.

namespace {

// Writes straight into a KString's buffer.
class KStringOutput {
public:
    size_t size() const { return size_t(m_text.length()); }
    void resize(size_t size) { m_text.resize(int(size)); }
    void reserve(size_t size)
    {
        // reserveExtra counts from the current length, so the difference is passed, and a request
        // already met does nothing.
        if (size > this->size())
            m_text.reserveExtra(int(size - this->size()));
    }
    char* data() { return m_text.data(); }
    void append(const char* bytes, size_t size) { m_text.append(bytes, int(size)); }
    // Sets the final length, copying to an exact buffer when most of the
    // room would be left unused.
    void finish(size_t size)
    {
        m_text.resize(int(size));
        const size_t room = size_t(m_text.capacity());
        // The same threshold as StdStringOutput::finish. The copy is complete before the
        // assignment lets go of the old buffer.
        if (room - size > 4096 && room / 4 > size / 3)
            m_text = KString(m_text.constData(), int(size));
    }
    KString take() { return std::move(m_text); }

private:
    KString m_text;
};

std::string_view bytesOf(const KString& text)
{
    // Meant for 8-bit strings, where length in units equals length in bytes. The view points into
    // text, which must outlive it.
    return std::string_view(text.constData(), size_t(text.length()));
}

// The bytes of an 8-bit string, or the UTF-8 form of a UTF-16 one (kept
// alive in holder).
std::string_view bytesOrUtf8(const KString& text, KString& holder)
{
    // The result depends on how the text is stored: U+00E9 is the one byte E9 in an 8-bit string
    // but C3 A9 from a UTF-16 one. Hashes and encodings built on this differ accordingly.
    if (!text.isUtf16())
        return bytesOf(text);
    holder = text.toUtf8();
    return bytesOf(holder);
}

// Encodings that grow their input can exceed the longest string.
KString fromBytes(const std::string& bytes)
{
    // One byte becomes one unit, so binary results such as a raw digest pass through unchanged.
    return KString::fromLatin1(bytes);
}

} // namespace

KString KString::toBase64() const
{
    KString holder;
    return fromBytes(KStringCodec::toBase64(bytesOrUtf8(*this, holder)));
}

KString KString::fromBase64(const KString& text)
{
    // The alphabet is ASCII, so one byte per unit is enough. The local keeps the bytes alive while
    // the view is read.
    KString narrow = text.isUtf16() ? text.toLatin1() : text;
    return fromBytes(KStringCodec::fromBase64(bytesOf(narrow)));
}

KString KString::toPercentEncoding() const
{
    // Unlike toBase64, this converts 8-bit strings to UTF-8 too, so U+00E9 gives "%C3%A9" however
    // it is stored.
    KString utf8 = toUtf8();
    return fromBytes(KStringCodec::toPercentEncoding(bytesOf(utf8), false));
}

KString KString::toPercentEncodingPath() const
{
    KString utf8 = toUtf8();
    return fromBytes(KStringCodec::toPercentEncoding(bytesOf(utf8), true));
}

KString KString::fromPercentEncoding(const KString& text)
{
    // With nothing to decode, the text is returned as it is, without the conversion below.
    if (text.indexOf(KChar('%')) < 0)
        return text;
    KString utf8 = text.toUtf8();
    // The decoded bytes are not read as UTF-8: "%C3%A9" yields two units, C3 and A9.
    return fromBytes(KStringCodec::fromPercentEncoding(bytesOf(utf8)));
}

KString KString::decodeHtmlEntities() const
{
    if (indexOf(KChar('&')) < 0)
        return *this;
    std::u16string out;
    char16_t maxUnit = 0;
    if (isUtf16()) {
        std::u16string_view units(reinterpret_cast<const char16_t*>(constUtf16Data()), size_t(length()));
        // False means no reference was resolved, so the original string is returned instead of a
        // copy.
        if (!KStringCodec::decodeHtmlEntities(units, out, &maxUnit))
            return *this;
        return fromUtf16(std::u16string_view(out));
    }
    if (!KStringCodec::decodeHtmlEntities(bytesOf(*this), out, &maxUnit))
        return *this;
    // An 8-bit string turns UTF-16 only when a unit needs it.
    if (maxUnit >= 256)
        return fromUtf16(std::u16string_view(out));
    // Each unit is below 256 here, so narrowing to char loses nothing. The pointer is taken after
    // resize, which may allocate.
    KString text;
    text.resize(int(out.size()));
    char* bytes = text.data();
    for (size_t i = 0; i < out.size(); ++i)
        bytes[i] = char(out[i]);
    return text;
}

KString KString::toHex() const
{
    KString holder;
    return fromBytes(KStringCodec::toHex(bytesOrUtf8(*this, holder)));
}

KString KString::md5() const
{
    KString holder;
    return fromBytes(KStringCodec::md5(bytesOrUtf8(*this, holder)));
}

KString KString::md5Hex() const
{
    KString holder;
    return fromBytes(KStringCodec::md5Hex(bytesOrUtf8(*this, holder)));
}

KString KString::createUuid(UuidForm form)
{
    return fromBytes(KStringCodec::createUuid(form));
}

KString KString::compress(const char* bytes, int count, int level, bool headerless)
{
    if (!bytes || count <= 0)
        return KString();
    KStringOutput out;
    // Partial output stays in out and is dropped with it; the caller gets the null string.
    if (!compressInto(out, bytes, size_t(count), level, headerless))
        return KString();
    return out.take();
}

KString KString::compress(const KString& bytes, int level, bool headerless)
{
    KString holder;
    // holder owns the UTF-8 form when there is one, so it must live until compress returns.
    std::string_view view = bytesOrUtf8(bytes, holder);
    return compress(view.data(), int(view.size()), level, headerless);
}

KString KString::uncompress(const char* block, int count)
{
    if (!block || count <= 0)
        return KString();
    KStringOutput out;
    if (!uncompressInto(out, std::string_view(block, size_t(count))))
        return KString();
    return out.take();
}

KString KString::uncompress(const KString& block)
{
    KString holder;
    // A block belongs in an 8-bit string. A UTF-16 one is read through its UTF-8 form, where units
    // from 0x80 up take more than one byte.
    std::string_view view = bytesOrUtf8(block, holder);
    return uncompress(view.data(), int(view.size()));
}

KString KString::decompressBrotli(const char* stream, int count, int sizeHint)
{
    if (!stream || count <= 0)
        return KString();
    KStringOutput out;
    // A negative hint cast to size_t would be huge, so it becomes 0, which reserves nothing.
    if (!decompressBrotliInto(out, std::string_view(stream, size_t(count)), sizeHint > 0 ? size_t(sizeHint) : 0,
            KStringCodec::kMaxResultSize))
        return KString();
    return out.take();
}

KString KString::decompressBrotli(const KString& stream, int sizeHint)
{
    KString holder;
    std::string_view view = bytesOrUtf8(stream, holder);
    return decompressBrotli(view.data(), int(view.size()), sizeHint);
}

KString KStringRef::md5() const
{
    // A UTF-16 reference goes through KString::md5 and so is hashed as UTF-8, while 8-bit units
    // are hashed where they lie.
    if (isUtf16())
        return KString::fromRawData(*this).md5();
    // The length 16 is given because a digest may contain zero bytes. The temporary std::string
    // lives until the KString is built.
    return KString(KStringCodec::md5(std::string_view(latin1Data(), size_t(length()))).data(), 16);
}
