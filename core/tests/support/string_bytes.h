#pragma once

#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <cstddef>
#include <string>

// The code units of an 8-bit string as bytes, for comparing with expected data.
inline std::string bytesOf(const KString& s)
{
    return std::string(s.constData(), static_cast<size_t>(s.length()));
}

namespace KivoTest {

// A string as std::string for expectations and test messages: stdText keeps
// 8-bit code units as they are (KString::toStdString), utf8Text encodes every
// string as UTF-8.
inline std::string stdText(const KString& s)
{
    return s.toStdString();
}
inline std::string utf8Text(const KString& s)
{
    return s.toUtf8().toStdString();
}
inline std::string utf8Text(const KStringRef& s)
{
    return s.toString().toUtf8().toStdString();
}

} // namespace KivoTest
