// The static members of the Url type (the call of Url itself, percent
// encoding and decoding) and the Url component properties.

#include "core/fs/kurl.h"
#include "core/string/kstring.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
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

// The running code's source path, when the call came from compiled code.
const KString* sourcePath(const JSContext* call)
{
    if (!call->source || !call->context || !call->context->imageBase)
        return nullptr;
    return reinterpret_cast<const KString*>(decodeImageRef(call->context->imageBase, call->source));
}

// Url(text, relativeTo:, extension:): the text with the extension, resolved
// against relativeTo (taken as a folder) or else the running code's source.
void urlMember(JSContext* call)
{
    const KString& text = stringAt(call, 0);
    KString name;
    if (!text.isEmpty()) {
        name = text;
        const KString extension = stringArgument(call, 2, KString());
        if (!extension.isEmpty())
            name = name + KString(".") + extension;
        const uint64_t* relative = call->namedArgument(1);
        KString base = relative && *relative ? reinterpret_cast<const KUrl*>(uintptr_t(*relative))->text() : KString();
        if (!base.isEmpty()) {
            if (!base.endsWith(KChar('/')))
                base = base + KString("/");
            name = KUrl::resolvePath(base, name);
        } else if (const KString* source = sourcePath(call)) {
            name = KUrl::resolvePath(*source, name);
        }
    }
    if (call->result)
        *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<KUrl>(KUrl(name)));
}

void add(std::string_view name, void (*implementation)(JSContext*))
{
    NativeMember record;
    record.staticOwnerType = UrlType;
    appendTypeMember(
        record, name, NativeMember::Const, {{typeWord(StringType), 0}, {typeWord(StringType), 0}}, implementation);
}

const KString& urlText(uint64_t* receiver)
{
    static const KString empty;
    const auto* url = receiver ? reinterpret_cast<const KUrl*>(uintptr_t(*receiver)) : nullptr;
    return url ? url->text() : empty;
}

template <KString (*Component)(const KString&)>
uint64_t componentGetter(JSContext* call, uint64_t* receiver)
{
    return pooledString(call, Component(urlText(receiver)));
}

void addProperty(std::string_view name, uint64_t (*getter)(JSContext*, uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = UrlType;
    record.name = name;
    record.typeWord = typeWord(StringType);
    record.getter = getter;
    propertyTable().append(record);
}

} // namespace

void registerUrlMembers()
{
    NativeMember call;
    call.staticOwnerType = UrlType;
    appendTypeMember(call, "", NativeMember::Const, {{typeWord(UrlType), 0}, {typeWord(StringType), 0}}, urlMember, 6);
    add("percentEncoded", percentEncodedMember);
    add("percentDecoded", percentDecodedMember);
}

void registerUrlProperties()
{
    addProperty("scheme", componentGetter<&KUrl::scheme>);
    addProperty("domain", componentGetter<&KUrl::host>);
    addProperty("path", componentGetter<&KUrl::path>);
    addProperty("query", componentGetter<&KUrl::query>);
    addProperty("fragment", componentGetter<&KUrl::fragment>);
}

} // namespace Ruda::VM::Stdlib
