/*
 * Converts between KString or KStringRef and the std::string forms of the platform layers. Text
 * goes out through toUtf8() and comes back as UTF-16, while the data functions pass 8-bit units
 * through as raw bytes. Null and empty input gives an empty result.
 */
#include "core/string/platform/foundation_bridge.h"

#include "core/string/kstring_codec.h"

namespace Platform {

std::string toPlatformString(const KString& text)
{
    return text.toUtf8().toStdString();
}

std::string toPlatformString(const KStringRef& view)
{
    return view.isNull() ? std::string() : toPlatformString(view.toString());
}

KString fromPlatformString(std::string_view utf8)
{
    if (utf8.empty())
        return KString();
    return KString::fromUtf8(utf8.data(), int(utf8.size())).toUtf16();
}

std::string toFileUrl(const KString& path)
{
    return "file://" + KStringCodec::toPercentEncoding(toPlatformString(path), true);
}

std::string toPlatformData(const KString& bytes)
{
    // The view is empty for a UTF-16 string as well as for an empty one, so the width is tested
    // again below to choose the UTF-8 form.
    const std::string_view view = toPlatformDataNoCopy(bytes);
    return bytes.isUtf16() ? bytes.toUtf8().toStdString() : std::string(view);
}

std::string_view toPlatformDataNoCopy(const KString& bytes)
{
    // UTF-16 units have no byte form to point at without a conversion.
    if (bytes.isEmpty() || bytes.isUtf16())
        return std::string_view();
    return std::string_view(bytes.constData(), size_t(bytes.length()));
}

std::string toPlatformData(const KStringRef& view)
{
    if (view.isNull() || view.isEmpty())
        return std::string();
    return view.isUtf16() ? view.toString().toUtf8().toStdString() : std::string(toPlatformDataNoCopy(view));
}

std::string_view toPlatformDataNoCopy(const KStringRef& view)
{
    if (view.isNull() || view.isEmpty() || view.isUtf16())
        return std::string_view();
    return std::string_view(view.latin1Data(), size_t(view.length()));
}

KString fromPlatformData(std::string_view bytes)
{
    if (bytes.empty())
        return KString();
    return KString(bytes.data(), int(bytes.size()));
}

} // namespace Platform
