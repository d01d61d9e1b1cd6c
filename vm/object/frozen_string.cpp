/*
 * Writes a string as a 24-byte handle with its code units right behind it, and turns an image
 * offset back into a usable handle once the fields that bound the string are checked.
 */
#include "vm/object/frozen_string.h"

#include "vm/object/vm_log.h"

#include <cstring>

void FrozenString::write(char* at, const KString& text)
{
    const uint64_t buffer = 0;
    // The unit count sits above two flag bits: 5 UTF-16 units give 5 << 2 = 20 plus both flags,
    // and 24 + 10 = 34 bytes in all.
    const uint32_t lengthWord =
        (static_cast<uint32_t>(text.length()) << 2) | KString::BorrowedBit | (text.isUtf16() ? KString::Utf16Bit : 0);
    const uint32_t padding = 0;
    const uint64_t data = ~uint64_t(0);
    std::memcpy(at, &buffer, 8);
    std::memcpy(at + 8, &lengthWord, 4);
    std::memcpy(at + 12, &padding, 4);
    std::memcpy(at + 16, &data, 8);
    const size_t bytes = static_cast<size_t>(text.length()) * (text.isUtf16() ? 2 : 1);
    if (bytes)
        std::memcpy(at + HandleSize, text.constData(), bytes);
}

KResult<const KString*> FrozenString::tryRead(const char* image, size_t imageSize, uint64_t offset)
{
    // The offset is compared with the size first, so neither this subtraction nor the later one
    // for the units can wrap.
    if (offset % 8 || offset > imageSize || imageSize - offset < HandleSize)
        return Ruda::VM::refusal("frozen string outside the image");
    const char* at = image + offset;
    uint64_t buffer, data;
    uint32_t lengthWord, marks;
    std::memcpy(&buffer, at, 8);
    std::memcpy(&lengthWord, at + 8, 4);
    std::memcpy(&marks, at + 12, 4);
    std::memcpy(&data, at + 16, 8);
    // The marks word is the handle's own (a text whose views widen); stored
    // data always writes it zero, and any other value would change how the
    // string's views read.
    if (buffer != 0 || marks != 0 || data != ~uint64_t(0) || !(lengthWord & KString::BorrowedBit))
        return Ruda::VM::refusal("malformed frozen string");
    const size_t bytes = static_cast<size_t>(lengthWord >> 2) * ((lengthWord & KString::Utf16Bit) ? 2 : 1);
    if (bytes > imageSize - offset - HandleSize)
        return Ruda::VM::refusal("frozen string runs past the image");
    // The result points into the image, so it lasts no longer than the image memory.
    return reinterpret_cast<const KString*>(at);
}

const KString* FrozenString::read(const char* image, size_t imageSize, uint64_t offset)
{
    const KResult<const KString*> text = tryRead(image, imageSize, offset);
    if (!text) {
        Ruda::VM::logRefusal(text.error());
        return nullptr;
    }
    return text.value();
}
