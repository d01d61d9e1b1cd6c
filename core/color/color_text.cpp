/*
 * Supplies shared fixed colour texts and the printed form of a colour text.
 */
#include "core/color/color_text.h"

#include <ostream>

namespace {

const KString& staticText(int which)
{
    // Static, so that the reference returned stays valid after the call; built on first use.
    static const KString texts[3] = {
        KString::fromLiteral("#black"), KString::fromLiteral("#white"), KString::fromLiteral("#transparent")};
    return texts[which];
}

} // namespace

KStringRef ColorText::black()
{
    return KStringRef(staticText(0));
}

KStringRef ColorText::white()
{
    return KStringRef(staticText(1));
}

KStringRef ColorText::transparent()
{
    return KStringRef(staticText(2));
}

std::ostream& operator<<(std::ostream& out, const ColorText& text)
{
    if (text.isEmpty())
        return out << "#null";
    return out << text.text();
}
