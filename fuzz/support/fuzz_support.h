#pragma once

// Helpers shared by the fuzz targets.

#include "core/log/klog.h"
#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace KivoFuzz {

// Stands for the registered test class's vtable in the VM image inputs.
constexpr uint64_t VtableMarker = 0x4B69766F56546162ull;

// Log records of refused input are expected by the thousand: keep them off
// the console so that the fuzzer's own output stays readable.
inline void quiet()
{
    KLog::setConsoleOutput(false);
}

// The bytes as an 8-bit string.
inline KString bytes(const uint8_t* data, size_t size)
{
    return KString(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// The bytes read as UTF-8 text (bad bytes become U+FFFD, as files are read).
inline KString utf8(const uint8_t* data, size_t size)
{
    return KString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// The bytes read as UTF-16 units (an odd last byte is dropped), so that
// readers also meet text the 8-bit form cannot hold.
inline KString utf16(const uint8_t* data, size_t size)
{
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    return KString::fromUtf16(units.data(), static_cast<int>(units.size()));
}

// A property a reader must keep failed: print it and stop, so that libFuzzer
// records the input as a crash.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char* what)
{
    if (!condition)
        fail(what);
}

} // namespace KivoFuzz
