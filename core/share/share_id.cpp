#include "core/share/share_id.h"

namespace {

bool isAsciiAlphanumeric(uint16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool allAlphanumeric(const KString& text, int from)
{
    for (int i = from; i < text.length(); ++i) {
        if (!isAsciiAlphanumeric(text.at(i).ucs))
            return false;
    }
    return true;
}

} // namespace

bool isShareId(const KString& text)
{
    if (text.length() == 64)
        return allAlphanumeric(text, 0);
    if (text.length() == 70 && text.startsWith(KString("cached")))
        return allAlphanumeric(text, 6);
    return false;
}
