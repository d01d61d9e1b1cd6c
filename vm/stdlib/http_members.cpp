// The members programs see on "Http.Request" and "Http.Response". Requests
// are values: the changing methods modify the request in the variable they
// were called on. Responses are read only.

#include "core/fs/kurl.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/json/json_value.h"
#include "core/time/kdatetime.h"
#include "vm/containers/dictionary_concrete.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"

#include <map>

namespace Ruda::VM::Stdlib {

namespace {

constexpr uint32_t DateTimeType = idOf(ValueType::DateTime);
constexpr uint32_t DictionaryType = idOf(ValueType::Dictionary);
constexpr uint32_t RequestType = idOf(ValueType::HttpRequest);
constexpr uint32_t ResponseType = idOf(ValueType::HttpResponse);

// An owned copy of a string argument, so no stored text borrows a script's.
KString ownedStringAt(const JSContext* call, uint32_t index)
{
    KString text = stringAt(call, index);
    text.ensureOwned();
    return text;
}

// Builds the type word for a dictionary from strings to strings: the address of a three-word
// record with its two lowest bits set. The 16-byte alignment keeps those bits of the address zero,
// so setting them loses nothing; an address ending in hex 30 becomes one ending in 33. The record
// is static because the registered signatures go on holding its address.
uint64_t dictionaryOfStrings()
{
    struct alignas(16) Words3 {
        uint64_t outer, key, value;
    };
    static const Words3 words{typeWord(DictionaryType), typeWord(StringType), typeWord(StringType)};
    return reinterpret_cast<uintptr_t>(&words) | 3;
}

using StringDictionary = DictionaryConcrete<KString, KString>;

// Copies the entries into a new dictionary, so a script that changes the result leaves the request
// or response as it was. To change a request's cookies, the script has to hand the dictionary back
// through "setCookies".
void returnStringDictionary(JSContext* call, const std::map<KString, KString>& entries)
{
    StringDictionary::Map map(entries.begin(), entries.end());
    // The dictionary is created only when there is a cell to receive it, so a call without one
    // allocates no dictionary object.
    if (call->result)
        *call->result = pooledBox(call, DictionaryVoid::adopt(new StringDictionary(map)));
}

// Leaving out the setter registers a property that has no write function; this is how the
// read-only properties below are made.
void addProperty(uint32_t type, std::string_view name, uint64_t word, uint64_t (*getter)(JSContext*, uint64_t*),
    void (*setter)(JSContext*, uint64_t*, const uint64_t*) = nullptr)
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = type;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    record.setter = setter;
    propertyTable().append(record);
}

// The first entry of types describes the result, and {0, 0} stands there for methods that return
// nothing. Flags is Const for methods that only read and 0 for those that change the receiver.
void addMethod(uint32_t type, std::string_view name, uint32_t flags, std::initializer_list<NativeSignatureEntry> types,
    void (*call)(JSContext*))
{
    NativeMember record;
    record.receiverType = type;
    appendTypeMember(record, name, flags, types, call);
}

// The changing methods work on the request the receiver cell points to.
HttpRequest* mutableRequest(JSContext* call)
{
    return reinterpret_cast<HttpRequest*>(call->self);
}

} // namespace

void registerHttpRequestMembers()
{
    const uint64_t U = typeWord(UrlType), B = typeWord(BoolType), S = typeWord(StringType), J = typeWord(JsonType),
                   R = typeWord(RequestType), D = dictionaryOfStrings();
    constexpr uint32_t Const = NativeMember::Const;
    NativeMember constructor;
    constructor.staticOwnerType = RequestType;
    // The empty name makes this the type's constructor, taking a URL and returning a request.
    appendTypeMember(constructor, "", Const, {{R, 0}, {U, 0}}, [](JSContext* c) {
        // The argument count is checked before the array is read; a call without arguments passes
        // an empty cell (0) on to boxedAt.
        KString url = boxedAt<KUrl>(c->argumentCount ? c->arguments[0] : 0).text();
        // The text has to be owned before the request takes it, or the request could keep a string
        // that borrows the argument's characters.
        url.ensureOwned();
        if (c->result)
            *c->result = pooledBox(c, HttpRequest(url));
    });
    addProperty(
        RequestType, "url", U,
        [](JSContext* c, uint64_t* r) -> uint64_t {
            const HttpRequest* request = boxedReceiver<HttpRequest>(r);
            // The request holds its URL as text, so each read wraps it in a new KUrl; a cell
            // without a value gives one made from an empty string.
            return pooledBox(c, KUrl(request ? request->url() : KString()));
        },
        [](JSContext*, uint64_t* r, const uint64_t* v) {
            if (HttpRequest* request = boxedReceiver<HttpRequest>(r)) {
                // Works on a local copy of the text, so making it owned does not touch the
                // script's own URL value.
                KString url = boxedAt<KUrl>(*v).text();
                url.ensureOwned();
                request->setUrl(url);
            }
        });
    addProperty(
        RequestType, "allowRedirects", B,
        [](JSContext*, uint64_t* r) -> uint64_t {
            const HttpRequest* request = boxedReceiver<HttpRequest>(r);
            // The condition groups as (no request, or redirects allowed), so a cell without a
            // value reads as true, not false.
            return !request || request->allowRedirects() ? 1 : 0;
        },
        [](JSContext*, uint64_t* r, const uint64_t* v) {
            // Only the lowest bit of the cell counts as the boolean; whatever the higher bits hold
            // is masked off.
            if (HttpRequest* request = boxedReceiver<HttpRequest>(r))
                request->setAllowRedirects((*v & 1) != 0);
        });
    // Has no setter: a script changes the content through "setContent", as it does for
    // "contentType" below.
    addProperty(RequestType, "content", S, [](JSContext* c, uint64_t* r) -> uint64_t {
        const HttpRequest* request = boxedReceiver<HttpRequest>(r);
        return pooledString(c, request ? request->content() : KString());
    });
    addProperty(RequestType, "contentType", S, [](JSContext* c, uint64_t* r) -> uint64_t {
        const HttpRequest* request = boxedReceiver<HttpRequest>(r);
        return pooledString(c, request ? request->contentType() : KString());
    });
    addMethod(RequestType, "cookie", Const, {{S, 0}, {S, 0}},
        [](JSContext* c) { returnString(c, boxedSelf<HttpRequest>(c).cookie(stringAt(c, 0))); });
    addMethod(RequestType, "cookies", Const, {{D, 0}},
        [](JSContext* c) { returnStringDictionary(c, boxedSelf<HttpRequest>(c).cookies()); });
    // Registered without Const because it modifies the receiver, and it reaches the request
    // through mutableRequest instead of boxedSelf. The other changing methods follow the same
    // pattern.
    addMethod(RequestType, "setCookie", 0, {{0, 0}, {S, 0}, {S, 0}}, [](JSContext* c) {
        if (HttpRequest* request = mutableRequest(c))
            request->setCookie(ownedStringAt(c, 0), ownedStringAt(c, 1));
    });
    addMethod(RequestType, "setCookies", 0, {{0, 0}, {D, 0}}, [](JSContext* c) {
        HttpRequest* request = mutableRequest(c);
        if (!request)
            return;
        // Collects the new cookies in a separate map first, so the request is touched once, by the
        // single setCookies call at the end.
        HttpRequest::StringMap cookies;
        const DictionaryVoid& dictionary = boxedAt<DictionaryVoid>(c->argumentCount ? c->arguments[0] : 0);
        // Only a dictionary of strings to strings holds cookies.
        if (auto* strings = dynamic_cast<StringDictionary*>(dictionary.get())) {
            for (const auto& [name, value] : strings->entries()) {
                // The loop's entries are const and belong to the script's dictionary, so the
                // strings are copied before ensureOwned may change them.
                KString ownedName = name, ownedValue = value;
                ownedName.ensureOwned();
                ownedValue.ensureOwned();
                cookies[ownedName] = ownedValue;
            }
        }
        request->setCookies(cookies);
    });
    addMethod(RequestType, "parameter", Const, {{S, 0}, {S, 0}},
        [](JSContext* c) { returnString(c, boxedSelf<HttpRequest>(c).parameter(stringAt(c, 0))); });
    addMethod(RequestType, "setParameter", 0, {{0, 0}, {S, 0}, {S, 0}}, [](JSContext* c) {
        if (HttpRequest* request = mutableRequest(c))
            request->setParameter(ownedStringAt(c, 0), ownedStringAt(c, 1));
    });
    addMethod(RequestType, "header", Const, {{S, 0}, {S, 0}},
        [](JSContext* c) { returnString(c, boxedSelf<HttpRequest>(c).header(stringAt(c, 0))); });
    addMethod(RequestType, "setHeader", 0, {{0, 0}, {S, 0}, {S, 0}}, [](JSContext* c) {
        if (HttpRequest* request = mutableRequest(c))
            request->setHeader(ownedStringAt(c, 0), ownedStringAt(c, 1));
    });
    // This and the next entry share one name and differ by signature: this one takes two strings,
    // the other a single JSON value.
    addMethod(RequestType, "setContent", 0, {{0, 0}, {S, 0}, {S, 0}}, [](JSContext* c) {
        if (HttpRequest* request = mutableRequest(c))
            request->setContent(ownedStringAt(c, 0), ownedStringAt(c, 1));
    });
    // The JSON value goes to the request's own overload, with no conversion to text here; a call
    // without arguments passes on what boxedAt makes of an empty cell.
    addMethod(RequestType, "setContent", 0, {{0, 0}, {J, 0}}, [](JSContext* c) {
        if (HttpRequest* request = mutableRequest(c))
            request->setContent(boxedAt<JsonValue>(c->argumentCount ? c->arguments[0] : 0));
    });
}

// No property here has a setter and every method is Const, which is what keeps responses read only
// for scripts. The getters read through boxedAt, so unlike the request getters they have no null
// branch of their own.
void registerHttpResponseMembers()
{
    const uint64_t U = typeWord(UrlType), B = typeWord(BoolType), S = typeWord(StringType), J = typeWord(JsonType),
                   I = typeWord(IntType), T = typeWord(DateTimeType), D = dictionaryOfStrings();
    addProperty(ResponseType, "isError", B,
        [](JSContext*, uint64_t* r) -> uint64_t { return boxedAt<HttpResponse>(*r).isError() ? 1 : 0; });
    // The response's address is wrapped in a KUrl because the property is declared with the URL
    // type, and the returned box must match that declaration.
    addProperty(ResponseType, "url", U,
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledBox(c, KUrl(boxedAt<HttpResponse>(*r).url())); });
    addProperty(ResponseType, "requestTime", T,
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledBox(c, boxedAt<HttpResponse>(*r).requestTime()); });
    addProperty(ResponseType, "responseTime", T,
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledBox(c, boxedAt<HttpResponse>(*r).responseTime()); });
    addProperty(ResponseType, "body", S,
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledString(c, boxedAt<HttpResponse>(*r).body()); });
    addProperty(ResponseType, "bodyJson", J,
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledBox(c, boxedAt<HttpResponse>(*r).bodyJson()); });
    addProperty(ResponseType, "rawBody", S,
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledString(c, boxedAt<HttpResponse>(*r).rawBody()); });
    addProperty(ResponseType, "encoding", S,
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledString(c, boxedAt<HttpResponse>(*r).encoding()); });
    // The cast to uint32_t keeps the upper half of the cell zero: 404 stays 404, and a negative
    // code such as -1 fills only the low 32 bits instead of being sign-extended over all 64.
    addProperty(ResponseType, "statusCode", I,
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(boxedAt<HttpResponse>(*r).statusCode()); });
    addProperty(ResponseType, "statusCategory", I,
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(boxedAt<HttpResponse>(*r).statusCategory()); });
    constexpr uint32_t Const = NativeMember::Const;
    addMethod(ResponseType, "cookie", Const, {{S, 0}, {S, 0}},
        [](JSContext* c) { returnString(c, boxedSelf<HttpResponse>(c).cookie(stringAt(c, 0))); });
    addMethod(ResponseType, "cookies", Const, {{D, 0}},
        [](JSContext* c) { returnStringDictionary(c, boxedSelf<HttpResponse>(c).cookies()); });
    addMethod(ResponseType, "header", Const, {{S, 0}, {S, 0}},
        [](JSContext* c) { returnString(c, boxedSelf<HttpResponse>(c).header(stringAt(c, 0))); });
}

} // namespace Ruda::VM::Stdlib
