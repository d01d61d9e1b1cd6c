#pragma once

#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <string>
#include <string_view>

// Conversions between KString and the forms the platform layers take:
// platform strings are UTF-8 std::string, platform data is a span of bytes.
namespace Platform {

// The text of the string: UTF-16 units, or 8-bit units read as ISO Latin 1.
std::string toPlatformString(const KString& text);
std::string toPlatformString(const KStringRef& view);
// Empty for an empty text; otherwise a UTF-16 string of its characters.
KString fromPlatformString(std::string_view utf8);

// "file://" and the percent-encoded UTF-8 of an absolute path.
std::string toFileUrl(const KString& path);

// The bytes of an 8-bit string (a UTF-16 string gives its UTF-8 form). The
// view form copies nothing: the string must outlive it.
std::string toPlatformData(const KString& bytes);
std::string_view toPlatformDataNoCopy(const KString& bytes);
std::string toPlatformData(const KStringRef& view);
std::string_view toPlatformDataNoCopy(const KStringRef& view);
// An 8-bit string holding the bytes.
KString fromPlatformData(std::string_view bytes);

} // namespace Platform
