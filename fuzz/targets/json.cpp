// The JSON dialect: parse, write, parse the text written and compare. The
// first byte picks the parse options (comments, undefined, bare keys, loose
// decimal points); the rest is the document.

#include "core/json/json_document.h"
#include "core/json/json_value.h"
#include "support/fuzz_support.h"

using KivoFuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int32_t options = data[0] & JsonDocument::AllOptions;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    // The document layer with the options of the first byte.
    KResult<JsonDocument*> doc = JsonDocument::parse(text, length, options);
    if (doc.ok())
        JsonDocument::destroy(doc.value());

    // The value layer (every relaxation on), written and read back.
    KResult<JsonValue> first = JsonValue::tryParse(text, static_cast<int>(length));
    if (!first.ok())
        return 0;
    for (int flags : {int(JsonValue::WriteUndefined), JsonValue::WriteUndefined | JsonValue::BareKeys}) {
        const KString written = first.value().toJson(flags);
        const KString utf8 = written.toUtf8();
        KResult<JsonValue> second = JsonValue::tryParse(utf8.constData(), utf8.length());
        check(second.ok(), "the written text parses again");
        check(second.value() == first.value(), "the value read back equals the first");
        check(second.value().toJson(flags) == written, "writing is stable");
    }
    // The writer's default form (undefined members dropped) parses too.
    const KString plain = first.value().toJson().toUtf8();
    check(JsonValue::tryParse(plain.constData(), plain.length()).ok(), "the default form parses");
    return 0;
}
