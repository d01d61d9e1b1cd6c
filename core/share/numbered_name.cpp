#include "core/share/numbered_name.h"

#include "core/fs/path.h"

KString NumberedName::toString() const
{
    if (!isValid())
        return KString();
    if (m_number == 0)
        return m_name;
    return m_name + KString(":") + KString::number(m_number);
}

NumberedName NumberedName::parse(const KString& text)
{
    if (text.isEmpty() || text.startsWith(KString(":")))
        return NumberedName();
    const int colon = text.indexOf(KChar(':'));
    if (colon < 0)
        return NumberedName(text, 0);
    const KString digits = text.mid(colon + 1);
    // Digits only: no sign, no spaces, nothing past a 32-bit number.
    if (digits.isEmpty() || digits.length() > 10)
        return NumberedName();
    for (int i = 0; i < digits.length(); ++i) {
        if (digits.at(i).ucs < '0' || digits.at(i).ucs > '9')
            return NumberedName();
    }
    bool ok = false;
    const long long number = digits.toLongLong(&ok);
    if (!ok || number > INT32_MAX)
        return NumberedName();
    return NumberedName(text.left(colon), int32_t(number));
}

NumberedName NumberedName::read(const FS::Path& path)
{
    if (!path.rawFileExists())
        return NumberedName();
    return parse(KString::fromUtf8(path.rawFile()));
}

void NumberedName::write(const FS::Path& path) const
{
    path.writeRawFile(toString().toUtf8());
}
