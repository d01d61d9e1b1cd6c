#pragma once

#include "core/string/kstring.h"

#include <cstddef>
#include <string>

// The code units of an 8-bit string as bytes, for comparing with expected data.
inline std::string bytesOf(const KString& s) { return std::string(s.constData(), static_cast<size_t>(s.length())); }
