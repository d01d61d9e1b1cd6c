/*
 * Implements the font description value of Text and makes it known to the script VM. A FontInfo is
 * a handle to a shared record with the name, the requested size and the font looked up from them;
 * without a record it uses a default font. On the VM's side, install hooks a set-up function into
 * the type's descriptor, and that function fills in the operators, the constructor and the
 * read-only properties. Those entries work on cells that hold a FontInfo's address and pass
 * numbers as the bits of a double.
 */
#include "runtime/items/text_font_info.h"

#include "core/log/debugger_variant.h"
#include "core/log/value_type.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/cell_words.h"
#include "vm/types/type_descriptor.h"

#include <cstring>
#include <new>
#include <ostream>
#include <sstream>

// The shared pointer alone takes up the 16 bytes, so a further data member would stop the build
// here.
static_assert(sizeof(Text::FontInfo) == 16, "a FontInfo fills its 16-byte frame slot");

Text::FontInfo::FontInfo(const KString& name, float size)
{
    auto record = std::make_shared<Private>();
    record->name = name;
    record->requestedSize = size;
    // The lookup happens once, here; copies share the record and with it the font.
    record->font = TextFont::lookup(name, nullptr, size);
    d = std::move(record);
}

const TextFont& Text::FontInfo::defaultFont()
{
    // Allocated once and never deleted, so the reference stays valid even while static objects are
    // destroyed at exit.
    static const TextFont* font = new TextFont(TextFont::lookup(KString(), nullptr, 12));
    return *font;
}

TextFont Text::FontInfo::font() const
{
    // The metrics below all go through this method, so they also work for a FontInfo without a
    // record.
    return d ? d->font : defaultFont();
}

float Text::FontInfo::baseline() const
{
    return font().ascent();
}

float Text::FontInfo::capHeight() const
{
    return font().capHeight();
}

float Text::FontInfo::lineHeight() const
{
    return font().lineHeight();
}

bool operator==(const Text::FontInfo& a, const Text::FontInfo& b)
{
    // Covers copies, which share one record, and two values without any record.
    if (a.d == b.d)
        return true;
    // A value without a record differs from every constructed one, even one whose font happens to
    // be the default.
    if (!a.d || !b.d)
        return false;
    // Compares what was asked for, not the font that the lookup found.
    return a.d->name == b.d->name && a.d->requestedSize == b.d->requestedSize;
}

std::ostream& operator<<(std::ostream& stream, const Text::FontInfo& info)
{
    stream << "Text.FontInfo(";
    if (info.d) {
        stream << "name: \"";
        const KString& name = info.d->name;
        for (int i = 0; i < name.length(); ++i) {
            const char16_t unit = name.at(i).unicode();
            // Writes one Latin-1 byte per character, which text() below relies on when it reads
            // the bytes back: U+00E9 survives, U+4E2D turns into "?".
            stream << (unit < 256 ? char(unit) : '?');
        }
        stream << "\", size: " << info.d->requestedSize;
    }
    return stream << ")";
}

// --- the VM's side of value type 46 ---

namespace {

using namespace Ruda::VM;
using Info = Text::FontInfo;

constexpr uint32_t FontInfoType = Ruda::idOf(Ruda::ValueType::FontInfo);
constexpr uint32_t SizeNameId = 9; // the name id of the constructor's "size"
// The set-up function that install found in the descriptor, called before this type's own; null
// when there was none or it has already run.
void (*g_previousSetUp)(TypeDescriptor*) = nullptr;

uint64_t word(Ruda::ValueType type)
{
    // Type words carry the id above four low bits, which stay zero here: type 46 becomes 736.
    return uint64_t(Ruda::idOf(type)) << 4;
}

const Info& valueAt(const uint64_t* cell)
{
    return CellWords::valueAt<Info>(*cell);
}

KString text(const Info& info)
{
    std::ostringstream out;
    out << info;
    const std::string s = out.str();
    return KString::fromLatin1(s);
}

// The constructor's named-argument list: {count, pad, {key, pad, name, type}}.
const void* sizeArgumentList()
{
    // Built once and never freed, because the constructor's record keeps the pointer. The four
    // words hold the count 1, the key, the encoded name and the type.
    static const uint64_t* list = [] {
        auto* words = new uint64_t[4]();
        const uint32_t header[2] = {1, 0};
        std::memcpy(words, header, sizeof header);
        // The key has to be the id that construct() asks for, or a given size would not be found.
        const uint32_t key[2] = {SizeNameId, 0};
        std::memcpy(words + 1, key, sizeof key);
        words[2] = TypeRegistry::encodeNativeType("size");
        words[3] = word(Ruda::ValueType::Double);
        return words;
    }();
    return list;
}

void construct(JSContext* call)
{
    const KString& name = Stdlib::stringAt(call, 0);
    // Applies when the script leaves out "size"; it matches the size of defaultFont().
    float size = 12;
    if (const uint64_t* cell = call->namedArgument(SizeNameId)) {
        double value = 0;
        // The cell holds a double's bits, hence the copy instead of a numeric conversion;
        // narrowing to float then keeps 16.5 exact but rounds 16.1.
        std::memcpy(&value, cell, sizeof value);
        size = float(value);
    }
    Stdlib::returnBox(call, Info(name, size));
}

// Float metrics are widened to double by the call, then their bits are stored unchanged: 1 becomes
// 0x3FF0000000000000.
uint64_t floatWord(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The getter is a plain function pointer, so the lambdas passed in must not capture anything.
void addProperty(std::string_view name, uint64_t typeWord, uint64_t (*getter)(JSContext*, uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = FontInfoType;
    record.name = name;
    record.typeWord = typeWord;
    record.getter = getter;
    propertyTable().append(record);
}

void setUpFontInfo(TypeDescriptor* self)
{
    // The earlier set-up runs first, so that the operators assigned below replace what it may have
    // stored.
    if (g_previousSetUp)
        g_previousSetUp(self);
    self->newOp[0] = IntrinsicOperators::appendNullary(
        {0, "Text::FontInfo",
            [](JSContext* js, uint64_t* out) { *out = reinterpret_cast<uintptr_t>(js->runtime->pool.make<Info>()); }},
        NullaryRole::Makes);
    // Here "out" is read, not written: it holds the address of existing memory, in which the value
    // is constructed.
    self->initOp[0] = IntrinsicOperators::appendNullary(
        {0, "Text::FontInfo", [](JSContext*, uint64_t* out) { new (CellWords::at<void>(*out)) Info(); }},
        NullaryRole::SetsUp);
    // Runs the destructor without freeing memory; it drops the value's share in the record.
    self->destroyOp[0] = IntrinsicOperators::appendNullary(
        {0, "Text::FontInfo", [](JSContext*, uint64_t* out) { CellWords::at<Info>(*out)->~Info(); }},
        NullaryRole::TearsDown);
    self->assignOp[0] = IntrinsicOperators::appendUnary({0, "=", [](JSContext*, uint64_t* out, const uint64_t* a) {
                                                             // A null target is skipped. Otherwise the assignment
                                                             // shares the source's record and releases the
                                                             // target's old one.
                                                             if (Info* target = CellWords::at<Info>(*out))
                                                                 *target = valueAt(a);
                                                         }});
    self->equalOp = IntrinsicOperators::appendBinary({0, "==",
        [](JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b) { *out = valueAt(a) == valueAt(b); }});
    self->notEqualOp = IntrinsicOperators::appendBinary({0, "!=",
        [](JSContext*, uint64_t* out, const uint64_t* a, const uint64_t* b) { *out = valueAt(a) != valueAt(b); }});
    self->toStringOp = IntrinsicOperators::appendUnary(
        {0, "(string)", [](JSContext* js, uint64_t* out, const uint64_t* in) {
             *out = reinterpret_cast<uintptr_t>(js->runtime->pool.make<KString>(text(valueAt(in))));
         }});
    // The debugger receives the printed text with the type id, not the FontInfo itself.
    self->toVariantOp = IntrinsicOperators::appendUnary(
        {0, "(variant)", [](JSContext* js, uint64_t* out, const uint64_t* in) {
             *out = reinterpret_cast<uintptr_t>(
                 js->runtime->pool.make<DebuggerVariant>(DebuggerVariant::withText(FontInfoType, text(valueAt(in)))));
         }});

    // The constructor, then the five read-only members.
    NativeMember constructor;
    constructor.owner = StdlibOwner::TypeMembers;
    constructor.staticOwnerType = FontInfoType;
    constructor.name = "";
    constructor.flags = NativeMember::Const;
    // The result type comes first, then the string that construct() reads as argument 0; "size"
    // appears only in the named-argument list.
    constructor.signature = Stdlib::signature({{uint64_t(FontInfoType) << 4, 0}, {word(Ruda::ValueType::String), 0}});
    constructor.namedArguments = sizeArgumentList();
    constructor.implementation = &construct;
    nativeMemberTable().append(constructor);
    const uint64_t number = word(Ruda::ValueType::Double);
    addProperty("name", word(Ruda::ValueType::String), [](JSContext* c, uint64_t* r) -> uint64_t {
        return Stdlib::pooledString(c, Stdlib::boxedAt<Info>(*r).name());
    });
    addProperty("size", number,
        [](JSContext*, uint64_t* r) -> uint64_t { return floatWord(Stdlib::boxedAt<Info>(*r).size()); });
    addProperty("baseline", number,
        [](JSContext*, uint64_t* r) -> uint64_t { return floatWord(Stdlib::boxedAt<Info>(*r).baseline()); });
    addProperty("capHeight", number,
        [](JSContext*, uint64_t* r) -> uint64_t { return floatWord(Stdlib::boxedAt<Info>(*r).capHeight()); });
    addProperty("lineHeight", number,
        [](JSContext*, uint64_t* r) -> uint64_t { return floatWord(Stdlib::boxedAt<Info>(*r).lineHeight()); });
}

} // namespace

void Text::FontInfo::install()
{
    TypeDescriptor& record = TypeDescriptor::at(FontInfoType);
    // Makes repeated calls harmless: a second pass would store setUpFontInfo as its own
    // predecessor, and it would then call itself without end.
    if (record.setUp == &setUpFontInfo)
        return;
    if (TypeDescriptor::isSetUp()) {
        // Set up already: add this type's part now.
        g_previousSetUp = nullptr;
        // Stored although it is called directly, so that the test above recognises a later
        // install.
        record.setUp = &setUpFontInfo;
        setUpFontInfo(&record);
        return;
    }
    // The old hook has to be saved before it is overwritten, or its part of the set-up would be
    // lost.
    g_previousSetUp = record.setUp;
    record.setUp = &setUpFontInfo;
}
