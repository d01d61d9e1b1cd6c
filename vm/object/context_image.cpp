#include "vm/object/context_image.h"

#include "vm/object/component_type.h"
#include "vm/object/vm_log.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

uint32_t wordAt(const unsigned char* bytes, size_t index)
{
    uint32_t w;
    std::memcpy(&w, bytes + index * 4, 4);
    return w;
}

// Where asked-for image words land among the encoded words: a cursor over
// the ascending word indexes asked for.
struct Placements {
    const std::vector<uint32_t>* words = nullptr;
    std::vector<uint32_t>* at = nullptr;
    size_t next = 0;

    // Image words [first, last) are written as the encoded words from
    // position on; asked-for words before first are not literals.
    void literals(size_t first, size_t last, size_t position)
    {
        if (!words)
            return;
        const std::vector<uint32_t>& asked = *words;
        while (next < asked.size() && asked[next] < first)
            ++next;
        for (; next < asked.size() && asked[next] < last; ++next)
            (*at)[next] = uint32_t(position + (asked[next] - first));
    }
};

// Encodes words [from, to) as control words and literals at out[n...]; a run
// of two or more zeros becomes a zero count, a lone zero and a final zero
// stay literals. out has room for what the words can take (encodedBound).
void encodeSegment(
    uint32_t* out, size_t& n, const unsigned char* image, size_t from, size_t to, bool typeFollows, Placements& placed)
{
    size_t lastControl = n;
    if (from >= to) {
        out[n++] = 0;
    } else {
        size_t i = from;
        while (i < to) {
            lastControl = n++;
            // Literals up to the first of two zero words (a final zero is one).
            const size_t literalEnd = std::min(to, i + ContextImage::MaxLiterals);
            const size_t first = i;
            while (i < literalEnd) {
                const uint32_t w = wordAt(image, i);
                if (w == 0 && i + 1 < to && wordAt(image, i + 1) == 0)
                    break;
                out[n++] = w;
                ++i;
            }
            const size_t literals = i - first;
            if (literals)
                placed.literals(first, i, n - literals);
            const size_t zeroStart = i;
            const size_t zeroEnd = std::min(to, i + ContextImage::MaxZeros);
            // Zeros two words at a time, then one.
            while (i + 2 <= zeroEnd) {
                uint64_t pair;
                std::memcpy(&pair, image + i * 4, 8);
                if (pair != 0)
                    break;
                i += 2;
            }
            if (i < zeroEnd && wordAt(image, i) == 0)
                ++i;
            out[lastControl] = uint32_t(literals) | uint32_t(i - zeroStart) << 16;
        }
    }
    if (typeFollows)
        out[lastControl] |= ContextImage::TypeBit;
}

// The most words an image of this many words with this many native objects
// encodes to: its size word, every word a literal, a control word for every
// two words (a run but the last of a stretch covers two at least) and for
// each stretch, and each object's type index.
size_t encodedBound(size_t words, size_t objects)
{
    return 1 + words + words / 2 + 2 * (objects + 1) + 2;
}

} // namespace

std::vector<uint32_t> ContextImage::encode(const void* image, size_t bytes, const std::vector<ContextTypeFixup>& fixups,
    const std::vector<uint32_t>* words32, std::vector<uint32_t>* placedAt)
{
    Placements placed;
    if (words32 && placedAt) {
        placed.words = words32;
        placed.at = placedAt;
        placedAt->assign(words32->size(), NotPlaced);
    }
    // Whole words; a trailing partial word is read as zero-padded.
    const size_t words = (bytes + 3) / 4;
    std::vector<unsigned char> padded;
    const unsigned char* data = static_cast<const unsigned char*>(image);
    if (bytes % 4) {
        padded.assign(data, data + bytes);
        padded.resize(words * 4, 0);
        data = padded.data();
    }
    // Written into a block of the most it can take, whose pages only the
    // words written touch, then copied out at its size.
    const std::unique_ptr<uint32_t[]> block(new uint32_t[encodedBound(words, fixups.size())]);
    uint32_t* const written = block.get();
    size_t n = 0;
    written[n++] = static_cast<uint32_t>(words);
    size_t p = 0;
    for (const ContextTypeFixup& fixup : fixups) {
        // An object's slot lies within the image (the writer's own fixups
        // always do); one past it would not fit the block.
        const size_t at = std::min<size_t>(fixup.offset / 4, words);
        encodeSegment(written, n, data, p, at, true, placed);
        written[n++] = fixup.type ? fixup.type->index : 0;
        p = at + 2;
    }
    if (p != words)
        encodeSegment(written, n, data, p, words, false, placed);
    std::vector<uint32_t> out(written, written + n);
    return out;
}

int64_t ContextImage::decodedWords(const void* encoded, size_t bytes)
{
    if (bytes < 4)
        return -1;
    return wordAt(static_cast<const unsigned char*>(encoded), 0);
}

uint64_t ContextImage::maxDecodedWords(size_t bytes)
{
    const uint64_t words = bytes / 4;
    return words > 1 ? (words - 1) * MaxZeros : 0;
}

KResult<int64_t> ContextImage::checkedDecodedWords(const void* encoded, size_t bytes)
{
    const int64_t words = decodedWords(encoded, bytes);
    if (words < 0)
        return Ruda::VM::refusal("encoded context image shorter than its size word");
    if (static_cast<uint64_t>(words) > maxDecodedWords(bytes) || words > 0x3FFFFFFF)
        return Ruda::VM::refusal("encoded context image claims more words than its bytes can expand to");
    return words;
}

KResult<void> ContextImage::decode(
    const void* encoded, size_t bytes, void* destination, size_t destinationBytes, VtableLookup vtableFor)
{
    const unsigned char* in = static_cast<const unsigned char*>(encoded);
    const size_t inWords = bytes / 4;
    if (inWords < 1)
        return Ruda::VM::refusal("encoded context image shorter than its size word");
    const size_t outWords = wordAt(in, 0);
    if (outWords * 4 != destinationBytes)
        return Ruda::VM::refusal("encoded context image size does not match its block");
    unsigned char* out = static_cast<unsigned char*>(destination);
    size_t ip = 1;
    size_t op = 0;
    while (ip < inWords) {
        const uint32_t control = wordAt(in, ip++);
        const size_t literals = control & 0xFFFF;
        const size_t zeros = (control >> 16) & 0x7FFF;
        const bool typed = control & TypeBit;
        if (literals > inWords - ip)
            return Ruda::VM::refusal("encoded context image ends inside a literal run");
        if (literals + zeros + (typed ? 2 : 0) > outWords - op)
            return Ruda::VM::refusal("encoded context image writes past its block");
        std::memcpy(out + op * 4, in + ip * 4, literals * 4);
        ip += literals;
        op += literals;
        std::memset(out + op * 4, 0, zeros * 4);
        op += zeros;
        if (typed) {
            if (ip >= inWords)
                return Ruda::VM::refusal("encoded context image ends before a component type index");
            const uint32_t typeIndex = wordAt(in, ip++);
            const void* vtable = vtableFor ? vtableFor(typeIndex) : nullptr;
            if (!vtable)
                return Ruda::VM::refusal(
                    "encoded context image: Invalid component type index (unknown or abstract type)");
            std::memcpy(out + op * 4, &vtable, 8);
            op += 2;
        }
    }
    if (op != outWords)
        return Ruda::VM::refusal("encoded context image leaves its block short");
    return {};
}
