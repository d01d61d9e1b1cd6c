#pragma once

#include "core/result/kresult.h"
#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>

// A string stored in compiled data: a complete 24-byte KString handle (no
// buffer, the borrowed bit set, a data word of all ones: the units follow)
// and then the code units. It is used in place and never freed.
class FrozenString {
public:
    static constexpr size_t HandleSize = 24;

    static size_t sizeFor(const KString& text)
    {
        return HandleSize + static_cast<size_t>(text.length()) * (text.isUtf16() ? 2 : 1);
    }
    static void write(char* at, const KString& text);

    // The frozen string at offset of an image of size bytes, or null (one log
    // line) when its handle or its units do not lie inside the image.
    // The checked frozen string at offset; Corrupt (nothing logged) when it is
    // outside the image or malformed. read logs the refusal and gives null.
    static KResult<const KString*> tryRead(const char* image, size_t imageSize, uint64_t offset);
    static const KString* read(const char* image, size_t imageSize, uint64_t offset);
};
static_assert(sizeof(KString) == FrozenString::HandleSize);
