// The static text members of the Url type: percent encoding and decoding.
// The call of Url itself comes with the URL values.

#include "core/string/kstring.h"
#include "vm/interpreter/js_context.h"
#include "vm/stdlib/stdlib_support.h"

#include <string>

namespace Ruda::VM::Stdlib {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0; // any other character counts as 0
}

void percentEncodedMember(JSContext* call)
{
    returnString(call, stringAt(call, 0).toPercentEncoding());
}

// Over the UTF-8 bytes: "%" and the next two characters make one byte; a
// "%" among the last two characters ends the text there.
void percentDecodedMember(JSContext* call)
{
    const KString& s = stringAt(call, 0);
    if (!s.contains(KChar('%'))) {
        returnString(call, s);
        return;
    }
    const std::string bytes = s.toUtf8().toStdString();
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            out.push_back(bytes[i]);
            continue;
        }
        if (i + 2 >= bytes.size())
            break;
        out.push_back(char(hexDigit(bytes[i + 1]) * 16 + hexDigit(bytes[i + 2])));
        i += 2;
    }
    returnString(call, KString::fromLatin1(out));
}

void add(std::string_view name, void (*implementation)(JSContext*))
{
    NativeMember record;
    record.owner = StdlibOwner::TypeMembers;
    record.staticOwnerType = UrlType;
    record.name = name;
    record.flags = NativeMember::Const;
    record.signature = signature({{typeWord(StringType), 0}, {typeWord(StringType), 0}});
    record.implementation = implementation;
    nativeMemberTable().append(record);
}

} // namespace

void registerUrlMembers()
{
    add("percentEncoded", percentEncodedMember);
    add("percentDecoded", percentDecodedMember);
}

} // namespace Ruda::VM::Stdlib
