#include "vm/object/context_image.h"

#include "vm/object/component_type.h"
#include "vm/object/vm_log.h"

#include <cstring>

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

    // Image word i is written as the encoded word position.
    void literal(size_t i, size_t position)
    {
        if (!words)
            return;
        skipTo(i);
        while (next < words->size() && (*words)[next] == i) {
            (*at)[next] = uint32_t(position);
            ++next;
        }
    }
    // Asked-for words before i are not written as literals.
    void skipTo(size_t i)
    {
        while (words && next < words->size() && (*words)[next] < i)
            ++next;
    }
};

// Encodes words [from, to) as control words and literals; a run of two or more
// zeros becomes a zero count, a lone zero and a final zero stay literals.
void encodeSegment(std::vector<uint32_t>& out, const unsigned char* image, size_t from, size_t to, bool typeFollows,
    Placements& placed)
{
    size_t lastControl = out.size();
    if (from == to) {
        out.push_back(0);
    } else {
        size_t i = from;
        while (i < to) {
            lastControl = out.size();
            out.push_back(0);
            uint32_t literals = 0;
            while (literals < ContextImage::MaxLiterals && i < to &&
                (wordAt(image, i) != 0 || i + 1 == to || wordAt(image, i + 1) != 0)) {
                placed.literal(i, out.size());
                out.push_back(wordAt(image, i));
                ++literals;
                ++i;
            }
            uint32_t zeros = 0;
            while (zeros < ContextImage::MaxZeros && i < to && wordAt(image, i) == 0) {
                ++zeros;
                ++i;
            }
            out[lastControl] = literals | (zeros << 16);
        }
    }
    if (typeFollows)
        out[lastControl] |= ContextImage::TypeBit;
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
    std::vector<uint32_t> out;
    out.push_back(static_cast<uint32_t>(words));
    size_t p = 0;
    for (const ContextTypeFixup& fixup : fixups) {
        const size_t at = fixup.offset / 4;
        encodeSegment(out, data, p, at, true, placed);
        out.push_back(fixup.type ? fixup.type->index : 0);
        p = at + 2;
    }
    if (p != words)
        encodeSegment(out, data, p, words, false, placed);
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
